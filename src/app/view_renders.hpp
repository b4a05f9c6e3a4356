// The view's renders: a draft of the whole (cropped) picture from a small copy of it
// and a clean render from a copy sized to the screen, of the visible region when
// zoomed in, each on a long-lived view worker; when each renders and what its jobs
// carry. The display, the fusion context and the histograms they leave are their own.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/band_editor.hpp"
#include "app/frame_meter.hpp"
#include "app/fusion_context.hpp"
#include "app/gl_texture.hpp"
#include "app/mask_overlay.hpp"
#include "app/platform.hpp"
#include "app/view_display.hpp"
#include "app/view_histograms.hpp"
#include "app/view_regions.hpp"
#include "app/viewer.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/stages/bands/inspect.hpp"
#include "look/develop_state.hpp"
#include "raw/raw_processing.hpp"
#include "render/render_input.hpp"
#include "render/worker.hpp"
#include "sidebar/controls/ctl.hpp"

namespace tintaver::app {

// A clean render that took this long or longer brings draft previews back.
inline constexpr std::chrono::milliseconds kPreviewRoundTrip{100};
// The clean runs whose outputs are remembered, as many as a stage cache holds by default.
inline constexpr std::size_t kCleanOutputsKept = 4;
// The idle frame blocks the window keeps for reuse: this many frames of the clean
// source's size (at most kIdleFrameBytes).
inline constexpr std::size_t kIdleCleanFrames = 4;

// The receiving end of a channel whose sending end is gone: it drains as empty.
template <typename T>
typename Channel<T>::Receiver closed_receiver() {
  return std::move(Channel<T>::make().second);
}

// The resolution level a clean render needs at `view_scale` device pixels per picture
// pixel, never finer than the working resolution.
look::ResolutionMode clean_level(float view_scale, look::ResolutionMode working);

// The resolution level of the draft of a picture whose longer side is `long_side`
// pixels at the working resolution: the coarser of the preview resolution and the
// coarsest level whose longer side is still above 2047 pixels (the working resolution
// when no coarser one is).
look::ResolutionMode draft_level(std::uint32_t long_side, look::ResolutionMode working,
                                 look::ResolutionMode preview);

// The draft's level at fit, where the whole picture is in view: `draft` (from
// draft_level) when it is coarser than the clean render's level `clean`, else the next
// coarser level than `clean`, so that a draft is always cheaper than the clean render
// it previews.
look::ResolutionMode fit_draft_level(look::ResolutionMode draft, look::ResolutionMode clean);

// The develop state one view render is made from, with the profiles of its stocks.
struct RenderInputs {
  look::ModuleState modules;
  film_simulation::SettingsSnapshot settings;
  film_data::SharedProfile film, paper;
};

// A render job in flight. The job's own lifetime marks its end: the worker drops the
// job after the reply is sent, or at once when it failed or was cancelled, so a job
// that ended without a reply is known and the view never waits for it.
struct JobInFlight {
  std::shared_ptr<std::atomic<bool>> ended;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::uint64_t revision = 0;
  bool shown = true;
  std::chrono::steady_clock::time_point sent_at;
  std::optional<RenderRegion> region;      // a clean job's region of the view
  bool from_caches = false;                // a clean job the stage caches answer whole
  std::optional<std::uint64_t> run_key{};  // what a clean job's run is filed under
};

// One of the view's two workers, the draft's or the clean render's, with what its renders
// rest on: its pipeline worker (started on first use), the source its jobs cut their
// input from and that source's level, its input-frame cache, the look key it was last
// sent a job for and the job in flight. The clean one keeps its pipeline's stage caches
// and run log for the cache probe.
class ViewWorker {
 public:
  // `probed`: the stage caches and run log are kept for the probe.
  explicit ViewWorker(bool probed) : probed_(probed) {}
  ~ViewWorker() { stop(); }
  ViewWorker(const ViewWorker&) = delete;
  ViewWorker& operator=(const ViewWorker&) = delete;

