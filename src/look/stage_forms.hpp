// The persisted forms of the twelve stage settings records and the records nested in
// them, and of the two small records that carry the paper stock and the negative
// conversion members of the enlarger and scanner settings.
#pragma once

#include <string>

#include "film_simulation/chemistry.hpp"
#include "film_simulation/lut_params.hpp"
#include "film_simulation/stages/bands/qualifier.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/paper/paper_settings.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace tintaver::look {

namespace fs = film_simulation;

// The paper stock module's value: the develop state's paper stock id and the
// enlarger's route.
struct PaperStockModule {
  // Empty by default, so a default-constructed value names no stock.
  std::string stock;
  // NegativeConversionModule carries this same enlarger member, so the two records hold one
  // setting twice and code that fills both should give them the same route.
  fs::NegativeOutput route = fs::NegativeOutput::Print;
  // Compares stock and then route. A member added later joins the comparison without an edit here.
  bool operator==(const PaperStockModule&) const = default;
};

// The negative conversion module's value: the enlarger's route and the scanner's
// four negative members.
struct NegativeConversionModule {
  // Starts at Print like the route of PaperStockModule, so default values of the two records
  // agree.
  fs::NegativeOutput route = fs::NegativeOutput::Print;
  float exposure = 0.0f;    // the scanner's negative_exposure_ev
  // Unlike the other two floats this does not start at zero, so the defaults come from
  // NegativeConversionModule{} and not from zeroed members.
  float contrast = 1.5f;    // negative_contrast
  bool shadow_ramp = true;  // negative_shadow_ramp
  float flare = 0.0f;       // negative_flare
  // The floats are compared exactly, with no tolerance: contrasts of 1.5f and 1.5000001f make two
  // values unequal, and a NaN in any float member makes a value unequal even to itself.
  bool operator==(const NegativeConversionModule&) const = default;
};

// Each record below has such a pair. The writer returns the JSON value directly and has no failure
// result; the reader returns a Result, which must be checked before the record in it is used.
json::Value serialize_exposure_settings(const fs::ExposureSettings& s);
Result<fs::ExposureSettings> deserialize_exposure_settings(const json::Value& v);
json::Value serialize_selective_settings(const fs::SelectiveSettings& s);
Result<fs::SelectiveSettings> deserialize_selective_settings(const json::Value& v);
json::Value serialize_colorize_settings(const fs::ColorizeSettings& s);
Result<fs::ColorizeSettings> deserialize_colorize_settings(const json::Value& v);
// The two Band types need names of their own: both readers take a json::Value, and C++ cannot
// overload functions that differ only in their return type.
json::Value serialize_colorize_band(const fs::colorize::Band& b);
Result<fs::colorize::Band> deserialize_colorize_band(const json::Value& v);
json::Value serialize_selective_band(const fs::selective::Band& b);
Result<fs::selective::Band> deserialize_selective_band(const json::Value& v);
// Qualifier, AxisWindow and Wire are read strictly, unlike the settings records above them. Their
// own pairs let one be written or read apart from a whole settings record.
json::Value serialize_qualifier(const fs::Qualifier& q);
Result<fs::Qualifier> deserialize_qualifier(const json::Value& v);
json::Value serialize_axis_window(const fs::AxisWindow& w);
Result<fs::AxisWindow> deserialize_axis_window(const json::Value& v);
json::Value serialize_wire(const fs::Wire& w);
Result<fs::Wire> deserialize_wire(const json::Value& v);
json::Value serialize_hdr_settings(const fs::HdrSettings& s);
Result<fs::HdrSettings> deserialize_hdr_settings(const json::Value& v);
json::Value serialize_spectral_settings(const fs::SpectralSettings& s);
Result<fs::SpectralSettings> deserialize_spectral_settings(const json::Value& v);
json::Value serialize_lut_params(const fs::LutParams& p);
Result<fs::LutParams> deserialize_lut_params(const json::Value& v);
json::Value serialize_density_settings(const fs::DensitySettings& s);
Result<fs::DensitySettings> deserialize_density_settings(const json::Value& v);
json::Value serialize_chemistry(const fs::Chemistry& c);
Result<fs::Chemistry> deserialize_chemistry(const json::Value& v);
json::Value serialize_grain_settings(const fs::GrainSettings& s);
Result<fs::GrainSettings> deserialize_grain_settings(const json::Value& v);

json::Value serialize_optical_settings(const fs::OpticalSettings& s);
Result<fs::OpticalSettings> deserialize_optical_settings(const json::Value& v);
json::Value serialize_halation_settings(const fs::HalationSettings& s);
Result<fs::HalationSettings> deserialize_halation_settings(const json::Value& v);
json::Value serialize_diffusion_settings(const fs::DiffusionSettings& s);
Result<fs::DiffusionSettings> deserialize_diffusion_settings(const json::Value& v);
json::Value serialize_enlarger_settings(const fs::EnlargerSettings& s);
Result<fs::EnlargerSettings> deserialize_enlarger_settings(const json::Value& v);
// The strict one among the enlarger, paper and scanner records; the settings around it are not
// read strictly.
json::Value serialize_print_exposure_factor(const fs::PrintExposureFactor& p);
Result<fs::PrintExposureFactor> deserialize_print_exposure_factor(const json::Value& v);
json::Value serialize_paper_settings(const fs::PaperSettings& s);
Result<fs::PaperSettings> deserialize_paper_settings(const json::Value& v);
json::Value serialize_scanner_settings(const fs::ScannerSettings& s);
Result<fs::ScannerSettings> deserialize_scanner_settings(const json::Value& v);
json::Value serialize_gamut_compression(const fs::GamutCompression& g);
Result<fs::GamutCompression> deserialize_gamut_compression(const json::Value& v);
json::Value serialize_sharpen_settings(const fs::SharpenSettings& s);
Result<fs::SharpenSettings> deserialize_sharpen_settings(const json::Value& v);
// This pair and the next handle records defined in this header, not in film_simulation. Both are
// read strictly.
json::Value serialize_paper_stock_module(const PaperStockModule& m);
Result<PaperStockModule> deserialize_paper_stock_module(const json::Value& v);
json::Value serialize_negative_conversion(const NegativeConversionModule& m);
Result<NegativeConversionModule> deserialize_negative_conversion(const json::Value& v);

// The members of the enlarger and scanner settings that their module values leave
// out, because the paper stock and negative conversion values carry them.
inline constexpr std::string_view kEnlargerCarried[] = {"route"};
// These are keys of the scanner settings' persisted form, matched as text, so a key renamed there
// must be renamed here as well. In order they stand for the exposure, contrast, shadow_ramp and
// flare of NegativeConversionModule, which stores them under those shorter keys.
inline constexpr std::string_view kScannerCarried[] = {"negative_exposure_ev", "negative_contrast",
                                                       "negative_shadow_ramp", "negative_flare"};

}  // namespace tintaver::look
