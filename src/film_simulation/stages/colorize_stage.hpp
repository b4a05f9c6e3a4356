// "Stage 1.6: Colorize": bands that push the colours they claim a given distance in
// the Oklab a-b plane toward a target hue, baked into one 64^3 field over display
// Oklab whenever the settings change.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "film_simulation/oklab.hpp"
#include "film_simulation/qualifier.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

namespace colorize {

// One tint.
struct Band {
  bool enabled = true;
  Qualifier qualifier = default_qualifier();
  float target_hue_deg = 250.0f;                            // Oklab hue the colours are pushed toward
  Wire amount{Axis::Lightness, 0.0f, 0.05f, 1.0f, 0.05f};   // push length in Oklab a-b units

  static Qualifier default_qualifier();
  bool is_live() const;
  bool operator==(const Band&) const = default;
};

}  // namespace colorize

struct ColorizeSettings : SettingsBase<ColorizeSettings> {
  static constexpr std::string_view kName = "Stage 1.6: Colorize";

  bool enabled = false;
  std::vector<colorize::Band> bands;

  bool has_live_band() const;
  bool is_noop() const { return !enabled || !has_live_band(); }
  void hash_fields(HashStream& h) const;
};

class FieldCache;

class ColorizeStage : public StageBase<ColorizeSettings> {
 public:
  explicit ColorizeStage(std::size_t cache_entries);
  ~ColorizeStage() override;

  // The field of the current settings with their hash, built or taken from the field
  // cache; none when the settings change nothing.
  std::optional<std::pair<std::shared_ptr<const ColourField>, std::uint64_t>> colorize_field();
  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;
 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;

 private:
  std::unique_ptr<FieldCache> fields_;
};

}  // namespace tintaver::film_simulation
