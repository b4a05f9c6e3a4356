// The persisted forms of the stage settings records: their keys in declaration order,
// which records are strict, and the checks made on window handles, window gammas and
// ramp anchors while a record is read.
#include "look/stage_forms.hpp"

#include "look/record_form.hpp"
#include "look/stage_enums.hpp"

namespace tintaver::look {

namespace {

Status handles_in_order(std::array<float, 4>& handles) { return fs::check_handles(handles); }

Status gamma_within_limits(float& gamma) {
  if (!std::isnan(gamma)) gamma = fs::clamp_gamma(gamma);
  return success();
}

Status ramp_in_order(fs::Wire& w) { return fs::check_ramp_anchors(w); }

template <typename R>
Result<R> read_as(const json::Value& v) {
  return read_record(v, RecordDefOf<R>::def());
}

}  // namespace

template <>
struct RecordDefOf<fs::Wire> {
  using R = fs::Wire;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::driver>("driver"), field<&R::d0>("d0"), field<&R::v0>("v0"),
      field<&R::d1>("d1"),         field<&R::v1>("v1"),
  };
  static constexpr RecordDef<R> def() { return {"Wire", true, kFields}; }
};

template <>
struct RecordDefOf<fs::AxisWindow> {
  using R = fs::AxisWindow;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::axis>("axis"),
      field<&R::handles, handles_in_order>("handles"),
      field<&R::gamma_lo, gamma_within_limits>("gamma_lo"),
      field<&R::gamma_hi, gamma_within_limits>("gamma_hi"),
      field<&R::enabled>("enabled"),
  };
  static constexpr RecordDef<R> def() { return {"AxisWindow", true, kFields}; }
};

template <>
struct RecordDefOf<fs::Qualifier> {
  using R = fs::Qualifier;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::lightness>("lightness"),    field<&R::chroma>("chroma"),
      field<&R::hue>("hue", false),         field<&R::invert>("invert"),
      field<&R::opacity>("opacity"),
  };
  static constexpr RecordDef<R> def() { return {"Qualifier", true, kFields}; }
};

template <>
struct RecordDefOf<fs::colorize::Band> {
  using R = fs::colorize::Band;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enabled>("enabled"),
      field<&R::qualifier>("qualifier"),
      field<&R::target_hue_deg>("target_hue_deg"),
      field<&R::amount, ramp_in_order>("amount"),
  };
  static constexpr RecordDef<R> def() { return {"Band", false, kFields}; }
};

template <>
struct RecordDefOf<fs::selective::Band> {
  using R = fs::selective::Band;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enabled>("enabled"),
      field<&R::qualifier>("qualifier"),
      field<&R::hue, ramp_in_order>("hue"),
      field<&R::chroma, ramp_in_order>("chroma"),
      field<&R::lightness, ramp_in_order>("lightness"),
  };
  static constexpr RecordDef<R> def() { return {"Band", false, kFields}; }
};

