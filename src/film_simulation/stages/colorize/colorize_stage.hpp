// "Stage 1.6: Colorize": bands that push the colours they claim a given distance in
// the Oklab a-b plane toward a target hue, baked into one 64^3 field over display
// Oklab whenever the settings change.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "film_simulation/oklab.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"

namespace tintaver::film_simulation {

class FieldCache;

class ColorizeStage : public StageBase<ColorizeSettings> {
 public:
  explicit ColorizeStage(std::size_t cache_entries);
  ~ColorizeStage() override;

  // The field of the current settings with their hash, built or taken from the field
  // cache; none when the settings change nothing.
  std::optional<std::pair<std::shared_ptr<const ColourField>, std::uint64_t>> colorize_field() const;
  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;

 private:
  std::unique_ptr<FieldCache> fields_;
};

}  // namespace tintaver::film_simulation
