#include "app/view_renders.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "film_data/profile_store.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "util/frame_memory.hpp"
#include "util/log.hpp"
#include "util/siphash.hpp"

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app";

// The picture at a coarser level than the one it was developed at; the picture itself
// when the level is not coarser.
raw_processing::SharedPicture at_level(const raw_processing::SharedPicture& picture,
                                       look::ResolutionMode current, look::ResolutionMode wanted) {
  if (wanted <= current) return picture;
  return raw_processing::frame_at_resolution(*picture, current, wanted);
}

// Marks a job's end when the worker drops it, and wakes the frame.
struct JobEnd {
  JobEnd(std::shared_ptr<std::atomic<bool>> e, std::shared_ptr<RepaintSignal> s)
      : ended(std::move(e)), signal(std::move(s)) {}
  JobEnd(const JobEnd&) = delete;
  JobEnd& operator=(const JobEnd&) = delete;
  std::shared_ptr<std::atomic<bool>> ended;
  std::shared_ptr<RepaintSignal> signal;
  ~JobEnd() {
    ended->store(true);
    signal->request();
  }
};

JobInFlight new_flight(std::uint64_t revision, bool shown) {
  return {std::make_shared<std::atomic<bool>>(false),
          std::make_shared<std::atomic<bool>>(false),
          revision,
          shown,
          std::chrono::steady_clock::now(),
          std::nullopt};
}

// The band mask's colour sample: what asks for one.
MaskDemand mask_demand(const ViewContext& ctx) {
  using film_simulation::ColorizeSettings;
  using film_simulation::SelectiveSettings;
  MaskDemand d;
  d.mask_view = ctx.mask_view;
  d.eyedropper = ctx.band_editor.target.has_value();
  for (const auto& stage : ctx.develop.stages) {
    if (const auto* s = stage->as<SelectiveSettings>()) d.bands = d.bands || !s->bands.empty();
    if (const auto* c = stage->as<ColorizeSettings>()) d.bands = d.bands || !c->bands.empty();
  }
  d.band_card = ctx.band_card.has_value();
  d.held = ImGui::IsAnyMouseDown();
  return d;
}

}  // namespace

look::ResolutionMode clean_level(float view_scale, look::ResolutionMode working) {
  if (!(view_scale > 0)) return working;
  const float r = 1.0f / view_scale;
  const look::ResolutionMode level = r >= 16  ? look::ResolutionMode::Sixteenth
                                     : r >= 8 ? look::ResolutionMode::Eighth
                                     : r >= 4 ? look::ResolutionMode::Quarter
                                     : r >= 2 ? look::ResolutionMode::Half
                                              : look::ResolutionMode::Full;
  return std::max(level, working);
}

look::ResolutionMode draft_level(std::uint32_t long_side, look::ResolutionMode working,
                                 look::ResolutionMode preview) {
  look::ResolutionMode level = working;
  for (double side = long_side / 2.0; side > 2047 && level < look::ResolutionMode::Sixteenth; side /= 2)
    level = look::ResolutionMode(int(level) + 1);
  return std::max(level, preview);
}

look::ResolutionMode fit_draft_level(look::ResolutionMode draft, look::ResolutionMode clean) {
  if (draft > clean || clean == look::ResolutionMode::Sixteenth) return draft;
  return look::ResolutionMode(int(clean) + 1);
}

// ---- The band mask's colour sample.

std::shared_ptr<film_simulation::MaskSink> MaskSample::new_sink(
    std::uint64_t side, std::uint64_t key, std::optional<film_simulation::BandStage> band_card) const {
  auto sink = std::make_shared<film_simulation::MaskSink>();
  sink->resolution = side;
  sink->key = key;
  sink->band_stage = band_card.value_or(stage_);
  return sink;
}

std::shared_ptr<film_simulation::MaskSink> MaskSample::draft_sink(
    std::uint64_t side, std::uint64_t key, std::optional<film_simulation::BandStage> band_card) {
  draft_sink_ = new_sink(side, key, band_card);
  asked_ = key;
  return draft_sink_;
}

std::shared_ptr<film_simulation::MaskSink> MaskSample::clean_sink(
    std::uint64_t side, std::uint64_t key, std::optional<film_simulation::BandStage> band_card) {
  clean_sink_ = new_sink(side, key, band_card);
  return clean_sink_;
}

// A colour sample a render published becomes the held one unless the held one was
// taken at the same key and is at least as large: a clean render's finer sample is
// not replaced by a later draft's.
void MaskSample::take(std::shared_ptr<film_simulation::MaskSink>& slot, std::string_view from) {
  const std::shared_ptr<film_simulation::MaskSink> sink = std::move(slot);
  slot.reset();
  if (!sink) return;
  std::optional<film_simulation::MaskData> sample = sink->latest();
  if (!sample) return;
  stage_ = sink->band_stage;
  // The side asked for, not the sample's own: the sampler's whole-pixel stride and a
  // picture smaller than the side leave the sample below it.
  const HeldMask incoming{sink->key, sink->resolution};
  const bool replaces = replaces_held_mask(held_, incoming);
  log::debug(kLog, "mask   {}x{} from the {}   {}", sample->columns, sample->rows, from,
             replaces ? "held" : "dropped");
  if (!replaces) return;
  held_ = incoming;
  sample_ = std::move(*sample);
  ++serial_;
}

