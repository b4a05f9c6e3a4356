// The module parameter records that are not stage settings: input and decode controls,
// crop ratio, chroma denoise, capture sharpening, white balance, export, LUT export and
// the viewing, performance and behaviour preferences. A fresh record holds the defaults;
// each record's field table, the stage settings' kind, gives its persisted keys in
// written order and its controls' ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "film_simulation/field_table.hpp"
#include "look/enums.hpp"

namespace tintaver::look {

// The decode controls handed to LibRaw.
struct DemosaicParams {
  // These initialisers are the defaults a fresh record holds, and assigning `{}` to a record
  // restores them. Changing one therefore changes both the starting state and the reset.
  Demosaic algorithm = Demosaic::Auto;
  float wavelet_threshold = 0.0f;
  FbddNoise fbdd = FbddNoise::Off;
  float median_passes = 0.0f;  // a whole number held as a float
  bool four_color_rgb = false;
  // A factor of 1 is the middle of the control's range, which reaches 0.005 to either side.
  float ca_red = 1.0f;
  float ca_blue = 1.0f;
  bool green_matching = false;
  float highlight_ceiling = 0.75f;
  float dcb_iterations = 0.0f;  // a whole number held as a float
  bool dcb_enhance = false;

  // Each entry ties a persisted key to a member through a member pointer. A member added to the
  // record without an entry here is still compared by ==, but the table does not know it.
  static constexpr auto fields() {
    using R = DemosaicParams;
    using film_simulation::field;
    // The first text of an entry is the persisted key, while control() names the control, and the
    // two may differ: `fbdd` is persisted, `fbdd_denoise` is the control. Renaming a key affects
    // stored values; moving an entry changes the written order. The CA ranges span only 0.01 in
    // all, so they ask for four decimals: 1.0004 and 1.0012 would both show as 1.00 with two.
    return std::tuple{
        field("algorithm", &R::algorithm).control("demosaic"),
        field("wavelet_threshold", &R::wavelet_threshold)
            .within(0.0f, 1000.0f)
            .label("Wavelet Denoise")
            .control("wavelet_denoise"),
        field("fbdd", &R::fbdd).control("fbdd_denoise"),
        field("median_passes", &R::median_passes)
            .within(0.0f, 5.0f)
            .label("Median Filter")
            .control("median_passes"),
        field("four_color_rgb", &R::four_color_rgb).control("four_color_rgb"),
        field("ca_red", &R::ca_red).within(0.995f, 1.005f).label("CA Red").decimals(4).control("ca_red"),
        field("ca_blue", &R::ca_blue).within(0.995f, 1.005f).label("CA Blue").decimals(4).control("ca_blue"),
        field("green_matching", &R::green_matching).control("green_matching"),
        field("highlight_ceiling", &R::highlight_ceiling)
            .within(0.0f, 1.0f)
            .label("Highlight Ceiling")
            .decimals(2)
            .control("highlight_ceiling"),
        field("dcb_iterations", &R::dcb_iterations)
            .within(0.0f, 5.0f)
            .label("DCB Iterations")
            .control("dcb_iterations"),
        field("dcb_enhance", &R::dcb_enhance).control("dcb_enhance"),
    };
  }

  // Compares member by member, floats exactly and without tolerance. A record holding a NaN would
  // be unequal even to itself.
  bool operator==(const DemosaicParams&) const = default;
};

// How a picture file is decoded and shown.
struct InputParams {
  // The enum members start from named values and not from zero, so reordering an enum does not
  // move a default.
  DisplayMode display_mode = DisplayMode::Film;
  bool highlight_recovery = true;
  HighlightMode highlight_mode = HighlightMode::Inpaint;
  ResolutionMode resolution_mode = ResolutionMode::Full;
  // A whole record nested as one member; its own initialisers supply its defaults.
  DemosaicParams demosaic;
  Interpolation interpolation = Interpolation::Draft;
  // The gamut and gamma defaults form a matching DaVinci pair, the same one LutExportParams takes
  // for its input.
  Gamut still_gamut = Gamut::DaVinciWideGamut;
  InputGamma still_gamma = InputGamma::DaVinciIntermediate;

