/*
 * Turns render replies into textures and keeps the layers on screen: the picture, the draft fading
 * out and the patches. Callers pass a reply through `picture_of`, then give its texture to
 * `show_draft` or `show_clean`; `paint` and `patches_over` hand the result to the viewer each
 * frame. `shown_revision_` ties these together: an older clean render is refused and older patches
 * are not painted.
 */
#include "app/view_display.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/texture.hpp"

namespace tintaver::app {

std::uint32_t ViewDisplay::texture_side() {
  // Zero stands for "not read yet".
  if (!max_texture_side_) max_texture_side_ = max_texture_side();
  return max_texture_side_;
}

// Histograms are moved out of `reply`, so a reply is good for one call. Host bytes come back with
// a finished histogram, an imported device texture with one still pending.
std::optional<ShownPicture> ViewDisplay::picture_of(worker::RenderReply& reply, std::string_view name,
                                                    bool nearest) {
  const std::uint32_t side = texture_side();
  if (auto* rgba = std::get_if<film_simulation::Rgba8>(&reply.image)) {
    // The worker counted the histogram beside the render; a reply made elsewhere is
    // counted here.
    std::optional<film_simulation::OutputAnalysis> histogram = std::move(reply.display_histogram);
    if (!histogram) histogram = film_simulation::display_histogram(*rgba);
    return ShownPicture{show_host_picture(name, *rgba, {nearest}, side), std::move(histogram), std::nullopt};
  }
  const auto& texture = std::get<std::shared_ptr<film_simulation::DisplayTexture>>(reply.image);
  if (!texture || !texture->target) return std::nullopt;
  if (auto tiles = import_display_texture(name, texture->target, {nearest}, side))
    return ShownPicture{std::move(*tiles), std::nullopt, std::move(reply.histograms)};
  // A texture OpenGL cannot take in place (above its side limit) is read and tiled.
  const gpu::RenderTarget& target = *texture->target;
  // Once the bytes are on the host the histogram is counted directly, so nothing is left pending
  // on this path.
  const std::vector<std::uint8_t> level = gpu::read_texture_level(target, 0);
  film_simulation::Rgba8 rgba{target.width, target.height, PictureBytes(level.begin(), level.end())};
  return ShownPicture{show_tiled_texture(name, rgba, {nearest}, side),
                      film_simulation::display_histogram(rgba), std::nullopt};
}

void ViewDisplay::show_draft(TiledTexture texture, std::uint64_t revision) {
  display_ = std::move(texture);
  draft_on_screen_ = true;
  // Each new draft restarts the clock, so the minimum time is measured from the latest one.
  draft_shown_at_ = std::chrono::steady_clock::now();
  shown_revision_ = revision;
}

bool ViewDisplay::show_clean(TiledTexture texture, std::uint64_t revision, look::Fade fade) {
  // An equal revision passes, since a clean render replaces the draft of its own look. An empty
  // display takes any revision, as `clear` does not reset the number.
  if (revision < shown_revision_ && !display_.tiles.empty()) return false;
  patches_.clear();
  // A draft that was on screen long enough fades into the clean render.
  const auto now = std::chrono::steady_clock::now();
  // With the 150 ms minimum, a draft shown for 100 ms is replaced at once and one shown for 200 ms
  // fades.
  if (draft_on_screen_ && !display_.tiles.empty() && fade != look::Fade::Instant && draft_shown_at_ &&
      now - *draft_shown_at_ >= kMinDraftTime) {
    // The draft must be saved before `display_` is overwritten below.
    previous_display_ = display_;
    fade_start_ = now;
  }
  display_ = std::move(texture);
  draft_on_screen_ = false;
  shown_revision_ = revision;
  return true;
}

void ViewDisplay::show_graded(const film_simulation::Rgba8& frame, std::string_view name, bool nearest) {
  display_ = show_host_picture(name, frame, {nearest}, texture_side());
  patches_.clear();
  previous_display_.reset();
  fade_start_.reset();
  draft_on_screen_ = false;
  graded_shown_ = true;
}

void ViewDisplay::leave_graded() {
  graded_shown_ = false;
  patches_.clear();
  display_ = {};
  previous_display_.reset();
}

// The patches, the fade and the revision stay; `clear_for_picture` also ends the fade, and the
// patches go by `drop_patches`.
void ViewDisplay::clear() {
  display_ = {};
  draft_on_screen_ = false;
}

void ViewDisplay::clear_for_picture() {
  display_ = {};
  previous_display_.reset();
  fade_start_.reset();
  draft_on_screen_ = false;
}

void ViewDisplay::add_patch(Patch patch) {
  // Erasing and then appending makes the new patch the youngest, which matters because the memory
  // budget drops from the front.
  std::erase_if(patches_, [&](const Patch& p) { return p.region == patch.region; });
  patches_.push_back(std::move(patch));
}

void ViewDisplay::keep_patches_in_budget(const std::vector<RenderRegion>& in_view) {
  // Both lists run parallel to `patches_`, oldest first; the size counted is the rendered one,
  // margins included.
  std::vector<std::uint64_t> bytes;
  std::vector<bool> seen;
  for (const Patch& p : patches_) {
    bytes.push_back(patch_bytes(p.region.render.width, p.region.render.height));
    seen.push_back(std::find(in_view.begin(), in_view.end(), p.region) != in_view.end());
  }
  const std::vector<bool> kept = patches_kept(bytes, seen);
  std::vector<Patch> held;
  for (std::size_t i = 0; i < patches_.size(); ++i)
    if (kept[i]) held.push_back(std::move(patches_[i]));
  patches_ = std::move(held);
}

bool ViewDisplay::holds_patch(const RenderRegion& region, std::uint64_t revision) const {
  return std::any_of(patches_.begin(), patches_.end(),
                     [&](const Patch& p) { return p.revision == revision && p.region == region; });
}

void ViewDisplay::paint(look::Fade fade, ViewInputs& in, Window& window) {
  // The viewer gets pointers to members, so the display must not be replaced before these inputs
  // have been used.
  in.display = &display_;
  if (!fade_start_) return;
  const float t = fade_progress(fade, std::chrono::steady_clock::now() - *fade_start_);
  if (t >= 1.0f) {
    fade_start_.reset();
    previous_display_.reset();
  } else {
    window.request_repaint();
    // `leave_graded` drops the previous picture but not the fade's start, so a fade can run
    // without one.
    in.previous = previous_display_ ? &*previous_display_ : nullptr;
    // Here t is below 1, so the alpha stays under 255; 0.5 gives 127.
    in.display_alpha = std::uint8_t(std::min(255.0f, std::floor(t * 255.0f)));
  }
}

std::vector<PatchPaint> ViewDisplay::patches_over(const RenderRegion& whole) const {
  std::vector<PatchPaint> painted;
  // The crop and the image size must both match, or a patch from another crop or level would land
  // in the wrong place. The pointers returned hold only until `patches_` changes.
  for (const Patch& p : patches_)
    if (p.revision >= shown_revision_ && p.region.frame == whole.frame &&
        p.region.image_width == whole.image_width && p.region.image_height == whole.image_height)
      painted.push_back({&p.texture, patch_place(p.region)});
  return painted;
}

}  // namespace tintaver::app
