// "Stage 1.5: Selective": bands that pick out ranges of colour with a qualifier and
// rotate their hue, scale their chroma and shift their lightness, all baked into one
// 64^3 field over display Oklab whenever the settings change.
#pragma once

#include <vector>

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

class SelectiveStage : public StageBase<SelectiveSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