void MaskSample::forget() {
  sample_.reset();
  held_.reset();
  drop_sinks();
}

void MaskSample::drop_sinks() {
  draft_sink_.reset();
  clean_sink_.reset();
  asked_.reset();
}

void MaskSample::hide() {
  overlay_.reset();
  built_.reset();
  drop_sinks();
}

void MaskSample::update_overlay(const ViewContext& ctx, ViewDisplay& display) {
  using film_simulation::ColorizeSettings;
  using film_simulation::SelectiveSettings;
  const SelectiveSettings* selective = nullptr;
  const ColorizeSettings* colorize = nullptr;
  for (const auto& stage : ctx.develop.stages) {
    if (const auto* s = stage->as<SelectiveSettings>()) selective = s;
    if (const auto* c = stage->as<ColorizeSettings>()) colorize = c;
  }
  const std::optional<BandTarget>& target = ctx.band_editor.target;
  const bool bands = (selective && !selective->bands.empty()) || (colorize && !colorize->bands.empty());
  if (!target && !ctx.mask_view && !bands) {
    overlay_.reset();
    built_.reset();
    // The sample stays while a band module's card shows the picture's colours.
    if (!ctx.band_card) forget();
    return;
  }
  std::uint64_t bands_key =
      (selective ? selective->settings_hash() : 0) ^ (colorize ? colorize->settings_hash() : 0);
  if (target) bands_key ^= (std::uint64_t(target->colorize) + 2 * target->index) + 2;
  if (!sample_) return;
  const std::array<std::uint64_t, 2> key{serial_, bands_key};
  if (built_ == key) return;
  built_ = key;
  if (!ctx.mask_view) {
    overlay_.reset();
    return;
  }
  std::vector<film_simulation::Qualifier> qualifiers;
  if (selective && selective->enabled) qualifiers = selective_mask_qualifiers(selective->bands);
  if (colorize && colorize->enabled)
    for (film_simulation::Qualifier& q : colorize_mask_qualifiers(colorize->bands))
      qualifiers.push_back(std::move(q));
  const auto overlay = mask_overlay_pixels(mask_weights(sample_->samples, qualifiers));
  film_simulation::Rgba8 veil{std::uint32_t(sample_->columns), std::uint32_t(sample_->rows),
                              PictureBytes(overlay.begin(), overlay.end())};
  overlay_.reset();
  overlay_ = show_tiled_texture("selective-mask", veil, {}, display.texture_side());
}

// ---- One view worker.

void ViewWorker::start(std::size_t cache_entries, const std::shared_ptr<RepaintSignal>& signal) {
  if (running_) return;
  auto [reply_sender, reply_receiver] = Channel<worker::RenderReply>::make();
  auto pipeline = film_simulation::create_pipeline(cache_entries);
  std::vector<std::shared_ptr<film_simulation::StageCache>> caches;
  std::shared_ptr<const film_simulation::RunLog> runs;
  if (probed_) {
    caches = pipeline->cache_handles();
    runs = pipeline->run_log();
  }
  auto [sender, thread] = worker::spawn_pipeline_worker(std::move(pipeline), std::move(reply_sender),
                                                        [signal] { signal->request(); });
  running_.emplace(Running{std::move(sender), std::move(thread), std::move(reply_receiver), std::move(caches),
                           std::move(runs)});
}

void ViewWorker::cancel() {
  if (flight_) flight_->cancel->store(true);
}

void ViewWorker::stop() {
  if (!running_) return;
  std::thread thread = std::move(running_->thread);
  running_.reset();
  if (thread.joinable()) thread.join();
}

void ViewWorker::set_cache_entries(std::uint64_t entries) {
  if (running_) running_->sender.send(worker::request::SetCacheEntries{entries});
}

void ViewWorker::clear_caches() {
  if (running_) running_->sender.send(worker::request::ClearCaches{});
}

void ViewWorker::send(render_core::RenderJob job) {
  worker::send_render_job(running_->sender, std::move(job));
}

std::optional<worker::RenderReply> ViewWorker::take_reply() {
  if (!running_) return std::nullopt;
  return running_->replies.try_receive();
}

const std::vector<std::shared_ptr<film_simulation::StageCache>>* ViewWorker::caches() const {
  return running_ ? &running_->caches : nullptr;
}

const film_simulation::RunLog* ViewWorker::runs() const {
  return running_ ? running_->runs.get() : nullptr;
}

void ViewWorker::set_source(raw_processing::SharedPicture source, look::ResolutionMode level) {
  level_ = level;
  source_ = std::move(source);
  input_cache_ = {};
}

void ViewWorker::forget_source() {
  source_.reset();
  level_.reset();
}

