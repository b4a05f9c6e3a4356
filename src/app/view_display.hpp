// The view's pictures on screen: what the view renders' replies become, the draft fading
// into the clean render that replaces it, and the clean renders of regions laid over it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/gl_texture.hpp"
#include "app/platform.hpp"
#include "app/view_regions.hpp"
#include "app/viewer.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "look/develop_state.hpp"
#include "render/worker.hpp"

namespace tintaver::app {

// A draft shown at least this long fades into the clean render that replaces it.
inline constexpr std::chrono::milliseconds kMinDraftTime{150};

// A clean render of one region of the view, painted over the picture while its
// revision is not older than the picture on screen.
struct Patch {
  TiledTexture texture;
  std::uint64_t revision = 0;
  RenderRegion region;
};

// A reply's picture as the window shows it, with its histograms: bytes uploaded, or a
// device texture drawn in place.
struct ShownPicture {
  TiledTexture texture;
  std::optional<film_simulation::OutputAnalysis> histogram;
  std::optional<gpu::HistogramPair> pending_histogram;  // the scanner's, on its way
};

// The display: the picture on screen and the revision of the look it shows, whether it
// is a draft (and since when) or the camera's own rendering, the draft under a clean
// render fading in with the fade's start, the clean renders of regions over it in
// arrival order, and the largest texture side OpenGL takes (read on first use).
class ViewDisplay {
 public:
  const TiledTexture& texture() const { return display_; }
  bool empty() const { return display_.tiles.empty(); }
  // The revision of the look on screen.
  std::uint64_t revision() const { return shown_revision_; }
  bool draft_on_screen() const { return draft_on_screen_; }
  bool fading() const { return fade_start_.has_value(); }
  // The camera's own rendering is the display.
  bool graded() const { return graded_shown_; }
  const std::vector<Patch>& patches() const { return patches_; }
  // The largest texture side, read from OpenGL on first use.
  std::uint32_t texture_side();

  // A reply's picture made ready to show; nothing for a reply without a picture.
  std::optional<ShownPicture> picture_of(worker::RenderReply& reply, std::string_view name, bool nearest);
  // A draft of `revision` becomes the display.
  void show_draft(TiledTexture texture, std::uint64_t revision);
  // A clean render of the whole crop at `revision` replaces the display and the patches,
  // the draft on screen fading into it when it was shown long enough; false, and nothing
  // changes, when it is older than the display.
  bool show_clean(TiledTexture texture, std::uint64_t revision, look::Fade fade);
  // The camera's own rendering becomes the display, with no fade and no patches.
  void show_graded(const film_simulation::Rgba8& frame, std::string_view name, bool nearest);
  // The camera's rendering goes; the display with it.
  void leave_graded();
  // A picture that failed to open leaves nothing on screen.
  void drop_texture() { display_ = {}; }
  // Nothing on screen, and no draft.
  void clear();
  // A new picture: nothing on screen and no fade.
  void clear_for_picture();
  // Forgets the camera's rendering of the previous picture.
  void forget_graded() { graded_shown_ = false; }

  // A region rendered again (for the eyedropper's sample) replaces its older patch.
  void add_patch(Patch patch);
  // The patches out of `in_view` are held within their memory budget, the oldest going first.
  void keep_patches_in_budget(const std::vector<RenderRegion>& in_view);
  bool holds_patch(const RenderRegion& region, std::uint64_t revision) const;
  void drop_patches() { patches_.clear(); }

  // The display and the fading draft into the viewer's inputs; a fade under way asks
  // the window for the next frame.
  void paint(look::Fade fade, ViewInputs& in, Window& window);
  // The patches of the crop `whole` (at this level), not older than the picture under them.
  std::vector<PatchPaint> patches_over(const RenderRegion& whole) const;

 private:
  TiledTexture display_;
  std::optional<TiledTexture> previous_display_;
  std::optional<std::chrono::steady_clock::time_point> fade_start_, draft_shown_at_;
  bool draft_on_screen_ = false;
  std::uint64_t shown_revision_ = 0;
  bool graded_shown_ = false;
  std::vector<Patch> patches_;
  std::uint32_t max_texture_side_ = 0;
};

}  // namespace tintaver::app