  // Starts the pipeline worker with `cache_entries` per stage unless it runs; its replies
  // wake the frame through `signal`.
  void start(std::size_t cache_entries, const std::shared_ptr<RepaintSignal>& signal);
  // Raises the cancel flag of the job in flight.
  void cancel();
  // Ends the worker: its request channel closes, and it ends at its next wait.
  void stop();
  void set_cache_entries(std::uint64_t entries);
  void clear_caches();
  void send(render_core::RenderJob job);
  std::optional<worker::RenderReply> take_reply();
  // The stage caches and run log of a probed worker; none before it starts.
  const std::vector<std::shared_ptr<film_simulation::StageCache>>* caches() const;
  const film_simulation::RunLog* runs() const;

  // The source and its level; a new source drops the input frame cut from the old one.
  void set_source(raw_processing::SharedPicture source, look::ResolutionMode level);
  void forget_source();
  const raw_processing::SharedPicture& source() const { return source_; }
  const std::optional<look::ResolutionMode>& level() const { return level_; }
  RenderInputCache& input_cache() { return input_cache_; }
  const RenderInputCache& input_cache() const { return input_cache_; }
  void drop_input() { input_cache_ = {}; }

  // The look key the last job was sent for (0 = none).
  std::uint64_t key() const { return key_; }
  void set_key(std::uint64_t key) { key_ = key; }
  std::optional<JobInFlight>& flight() { return flight_; }
  const std::optional<JobInFlight>& flight() const { return flight_; }

 private:
  // The running worker: the sending end of its requests, its thread and its replies.
  struct Running {
    worker::RequestSender sender;
    std::thread thread;
    Channel<worker::RenderReply>::Receiver replies;
    std::vector<std::shared_ptr<film_simulation::StageCache>> caches;
    std::shared_ptr<const film_simulation::RunLog> runs;
  };
  bool probed_;
  std::optional<Running> running_;
  raw_processing::SharedPicture source_;
  std::optional<look::ResolutionMode> level_;
  RenderInputCache input_cache_;
  std::uint64_t key_ = 0;
  std::optional<JobInFlight> flight_;
};

// What the window hands the view renders each time they decide: the look, the view,
// the developed picture and the tools that ask for samples of it.
struct ViewContext {
  const look::DevelopState& develop;
  const ViewState& view;
  const raw_processing::LoadedPicture* picture = nullptr;  // the developed picture, if any
  bool loading = false;
  bool previewing = false;  // a stored preset is previewed in place of the look
  bool mask_view = false;   // the band mask is drawn over the picture
  // The band module whose card shows the picture's colours, if any.
  std::optional<film_simulation::BandStage> band_card;
  // The band being edited; the clean job that samples the eyedropper's point leaves
  // its pick sink here.
  BandEditor& band_editor;
  float eyedropper_radius = 0.0f;
  // The look a render is made from (the previewed preset's while one is previewed).
  std::function<RenderInputs()> inputs;
  // The left column's Scopes section is on screen: its histograms come from the
  // scanner's analysis, so the renders measure.
  bool scopes_shown = false;
};

// The work of one frame's replies the window takes on: the worker times for the frame
// meter, draft first, and whether a clean reply came.
struct RepliesTaken {
  std::vector<std::pair<std::chrono::nanoseconds, std::shared_ptr<gpu::FrameTimestamps>>> timings;
  bool clean = false;
};

// The colour sample of the band mask: the sample held with its key and side, the sinks
// of the draft and the clean job in flight, and the overlay drawn from it.
class MaskSample {
 public:
  const std::optional<film_simulation::MaskData>& sample() const { return sample_; }
  film_simulation::BandStage stage() const { return stage_; }
  const std::optional<HeldMask>& held() const { return held_; }
  const TiledTexture* overlay() const { return overlay_ ? &*overlay_ : nullptr; }
  // The key a draft was last asked to sample.
  const std::optional<std::uint64_t>& asked() const { return asked_; }

