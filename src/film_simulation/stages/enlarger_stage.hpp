// "Stage 8: Enlarger Projection": projects the negative's dye densities through the
// enlarger lamp, the dichroic filtration and the preflash onto the paper's log
// exposures, per pixel or through a baked table, then applies the print diffusion.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/enlarger.hpp"
#include "film_simulation/lut.hpp"
#include "film_simulation/lut_params.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

// How the film reaches the output: printed, or scanned itself (inverted or raw).
enum class NegativeOutput : std::uint8_t { Print, ScanInverted, ScanRaw };

inline constexpr std::array<std::string_view, 3> kNegativeOutputNames{"Print", "ScanInverted", "ScanRaw"};

// The switches of the mid-grey normalisation of the print exposure.
struct PrintExposureFactor {
  bool normalize = true;   // a mid-grey patch lands at paper exposure 1
  bool compensate = true;  // the film's exposure offset does not move the print's mid grey
  bool operator==(const PrintExposureFactor&) const = default;
};

struct EnlargerSettings : SettingsBase<EnlargerSettings> {
  static constexpr std::string_view kName = "Stage 8: Enlarger Projection";

  NegativeOutput route = NegativeOutput::Print;
  std::string enlarger_illuminant = "TH-KG3-L";
  float dichroic_y = 0.0f;  // CC, added to the neutral filtration
  float dichroic_m = 0.0f;
  float dichroic_c = 0.0f;
  float print_exposure = 1.0f;     // multiplier, 1 = nominal
  float preflash_exposure = 0.0f;  // the preflash is on above 0
  float preflash_dichroic_y = 0.0f;
  float preflash_dichroic_m = 0.0f;
  DiffusionSettings diffusion;
  PrintExposureFactor print_exposure_factor;
  LutParams lut;

  bool is_noop() const { return route != NegativeOutput::Print; }
  void set_approximate(bool on) override { lut.enabled = on; }
  void hash_fields(HashStream& h) const;
  float roi_margin(const RoiContext& roi) const override;
  std::uint32_t roi_grid(const RoiContext& roi) const override;
};

// The clamped sum of the settings' and the neutral filtration, yellow, magenta, cyan.
std::array<float, 3> effective_filtration(const EnlargerSettings& s, const RunContext& ctx);
EnlargerSetup enlarger_setup(const EnlargerSettings& s, const RunContext& ctx);
// The key of the baked table: everything its content depends on, and nothing else.
std::uint64_t enlarger_table_key(const RunContext& ctx, const EnlargerSettings& s,
                                 const std::array<float, 3>& filtration);

class EnlargerStage : public StageBase<EnlargerSettings> {
 public:
  explicit EnlargerStage(std::size_t cache_entries) : StageBase(cache_entries), tables_(cache_entries) {
    table_caches_.add(tables_);
  }

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;

 private:
  Result<std::shared_ptr<const Lut3D>> host_table(const RunContext& ctx, const EnlargerSetup& setup);
  ImageFrame print_diffusion_cpu(ImageFrame frame, const RunContext& ctx) const;

  LutCache<Lut3D> tables_;
};

}  // namespace tintaver::film_simulation
