#include "look/control_id.hpp"

#include <algorithm>
#include <span>
#include <unordered_map>

namespace tintaver::look {
namespace {

using Names = std::span<const std::string_view>;

constexpr std::string_view kInput[] = {
    "view_mode",     "highlight_recovery", "highlight_mode", "half_resolution_decode", "interpolation",
    "demosaic",      "dcb_iterations",     "dcb_enhance",    "wavelet_denoise",        "fbdd_denoise",
    "median_passes", "four_color_rgb",     "green_matching", "highlight_ceiling",      "ca_red",
    "ca_blue",       "still_gamut",        "still_gamma"};
constexpr std::string_view kCrop[] = {"crop_ratio", "crop_orientation", "crop_custom_width",
                                      "crop_custom_height"};
constexpr std::string_view kDenoise[] = {"denoise_enabled", "denoise_strength", "denoise_radius",
                                         "denoise_threshold"};
constexpr std::string_view kCaptureSharpen[] = {"capture_enabled", "capture_auto_radius", "capture_radius",
                                                "capture_iterations", "capture_contrast"};
constexpr std::string_view kExport[] = {"export_format", "export_quality", "export_resolution",
                                        "export_overwrite"};
constexpr std::string_view kLutExport[] = {"lut_input_gamut",  "lut_input_gamma", "lut_output_gamut",
                                           "lut_output_gamma", "lut_size",        "lut_destination"};
constexpr std::string_view kExposure[] = {"auto_exposure", "auto_exposure_mode", "input_ev", "film_ev"};
constexpr std::string_view kWhiteBalance[] = {"white_balance_temperature", "white_balance_tint",
                                              "white_balance_red", "white_balance_green",
                                              "white_balance_blue"};
constexpr std::string_view kHdr[] = {"hdr_enabled", "hdr_mix",    "hdr_shadow_lift", "hdr_highlight_recovery",
                                     "hdr_width",   "hdr_scales", "hdr_saturation",  "hdr_local_contrast"};
constexpr std::string_view kFilmStock[] = {"film_stock"};
constexpr std::string_view kSpectral[] = {"spectral_lut",
                                          "spectral_scene_light",
                                          "spectral_lut_resolution",
                                          "spectral_lut_interpolation",
                                          "spectral_gamut_compression",
                                          "spectral_adaptation_surface"};
constexpr std::string_view kOptical[] = {"lens_blur_enabled",
                                         "lens_blur",
                                         "halation_enabled",
                                         "halation",
                                         "scatter_amount",
                                         "boost_ev",
                                         "boost_range",
                                         "protect_ev",
                                         "boost_ceiling",
                                         "scatter_scale",
                                         "scatter_core",
                                         "scatter_tail",
                                         "scatter_tail_weight",
                                         "halation_scale",
                                         "halation_bounces",
                                         "halation_decay",
                                         "halation_renormalize",
                                         "diffusion_enabled",
                                         "diffusion",
                                         "diffusion_family",
                                         "diffusion_size",
                                         "diffusion_warmth",
                                         "diffusion_core",
                                         "diffusion_core_size",
                                         "diffusion_halo",
                                         "diffusion_halo_size",
                                         "diffusion_bloom",
                                         "diffusion_bloom_size",
                                         "film_format",
                                         "fast_optical"};
constexpr std::string_view kFilmDensity[] = {"dir_enabled",         "dir_amount",
                                             "film_gamma",          "dir_samelayer",
                                             "dir_interlayer",      "dir_ratio_red",
                                             "dir_ratio_green",     "dir_ratio_blue",
                                             "dir_saturation_red",  "dir_saturation_green",
                                             "dir_saturation_blue", "dir_diffusion",
                                             "dir_diffusion_tail",  "dir_diffusion_tail_weight",
                                             "film_exhaustion",     "film_gamma_fast",
                                             "film_gamma_slow",     "film_gamma_red",
                                             "film_gamma_green",    "film_gamma_blue"};
constexpr std::string_view kGrain[] = {
    "grain_enabled",       "grain_amount",        "grain_mix",        "grain_blur",    "grain_acutance",
    "grain_acutance_size", "grain_particle_size", "grain_statistics", "grain_texture", "grain_luma"};
constexpr std::string_view kEnlarger[] = {"print_exposure",
                                          "dichroic_yellow",
                                          "dichroic_magenta",
                                          "dichroic_cyan",
                                          "print_exposure_normalization",
                                          "print_exposure_compensation",
                                          "preflash_exposure",
                                          "preflash_yellow",
                                          "preflash_magenta",
                                          "print_diffusion_enabled",
                                          "print_diffusion",
                                          "print_diffusion_family",
                                          "print_diffusion_size",
                                          "print_diffusion_warmth",
                                          "print_diffusion_core",
                                          "print_diffusion_core_size",
                                          "print_diffusion_halo",
                                          "print_diffusion_halo_size",
                                          "print_diffusion_bloom",
                                          "print_diffusion_bloom_size",
                                          "enlarger_lut",
                                          "enlarger_lut_resolution",
                                          "enlarger_lut_interpolation"};
constexpr std::string_view kSelective[] = {"selective_enabled"};
constexpr std::string_view kColorize[] = {"colorize_enabled"};
constexpr std::string_view kPaperStock[] = {"paper_enabled", "paper_stock"};
constexpr std::string_view kNegativeConversion[] = {
    "negative_conversion_enabled", "negative_conversion_exposure", "negative_conversion_contrast",
    "negative_conversion_shadow_ramp", "negative_conversion_flare"};
constexpr std::string_view kPaperDevelopment[] = {"print_gamma",      "print_exhaustion", "print_gamma_fast",
                                                  "print_gamma_slow", "print_gamma_red",  "print_gamma_green",
                                                  "print_gamma_blue"};
constexpr std::string_view kScanner[] = {"correct_print_black",
                                         "slide_exposure",
                                         "tone_pivot_source",
                                         "tone_pivot_offset",
                                         "tone_contrast",
                                         "tone_shoulder",
                                         "tone_toe",
                                         "tone_curve",
                                         "print_black_level",
                                         "correct_print_white",
                                         "print_white_level",
                                         "gamut_compression",
                                         "gamut_space",
                                         "gamut_highlight_roll_off",
                                         "scanner_lut",
                                         "scanner_lut_resolution",
                                         "scanner_lut_interpolation"};
constexpr std::string_view kSharpen[] = {"sharpen_enabled", "sharpen_amount", "sharpen_radius",
                                         "sharpen_luma_mix"};
constexpr std::string_view kInterface[] = {"fade",        "neutral_accent", "nearest_neighbour_zoom",
                                           "iso_viewing", "iso_border",     "viewport_margin"};
constexpr std::string_view kPerformance[] = {"draft_resolution", "clean_resolution", "draft_precision",
                                             "clean_precision",  "export_precision", "cache_enabled",
                                             "cache_entries",    "buffer_pooling",   "gpu",
                                             "frame_meter"};

struct GroupTable {
  std::string_view name;
  // The prefix the diagnostic form drops from a member's name.
  std::string_view word;
  Names members;
};

constexpr GroupTable kGroups[kControlGroupCount] = {
    {"Input", "", kInput},
    {"Crop", "crop_", kCrop},
    {"Denoise", "denoise_", kDenoise},
    {"CaptureSharpen", "capture_", kCaptureSharpen},
    {"Export", "export_", kExport},
    {"LutExport", "lut_", kLutExport},
    {"Exposure", "", kExposure},
    {"WhiteBalance", "white_balance_", kWhiteBalance},
    {"Hdr", "hdr_", kHdr},
    {"FilmStock", "", kFilmStock},
    {"Spectral", "spectral_", kSpectral},
    {"Optical", "", kOptical},
    {"FilmDensity", "", kFilmDensity},
    {"Grain", "grain_", kGrain},
    {"Enlarger", "", kEnlarger},
    {"Selective", "", kSelective},
    {"Colorize", "", kColorize},
    {"PaperStock", "", kPaperStock},
    {"NegativeConversion", "negative_conversion_", kNegativeConversion},
    {"PaperDevelopment", "", kPaperDevelopment},
    {"Scanner", "", kScanner},
    {"Sharpen", "sharpen_", kSharpen},
    {"Interface", "", kInterface},
    {"Performance", "", kPerformance},
};

const GroupTable& table_of(std::uint8_t group) {
  return kGroups[group];
}

std::array<ControlId, kControlCount> build_all_ids() {
  std::array<ControlId, kControlCount> ids{};
  std::size_t n = 0;
  for (std::uint8_t g = 0; g < kControlGroupCount; ++g)
    for (std::size_t i = 0; i < kGroups[g].members.size(); ++i)
      ids[n++] = ControlId::from_bytes(g, static_cast<std::uint8_t>(i));
  return ids;
}

std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper = true;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace

std::size_t group_member_count(ControlGroup g) {
  return table_of(static_cast<std::uint8_t>(g)).members.size();
}

std::string_view control_name(ControlId id) {
  return table_of(id.group).members[id.index];
}

const std::array<ControlId, kControlCount>& all_control_ids() {
  static const std::array<ControlId, kControlCount> ids = build_all_ids();
  return ids;
}

std::optional<ControlId> parse_control_id(std::string_view text) {
  static const std::unordered_map<std::string_view, ControlId> by_name = [] {
    std::unordered_map<std::string_view, ControlId> map;
    for (ControlId id : all_control_ids()) map.emplace(control_name(id), id);
    return map;
  }();
  const auto it = by_name.find(text);
  if (it == by_name.end()) return std::nullopt;
  return it->second;
}

bool control_name_order(ControlId a, ControlId b) {
  return control_name(a) < control_name(b);
}

ModuleId group_module(ControlGroup g) {
  switch (g) {
    case ControlGroup::NegativeConversion:
      return ModuleId::NegativeConversion;
    case ControlGroup::PaperDevelopment:
      return ModuleId::PaperDevelopment;
    default:
      return static_cast<ModuleId>(g);
  }
}

std::string_view group_name(ControlGroup g) {
  return table_of(static_cast<std::uint8_t>(g)).name;
}

std::string control_debug_form(ControlId id) {
  const GroupTable& t = table_of(id.group);
  std::string_view member = control_name(id);
  if (!t.word.empty() && member.starts_with(t.word)) member.remove_prefix(t.word.size());
  return fmt::format("{}({})", t.name, camel_case(member));
}

std::string bar_item_text(BarItem item) {
  return item.is_reset_all() ? std::string("reset_all") : std::string(control_name(item.id));
}

Result<BarItem> parse_bar_item(std::string_view text) {
  if (text == "reset_all") return BarItem::reset_all();
  if (auto id = parse_control_id(text)) return BarItem{*id};
  return error("no bar item named {}", text);
}

}  // namespace tintaver::look