  // A sink for a render of `side` at `key`, for the band module whose card shows (else
  // the one last sampled for); the draft's also records the key it was asked for.
  std::shared_ptr<film_simulation::MaskSink> draft_sink(std::uint64_t side, std::uint64_t key,
                                                        std::optional<film_simulation::BandStage> band_card);
  std::shared_ptr<film_simulation::MaskSink> clean_sink(std::uint64_t side, std::uint64_t key,
                                                        std::optional<film_simulation::BandStage> band_card);
  void take_draft() { take(draft_sink_, "draft"); }
  void take_clean() { take(clean_sink_, "clean"); }
  void drop_draft_sink() { draft_sink_.reset(); }
  void drop_clean_sink() { clean_sink_.reset(); }
  // Forgets the held sample and the sinks in flight.
  void forget();
  void drop_sinks();
  // The overlay goes with the sinks when the mask view closes.
  void hide();
  void update_overlay(const ViewContext& ctx, ViewDisplay& display);

 private:
  void take(std::shared_ptr<film_simulation::MaskSink>& slot, std::string_view from);
  std::shared_ptr<film_simulation::MaskSink> new_sink(
      std::uint64_t side, std::uint64_t key, std::optional<film_simulation::BandStage> band_card) const;

  std::shared_ptr<film_simulation::MaskSink> draft_sink_, clean_sink_;
  std::optional<std::uint64_t> asked_;
  std::optional<HeldMask> held_;
  std::optional<film_simulation::MaskData> sample_;
  std::uint64_t serial_ = 0;  // counts the samples taken, as their key
  // The overlay and the (sample, bands) keys it was built for.
  std::optional<TiledTexture> overlay_;
  std::optional<std::array<std::uint64_t, 2>> built_;
  film_simulation::BandStage stage_ = film_simulation::BandStage::None;
};

// The view renders: the frame's render decisions and the two view workers with their
// sources and jobs in flight, the look key the renders follow, and the display, fusion
// context, histograms and mask sample they leave.
class ViewRenders {
 public:
  ViewRenders();
  ~ViewRenders();
  ViewRenders(const ViewRenders&) = delete;
  ViewRenders& operator=(const ViewRenders&) = delete;

  // Cancels the jobs in flight and ends the workers (their request channels close and
  // each ends at its next wait; a cancelled job makes the join short).
  void stop();

  // The look key the App starts with, before any render.
  void set_look_key(std::uint64_t key) { look_key_ = key; }
  // The look key of this frame: a change is a new revision.
  void follow_look(std::uint64_t key);
  std::uint64_t look_key() const { return look_key_; }
  // A reload that keeps the look renders anew over the same key.
  void next_revision() { ++revision_; }
  std::uint64_t revision() const { return revision_; }

  // Stage numbers of the clean job in flight, from 1; dropped when a load begins.
  std::optional<std::uint64_t> next_progress() { return render_progress_.try_receive(); }
  void drop_progress();

  // The replies of the draft, then the clean worker; jobs that ended without one.
  RepliesTaken take_replies(const ViewContext& ctx, Window& window);
  // While the view mode asks for it, the camera's own rendering of the shot is shown
  // instead of the render; leaving the mode asks for a render again.
  void update_graded_view(const ViewContext& ctx);
  // This frame's render decisions and the jobs they send.
  void request_renders(const ViewContext& ctx, Window& window);
  void update_mask_overlay(const ViewContext& ctx) { mask_.update_overlay(ctx, display_); }

  // A new developed picture: what was measured of the previous one's renders goes, the
  // sources are rebuilt and both views render it; `keep_detail` keeps the patches on
  // screen until the new renders replace them.
  void take_picture(const ViewContext& ctx, bool keep_detail);
  // The measured facts of the previous picture go: its graded view, scan analysis,
  // histograms and mask sample.
  void forget_picture_facts();
  // A picture that failed to open leaves nothing to render or show.
  void forget_picture();
  // The draft and clean sources of the developed picture, at the preview resolution
  // and at the level the view's scale needs.
  void rebuild_sources(const ViewContext& ctx);
  // Drops the input frames, the last clean round trip and the workers' caches.
  void invalidate();
  // Forgets both requested looks, so both views render again.
  void drop_frames();
  void drop_patches();
  void clear_display();
  // The clean view renders the same look again (a new sample or a new look).
  void render_clean_again();
  void want_clean() { clean_wanted_ = true; }
  // Both views count as having rendered `key`.
  void mark_rendered(std::uint64_t key) {
    draft_.set_key(key);
    clean_.set_key(key);
  }
  void hide_mask() { mask_.hide(); }
  void set_cache_entries(std::uint64_t entries);