  static constexpr auto fields() {
    using R = InputParams;
    using film_simulation::field;
    // `demosaic` is the one entry without a control, because its value is a record whose own table
    // lists the controls. Its keys form an object inside this one, so a merge can change a single
    // decode value: {"demosaic": {"dcb_iterations": 2}} leaves the other decode values as they
    // are.
    return std::tuple{
        field("display_mode", &R::display_mode).control("view_mode"),
        field("highlight_recovery", &R::highlight_recovery).control("highlight_recovery"),
        field("highlight_mode", &R::highlight_mode).control("highlight_mode"),
        field("resolution_mode", &R::resolution_mode).control("clean_resolution"),
        field("demosaic", &R::demosaic),
        field("interpolation", &R::interpolation).control("interpolation"),
        field("still_gamut", &R::still_gamut).control("still_gamut"),
        field("still_gamma", &R::still_gamma).control("still_gamma"),
    };
  }

  // Includes the nested decode record, so a change to one decode control makes two input records
  // differ.
  bool operator==(const InputParams&) const = default;
};

// The crop's aspect ratio.
struct CropRatioParams {
  // The crop rectangle is not part of this record: the develop state keeps it with the modules,
  // and the crop module's JSON value joins the two.
  AspectRatioPreset aspect_preset = AspectRatioPreset::Free;
  // Width and height are kept as two numbers and not as a quotient, so what was entered is
  // preserved: 4 by 3 and 8 by 6 have the same ratio but are different records.
  float custom_ratio_w = 4.0f;
  float custom_ratio_h = 3.0f;
  bool ratio_landscape = true;

  static constexpr auto fields() {
    using R = CropRatioParams;
    using film_simulation::field;
    // Both sides start at 1, so a ratio taken from values within the ranges never divides by zero
    // and lies between 1/16 and 16.
    return std::tuple{
        field("aspect_preset", &R::aspect_preset).control("crop_ratio"),
        field("custom_ratio_w", &R::custom_ratio_w)
            .within(1.0f, 16.0f)
            .label("Width")
            .decimals(1)
            .control("crop_custom_width"),
        field("custom_ratio_h", &R::custom_ratio_h)
            .within(1.0f, 16.0f)
            .label("Height")
            .decimals(1)
            .control("crop_custom_height"),
        field("ratio_landscape", &R::ratio_landscape).control("crop_orientation"),
    };
  }

  // Two records of equal proportion but different numbers compare unequal, since no ratio is
  // worked out.
  bool operator==(const CropRatioParams&) const = default;
};

// Chroma noise reduction of a decoded raw picture.
struct ChromaDenoiseParams {
  // A flag of its own and not a strength of zero, so switching the step off leaves the three
  // values below as they were set.
  bool enabled = false;
  float strength = 1.0f;
  float radius = 32.0f;
  float threshold = 25.0f;

  static constexpr auto fields() {
    using R = ChromaDenoiseParams;
    using film_simulation::field;
    // The radius control starts at 8 and not at 0, so it has no position that stands for no
    // radius; the `enabled` flag is the separate switch.
    return std::tuple{
        field("enabled", &R::enabled).control("denoise_enabled"),
        field("strength", &R::strength).within(0.0f, 2.0f).label("Strength").control("denoise_strength"),
        field("radius", &R::radius)
            .within(8.0f, 192.0f)
            .label("Radius")
            .unit(" px")
            .control("denoise_radius"),
        field("threshold", &R::threshold)
            .within(1.0f, 100.0f)
            .label("Threshold")
            .control("denoise_threshold"),
    };
  }

  // The numbers count even while `enabled` is false: two switched-off records with different
  // strengths are unequal.
  bool operator==(const ChromaDenoiseParams&) const = default;
};

// Capture sharpening of a decoded raw picture.
struct CaptureSharpenParams {
  bool enabled = false;
  // Kept apart from `radius`, so choosing the automatic radius does not overwrite the number set
  // by hand.
  bool auto_radius = true;
  float radius = 0.75f;      // pixels
  float iterations = 20.0f;  // a whole number held as a float
  float contrast = 0.0f;