// ---- The workers, the look key and the sources.

ViewRenders::ViewRenders() : render_progress_(closed_receiver<std::uint64_t>()) {}

ViewRenders::~ViewRenders() {
  stop();
}

void ViewRenders::stop() {
  // Both jobs in flight are cancelled before either worker is waited for.
  draft_.cancel();
  clean_.cancel();
  draft_.stop();
  clean_.stop();
}

void ViewRenders::follow_look(std::uint64_t key) {
  if (key == look_key_) return;
  look_key_ = key;
  ++revision_;
}

void ViewRenders::drop_progress() {
  render_progress_ = closed_receiver<std::uint64_t>();
}

void ViewRenders::refresh_profiles(const look::ModuleState& m) {
  if (film_profile_ && paper_profile_ && film_profile_->info.stock == m.film_stock &&
      paper_profile_->info.stock == m.paper_stock)
    return;
  auto pair = film_data::load_profile_pair(m.film_stock, m.paper_stock);
  if (!pair) {
    log::warn(kLog, "{}", pair.message());
    film_profile_.reset();
    paper_profile_.reset();
    return;
  }
  std::tie(film_profile_, paper_profile_) = std::move(pair).value();
}

void ViewRenders::ensure_workers(const ViewContext& ctx, Window& window) {
  refresh_profiles(ctx.develop.modules);
  const std::shared_ptr<RepaintSignal> signal = window.repaint_signal();
  const std::size_t entries = ctx.develop.modules.performance.cache_entries_per_stage;
  draft_.start(entries, signal);
  clean_.start(entries, signal);
}

void ViewRenders::set_cache_entries(std::uint64_t entries) {
  draft_.set_cache_entries(entries);
  clean_.set_cache_entries(entries);
}

std::optional<std::uint64_t> ViewRenders::clean_run_key() const {
  const RenderInputCache& cache = clean_.input_cache();
  const film_simulation::StageOutput& input = cache.answer.frame;
  if (!cache.region || !input) return std::nullopt;
  return HashStream()
      .u64(look_key_)
      .u64(reinterpret_cast<std::uintptr_t>(input.get()))
      .u64(input->width())
      .u64(input->height())
      .finish();
}

bool ViewRenders::clean_served_from_caches() const {
  const std::optional<std::uint64_t> run = clean_run_key();
  return run && clean_.runs() && film_simulation::served_from_caches(*clean_.runs(), *clean_.caches(), *run);
}

void ViewRenders::invalidate() {
  draft_.drop_input();
  clean_.drop_input();
  clean_round_trip_.reset();
  clean_outputs_.clear();
  draft_.clear_caches();
  clean_.clear_caches();
}

float ViewRenders::view_scale(const ViewContext& ctx) const {
  if (!ctx.picture || !ctx.picture->image) return ctx.view.view_scale;
  const Extent region = render_region(ctx.develop.modules, *ctx.picture->image);
  const float expected = expected_scale(ctx.view, float(region.width), float(region.height));
  return expected > 0 ? expected : ctx.view.view_scale;
}

look::ResolutionMode ViewRenders::wanted_draft_level(const ViewContext& ctx) const {
  const look::ModuleState& m = ctx.develop.modules;
  const look::ResolutionMode working = m.input.resolution_mode;
  const raw_processing::PictureImage& image = *ctx.picture->image;
  const look::ResolutionMode draft =
      draft_level(std::max(image.width(), image.height()), working, m.performance.preview_resolution);
  const float scale = view_scale(ctx);
  if (!ctx.view.fit || ctx.view.fixed_zoom || !(scale > 0)) return draft;
  return fit_draft_level(draft, clean_level(scale, working));
}

void ViewRenders::rebuild_sources(const ViewContext& ctx) {
  if (!ctx.picture || !ctx.picture->image) return;
  make_draft_source(ctx, wanted_draft_level(ctx));
  make_clean_source(ctx, clean_level(view_scale(ctx), ctx.develop.modules.input.resolution_mode));
}

void ViewRenders::make_draft_source(const ViewContext& ctx, look::ResolutionMode level) {
  const look::ModuleState& m = ctx.develop.modules;
  const look::ResolutionMode working = m.input.resolution_mode, preview = m.performance.preview_resolution;
  draft_.set_source(at_level(ctx.picture->image, working, level), level);
  log::debug(kLog, "context render at {} of {} (picker {}), {}x{}", look::resolution_label(level),
             look::resolution_label(working), look::resolution_label(preview), draft_.source()->width(),
             draft_.source()->height());
}