  // The stock profiles of the view, loaded again when the look's stocks change.
  void refresh_profiles(const look::ModuleState& modules);
  const film_data::SharedProfile& film_profile() const { return film_profile_; }
  const film_data::SharedProfile& paper_profile() const { return paper_profile_; }
  // What all the renders the application orders remember of one another: the views,
  // exports, LUT bakes and thumbnails share its scene illuminants and balances.
  const std::shared_ptr<render_core::RenderMemory>& memory() const { return render_memory_; }

  // The viewer's picture: the display, the fading draft, the overlay and the patches.
  std::vector<PatchPaint> paint(const ViewContext& ctx, ViewInputs& in, bool crop_editing, Window& window);
  const TiledTexture& display() const { return display_.texture(); }
  const std::vector<Patch>& patches() const { return display_.patches(); }
  bool shows_current_look(bool clean) const {
    return !display_.empty() && display_.revision() == revision_ && display_.draft_on_screen() != clean;
  }
  bool busy(bool developed) const {
    return draft_.flight() || clean_.flight() || display_.fading() ||
           (developed && clean_wanted_ && !display_.graded());
  }
  bool clean_in_flight() const { return clean_.flight().has_value(); }

  // What the panels read of the renders: the histograms of the picture on screen, the
  // last reply's cache size, the Scanner's analysis and the band mask's sample.
  const std::optional<film_simulation::OutputAnalysis>& shown_histogram() const {
    return histograms_.shown();
  }
  // Polls the shown picture's histograms on their way from the device, never waiting:
  // arrived, they replace the ones shown. Whether the window needs another frame: they
  // are still on their way, or they arrived after this frame drew the column.
  bool poll_histogram() { return histograms_.poll(); }
  std::uint64_t cache_bytes() const { return cache_bytes_; }
  bool scan_pending() const { return histograms_.scan_pending(); }
  // The Scanner's histograms, refreshed from the analysis last published.
  const std::shared_ptr<const sidebar::ScanHistograms>& scan_histograms() {
    return histograms_.scan_histograms();
  }
  const MaskSample& mask() const { return mask_; }

 private:
  // What one frame's decisions rest on, in the order they are taken.
  struct RenderPlan {
    bool held = false;     // a pointer button is held or the wheel turns
    bool differs = false;  // the draft shows less than, or other than, the clean render
    std::optional<std::uint64_t> fusion;
    bool fusion_missing = false;
    bool preview = false;  // the next draft is shown while the clean render is awaited
    MaskDemand demand;
    std::uint64_t mask_key = 0;
    bool mask_allowed = false;
    bool draft_mask = false;
    bool analysis = false;
    bool analysis_draft = false;  // a draft is due for the analysis alone
    bool need = false;            // a draft is needed for what describes the whole picture
  };
  bool can_render(const ViewContext& ctx) const;
  // Device pixels per picture pixel the developed picture is shown at, also before it
  // is first drawn (from the view's area at fit).
  float view_scale(const ViewContext& ctx) const;
  // The draft source's level: draft_level's, and at fit at least one level coarser than
  // the clean source's.
  look::ResolutionMode wanted_draft_level(const ViewContext& ctx) const;
  // The draft and the clean source at `level`, brought down from the developed picture.
  void make_draft_source(const ViewContext& ctx, look::ResolutionMode level);
  void make_clean_source(const ViewContext& ctx, look::ResolutionMode level);
  void follow_clean_level(const ViewContext& ctx, bool held);
  void follow_visible_region(const std::vector<RenderRegion>& regions, bool held);
  RenderPlan plan(const ViewContext& ctx, const std::vector<RenderRegion>& regions, bool held) const;
  bool draft_as_preview(const ViewContext& ctx, const RenderPlan& plan) const;
  static bool draft_needed(const RenderPlan& plan);
  bool draft_due(const RenderPlan& plan) const;
  void send_draft(const ViewContext& ctx, const RenderPlan& plan, Window& window);
  void want_clean_for(const RenderPlan& plan);
  void follow_analysis(const RenderPlan& plan);
  bool clean_superseded(const std::vector<RenderRegion>& regions) const;
  void cancel_superseded_clean(const RenderPlan& plan, const std::vector<RenderRegion>& regions);
  bool clean_due(const RenderPlan& plan) const;
  RenderRegion clean_region(const ViewContext& ctx, const std::vector<RenderRegion>& regions) const;
  void send_clean(const ViewContext& ctx, const RenderPlan& plan, const std::vector<RenderRegion>& regions,
                  Window& window);
  const RenderRegion* next_region(const std::vector<RenderRegion>& regions) const;

