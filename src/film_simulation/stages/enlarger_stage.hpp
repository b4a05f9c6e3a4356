// "Stage 8: Enlarger Projection": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include <string>

#include "film_simulation/lut_params.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/optical_stage.hpp"

namespace tintaver::film_simulation {

// Whether the negative is printed on paper or scanned.
enum class NegativeOutput : std::uint8_t { Print, ScanInverted, ScanRaw };

struct PrintExposureFactor {
  bool normalize = true;
  bool compensate = true;

  bool operator==(const PrintExposureFactor&) const = default;
};

struct EnlargerSettings : SettingsBase<EnlargerSettings> {
  static constexpr std::string_view kName = "Stage 8: Enlarger Projection";

  NegativeOutput route = NegativeOutput::Print;
  std::string enlarger_illuminant = "TH-KG3-L";  // name of the enlarger's light source
  float dichroic_y = 0.0f;                        // filtration in CC units
  float dichroic_m = 0.0f;
  float dichroic_c = 0.0f;
  float print_exposure = 1.0f;
  float preflash_exposure = 0.0f;
  float preflash_dichroic_y = 0.0f;
  float preflash_dichroic_m = 0.0f;
  DiffusionSettings diffusion;
  PrintExposureFactor print_exposure_factor;
  LutParams lut;

  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const {
    h.enumeration(route).text(enlarger_illuminant);
    h.f32(dichroic_y).f32(dichroic_m).f32(dichroic_c).f32(print_exposure).f32(preflash_exposure);
    h.f32(preflash_dichroic_y).f32(preflash_dichroic_m);
    diffusion.hash_fields(h);
    h.boolean(print_exposure_factor.normalize).boolean(print_exposure_factor.compensate);
    lut.hash_fields(h);
  }
};

class EnlargerStage : public StageBase<EnlargerSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
