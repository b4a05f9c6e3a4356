// The persisted forms of the stage settings records, made from their field tables:
// each record's type name in failure texts and whether it is strict.
#include "look/stage_forms.hpp"

#include "look/record_form.hpp"
#include "look/stage_enums.hpp"

namespace tintaver::look {

namespace {

// Picks the record's definition from its type alone and hands it to read_record, so the readers
// below need name nothing but the record. The lookup waits until the template is instantiated,
// which lets this stand above the specialisations; a record type whose RecordDefOf offers no def()
// stops the build here.
template <typename R>
Result<R> read_as(const json::Value& v) {
  return read_record(v, RecordDefOf<R>::def());
}

}  // namespace

// The last argument is the strict flag: true for Wire, AxisWindow, Qualifier and
// PrintExposureFactor, false for the others in this list. The two Band records share the name
// "Band", so a failure text's type name does not tell them apart; their C++ types keep the two
// forms separate.
TINTAVER_TABLE_FORM(fs::Wire, "Wire", true)
TINTAVER_TABLE_FORM(fs::AxisWindow, "AxisWindow", true)
TINTAVER_TABLE_FORM(fs::Qualifier, "Qualifier", true)
TINTAVER_TABLE_FORM(fs::colorize::Band, "Band", false)
TINTAVER_TABLE_FORM(fs::selective::Band, "Band", false)
TINTAVER_TABLE_FORM(fs::ExposureSettings, "ExposureSettings", false)
TINTAVER_TABLE_FORM(fs::SelectiveSettings, "SelectiveSettings", false)
TINTAVER_TABLE_FORM(fs::ColorizeSettings, "ColorizeSettings", false)
TINTAVER_TABLE_FORM(fs::HdrSettings, "HdrSettings", false)
TINTAVER_TABLE_FORM(fs::LutParams, "LutParams", false)
TINTAVER_TABLE_FORM(fs::SpectralSettings, "SpectralSettings", false)
TINTAVER_TABLE_FORM(fs::Chemistry, "Chemistry", false)
TINTAVER_TABLE_FORM(fs::DensitySettings, "DensitySettings", false)
TINTAVER_TABLE_FORM(fs::GrainSettings, "GrainSettings", false)
TINTAVER_TABLE_FORM(fs::HalationSettings, "HalationSettings", false)
TINTAVER_TABLE_FORM(fs::DiffusionSettings, "DiffusionSettings", false)
TINTAVER_TABLE_FORM(fs::OpticalSettings, "OpticalSettings", false)
TINTAVER_TABLE_FORM(fs::PrintExposureFactor, "PrintExposureFactor", true)
TINTAVER_TABLE_FORM(fs::EnlargerSettings, "EnlargerSettings", false)
TINTAVER_TABLE_FORM(fs::PaperSettings, "PaperSettings", false)
TINTAVER_TABLE_FORM(fs::GamutCompression, "GamutCompression", false)
TINTAVER_TABLE_FORM(fs::ScannerSettings, "ScannerSettings", false)
TINTAVER_TABLE_FORM(fs::SharpenSettings, "SharpenSettings", false)

#undef TINTAVER_TABLE_FORM

template <>
struct RecordDefOf<PaperStockModule> {
  using R = PaperStockModule;
  // Each entry ties a member to its persisted key at compile time. The key is a separate string,
  // so renaming the C++ member leaves stored values readable, while changing the string does not.
  static constexpr FieldDef<R> kFields[] = {field<&R::stock>("stock"), field<&R::route>("route")};
  // The name given for failure texts is "Wire", the same as for fs::Wire above and the negative
  // conversion record below.
  static constexpr RecordDef<R> def() { return {"Wire", true, kFields}; }
};

template <>
struct RecordDefOf<NegativeConversionModule> {
  using R = NegativeConversionModule;
  // The keys are this record's own short ones, not the scanner's: its negative_exposure_ev is
  // stored here as `exposure`. A member added to the struct needs an entry in this table too,
  // since read_record learns of the fields through def() alone.
  static constexpr FieldDef<R> kFields[] = {
      field<&R::route>("route"),       field<&R::exposure>("exposure"),
      field<&R::contrast>("contrast"), field<&R::shadow_ramp>("shadow_ramp"),
      field<&R::flare>("flare"),
  };
  static constexpr RecordDef<R> def() { return {"Wire", true, kFields}; }
};

// Makes one writer and one reader from a record type and two names. Both must match the header: a
// writer given the wrong record becomes a different overload and leaves the declared one
// undefined, while a reader given the wrong record clashes with its declaration, as only the
// return type differs.
#define TINTAVER_RECORD_FORM(Record, writer, reader) \
  json::Value writer(const Record& r) {              \
    return write_field(r);                           \
  }                                                  \
  Result<Record> reader(const json::Value& v) {      \
    return read_as<Record>(v);                       \
  }

// These lines have to come after the RecordDefOf specialisations, because C++ wants a
// specialisation declared before the first use that would instantiate it. A new record therefore
// takes three steps: its form above, its two declarations in the header, and its line here.
TINTAVER_RECORD_FORM(fs::ExposureSettings, serialize_exposure_settings, deserialize_exposure_settings)
TINTAVER_RECORD_FORM(fs::SelectiveSettings, serialize_selective_settings, deserialize_selective_settings)
TINTAVER_RECORD_FORM(fs::ColorizeSettings, serialize_colorize_settings, deserialize_colorize_settings)
TINTAVER_RECORD_FORM(fs::colorize::Band, serialize_colorize_band, deserialize_colorize_band)
TINTAVER_RECORD_FORM(fs::selective::Band, serialize_selective_band, deserialize_selective_band)
TINTAVER_RECORD_FORM(fs::Qualifier, serialize_qualifier, deserialize_qualifier)
TINTAVER_RECORD_FORM(fs::AxisWindow, serialize_axis_window, deserialize_axis_window)
TINTAVER_RECORD_FORM(fs::Wire, serialize_wire, deserialize_wire)
TINTAVER_RECORD_FORM(fs::HdrSettings, serialize_hdr_settings, deserialize_hdr_settings)
TINTAVER_RECORD_FORM(fs::SpectralSettings, serialize_spectral_settings, deserialize_spectral_settings)
TINTAVER_RECORD_FORM(fs::LutParams, serialize_lut_params, deserialize_lut_params)
TINTAVER_RECORD_FORM(fs::DensitySettings, serialize_density_settings, deserialize_density_settings)
TINTAVER_RECORD_FORM(fs::Chemistry, serialize_chemistry, deserialize_chemistry)
TINTAVER_RECORD_FORM(fs::GrainSettings, serialize_grain_settings, deserialize_grain_settings)
TINTAVER_RECORD_FORM(fs::OpticalSettings, serialize_optical_settings, deserialize_optical_settings)
TINTAVER_RECORD_FORM(fs::HalationSettings, serialize_halation_settings, deserialize_halation_settings)
TINTAVER_RECORD_FORM(fs::DiffusionSettings, serialize_diffusion_settings, deserialize_diffusion_settings)
TINTAVER_RECORD_FORM(fs::EnlargerSettings, serialize_enlarger_settings, deserialize_enlarger_settings)
TINTAVER_RECORD_FORM(fs::PrintExposureFactor, serialize_print_exposure_factor,
                     deserialize_print_exposure_factor)
TINTAVER_RECORD_FORM(fs::PaperSettings, serialize_paper_settings, deserialize_paper_settings)
TINTAVER_RECORD_FORM(fs::ScannerSettings, serialize_scanner_settings, deserialize_scanner_settings)
TINTAVER_RECORD_FORM(fs::GamutCompression, serialize_gamut_compression, deserialize_gamut_compression)
TINTAVER_RECORD_FORM(fs::SharpenSettings, serialize_sharpen_settings, deserialize_sharpen_settings)
TINTAVER_RECORD_FORM(PaperStockModule, serialize_paper_stock_module, deserialize_paper_stock_module)
TINTAVER_RECORD_FORM(NegativeConversionModule, serialize_negative_conversion, deserialize_negative_conversion)

#undef TINTAVER_RECORD_FORM

}  // namespace tintaver::look
