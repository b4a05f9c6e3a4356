// The presets panel's thumbnails: the open picture developed with the current
// settings and each preset applied as it applies by default, rendered one at a time on
// a "pipeline-worker" of their own and kept by preset stem with the key of the
// settings they were made with.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "look/develop_state.hpp"
#include "presets/presets.hpp"
#include "render/render_input.hpp"
#include "render/texture_sink.hpp"
#include "render/worker.hpp"

namespace tintaver::presets {

// What the thumbnails read of the application each frame.
struct ThumbState {
  const look::DevelopState& current;
  const std::vector<PresetEntry>& presets;  // in the store's order
  const RenderInput* source = nullptr;      // the open picture at a sixteenth, or none
  film_data::SharedProfile film, paper;     // the profiles the application holds
  std::function<void()> repaint;            // asked after every finished render
  // The memory of the renders the thumbnails belong to; none: each remembers on its own.
  std::shared_ptr<render_core::RenderMemory> memory;
  // The open picture's as-shot white balance, which a whole look that does not set
  // one restores, as applying the preset does.
  look::WhiteBalanceParams as_shot = look::kWhiteBalanceReset;
};

struct ThumbSettings {
  look::ModuleState modules;
  film_simulation::SettingsSnapshot settings;
};

// The current settings with the preset applied (as a whole look when its mode says so)
// and the expensive options switched off.
ThumbSettings preset_thumbnail_settings(const look::DevelopState& current, const Preset& preset,
                                        const look::WhiteBalanceParams& as_shot = look::kWhiteBalanceReset);
// The key of a thumbnail: the look digest of its settings.
std::uint64_t thumbnail_key(const ThumbSettings& settings);
// SipHash-1-3 over the current settings' digest and every preset's stem, mode and modules.
std::uint64_t presets_digest(std::uint64_t current, const std::vector<PresetEntry>& presets);
// SipHash-1-3 over the open picture's path and size.
std::uint64_t thumbnail_source_key(const std::filesystem::path& path, std::uint32_t width,
                                   std::uint32_t height);

struct FinishedThumb {
  std::string stem;
  std::uint64_t key = 0;
  film_simulation::Rgba8 picture;
};

// Starts the worker the thumbnails render on: its request sender and thread, replying
// on `replies` and asking `repaint` after each reply. A render that fails sends no
// reply; the worker then lets go of the job.
using StartWorker = std::function<std::pair<worker::RequestSender, std::thread>(
    worker::ReplySender replies, std::function<void()> repaint)>;
// The thumbnails' own "pipeline-worker" over a pipeline of one cache entry per stage.
std::pair<worker::RequestSender, std::thread> start_thumbnail_worker(worker::ReplySender replies,
                                                                     std::function<void()> repaint);

class PresetThumbs {
 public:
  explicit PresetThumbs(StartWorker start_worker = start_thumbnail_worker)
      : start_worker_(std::move(start_worker)) {}
  ~PresetThumbs();
  PresetThumbs(const PresetThumbs&) = delete;
  PresetThumbs& operator=(const PresetThumbs&) = delete;

  // Ends the worker and forgets everything.
  void reset();
  // Every reply waiting: each frees the render slot; those still wanted are returned.
  std::vector<FinishedThumb> collect_finished();
  void store_thumbnail(const std::string& stem, render::TextureHandle texture, std::uint64_t key);
  // Keeps the queue in step with the source picture and the presets.
  void sync(std::uint64_t source_key, std::uint64_t digest, const ThumbState& state);
  std::optional<std::pair<std::string, std::uint64_t>> job_for(const ThumbState& state,
                                                               std::string_view stem) const;
  // Starts the next render when none is in progress.
  void update(const ThumbState& state);

  bool busy() const { return busy_; }
  // A preset whose render failed for the key it was asked with; it is asked again
  // only when its key changes.
  bool has_failed(const std::string& stem) const { return failed_.contains(stem); }
  bool has_worker() const { return worker_.has_value(); }
  const std::deque<std::pair<std::string, std::uint64_t>>& pending() const { return pending_; }
  const std::map<std::string, std::pair<render::TextureHandle, std::uint64_t>>& thumbs() const {
    return thumbs_;
  }

 private:
  StartWorker start_worker_;
  std::optional<std::uint64_t> source_key_;
  std::optional<std::uint64_t> digest_;
  std::optional<worker::RequestSender> worker_;
  std::optional<Channel<worker::RenderReply>::Receiver> replies_;
  std::deque<std::pair<std::string, std::uint64_t>> pending_;
  std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> in_flight_;
  std::map<std::string, std::pair<render::TextureHandle, std::uint64_t>> thumbs_;
  std::map<std::string, std::uint64_t> failed_;
  // Set when the worker let go of the job in progress, with or without a reply.
  std::shared_ptr<std::atomic<bool>> job_ended_;
  bool busy_ = false;
  std::uint64_t next_job_ = 0;
};

}  // namespace tintaver::presets
