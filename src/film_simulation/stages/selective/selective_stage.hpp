// "Stage 1.5: Selective": bands that pick out ranges of colour with a qualifier and
// rotate their hue, scale their chroma and shift their lightness, all baked into one
// 64^3 field over display Oklab whenever the settings change.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "film_simulation/oklab.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"

namespace tintaver::film_simulation {

class FieldCache;

class SelectiveStage : public StageBase<SelectiveSettings> {
 public:
  explicit SelectiveStage(std::size_t cache_entries);
  ~SelectiveStage() override;

  // The field of the current settings with their hash, built or taken from the field
  // cache; none when the settings change nothing.
  std::optional<std::pair<std::shared_ptr<const ColourField>, std::uint64_t>> selective_field() const;
  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;
  bool has_inspection() const override { return true; }
  // Publishes the colour under the eyedropper and a reduced display-Oklab copy of
  // the input, whether or not the stage changes anything.
  Status inspect(const RunContext& ctx, const StageFrame& input) override;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;

 private:
  std::unique_ptr<FieldCache> fields_;
};

}  // namespace tintaver::film_simulation
