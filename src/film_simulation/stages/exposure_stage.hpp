// "Stage 1: Exposure Adjustment": the first stage of every render. It scales the
// linear picture per channel by the white balance, the user's exposure, the film
// offset and the automatic exposure compensation.
#pragma once

#include <array>

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

enum class AutoExposureMethod : std::uint8_t { Median, CenterWeighted };

struct ExposureSettings : SettingsBase<ExposureSettings> {
  static constexpr std::string_view kName = "Stage 1: Exposure Adjustment";

  float input_ev = 0.0f;        // exposure change of the input in stops
  float film_offset_ev = 0.0f;  // further stops, the film exposure offset
  bool enable_auto = true;      // add the automatic exposure compensation
  AutoExposureMethod auto_method = AutoExposureMethod::CenterWeighted;

  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const {
    h.f32(input_ev).f32(film_offset_ev).boolean(enable_auto).enumeration(auto_method);
  }
};

// The three channel gains of the stage for a run.
std::array<float, 3> exposure_gains(const ExposureSettings& s, const RunContext& ctx);

class ExposureStage : public StageBase<ExposureSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