void ViewRenders::make_clean_source(const ViewContext& ctx, look::ResolutionMode level) {
  const look::ResolutionMode working = ctx.develop.modules.input.resolution_mode;
  clean_.set_source(at_level(ctx.picture->image, working, level), level);
  const raw_processing::PictureImage& source = *clean_.source();
  // Of the frame blocks let go, the process keeps what the clean renders at this level
  // hand on from stage to stage, not the decode's full-size ones that no view render
  // asks for again.
  const std::size_t plane =
      std::size_t(source.width()) * source.height() * 4 * sizeof(float) + kFrameBlockBytes;
  limit_idle_frame_bytes(std::min(kIdleCleanFrames * plane, kIdleFrameBytes));
  const float scale = view_scale(ctx);
  log::debug(kLog, "working render at {} of {} (viewport {:.3f} device px a source px), {}x{}",
             look::resolution_label(level), look::resolution_label(working), scale > 0 ? scale : 1.0f,
             source.width(), source.height());
}

void ViewRenders::forget_picture_facts() {
  // The camera's rendering of the previous picture goes.
  display_.forget_graded();
  // What was measured of the previous picture's renders does not describe this one.
  histograms_.forget();
  mask_.forget();
}

void ViewRenders::take_picture(const ViewContext& ctx, bool keep_detail) {
  if (!keep_detail) drop_patches();
  last_region_.reset();
  fusion_.forget();
  rebuild_sources(ctx);
  invalidate();
  draft_.set_key(0);
  clean_.set_key(0);
  display_.clear_for_picture();
  draft_.flight().reset();
  clean_.flight().reset();
  clean_wanted_ = true;
}

void ViewRenders::forget_picture() {
  draft_.forget_source();
  clean_.forget_source();
  display_.drop_texture();
}

void ViewRenders::drop_frames() {
  draft_.set_key(0);
  clean_.set_key(0);
  drop_patches();
  clean_wanted_ = true;
  clean_again_ = true;
}

void ViewRenders::drop_patches() {
  display_.drop_patches();
  patch_size_.reset();
  last_region_.reset();
}

void ViewRenders::clear_display() {
  display_.clear();
}

void ViewRenders::render_clean_again() {
  clean_.set_key(0);
  clean_wanted_ = true;
  clean_again_ = true;
}

// ---- The replies and what they put on screen.

RepliesTaken ViewRenders::take_replies(const ViewContext& ctx, Window& window) {
  // A job ends only after its reply is sent: one that had ended before the replies
  // are read and left none failed or was cancelled.
  const bool draft_ended = draft_.flight() && draft_.flight()->ended->load();
  const bool clean_ended = clean_.flight() && clean_.flight()->ended->load();
  RepliesTaken taken;
  bool draft_replied = false;
  if (auto reply = draft_.take_reply()) {
    draft_replied = true;
    const bool nearest = ctx.develop.modules.viewing.zoom_nearest;
    const bool shown = !draft_.flight() || draft_.flight()->shown;
    take_draft_reply(*reply);
    const bool newer = reply->request_id > display_.revision() ||
                       (display_.draft_on_screen() && reply->request_id == display_.revision()) ||
                       display_.empty();
    std::optional<ShownPicture> picture;
    if (shown && newer && !display_.graded()) picture = display_.picture_of(*reply, "display_image", nearest);
    if (picture) {
      histograms_.take(*picture);
      display_.show_draft(std::move(picture->texture), reply->request_id);
    } else if (reply->histograms && reply->request_id == display_.revision() && !display_.graded()) {
      // A draft of the look on screen that measured it brings that look's histograms,
      // though its picture is not shown.
      histograms_.await(std::move(reply->histograms));
    }
    log::debug(kLog, "context {:>4} ms   {}   holding {} detail",
               std::chrono::duration_cast<std::chrono::milliseconds>(reply->elapsed).count(),
               shown ? "SHOWN" : "unseen", display_.patches().size());
    taken.timings.emplace_back(reply->elapsed, std::move(reply->device_timing));
  }
  if (auto reply = clean_.take_reply()) {
    std::optional<RenderRegion> region;
    if (clean_.flight()) region = clean_.flight()->region;
    take_clean_reply(*reply, taken);
    if (!display_.graded())
      if (auto picture =
              display_.picture_of(*reply, region && !covers_frame(*region) ? "detail_image" : "display_image",
                                  ctx.develop.modules.viewing.zoom_nearest))
        take_clean_frame(ctx, std::move(*picture), region, reply->request_id);
    window.request_repaint();
  }
  if (draft_ended && !draft_replied) {
    draft_.flight().reset();
    fusion_.take();
    mask_.drop_draft_sink();
  }
  if (clean_ended && !taken.clean) {
    clean_.flight().reset();
    mask_.drop_clean_sink();
  }
  return taken;
}

void ViewRenders::take_draft_reply(const worker::RenderReply& reply) {
  cache_bytes_ = reply.cache_bytes;
  draft_.flight().reset();
  fusion_.take();
  mask_.take_draft();
}