  static constexpr auto fields() {
    using R = CaptureSharpenParams;
    using film_simulation::field;
    // `radius` appears here and in the chroma denoise table under the same key. The keys may
    // repeat because each record has its own table, while the control names carry a prefix that
    // tells them apart.
    return std::tuple{
        field("enabled", &R::enabled).control("capture_enabled"),
        field("auto_radius", &R::auto_radius).control("capture_auto_radius"),
        field("radius", &R::radius)
            .within(0.1f, 2.0f)
            .label("Radius")
            .unit(" px")
            .decimals(2)
            .control("capture_radius"),
        field("iterations", &R::iterations)
            .within(1.0f, 100.0f)
            .label("Iterations")
            .control("capture_iterations"),
        field("contrast", &R::contrast).within(0.0f, 100.0f).label("Contrast").control("capture_contrast"),
    };
  }

  // The hand-set radius is compared even when `auto_radius` is set, so a change to it alone still
  // makes two records differ.
  bool operator==(const CaptureSharpenParams&) const = default;
};

// Colour temperature, tint and channel multipliers.
struct WhiteBalanceParams {
  // Temperature is in kelvin; the default lies inside the control's range of 1800 to 12000.
  float temperature_k = 5003.0f;
  float tint = 16.0f;
  // Multipliers of 1 leave the channels as they are, so a fresh record states its balance through
  // temperature and tint alone.
  float red = 1.0f;
  float green = 1.0f;
  float blue = 1.0f;

  static constexpr auto fields() {
    using R = WhiteBalanceParams;
    using film_simulation::field;
    // The multipliers stop at 0.2, so a channel cannot be brought to zero from its control. Their
    // ranges are equal for all three channels; at three decimals the finest step shown is 0.001.
    return std::tuple{
        field("temperature_k", &R::temperature_k)
            .within(1800.0f, 12000.0f)
            .label("Temperature")
            .unit(" K")
            .control("white_balance_temperature"),
        field("tint", &R::tint).within(-150.0f, 150.0f).label("Tint").control("white_balance_tint"),
        field("red", &R::red).within(0.2f, 3.0f).label("Red").decimals(3).control("white_balance_red"),
        field("green", &R::green)
            .within(0.2f, 3.0f)
            .label("Green")
            .decimals(3)
            .control("white_balance_green"),
        field("blue", &R::blue).within(0.2f, 3.0f).label("Blue").decimals(3).control("white_balance_blue"),
    };
  }

  bool operator==(const WhiteBalanceParams&) const = default;
};

// How a picture is exported.
struct ExportParams {
  ExportFormat format = ExportFormat::Png;
  // The type itself could hold 0 to 255; the narrower range of 1 to 100 comes from the field
  // table.
  std::uint8_t jpeg_quality = 95;  // percent; PNG ignores it
  ResolutionMode resolution = ResolutionMode::Full;
  Precision precision = Precision::Full;

  // The overwrite preference is not listed here, although the export module's JSON value includes
  // it: it belongs to BehaviourParams.
  static constexpr auto fields() {
    using R = ExportParams;
    using film_simulation::field;
    // `resolution` and `precision` have no range because they are enums, whose possible values are
    // already limited by their type.
    return std::tuple{
        field("format", &R::format).control("export_format"),
        field("jpeg_quality", &R::jpeg_quality)
            .within(1.0f, 100.0f)
            .label("Quality")
            .unit("%")
            .control("export_quality"),
        field("resolution", &R::resolution).control("export_resolution"),
        field("precision", &R::precision).control("export_precision"),
    };
  }

  bool operator==(const ExportParams&) const = default;
};

// How the look is exported as a 3-D LUT.
struct LutExportParams {
  // The two gamuts share one type, so swapping them compiles without complaint; take care with
  // positional initialisation. The gammas have separate types for input and output.
  Gamut input_gamut = Gamut::DaVinciWideGamut;
  InputGamma input_gamma = InputGamma::DaVinciIntermediate;
  Gamut output_gamut = Gamut::Rec709;
  OutputGamma output_gamma = OutputGamma::Rec709;
  LutSize size = LutSize::Standard;
  Destination destination = Destination::Resolve;

  static constexpr auto fields() {
    using R = LutExportParams;
    using film_simulation::field;
    // Input and output keep separate keys and control names, so each side of the conversion is set
    // independently of the other.
    return std::tuple{
        field("input_gamut", &R::input_gamut).control("lut_input_gamut"),
        field("input_gamma", &R::input_gamma).control("lut_input_gamma"),
        field("output_gamut", &R::output_gamut).control("lut_output_gamut"),
        field("output_gamma", &R::output_gamma).control("lut_output_gamma"),
        field("size", &R::size).control("lut_size"),
        field("destination", &R::destination).control("lut_destination"),
    };
  }

