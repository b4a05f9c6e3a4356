// The module parameter records that are not stage settings: input and decode controls,
// crop ratio, chroma denoise, capture sharpening, white balance, export, LUT export and
// the viewing, performance and behaviour preferences. A fresh record holds the defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "look/enums.hpp"

namespace tintaver::look {

// The decode controls handed to LibRaw.
struct DemosaicParams {
  Demosaic algorithm = Demosaic::Auto;
  float wavelet_threshold = 0.0f;
  FbddNoise fbdd = FbddNoise::Off;
  float median_passes = 0.0f;  // a whole number held as a float
  bool four_color_rgb = false;
  float ca_red = 1.0f;
  float ca_blue = 1.0f;
  bool green_matching = false;
  float highlight_ceiling = 0.75f;
  float dcb_iterations = 0.0f;  // a whole number held as a float
  bool dcb_enhance = false;

  bool operator==(const DemosaicParams&) const = default;
};

// How a picture file is decoded and shown.
struct InputParams {
  DisplayMode display_mode = DisplayMode::Film;
  bool highlight_recovery = true;
  HighlightMode highlight_mode = HighlightMode::Inpaint;
  ResolutionMode resolution_mode = ResolutionMode::Full;
  DemosaicParams demosaic;
  Interpolation interpolation = Interpolation::Draft;
  Gamut still_gamut = Gamut::DaVinciWideGamut;
  InputGamma still_gamma = InputGamma::DaVinciIntermediate;

  bool operator==(const InputParams&) const = default;
};

// The crop's aspect ratio.
struct CropRatioParams {
  AspectRatioPreset aspect_preset = AspectRatioPreset::Free;
  float custom_ratio_w = 4.0f;
  float custom_ratio_h = 3.0f;
  bool ratio_landscape = true;

  bool operator==(const CropRatioParams&) const = default;
};

// Chroma noise reduction of a decoded raw picture.
struct ChromaDenoiseParams {
  bool enabled = false;
  float strength = 1.0f;
  float radius = 32.0f;
  float threshold = 25.0f;

  bool operator==(const ChromaDenoiseParams&) const = default;
};

// Capture sharpening of a decoded raw picture.
struct CaptureSharpenParams {
  bool enabled = false;
  bool auto_radius = true;
  float radius = 0.75f;       // pixels
  float iterations = 20.0f;   // a whole number held as a float
  float contrast = 0.0f;

  bool operator==(const CaptureSharpenParams&) const = default;
};

// Colour temperature, tint and channel multipliers.
struct WhiteBalanceParams {
  float temperature_k = 5003.0f;
  float tint = 16.0f;
  float red = 1.0f;
  float green = 1.0f;
  float blue = 1.0f;

  bool operator==(const WhiteBalanceParams&) const = default;
};

// How a picture is exported.
struct ExportParams {
  ExportFormat format = ExportFormat::Png;
  std::uint8_t jpeg_quality = 95;  // percent; PNG ignores it
  ResolutionMode resolution = ResolutionMode::Full;
  Precision precision = Precision::Full;

  bool operator==(const ExportParams&) const = default;
};

// How the look is exported as a 3-D LUT.
struct LutExportParams {
  Gamut input_gamut = Gamut::DaVinciWideGamut;
  InputGamma input_gamma = InputGamma::DaVinciIntermediate;
  Gamut output_gamut = Gamut::Rec709;
  OutputGamma output_gamma = OutputGamma::Rec709;
  LutSize size = LutSize::Standard;
  Destination destination = Destination::Resolve;

  bool operator==(const LutExportParams&) const = default;
};

// Viewing preferences, kept in the settings file.
struct ViewingParams {
  bool enable_iso_viewing_conditions = false;
  float iso_border_percent = 3.0f;
  float main_area_margin = 0.0f;
  bool zoom_nearest = false;
  Fade fade = Fade::Smooth;
  bool show_tone_curve = true;
  bool neutral_accent = true;

  bool operator==(const ViewingParams&) const = default;
};

// Performance preferences, kept in the settings file.
// The most entries a stage's output cache holds: the Performance slider's reach, to
// which a value from the command line or the settings file is held.
inline constexpr std::size_t kMaxCacheEntries = 8;

struct PerformanceParams {
  ResolutionMode preview_resolution = ResolutionMode::Half;
  Precision draft_precision = Precision::Half;
  Precision clean_precision = Precision::Half;
  std::size_t cache_entries_per_stage = 4;
  bool enable_cache = true;
  bool enable_buffer_pooling = true;
  bool gpu = true;
  bool frame_meter = false;

  bool operator==(const PerformanceParams&) const = default;
};

// Export behaviour that is also a preference.
struct BehaviourParams {
  bool export_overwrite = false;

  bool operator==(const BehaviourParams&) const = default;
};

}  // namespace tintaver::look