void ViewRenders::take_clean_reply(worker::RenderReply& reply, RepliesTaken& taken) {
  taken.clean = true;
  cache_bytes_ = reply.cache_bytes;
  mask_.take_clean();
  const auto now = std::chrono::steady_clock::now();
  if (clean_.flight()) {
    // A render the caches answered says nothing of what the next look costs: its round
    // trip is not kept. It was answered when the probe said so before it was sent, or
    // when it ended on an output an earlier clean run left (a look that differs only in
    // what no stage reads, such as the frame meter).
    bool answered = clean_.flight()->from_caches;
    if (clean_.flight()->run_key && clean_.runs())
      if (const std::optional<film_simulation::CachedOutput> out =
              clean_.runs()->find(*clean_.flight()->run_key)) {
        answered =
            answered || std::find(clean_outputs_.begin(), clean_outputs_.end(), *out) != clean_outputs_.end();
        clean_outputs_.push_back(*out);
        if (clean_outputs_.size() > kCleanOutputsKept) clean_outputs_.erase(clean_outputs_.begin());
      }
    if (!answered) clean_round_trip_ = now - clean_.flight()->sent_at;
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    log::debug(kLog, "frame {:>4} ms   worker {} + delivery {}{}   cache {} MB   idle frames {} MB",
               ms(now - clean_.flight()->sent_at), ms(reply.elapsed), ms(now - reply.finished_at),
               answered ? "   from caches" : "", reply.cache_bytes / 1000000, idle_frame_bytes() / 1000000);
  }
  taken.timings.emplace_back(reply.elapsed, std::move(reply.device_timing));
  clean_.flight().reset();
}

// A clean render of the whole crop replaces the picture on screen and the patches; one
// of a region becomes a patch over it.
void ViewRenders::take_clean_frame(const ViewContext& ctx, ShownPicture frame,
                                   const std::optional<RenderRegion>& region, std::uint64_t revision) {
  if (!region || covers_frame(*region)) {
    if (display_.show_clean(std::move(frame.texture), revision, ctx.develop.modules.viewing.fade))
      histograms_.take(frame);
    return;
  }
  display_.add_patch(Patch{std::move(frame.texture), revision, *region});
  display_.keep_patches_in_budget(clean_regions(ctx, false));
  const std::vector<RenderRegion> in_view = clean_regions(ctx, false);
  const auto to_go =
      std::count_if(in_view.begin(), in_view.end(), [&](const RenderRegion& r) { return !patch_held(r); });
  log::debug(kLog, "detail {}x{} at ({}, {})   {} tiles   {} in view to go", region->render.width,
             region->render.height, region->render.x, region->render.y, display_.patches().size(), to_go);
}

void ViewRenders::update_graded_view(const ViewContext& ctx) {
  const look::ModuleState& m = ctx.develop.modules;
  const bool graded = m.input.display_mode == look::DisplayMode::Graded;
  const raw_processing::DecodedPicture* decoded =
      ctx.picture && ctx.picture->decoded ? ctx.picture->decoded.get() : nullptr;
  if (graded && decoded && !ctx.loading) {
    if (const std::optional<imageload::Rgb8Image>& still = decoded->graded_preview()) {
      if (!display_.graded()) {
        film_simulation::Rgba8 rgba{still->width, still->height,
                                    PictureBytes(4 * std::size_t(still->width) * still->height, 255)};
        for (std::size_t i = 0; i < std::size_t(still->width) * still->height; ++i)
          std::copy_n(still->bytes.begin() + std::ptrdiff_t(3 * i), 3,
                      rgba.pixels.begin() + std::ptrdiff_t(4 * i));
        histograms_.count(rgba);
        display_.show_graded(rgba, "graded_image", m.viewing.zoom_nearest);
        drop_patches();
      }
      return;
    }
  }
  if (!display_.graded()) return;
  display_.leave_graded();
  drop_patches();
  histograms_.clear();
  draft_.set_key(0);
  clean_.set_key(0);
  clean_wanted_ = true;
}

// ---- Regions, the draft's difference and the fusion context.

std::vector<RenderRegion> ViewRenders::clean_regions(const ViewContext& ctx, bool whole) const {
  if (!clean_.source()) return {};
  const look::ModuleState& m = ctx.develop.modules;
  const ViewState& view = ctx.view;
  std::optional<FractionRect> crop;
  if (m.crop_enabled) crop = FractionRect{m.crop_rect[0], m.crop_rect[1], m.crop_rect[2], m.crop_rect[3]};
  whole = whole || view.fit;
  std::optional<FractionRect> visible;
  if (!whole)
    visible = FractionRect{view.visible_min.x, view.visible_min.y, view.visible_max.x - view.visible_min.x,
                           view.visible_max.y - view.visible_min.y};
  return view_regions(crop, visible, film_profile_, ctx.develop.stages, clean_.source()->width(),
                      clean_.source()->height(), whole ? std::nullopt : patch_size_);
}

bool ViewRenders::patch_held(const RenderRegion& region) const {
  return display_.holds_patch(region, revision_);
}

const RenderRegion* ViewRenders::next_region(const std::vector<RenderRegion>& regions) const {
  for (const RenderRegion& r : regions)
    if (!patch_held(r) && !(last_region_ && last_region_->first == r && last_region_->second == revision_))
      return &r;
  return nullptr;
}