  bool operator==(const LutExportParams&) const = default;
};

// Viewing preferences, kept in the settings file.
struct ViewingParams {
  // Off by default, while the border width below already has a value, so turning the flag on needs
  // no further setting.
  bool enable_iso_viewing_conditions = false;
  float iso_border_percent = 3.0f;
  float main_area_margin = 0.0f;
  bool zoom_nearest = false;
  Fade fade = Fade::Smooth;
  bool show_tone_curve = true;
  bool neutral_accent = true;

  static constexpr auto fields() {
    using R = ViewingParams;
    using film_simulation::field;
    // The two lengths use different units: the border is a percentage, adjustable to a tenth, and
    // the margin is in pixels. Both may be zero, unlike the ranges that start at 1.
    return std::tuple{
        field("enable_iso_viewing_conditions", &R::enable_iso_viewing_conditions).control("iso_viewing"),
        field("iso_border_percent", &R::iso_border_percent)
            .within(0.0f, 10.0f)
            .label("Border")
            .unit("%")
            .decimals(1)
            .control("iso_border"),
        field("main_area_margin", &R::main_area_margin)
            .within(0.0f, 50.0f)
            .label("Margin")
            .unit(" px")
            .control("viewport_margin"),
        field("zoom_nearest", &R::zoom_nearest).control("nearest_neighbour_zoom"),
        field("fade", &R::fade).control("fade"),
        field("show_tone_curve", &R::show_tone_curve).control("tone_curve"),
        field("neutral_accent", &R::neutral_accent).control("neutral_accent"),
    };
  }

  bool operator==(const ViewingParams&) const = default;
};

// Performance preferences, kept in the settings file.
// The most entries a stage's output cache holds: the Performance slider's reach, to
// which a value from the command line or the settings file is held.
inline constexpr std::size_t kMaxCacheEntries = 8;

// Draft and clean work have separate precisions, so one can be changed without the other; a fresh
// record uses half for both.
struct PerformanceParams {
  ResolutionMode preview_resolution = ResolutionMode::Half;
  Precision draft_precision = Precision::Half;
  Precision clean_precision = Precision::Half;
  // A count, and so an unsigned integer, although its control's range is given in floats.
  std::size_t cache_entries_per_stage = 4;
  // Caching is turned off here and not by a count of zero, which the control's range excludes.
  bool enable_cache = true;
  bool enable_buffer_pooling = true;
  bool gpu = true;
  bool frame_meter = false;

  static constexpr auto fields() {
    using R = PerformanceParams;
    using film_simulation::field;
    // The upper bound is taken from `kMaxCacheEntries`, so raising the constant moves the slider's
    // end with it. The cast is needed because the range is given in floats; 8 converts exactly.
    return std::tuple{
        field("preview_resolution", &R::preview_resolution).control("draft_resolution"),
        field("draft_precision", &R::draft_precision).control("draft_precision"),
        field("clean_precision", &R::clean_precision).control("clean_precision"),
        field("cache_entries_per_stage", &R::cache_entries_per_stage)
            .within(1.0f, static_cast<float>(kMaxCacheEntries))
            .label("Cache")
            .unit(" per stage")
            .control("cache_entries"),
        field("enable_cache", &R::enable_cache).control("cache_enabled"),
        field("enable_buffer_pooling", &R::enable_buffer_pooling).control("buffer_pooling"),
        field("gpu", &R::gpu).control("gpu"),
        field("frame_meter", &R::frame_meter).control("frame_meter"),
    };
  }

  // Covers each preference, so a change to `frame_meter` alone already makes two records differ.
  bool operator==(const PerformanceParams&) const = default;
};

// Export behaviour that is also a preference.
struct BehaviourParams {
  // False by default, so replacing an existing export has to be chosen. The export module's reset
  // restores this value along with the export parameters.
  bool export_overwrite = false;

  static constexpr auto fields() {
    using R = BehaviourParams;
    using film_simulation::field;
    // The braces still build a tuple, with one element, so code that walks the field tables needs
    // no special case for a record with a single member.
    return std::tuple{
        field("export_overwrite", &R::export_overwrite).control("export_overwrite"),
    };
  }

  bool operator==(const BehaviourParams&) const = default;
};

}  // namespace tintaver::look
