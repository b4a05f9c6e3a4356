// "Stage 1.5: Selective": bands that pick out ranges of colour with a qualifier and
// rotate their hue, scale their chroma and shift their lightness, all baked into one
// 64^3 field over display Oklab whenever the settings change.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "film_simulation/oklab.hpp"
#include "film_simulation/qualifier.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

namespace selective {

// One hue-selective adjustment.
struct Band {
  bool enabled = true;
  Qualifier qualifier = default_qualifier();
  Wire hue{Axis::Hue, 0.0f, 0.0f, 360.0f, 0.0f};               // hue rotation in degrees
  Wire chroma{Axis::Chroma, 0.0f, 0.0f, kChromaTop, 0.0f};     // chroma gain: C x (1 + gain)
  Wire lightness{Axis::Lightness, 0.0f, 0.0f, 1.0f, 0.0f};     // added to Oklab L

  static Qualifier default_qualifier();
  // Enabled, with some opacity and a ramp that is not all zero.
  bool is_live() const;
  bool operator==(const Band&) const = default;
};

}  // namespace selective

struct SelectiveSettings : SettingsBase<SelectiveSettings> {
  static constexpr std::string_view kName = "Stage 1.5: Selective";

  bool enabled = false;
  std::vector<selective::Band> bands;

  bool has_live_band() const;
  bool is_noop() const { return !enabled || !has_live_band(); }
  void hash_fields(HashStream& h) const;
};

class FieldCache;

class SelectiveStage : public StageBase<SelectiveSettings> {
 public:
  explicit SelectiveStage(std::size_t cache_entries);
  ~SelectiveStage() override;

  // The field of the current settings with their hash, built or taken from the field
  // cache; none when the settings change nothing.
  std::optional<std::pair<std::shared_ptr<const ColourField>, std::uint64_t>> selective_field();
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
