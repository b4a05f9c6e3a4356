/*
 * Keeps the HDR stage's model of the whole picture while its inputs stay the same, and carries it
 * from a draft to the renders of regions. key_for hashes the inputs; ask gives the draft a sink
 * under that key, take moves what the sink published into the held slot, and reference pairs that
 * model with a region's placement if the key still matches. take relies on the key that ask stored
 * with the sink.
 */
#include "app/fusion_context.hpp"

#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "util/siphash.hpp"

namespace tintaver::app {

std::optional<std::uint64_t> FusionContext::key_for(const look::DevelopState& develop, bool previewing,
                                                    const raw_processing::PictureImage* source) {
  if (previewing || !source) return std::nullopt;
  const auto& hdr = look::find_stage_settings<film_simulation::HdrSettings>(develop.stages);
  if (!hdr.enabled || !(hdr.mix > 0)) return std::nullopt;
  // What reaches the HDR stage: the picture and its crop, the white balance and the
  // stages before it; then the HDR stage's own settings.
  const look::ModuleState& m = develop.modules;
  HashStream key;
  key.u64(source->identity()).u64(m.crop_enabled ? 1 : 0);
  for (float v : m.crop_rect) key.f32(v);
  const look::WhiteBalanceParams& wb = m.white_balance;
  key.f32(wb.temperature_k).f32(wb.tint).f32(wb.red).f32(wb.green).f32(wb.blue);
  for (const auto& stage : develop.stages) {
    key.u64(stage->settings_hash());
    // The break follows the hash, so the HDR stage's own settings count, while a change to a later
    // stage leaves the key as it was.
    if (stage->as<film_simulation::HdrSettings>()) break;
  }
  return key.finish();
}

const FusionContext::Held* FusionContext::valid(const std::optional<std::uint64_t>& key) const {
  return key && held_ && held_->key == *key ? &*held_ : nullptr;
}

std::shared_ptr<const film_simulation::FusionReference> FusionContext::reference(
    const std::optional<std::uint64_t>& key, const RenderRegion& region) const {
  const Held* held = valid(key);
  if (!held || !held->model) return nullptr;
  return std::make_shared<const film_simulation::FusionReference>(
      film_simulation::FusionReference{held->model, fusion_placement(region), held->sequence});
}

std::shared_ptr<film_simulation::FusionSink> FusionContext::ask(std::uint64_t key) {
  sink_ = std::make_shared<film_simulation::FusionSink>();
  sink_key_ = key;
  asked_ = key;
  return sink_;
}

void FusionContext::take() {
  if (!sink_) return;
  // Replaces the earlier model even when nothing was published: valid then finds an entry for this
  // key, and reference returns null.
  held_ = Held{sink_key_, nullptr, 0};
  if (auto published = sink_->latest()) {
    held_->model = std::move(published->model);
    held_->sequence = published->sequence;
  }
  sink_.reset();
}

void FusionContext::forget() {
  held_.reset();
  sink_.reset();
  asked_.reset();
}

}  // namespace tintaver::app
