// The selective and colorize stages' bands baked into 64^3 fields over display Oklab,
// and the one-entry cache that keeps a stage's last field by its settings hash.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "film_simulation/frame.hpp"
#include "film_simulation/oklab.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "gpu/steps.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {

using SharedField = std::shared_ptr<const ColourField>;

// Hue rotation, chroma gain and lightness shift per node, summed over the bands.
ColourField fill_selective_field_rows(const std::vector<const selective::Band*>& bands);
// The push (da, db) toward each band's target hue per node, summed over the bands.
ColourField fill_colorize_field_rows(const std::vector<const colorize::Band*>& bands);

// The last field a stage built and the settings hash it was built from. The lock is
// held while a field is built, so one settings state is never built twice.
class FieldCache {
 public:
  template <typename Build>
  SharedField get_or_build(std::uint64_t hash, Build&& build) {
    std::lock_guard guard(lock_);
    if (entry_ && entry_->first == hash) return entry_->second;
    SharedField field = std::make_shared<const ColourField>(build());
    entry_ = std::make_pair(hash, field);
    return field;
  }

 private:
  std::mutex lock_;
  std::optional<std::pair<std::uint64_t, SharedField>> entry_;
};

// The field of a band-list record's live bands with the record's hash; none when the
// record changes nothing.
template <typename Settings, typename Build>
std::optional<std::pair<SharedField, std::uint64_t>> live_field(const Settings& s, FieldCache& cache,
                                                                Build&& build) {
  if (s.is_noop()) return std::nullopt;
  const std::uint64_t hash = s.settings_hash();
  SharedField field = cache.get_or_build(hash, [&] {
    std::vector<const typename decltype(s.bands)::value_type*> live;
    for (const auto& b : s.bands)
      if (b.is_live()) live.push_back(&b);
    return build(live);
  });
  return std::make_pair(std::move(field), hash);
}

// A stage's field with its settings hash as a fused chain's step of that kind; none
// without a field.
inline std::optional<gpu::Step> field_step(gpu::StepKind kind,
                                           std::optional<std::pair<SharedField, std::uint64_t>> field) {
  if (!field) return std::nullopt;
  gpu::Step step;
  step.kind = kind;
  step.field = std::move(field->first);
  step.key = field->second;
  return step;
}

// Replaces every pixel of a three-channel frame by apply(pixel), rows in parallel.
template <typename Apply>
void apply_to_pixels(ImageFrame& frame, Apply&& apply) {
  parallel_rows(frame.height(), [&](std::size_t r) {
    std::span<float> row = frame.row(r);
    for (std::size_t i = 0; i + 2 < row.size(); i += 3) {
      const Rgb px = apply(Rgb{row[i], row[i + 1], row[i + 2]});
      row[i] = px[0];
      row[i + 1] = px[1];
      row[i + 2] = px[2];
    }
  });
}

}  // namespace tintaver::film_simulation