bool ViewRenders::draft_differs(const std::vector<RenderRegion>& regions) const {
  if (!draft_.source() || !clean_.source()) return false;
  const bool region =
      regions.size() != 1 || !covers_frame(regions[0]) || regions[0].requested != regions[0].frame;
  return region || draft_.source()->width() != clean_.source()->width() ||
         draft_.source()->height() != clean_.source()->height();
}

std::optional<std::uint64_t> ViewRenders::fusion_key(const ViewContext& ctx) const {
  return FusionContext::key_for(ctx.develop, ctx.previewing, draft_.source().get());
}

// ---- The render decisions, one frame at a time.

render_core::RenderJob ViewRenders::job_for(const ViewContext& ctx,
                                            const raw_processing::PictureImage& source, const Extent& region,
                                            RenderInputCache& cache, const JobInFlight& flight,
                                            Window& window,
                                            std::optional<Channel<std::uint64_t>::Sender> progress) {
  const RenderInput in = input_frame_from_decoded(source, region, cache);
  RenderInputs inputs = ctx.inputs();
  render_core::RenderJob job =
      render_core::job_over(std::move(inputs.modules), std::move(inputs.settings), in);
  job.film_profile = std::move(inputs.film);
  job.paper_profile = std::move(inputs.paper);
  job.memory = render_memory_;
  job.request_id = flight.revision;
  job.cancel = flight.cancel;
  job.interacting = ImGui::IsAnyMouseDown();
  job.screen = std::make_shared<const render_core::SharingFacts>(gl_sharing_facts());
  if (ctx.develop.modules.performance.frame_meter)
    job.timing_sink = std::make_shared<film_simulation::TimingSink>();
  job.progress = [end = std::make_shared<JobEnd>(flight.ended, window.repaint_signal()),
                  progress = std::move(progress)](std::string_view, std::size_t stage, std::size_t) {
    if (progress) progress->send(stage);
  };
  return job;
}

// The frame's decisions in their order: the clean source's level and the region in
// view, what the frame needs, the draft, then the clean render.
void ViewRenders::request_renders(const ViewContext& ctx, Window& window) {
  if (!can_render(ctx)) return;
  const bool held = ImGui::IsAnyMouseDown() || ImGui::GetIO().MouseWheel != 0;
  follow_clean_level(ctx, held);
  const std::vector<RenderRegion> regions = clean_regions(ctx, false);
  follow_visible_region(regions, held);
  const RenderPlan p = plan(ctx, regions, held);
  follow_analysis(p);
  if (draft_due(p)) send_draft(ctx, p, window);
  want_clean_for(p);
  cancel_superseded_clean(p, regions);
  if (clean_due(p)) send_clean(ctx, p, regions, window);
}

// Nothing renders without both sources of a developed picture, while a picture loads
// or while the camera's own rendering is shown.
bool ViewRenders::can_render(const ViewContext& ctx) const {
  return ctx.picture && ctx.picture->image && !ctx.loading && draft_.source() && clean_.source() &&
         !display_.graded();
}

// The clean source follows the view's scale in powers of two, once the user lets go,
// and the draft source with it at fit.
void ViewRenders::follow_clean_level(const ViewContext& ctx, bool held) {
  if (held) return;
  if (const look::ResolutionMode draft = wanted_draft_level(ctx); draft != draft_.level())
    make_draft_source(ctx, draft);
  const look::ResolutionMode working = ctx.develop.modules.input.resolution_mode;
  const look::ResolutionMode level = clean_level(view_scale(ctx), working);
  if (level == clean_.level()) return;
  make_clean_source(ctx, level);
  clean_.set_key(0);
  clean_wanted_ = true;
}

// A pan or zoom that shows a region not rendered yet asks for it; the first pan by at
// least the stages' margin settles the patch edge the view is cut in from then on.
void ViewRenders::follow_visible_region(const std::vector<RenderRegion>& regions, bool held) {
  const RenderRegion* fresh = next_region(regions);
  if (!fresh || !last_region_ || held) return;
  const RenderRegion& last = last_region_->first;
  const Extent &q = fresh->requested, &r = fresh->render;
  const std::uint32_t margin = std::max(
      {q.x - r.x, q.y - r.y, (r.x + r.width) - (q.x + q.width), (r.y + r.height) - (q.y + q.height)});
  const auto moved = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
  if (!patch_size_ && !covers_frame(*fresh) &&
      std::max(moved(fresh->requested.x, last.requested.x), moved(fresh->requested.y, last.requested.y)) >=
          margin)
    if (const PaddedTile tile = padded_tile_size(fresh->requested.width, fresh->requested.height, margin);
        tile.fits && tile.edge > 0)
      patch_size_ = tile.edge;
  clean_.set_key(0);
  clean_wanted_ = true;
}