  void take_draft_reply(const worker::RenderReply& reply);
  void take_clean_reply(worker::RenderReply& reply, RepliesTaken& taken);
  void ensure_workers(const ViewContext& ctx, Window& window);
  // The run key of a clean render of the current look over the cached clean input;
  // none while no clean input is cached.
  std::optional<std::uint64_t> clean_run_key() const;
  // Whether a clean render of the current look would come straight from the clean
  // worker's stage caches.
  bool clean_served_from_caches() const;
  render_core::RenderJob job_for(const ViewContext& ctx, const raw_processing::PictureImage& source,
                                 const Extent& region, RenderInputCache& cache, const JobInFlight& flight,
                                 Window& window, std::optional<Channel<std::uint64_t>::Sender> progress);
  // The clean view's render regions over the clean source: the visible part when
  // zoomed in (in patches once a patch size is recorded), else the whole crop.
  std::vector<RenderRegion> clean_regions(const ViewContext& ctx, bool whole) const;
  bool patch_held(const RenderRegion& region) const;
  // Whether the draft shows less than, or other than, the clean render: a smaller
  // source, or a clean render of a region.
  bool draft_differs(const std::vector<RenderRegion>& regions) const;
  void take_clean_frame(const ViewContext& ctx, ShownPicture frame, const std::optional<RenderRegion>& region,
                        std::uint64_t revision);
  // The key of what the HDR stage sees and does in a draft; none while it does nothing.
  std::optional<std::uint64_t> fusion_key(const ViewContext& ctx) const;

  Channel<std::uint64_t>::Receiver render_progress_;  // stage numbers of the clean job, from 1
  // The draft worker renders the whole (cropped) picture from a small copy of it; the
  // clean worker the screen's size of it, of the visible region when zoomed in.
  ViewWorker draft_{false};
  ViewWorker clean_{true};
  film_data::SharedProfile film_profile_, paper_profile_;
  std::shared_ptr<render_core::RenderMemory> render_memory_ = std::make_shared<render_core::RenderMemory>();

  std::uint64_t look_key_ = 0, revision_ = 0;
  bool clean_wanted_ = false;
  // The view was asked to render again (a new sample, dropped frames): the clean job in
  // flight is superseded although its look and region are still the view's.
  bool clean_again_ = false;
  bool analysis_asked_ = false;  // the last frame's renders measured the picture
  std::optional<std::chrono::steady_clock::duration> clean_round_trip_;
  // Where the last clean runs left their outputs: a run that ends where an earlier one
  // did was answered by the stage caches.
  std::vector<film_simulation::CachedOutput> clean_outputs_;
  ViewDisplay display_;
  // The square edge clean renders of regions are cut in once the view panned; the
  // region last requested with its revision.
  std::optional<std::uint32_t> patch_size_;
  std::optional<std::pair<RenderRegion, std::uint64_t>> last_region_;
  FusionContext fusion_;
  ViewHistograms histograms_;
  std::uint64_t cache_bytes_ = 0;  // the last reply's cache size
  MaskSample mask_;
};

}  // namespace tintaver::app
