/*
 * Keeps a small rendered picture for each preset in step with the open picture and the current
 * settings. The sync step compares keys and rebuilds the queue, update sends the front job to a
 * worker started on first need, and collect_finished takes the replies and frees the slot for the
 * next job. The caller turns a returned picture into a texture and hands it back through
 * store_thumbnail with its key. That key, a digest of the settings rendered, decides whether a
 * thumbnail, a running job or a failure still counts.
 */
#include "presets/preset_thumbs.hpp"

#include <algorithm>

#include "gpu/texture.hpp"
#include "render/probe_render.hpp"
#include "render/stock_bundle.hpp"
#include "util/siphash.hpp"
#include "util/stop.hpp"

namespace tintaver::presets {

namespace {

// The pointer reaches into the caller's vector and holds only while that vector is unchanged.
const Preset* find_preset(const std::vector<PresetEntry>& presets, std::string_view stem) {
  const auto it =
      std::find_if(presets.begin(), presets.end(), [&](const PresetEntry& e) { return e.stem == stem; });
  return it == presets.end() ? nullptr : &it->preset;
}

film_simulation::Rgba8 host_picture(worker::FinishedImage image) {
  // A picture already in host memory is moved out; otherwise the finished image is a shared
  // display texture, whose level 0 is read back into bytes.
  if (auto* rgba = std::get_if<film_simulation::Rgba8>(&image)) return std::move(*rgba);
  const auto& target = *std::get<std::shared_ptr<film_simulation::DisplayTexture>>(image)->target;
  const auto level = gpu::read_texture_level(target, 0);
  return film_simulation::Rgba8{target.width, target.height, PictureBytes(level.begin(), level.end())};
}

// Raises the flag when the worker lets go of the job (its last copy of the progress
// callback), which happens after the reply of a render that succeeded, and wakes the
// frame, which a failed render sends nothing to.
struct JobEnd {
  JobEnd(std::shared_ptr<std::atomic<bool>> e, std::function<void()> r)
      : ended(std::move(e)), repaint(std::move(r)) {}
  JobEnd(const JobEnd&) = delete;
  JobEnd& operator=(const JobEnd&) = delete;
  ~JobEnd() {
    // The flag goes up before the repaint is asked for, so the frame this wakes finds it set.
    ended->store(true);
    if (repaint) repaint();
  }
  std::shared_ptr<std::atomic<bool>> ended;
  std::function<void()> repaint;
};

}  // namespace

ThumbSettings preset_thumbnail_settings(const look::DevelopState& current, const Preset& preset,
                                        const look::WhiteBalanceParams& as_shot) {
  // Works on a copy, so trying a preset never touches the current settings.
  look::DevelopState copy = look::copy_develop_state(current);
  (void)look::apply_travelling_look(copy, preset.modules, preset.mode == PresetMode::WholeLook, as_shot);
  ThumbSettings out{std::move(copy.modules), render_core::snapshot_of(copy.stages)};
  // Comes before the key is taken, so settings that differ only in an option switched off here
  // share one key and cause no new render.
  probe::simplify_for_thumbnail(out.modules, out.settings);
  return out;
}

std::uint64_t thumbnail_key(const ThumbSettings& settings) {
  return look::look_digest(settings.modules, *settings.settings);
}

std::uint64_t presets_digest(std::uint64_t current, const std::vector<PresetEntry>& presets) {
  HashStream h;
  // The presets are hashed in list order, so reordering them changes the digest. Name and colour
  // stay out because they do not change the picture.
  h.u64(current);
  for (const PresetEntry& e : presets)
    h.text(e.stem).enumeration(e.preset.mode).text(look::write_look(e.preset.modules));
  return h.finish();
}

std::uint64_t thumbnail_source_key(const std::filesystem::path& path, std::uint32_t width,
                                   std::uint32_t height) {
  return HashStream().text(path.native()).u32(width).u32(height).finish();
}

std::pair<worker::RequestSender, std::thread> start_thumbnail_worker(worker::ReplySender replies,
                                                                     std::function<void()> repaint) {
  return worker::spawn_pipeline_worker(film_simulation::create_pipeline(1), std::move(replies),
                                       std::move(repaint));
}

PresetThumbs::~PresetThumbs() {
  reset();
}

void PresetThumbs::reset() {
  // The thread was detached when it started, so this asks it to stop and does not wait. The job
  // counter is not set back, which keeps old request ids from being given out again.
  if (worker_) worker_->send(worker::request::Shutdown{});
  worker_.reset();
  replies_.reset();
  thumbs_.clear();
  in_flight_.clear();
  pending_.clear();
  failed_.clear();
  job_ended_.reset();
  busy_ = false;
  source_key_.reset();
  digest_.reset();
}

std::vector<FinishedThumb> PresetThumbs::collect_finished() {
  std::vector<FinishedThumb> out;
  if (!replies_) return out;
  // Read before the replies: a job that had ended by then and left none failed.
  const bool ended = job_ended_ && job_ended_->load();
  bool replied = false;
  while (auto reply = replies_->try_receive()) {
    // Done even for a reply nobody wants any more: sync may have dropped its in_flight_ entry, but
    // the worker is free again.
    busy_ = false;
    replied = true;
    const auto job = in_flight_.find(reply->request_id);
    if (job == in_flight_.end()) continue;
    out.push_back(
        FinishedThumb{job->second.first, job->second.second, host_picture(std::move(reply->image))});
    in_flight_.erase(job);
  }
  // All three are needed: a successful job also raises the flag, but its reply has cleared busy_
  // by then, in this call or an earlier one.
  if (ended && !replied && busy_) {
    // The failed preset is marked and the rest go on.
    busy_ = false;
    // Ids are handed out by next_job_++ and one job runs at a time, so the running one is
    // next_job_ - 1. With next_job_ at 5, that is job 4. If sync dropped it meanwhile, no failure
    // is recorded.
    if (const auto job = in_flight_.find(next_job_ - 1); job != in_flight_.end()) {
      failed_.insert_or_assign(job->second.first, job->second.second);
      in_flight_.erase(job);
    }
  }
  return out;
}

void PresetThumbs::store_thumbnail(const std::string& stem, render::TextureHandle texture,
                                   std::uint64_t key) {
  thumbs_.insert_or_assign(stem, std::pair{std::move(texture), key});
}

std::optional<std::pair<std::string, std::uint64_t>> PresetThumbs::job_for(const ThumbState& state,
                                                                           std::string_view stem) const {
  const Preset* preset = find_preset(state.presets, stem);
  if (!preset) return std::nullopt;
  return std::pair{std::string(stem),
                   thumbnail_key(preset_thumbnail_settings(state.current, *preset, state.as_shot))};
}

void PresetThumbs::sync(std::uint64_t source_key, std::uint64_t digest, const ThumbState& state) {
  if (source_key_ != source_key) {
    source_key_ = source_key;
    // Forgotten so that the comparison below cannot return early when the new picture comes with
    // an unchanged digest. busy_ stays as it is, since the worker may still be on the old job.
    digest_.reset();
    thumbs_.clear();
    in_flight_.clear();
    pending_.clear();
    failed_.clear();
  }
  if (digest_ == digest) return;
  digest_ = digest;
  std::map<std::string, std::uint64_t> keys;
  std::vector<std::pair<std::string, std::uint64_t>> ordered;
  for (const PresetEntry& e : state.presets)
    if (auto job = job_for(state, e.stem)) {
      // The map serves the lookups, while `ordered` keeps the store's order for the queue. The
      // copy goes in before the next line moves the job away.
      keys.insert(*job);
      ordered.push_back(std::move(*job));
    }
  // Goes by stem alone: a thumbnail with an outdated key stays until store_thumbnail replaces it.
  std::erase_if(thumbs_, [&](const auto& t) { return !keys.contains(t.first); });
  // Drops jobs whose preset is gone or whose key changed, so collect_finished discards their late
  // replies.
  std::erase_if(in_flight_, [&](const auto& f) {
    const auto k = keys.find(f.second.first);
    return k == keys.end() || k->second != f.second.second;
  });
  pending_.clear();
  for (auto& [stem, key] : ordered) {
    const auto thumb = thumbs_.find(stem);
    if (thumb != thumbs_.end() && thumb->second.second == key) continue;
    // A failure counts only for the key it happened with; new settings give the preset another
    // try.
    if (const auto failed = failed_.find(stem); failed != failed_.end() && failed->second == key) continue;
    const bool rendering = std::any_of(in_flight_.begin(), in_flight_.end(), [&](const auto& f) {
      return f.second == std::pair{stem, key};
    });
    if (!rendering) pending_.emplace_back(stem, key);
  }
}

void PresetThumbs::update(const ThumbState& state) {
  if (busy_ || pending_.empty()) return;
  auto [stem, key] = std::move(pending_.front());
  pending_.pop_front();
  const Preset* preset = find_preset(state.presets, stem);
  if (!preset) return;
  // Put back at the front, so the order holds until a picture is there.
  if (!state.source) {
    pending_.emplace_front(std::move(stem), key);
    return;
  }
  ThumbSettings settings = preset_thumbnail_settings(state.current, *preset, state.as_shot);
  render_core::RenderJob job = render_core::job_over(settings.modules, settings.settings, *state.source);
  if (state.memory) job.memory = state.memory;
  if (state.film || state.paper) {
    job.film_profile = look::shared_profile_for_stock(job.params.film_stock, state.film);
    job.paper_profile = look::shared_profile_for_stock(job.params.paper_stock, state.paper);
  }
  // Also the way a worker returns after reset(), on the next update that has a job.
  if (!worker_) {
    auto [sender, receiver] = Channel<worker::RenderReply>::make();
    auto [requests, thread] = start_worker_(std::move(sender), state.repaint);
    thread.detach();
    worker_ = std::move(requests);
    replies_ = std::move(receiver);
  }
  job.request_id = next_job_++;
  // A fresh flag for each job: the previous job may be let go of late and must not mark this one
  // as ended.
  job_ended_ = std::make_shared<std::atomic<bool>>(false);
  // The callback itself does nothing; it exists to own the JobEnd. A shared_ptr holds it because
  // std::function needs a copyable callable, and JobEnd runs its ending once, when the last copy
  // goes.
  job.progress = [end = std::make_shared<JobEnd>(job_ended_, state.repaint)](std::string_view, std::size_t,
                                                                             std::size_t) {};
  in_flight_.insert_or_assign(job.request_id, std::pair{std::move(stem), key});
  busy_ = true;
  worker::send_render_job(*worker_, std::move(job));
}

}  // namespace tintaver::presets