// What describes the whole picture comes from a draft while the clean render shows
// less of it: the HDR stage's model, the colour sample of the band mask, and the scan
// analysis the tone curve draws.
ViewRenders::RenderPlan ViewRenders::plan(const ViewContext& ctx, const std::vector<RenderRegion>& regions,
                                          bool held) const {
  RenderPlan p;
  p.held = held;
  p.differs = draft_differs(regions);
  p.fusion = fusion_key(ctx);
  p.fusion_missing = p.fusion && p.differs && !fusion_.valid(p.fusion);
  p.preview = draft_as_preview(ctx, p);
  p.demand = mask_demand(ctx);
  p.mask_key = look::mask_settings_key(ctx.develop.modules, ctx.develop.stages);
  p.mask_allowed = mask_request_allowed(p.demand) && !ctx.previewing;
  // A draft made only for the analysis, or for a colour sample that neither the mask
  // view nor the eyedropper shows, waits while the clean render works: during a drag
  // and until the clean render of the released look is on screen, it would take the
  // threads the clean render needs to follow the hand. In the frame of the release the
  // clean render of the released look is not sent yet: the draft waits for it as well.
  const bool draft_free = p.preview || (!held && !clean_.flight() && clean_.key() == look_key_);
  p.draft_mask = p.differs && p.mask_allowed &&
                 mask_refresh_needed(p.demand, mask_.held(), p.mask_key, kDraftMaskSide) &&
                 (draft_free || p.demand.mask_view || p.demand.eyedropper);
  p.analysis = ctx.develop.modules.viewing.show_tone_curve || ctx.scopes_shown;
  p.analysis_draft = p.analysis && p.differs && draft_free;
  p.need = draft_needed(p);
  return p;
}

// Drafts preview the look while clean renders are slow or not measured yet, unless the
// visible part of the clean source is hardly larger than the draft; and while nothing
// is on screen for the clean render's region to be laid over. A look whose clean render
// would come straight from the caches needs no draft.
bool ViewRenders::draft_as_preview(const ViewContext& ctx, const RenderPlan& p) const {
  const ViewState& view = ctx.view;
  const float visible = (view.visible_max.x - view.visible_min.x) * (view.visible_max.y - view.visible_min.y);
  const double clean_area = double(visible) * clean_.source()->width() * clean_.source()->height();
  const double draft_area = double(draft_.source()->width()) * draft_.source()->height();
  const bool served = look_key_ != draft_.key() && clean_served_from_caches();
  return !served && p.differs &&
         (display_.empty() || (clean_area >= 2.0 * draft_area &&
                               (!clean_round_trip_ || *clean_round_trip_ >= kPreviewRoundTrip)));
}

bool ViewRenders::draft_needed(const RenderPlan& p) {
  return p.fusion_missing || p.draft_mask || p.analysis_draft;
}

// A new look is drafted when it is to be shown or needed; the same look is drafted
// again only for what it has not been asked for yet.
bool ViewRenders::draft_due(const RenderPlan& p) const {
  const bool again =
      (p.fusion_missing && fusion_.asked() != p.fusion) || (p.draft_mask && mask_.asked() != p.mask_key);
  return (look_key_ != draft_.key() || again) && (p.preview || p.need) && !draft_.flight();
}

void ViewRenders::send_draft(const ViewContext& ctx, const RenderPlan& p, Window& window) {
  const bool fresh_look = look_key_ != draft_.key();
  draft_.set_key(look_key_);
  ensure_workers(ctx, window);
  draft_.flight() = new_flight(revision_, p.preview && fresh_look);
  const Extent whole = render_region(ctx.develop.modules, *draft_.source());
  render_core::RenderJob job =
      job_for(ctx, *draft_.source(), whole, draft_.input_cache(), *draft_.flight(), window, std::nullopt);
  job.precision = ctx.develop.modules.performance.draft_precision;
  fusion_.drop_sink();
  if (p.fusion && p.differs) job.fusion_sink = fusion_.ask(*p.fusion);
  if (p.differs && p.analysis) job.scan_analysis = histograms_.analysis();
  mask_.drop_draft_sink();
  if (p.draft_mask) job.mask_sink = mask_.draft_sink(kDraftMaskSide, p.mask_key, ctx.band_card);
  log::debug(kLog, "draft  {}x{}   {}{}{}{}   look {:016x}", whole.width, whole.height,
             draft_.flight()->shown ? "shown" : "unseen", job.fusion_sink ? " + fusion" : "",
             job.mask_sink ? " + mask" : "", job.scan_analysis ? " + analysis" : "", look_key_);
  draft_.send(std::move(job));
}

// Renders that start to measure (the Scopes card unfolded, the tone curve shown) ask
// for the look on screen again, so that its measurement comes now, not with the next
// change: the draft's when the draft measures the whole picture for a clean region,
// else the clean render's.
void ViewRenders::follow_analysis(const RenderPlan& p) {
  const bool turned_on = p.analysis && !analysis_asked_;
  analysis_asked_ = p.analysis;
  if (!turned_on) return;
  if (p.differs)
    draft_.set_key(0);
  else
    render_clean_again();
}

// A new look asks for a clean render, during a drag only while no draft previews it.
void ViewRenders::want_clean_for(const RenderPlan& p) {
  if (look_key_ != clean_.key() && (!p.preview || !p.held)) clean_wanted_ = true;
}