template <>
struct RecordDefOf<fs::ExposureSettings> {
  using R = fs::ExposureSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::input_ev>("input_ev"),
      field<&R::film_offset_ev>("film_offset_ev"),
      field<&R::enable_auto>("enable_auto"),
      field<&R::auto_method>("auto_method"),
  };
  static constexpr RecordDef<R> def() { return {"ExposureSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::SelectiveSettings> {
  using R = fs::SelectiveSettings;
  static constexpr FieldDef<R> kFields[] = {field<&R::enabled>("enabled"), field<&R::bands>("bands")};
  static constexpr RecordDef<R> def() { return {"SelectiveSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::ColorizeSettings> {
  using R = fs::ColorizeSettings;
  static constexpr FieldDef<R> kFields[] = {field<&R::enabled>("enabled"), field<&R::bands>("bands")};
  static constexpr RecordDef<R> def() { return {"ColorizeSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::HdrSettings> {
  using R = fs::HdrSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enabled>("enabled"),
      field<&R::mix>("mix"),
      field<&R::shadow_lift>("shadow_lift"),
      field<&R::highlight_recovery>("highlight_recovery"),
      field<&R::width_ev>("width_ev"),
      field<&R::levels>("levels"),
      field<&R::saturation>("saturation"),
      field<&R::local_contrast>("local_contrast"),
  };
  static constexpr RecordDef<R> def() { return {"HdrSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::LutParams> {
  using R = fs::LutParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enabled>("enabled"),
      field<&R::resolution>("resolution"),
      field<&R::interpolation>("interpolation"),
  };
  static constexpr RecordDef<R> def() { return {"LutParams", false, kFields}; }
};

template <>
struct RecordDefOf<fs::SpectralSettings> {
  using R = fs::SpectralSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::input_compression>("input_compression"),
      field<&R::adaptation_surface>("adaptation_surface"),
      field<&R::scene_light>("scene_light"),
      field<&R::lut>("lut"),
  };
  static constexpr RecordDef<R> def() { return {"SpectralSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::Chemistry> {
  using R = fs::Chemistry;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::gamma_factor>("gamma_factor"),
      field<&R::gamma_factor_fast>("gamma_factor_fast"),
      field<&R::gamma_factor_slow>("gamma_factor_slow"),
      field<&R::gamma_factor_red>("gamma_factor_red"),
      field<&R::gamma_factor_green>("gamma_factor_green"),
      field<&R::gamma_factor_blue>("gamma_factor_blue"),
      field<&R::developer_exhaustion>("developer_exhaustion"),
  };
  static constexpr RecordDef<R> def() { return {"Chemistry", false, kFields}; }
};

template <>
struct RecordDefOf<fs::DensitySettings> {
  using R = fs::DensitySettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enable_dir>("enable_dir"),
      field<&R::dir_amount>("dir_amount"),
      field<&R::dir_inhibition_samelayer>("dir_inhibition_samelayer"),
      field<&R::dir_inhibition_interlayer>("dir_inhibition_interlayer"),
      field<&R::dir_ratio_r>("dir_ratio_r"),
      field<&R::dir_ratio_g>("dir_ratio_g"),
      field<&R::dir_ratio_b>("dir_ratio_b"),
      field<&R::dir_saturation_r>("dir_saturation_r"),
      field<&R::dir_saturation_g>("dir_saturation_g"),
      field<&R::dir_saturation_b>("dir_saturation_b"),
      field<&R::dir_diffusion_um>("dir_diffusion_um"),
      field<&R::dir_diffusion_tail_um>("dir_diffusion_tail_um"),
      field<&R::dir_diffusion_tail_weight>("dir_diffusion_tail_weight"),
      field<&R::chemistry>("chemistry"),
  };
  static constexpr RecordDef<R> def() { return {"DensitySettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::GrainSettings> {
  using R = fs::GrainSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enable_grain>("enable_grain"),
      field<&R::grain_amount>("grain_amount"),
      field<&R::grain_blur>("grain_blur"),
      field<&R::grain_acutance_size>("grain_acutance_size"),
      field<&R::grain_acutance>("grain_acutance"),
      field<&R::grain_particle_size>("grain_particle_size"),
      field<&R::grain_statistics>("grain_statistics"),
      field<&R::grain_texture>("grain_texture"),
      field<&R::grain_luma>("grain_luma"),
      field<&R::grain_mix>("grain_mix"),
  };
  static constexpr RecordDef<R> def() { return {"GrainSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::HalationSettings> {
  using R = fs::HalationSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::scatter_amount>("scatter_amount"),
      field<&R::scatter_spatial_scale>("scatter_spatial_scale"),
      field<&R::halation_amount>("halation_amount"),
      field<&R::halation_spatial_scale>("halation_spatial_scale"),
      field<&R::scatter_core_um>("scatter_core_um"),
      field<&R::scatter_tail_um>("scatter_tail_um"),
      field<&R::scatter_tail_weight>("scatter_tail_weight"),
      field<&R::boost_ev>("boost_ev"),
      field<&R::boost_range>("boost_range"),
      field<&R::protect_ev>("protect_ev"),
      field<&R::boost_ceiling_ev>("boost_ceiling_ev"),
      field<&R::halation_n_bounces>("halation_n_bounces"),
      field<&R::halation_bounce_decay>("halation_bounce_decay"),
      field<&R::halation_renormalize>("halation_renormalize"),
  };
  static constexpr RecordDef<R> def() { return {"HalationSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::DiffusionSettings> {
  using R = fs::DiffusionSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enabled>("enabled"),
      field<&R::family>("family"),
      field<&R::strength>("strength"),
      field<&R::spatial_scale>("spatial_scale"),
      field<&R::halo_warmth>("halo_warmth"),
      field<&R::core_intensity>("core_intensity"),
      field<&R::halo_intensity>("halo_intensity"),
      field<&R::bloom_intensity>("bloom_intensity"),
      field<&R::core_size>("core_size"),
      field<&R::halo_size>("halo_size"),
      field<&R::bloom_size>("bloom_size"),
  };
  static constexpr RecordDef<R> def() { return {"DiffusionSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::OpticalSettings> {
  using R = fs::OpticalSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enable_lens_blur>("enable_lens_blur"),
      field<&R::lens_blur_um>("lens_blur_um"),
      field<&R::enable_halation>("enable_halation"),
      field<&R::halation>("halation"),
      field<&R::diffusion>("diffusion"),
      field<&R::enable_fast_optical>("enable_fast_optical"),
      field<&R::film_format_mm>("film_format_mm"),
  };
  static constexpr RecordDef<R> def() { return {"OpticalSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::PrintExposureFactor> {
  using R = fs::PrintExposureFactor;
  static constexpr FieldDef<R> kFields[] = {field<&R::normalize>("normalize"), field<&R::compensate>("compensate")};
  static constexpr RecordDef<R> def() { return {"PrintExposureFactor", true, kFields}; }
};

template <>
struct RecordDefOf<fs::EnlargerSettings> {
  using R = fs::EnlargerSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::route>("route"),
      field<&R::enlarger_illuminant>("enlarger_illuminant"),
      field<&R::dichroic_y>("dichroic_y"),
      field<&R::dichroic_m>("dichroic_m"),
      field<&R::dichroic_c>("dichroic_c"),
      field<&R::print_exposure>("print_exposure"),
      field<&R::preflash_exposure>("preflash_exposure"),
      field<&R::preflash_dichroic_y>("preflash_dichroic_y"),
      field<&R::preflash_dichroic_m>("preflash_dichroic_m"),
      field<&R::diffusion>("diffusion"),
      field<&R::print_exposure_factor>("print_exposure_factor"),
      field<&R::lut>("lut"),
  };
  static constexpr RecordDef<R> def() { return {"EnlargerSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::PaperSettings> {
  using R = fs::PaperSettings;
  static constexpr FieldDef<R> kFields[] = {field<&R::chemistry>("chemistry")};
  static constexpr RecordDef<R> def() { return {"PaperSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::GamutCompression> {
  using R = fs::GamutCompression;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enabled>("enabled"),
      field<&R::space>("space"),
      field<&R::roll_off_highlights>("roll_off_highlights"),
  };
  static constexpr RecordDef<R> def() { return {"GamutCompression", false, kFields}; }
};

template <>
struct RecordDefOf<fs::ScannerSettings> {
  using R = fs::ScannerSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::slide_exposure_ev>("slide_exposure_ev"),
      field<&R::tone_pivot_source>("tone_pivot_source"),
      field<&R::tone_pivot_offset_ev>("tone_pivot_offset_ev"),
      field<&R::tone_contrast>("tone_contrast"),
      field<&R::tone_shoulder>("tone_shoulder"),
      field<&R::tone_toe>("tone_toe"),
      field<&R::correct_black>("correct_black"),
      field<&R::correct_white>("correct_white"),
      field<&R::reference_black>("reference_black"),
      field<&R::reference_white>("reference_white"),
      field<&R::gamut>("gamut"),
      field<&R::negative_contrast>("negative_contrast"),
      field<&R::negative_exposure_ev>("negative_exposure_ev"),
      field<&R::negative_shadow_ramp>("negative_shadow_ramp"),
      field<&R::negative_flare>("negative_flare"),
      field<&R::lut>("lut"),
  };
  static constexpr RecordDef<R> def() { return {"ScannerSettings", false, kFields}; }
};

template <>
struct RecordDefOf<fs::SharpenSettings> {
  using R = fs::SharpenSettings;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enabled>("enabled"),
      field<&R::radius_pct>("radius_pct"),
      field<&R::amount>("amount"),
      field<&R::luma_mix>("luma_mix"),
  };
  static constexpr RecordDef<R> def() { return {"SharpenSettings", false, kFields}; }
};

template <>
struct RecordDefOf<PaperStockModule> {
  using R = PaperStockModule;
  static constexpr FieldDef<R> kFields[] = {field<&R::stock>("stock"), field<&R::route>("route")};
  static constexpr RecordDef<R> def() { return {"Wire", true, kFields}; }
};

template <>
struct RecordDefOf<NegativeConversionModule> {
  using R = NegativeConversionModule;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::route>("route"),
      field<&R::exposure>("exposure"),
      field<&R::contrast>("contrast"),
      field<&R::shadow_ramp>("shadow_ramp"),
      field<&R::flare>("flare"),
  };
  static constexpr RecordDef<R> def() { return {"Wire", true, kFields}; }
};

#define TINTAVER_RECORD_FORM(Record, writer, reader)                                     \
  json::Value writer(const Record& r) { return write_field(r); }                         \
  Result<Record> reader(const json::Value& v) { return read_as<Record>(v); }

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
TINTAVER_RECORD_FORM(fs::PrintExposureFactor, serialize_print_exposure_factor, deserialize_print_exposure_factor)
TINTAVER_RECORD_FORM(fs::PaperSettings, serialize_paper_settings, deserialize_paper_settings)
TINTAVER_RECORD_FORM(fs::ScannerSettings, serialize_scanner_settings, deserialize_scanner_settings)
TINTAVER_RECORD_FORM(fs::GamutCompression, serialize_gamut_compression, deserialize_gamut_compression)
TINTAVER_RECORD_FORM(fs::SharpenSettings, serialize_sharpen_settings, deserialize_sharpen_settings)
TINTAVER_RECORD_FORM(PaperStockModule, serialize_paper_stock_module, deserialize_paper_stock_module)
TINTAVER_RECORD_FORM(NegativeConversionModule, serialize_negative_conversion, deserialize_negative_conversion)

#undef TINTAVER_RECORD_FORM

}  // namespace tintaver::look