// A clean job is superseded by a newer look, by a request to render the view again,
// and by a view that no longer shows its region (a zoom, or a pan away). A region of
// the current look still in view is not: while it renders, the view asks for its next
// region, which waits for it, so that each region in view renders once instead of each
// cancelling the other before it lands.
bool ViewRenders::clean_superseded(const std::vector<RenderRegion>& regions) const {
  const JobInFlight& flight = *clean_.flight();
  return flight.revision != revision_ || clean_again_ ||
         (flight.region && std::find(regions.begin(), regions.end(), *flight.region) == regions.end());
}

// A superseded clean job is cancelled once a newer render is wanted; during a drag it is
// let finish, so that the view follows the hand with the looks it passes through instead
// of cancelling every render before it lands.
void ViewRenders::cancel_superseded_clean(const RenderPlan& p, const std::vector<RenderRegion>& regions) {
  if (clean_wanted_ && clean_.flight() && !p.held && clean_superseded(regions))
    clean_.flight()->cancel->store(true);
}

// A region waits for the draft that brings the HDR stage's model of the whole picture;
// while nothing is on screen, the clean render waits for the draft that shows first, so
// that the draft has the threads to itself.
bool ViewRenders::clean_due(const RenderPlan& p) const {
  const bool first_draft = display_.empty() && draft_.flight() && draft_.flight()->shown;
  return clean_wanted_ && !clean_.flight() && !p.fusion_missing && !first_draft &&
         (look_key_ != clean_.key() || display_.draft_on_screen());
}

// The eyedropper's sample comes from the region that holds its point; else the first
// region in view not rendered yet, else the whole crop.
RenderRegion ViewRenders::clean_region(const ViewContext& ctx,
                                       const std::vector<RenderRegion>& regions) const {
  const BandEditor& band = ctx.band_editor;
  std::optional<RenderRegion> chosen;
  if (band.target && band.pick_point) chosen = region_holding(regions, *band.pick_point);
  if (const RenderRegion* fresh = next_region(regions); !chosen && fresh) chosen = *fresh;
  return chosen ? *chosen : clean_regions(ctx, true).front();
}

void ViewRenders::send_clean(const ViewContext& ctx, const RenderPlan& p,
                             const std::vector<RenderRegion>& regions, Window& window) {
  clean_wanted_ = false;
  clean_again_ = false;
  clean_.set_key(look_key_);
  ensure_workers(ctx, window);
  const RenderRegion region = clean_region(ctx, regions);
  last_region_.emplace(region, revision_);
  clean_.flight() = new_flight(revision_, true);
  clean_.flight()->region = region;
  auto [progress, progress_receiver] = Channel<std::uint64_t>::make();
  render_progress_ = std::move(progress_receiver);
  render_core::RenderJob job = job_for(ctx, *clean_.source(), region.render, clean_.input_cache(),
                                       *clean_.flight(), window, std::move(progress));
  job.precision = ctx.develop.modules.performance.clean_precision;
  job.run_key = clean_run_key();
  clean_.flight()->run_key = job.run_key;
  clean_.flight()->from_caches = clean_served_from_caches();
  if (auto reference = fusion_.reference(fusion_key(ctx), region)) job.fusion_maps = std::move(reference);
  if (p.analysis && !p.differs) job.scan_analysis = histograms_.analysis();
  BandEditor& band = ctx.band_editor;
  if (band.target && band.pick_point) {
    band.pick = std::make_shared<film_simulation::PickSink>();
    band.pick->position = pick_in_region(*band.pick_point, ctx.eyedropper_radius, region);
    job.pick_sink = band.pick;
  }
  // A clean render of the whole crop refines the sample to its finer side: while the
  // draft shows less than the clean render, only for the mask view or the eyedropper.
  // A render of a region samples no mask: the overlay covers the whole picture.
  mask_.drop_clean_sink();
  if (covers_frame(region) && p.mask_allowed && (!p.differs || p.demand.mask_view || p.demand.eyedropper) &&
      mask_refresh_needed(p.demand, mask_.held(), p.mask_key, kCleanMaskSide))
    job.mask_sink = mask_.clean_sink(kCleanMaskSide, p.mask_key, ctx.band_card);
  log::debug(kLog, "clean  {}x{}   look {:016x}", region.render.width, region.render.height, look_key_);
  clean_.send(std::move(job));
}

// ---- The viewer's picture.

std::vector<PatchPaint> ViewRenders::paint(const ViewContext& ctx, ViewInputs& in, bool crop_editing,
                                           Window& window) {
  display_.paint(ctx.develop.modules.viewing.fade, in, window);
  if (ctx.mask_view && mask_.overlay()) in.overlay = mask_.overlay();
  // Patches of the crop on screen at this level, not older than the picture under them.
  if (display_.patches().empty() || crop_editing) return {};
  const std::vector<RenderRegion> whole = clean_regions(ctx, true);
  if (whole.empty()) return {};
  return display_.patches_over(whole.front());
}

}  // namespace tintaver::app
