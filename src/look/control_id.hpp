// The identity of every adjustable control of the develop panel: a control group and
// the member's index within it, written as one flat snake_case name. The names are
// the whole outside vocabulary of the controls: `--set`, `--sweep`, pins, favourites,
// the pinned bar and the persisted sidebar layout use them.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "look/module_id.hpp"
#include "util/result.hpp"

namespace tintaver::look {

// The members of each control group, one list per group in member order. An entry is
// the control's flat name, which is also its enumerator in the group's enumeration
// (`GrainControl::grain_luma`); a member's index is its place in its list, so the
// lists alone fix every id, name and count.
// The formatter does not settle on these lists (each run lays them out anew): they
// keep this hand layout.
// clang-format off
#define TINTAVER_INPUT_CONTROLS(X) \
  X(view_mode) X(highlight_recovery) X(highlight_mode) X(half_resolution_decode) X(interpolation) X(demosaic) \
  X(dcb_iterations) X(dcb_enhance) X(wavelet_denoise) X(fbdd_denoise) X(median_passes) X(four_color_rgb) \
  X(green_matching) X(highlight_ceiling) X(ca_red) X(ca_blue) X(still_gamut) X(still_gamma)
#define TINTAVER_CROP_CONTROLS(X) \
  X(crop_ratio) X(crop_orientation) X(crop_custom_width) X(crop_custom_height)
#define TINTAVER_DENOISE_CONTROLS(X) \
  X(denoise_enabled) X(denoise_strength) X(denoise_radius) X(denoise_threshold)
#define TINTAVER_CAPTURE_SHARPEN_CONTROLS(X) \
  X(capture_enabled) X(capture_auto_radius) X(capture_radius) X(capture_iterations) X(capture_contrast)
#define TINTAVER_EXPORT_CONTROLS(X) \
  X(export_format) X(export_quality) X(export_resolution) X(export_overwrite)
#define TINTAVER_LUT_EXPORT_CONTROLS(X) \
  X(lut_input_gamut) X(lut_input_gamma) X(lut_output_gamut) X(lut_output_gamma) X(lut_size) X(lut_destination)
#define TINTAVER_EXPOSURE_CONTROLS(X) \
  X(auto_exposure) X(auto_exposure_mode) X(input_ev) X(film_ev)
#define TINTAVER_WHITE_BALANCE_CONTROLS(X) \
  X(white_balance_temperature) X(white_balance_tint) X(white_balance_red) X(white_balance_green) \
  X(white_balance_blue)
#define TINTAVER_HDR_CONTROLS(X) \
  X(hdr_enabled) X(hdr_mix) X(hdr_shadow_lift) X(hdr_highlight_recovery) X(hdr_width) X(hdr_scales) \
  X(hdr_saturation) X(hdr_local_contrast)
#define TINTAVER_FILM_STOCK_CONTROLS(X) \
  X(film_stock)
#define TINTAVER_SPECTRAL_CONTROLS(X) \
  X(spectral_lut) X(spectral_scene_light) X(spectral_lut_resolution) X(spectral_lut_interpolation) \
  X(spectral_gamut_compression) X(spectral_adaptation_surface)
#define TINTAVER_OPTICAL_CONTROLS(X) \
  X(lens_blur_enabled) X(lens_blur) X(halation_enabled) X(halation) X(scatter_amount) X(boost_ev) \
  X(boost_range) X(protect_ev) X(boost_ceiling) X(scatter_scale) X(scatter_core) X(scatter_tail) \
  X(scatter_tail_weight) X(halation_scale) X(halation_bounces) X(halation_decay) X(halation_renormalize) \
  X(diffusion_enabled) X(diffusion) X(diffusion_family) X(diffusion_size) X(diffusion_warmth) X(diffusion_core) \
  X(diffusion_core_size) X(diffusion_halo) X(diffusion_halo_size) X(diffusion_bloom) X(diffusion_bloom_size) \
  X(film_format) X(fast_optical)
#define TINTAVER_FILM_DENSITY_CONTROLS(X) \
  X(dir_enabled) X(dir_amount) X(film_gamma) X(dir_samelayer) X(dir_interlayer) X(dir_ratio_red) \
  X(dir_ratio_green) X(dir_ratio_blue) X(dir_saturation_red) X(dir_saturation_green) X(dir_saturation_blue) \
  X(dir_diffusion) X(dir_diffusion_tail) X(dir_diffusion_tail_weight) X(film_exhaustion) X(film_gamma_fast) \
  X(film_gamma_slow) X(film_gamma_red) X(film_gamma_green) X(film_gamma_blue)
#define TINTAVER_GRAIN_CONTROLS(X) \
  X(grain_enabled) X(grain_amount) X(grain_mix) X(grain_blur) X(grain_acutance) X(grain_acutance_size) \
  X(grain_particle_size) X(grain_statistics) X(grain_texture) X(grain_luma)
#define TINTAVER_ENLARGER_CONTROLS(X) \
  X(print_exposure) X(dichroic_yellow) X(dichroic_magenta) X(dichroic_cyan) X(print_exposure_normalization) \
  X(print_exposure_compensation) X(preflash_exposure) X(preflash_yellow) X(preflash_magenta) \
  X(print_diffusion_enabled) X(print_diffusion) X(print_diffusion_family) X(print_diffusion_size) \
  X(print_diffusion_warmth) X(print_diffusion_core) X(print_diffusion_core_size) X(print_diffusion_halo) \
  X(print_diffusion_halo_size) X(print_diffusion_bloom) X(print_diffusion_bloom_size) X(enlarger_lut) \
  X(enlarger_lut_resolution) X(enlarger_lut_interpolation)
#define TINTAVER_SELECTIVE_CONTROLS(X) \
  X(selective_enabled)
#define TINTAVER_COLORIZE_CONTROLS(X) \
  X(colorize_enabled)
#define TINTAVER_PAPER_STOCK_CONTROLS(X) \
  X(paper_enabled) X(paper_stock)
#define TINTAVER_NEGATIVE_CONVERSION_CONTROLS(X) \
  X(negative_conversion_enabled) X(negative_conversion_exposure) X(negative_conversion_contrast) \
  X(negative_conversion_shadow_ramp) X(negative_conversion_flare)
#define TINTAVER_PAPER_DEVELOPMENT_CONTROLS(X) \
  X(print_gamma) X(print_exhaustion) X(print_gamma_fast) X(print_gamma_slow) X(print_gamma_red) \
  X(print_gamma_green) X(print_gamma_blue)
#define TINTAVER_SCANNER_CONTROLS(X) \
  X(correct_print_black) X(slide_exposure) X(tone_pivot_source) X(tone_pivot_offset) X(tone_contrast) \
  X(tone_shoulder) X(tone_toe) X(tone_curve) X(print_black_level) X(correct_print_white) X(print_white_level) \
  X(gamut_compression) X(gamut_space) X(gamut_highlight_roll_off) X(scanner_lut) X(scanner_lut_resolution) \
  X(scanner_lut_interpolation)
#define TINTAVER_SHARPEN_CONTROLS(X) \
  X(sharpen_enabled) X(sharpen_amount) X(sharpen_radius) X(sharpen_luma_mix)
#define TINTAVER_INTERFACE_CONTROLS(X) \
  X(fade) X(neutral_accent) X(nearest_neighbour_zoom) X(iso_viewing) X(iso_border) X(viewport_margin)
#define TINTAVER_PERFORMANCE_CONTROLS(X) \
  X(draft_resolution) X(clean_resolution) X(draft_precision) X(clean_precision) X(export_precision) \
  X(cache_enabled) X(cache_entries) X(buffer_pooling) X(gpu) X(frame_meter)
// clang-format on

// The 24 control groups, each with its list and the prefix the diagnostic form drops
// from a member's name. Every group belongs to the one module whose row in
// `TINTAVER_MODULES` names it; negative conversion and paper development stand in the
// other order than in `ModuleId`.
#define TINTAVER_CONTROL_GROUPS(G)                                                     \
  G(Input, TINTAVER_INPUT_CONTROLS, "")                                                \
  G(Crop, TINTAVER_CROP_CONTROLS, "crop_")                                             \
  G(Denoise, TINTAVER_DENOISE_CONTROLS, "denoise_")                                    \
  G(CaptureSharpen, TINTAVER_CAPTURE_SHARPEN_CONTROLS, "capture_")                     \
  G(Export, TINTAVER_EXPORT_CONTROLS, "export_")                                       \
  G(LutExport, TINTAVER_LUT_EXPORT_CONTROLS, "lut_")                                   \
  G(Exposure, TINTAVER_EXPOSURE_CONTROLS, "")                                          \
  G(WhiteBalance, TINTAVER_WHITE_BALANCE_CONTROLS, "white_balance_")                   \
  G(Hdr, TINTAVER_HDR_CONTROLS, "hdr_")                                                \
  G(FilmStock, TINTAVER_FILM_STOCK_CONTROLS, "")                                       \
  G(Spectral, TINTAVER_SPECTRAL_CONTROLS, "spectral_")                                 \
  G(Optical, TINTAVER_OPTICAL_CONTROLS, "")                                            \
  G(FilmDensity, TINTAVER_FILM_DENSITY_CONTROLS, "")                                   \
  G(Grain, TINTAVER_GRAIN_CONTROLS, "grain_")                                          \
  G(Enlarger, TINTAVER_ENLARGER_CONTROLS, "")                                          \
  G(Selective, TINTAVER_SELECTIVE_CONTROLS, "")                                        \
  G(Colorize, TINTAVER_COLORIZE_CONTROLS, "")                                          \
  G(PaperStock, TINTAVER_PAPER_STOCK_CONTROLS, "")                                     \
  G(NegativeConversion, TINTAVER_NEGATIVE_CONVERSION_CONTROLS, "negative_conversion_") \
  G(PaperDevelopment, TINTAVER_PAPER_DEVELOPMENT_CONTROLS, "")                         \
  G(Scanner, TINTAVER_SCANNER_CONTROLS, "")                                            \
  G(Sharpen, TINTAVER_SHARPEN_CONTROLS, "sharpen_")                                    \
  G(Interface, TINTAVER_INTERFACE_CONTROLS, "")                                        \
  G(Performance, TINTAVER_PERFORMANCE_CONTROLS, "")

#define TINTAVER_CONTROL_GROUP_ENUMERATOR(group, list, word) group,
enum class ControlGroup : std::uint8_t { TINTAVER_CONTROL_GROUPS(TINTAVER_CONTROL_GROUP_ENUMERATOR) };
#undef TINTAVER_CONTROL_GROUP_ENUMERATOR

// A group's members: `InputControl`, `CropControl`, … `PerformanceControl`, each an
// enumeration of its list with `ControlList<E>` naming its group and its members' names.
template <typename E>
struct ControlList;

#define TINTAVER_CONTROL_MEMBER(name) name,
#define TINTAVER_CONTROL_MEMBER_NAME(name) #name,
#define TINTAVER_CONTROL_GROUP_MEMBERS(group, list, word)                              \
  enum class group##Control : std::uint8_t{list(TINTAVER_CONTROL_MEMBER)};             \
  template <>                                                                          \
  struct ControlList<group##Control> {                                                 \
    static constexpr ControlGroup kGroup = ControlGroup::group;                        \
    static constexpr std::string_view kNames[] = {list(TINTAVER_CONTROL_MEMBER_NAME)}; \
  };
TINTAVER_CONTROL_GROUPS(TINTAVER_CONTROL_GROUP_MEMBERS)
#undef TINTAVER_CONTROL_GROUP_MEMBERS
#undef TINTAVER_CONTROL_MEMBER_NAME
#undef TINTAVER_CONTROL_MEMBER

// Every group's member names, in group order.
#define TINTAVER_CONTROL_GROUP_NAMES(group, list, word) \
  std::span<const std::string_view>(ControlList<group##Control>::kNames),
inline constexpr std::span<const std::string_view> kControlNames[] = {
    TINTAVER_CONTROL_GROUPS(TINTAVER_CONTROL_GROUP_NAMES)};
#undef TINTAVER_CONTROL_GROUP_NAMES

inline constexpr std::size_t kControlGroupCount = std::size(kControlNames);
inline constexpr std::size_t kControlCount = [] {
  std::size_t n = 0;
  for (const auto names : kControlNames) n += names.size();
  return n;
}();
static_assert(kControlGroupCount == 24, "the develop panel has 24 control groups");
static_assert(kControlCount == 201, "the develop panel has 201 controls");
// The group byte that names no control: the empty slot where an id would stand.
inline constexpr std::uint8_t kNoGroup = 255;

// Groups of one member carry no index: `film_stock`, `selective_enabled` and
// `colorize_enabled` compare by the group alone.
constexpr bool is_single_member_group(std::uint8_t group) {
  return group < kControlGroupCount && kControlNames[group].size() == 1;
}

// One control as two bytes: the group, then the member index within the group.
struct ControlId {
  std::uint8_t group = kNoGroup;
  std::uint8_t index = 0;

  constexpr ControlId() = default;
  constexpr ControlId(ControlGroup g, std::uint8_t i = 0)
      : group(static_cast<std::uint8_t>(g)), index(is_single_member_group(group) ? 0 : i) {}
  static constexpr ControlId from_bytes(std::uint8_t g, std::uint8_t i) {
    ControlId id;
    id.group = g;
    id.index = i;
    return id;
  }

  constexpr bool is_none() const { return group == kNoGroup; }
  constexpr ControlGroup control_group() const { return static_cast<ControlGroup>(group); }
  // The two bytes that decide equality: the index counts only in groups of several members.
  constexpr std::uint16_t key() const {
    return static_cast<std::uint16_t>(group << 8 | (is_single_member_group(group) ? 0 : index));
  }
  friend constexpr bool operator==(ControlId a, ControlId b) { return a.key() == b.key(); }
};

// The id of a group's member, as in `control(GrainControl::grain_luma)`.
template <typename E>
requires requires {
  ControlList<E>::kGroup;
}
constexpr ControlId control(E member) {
  return ControlId(ControlList<E>::kGroup, static_cast<std::uint8_t>(member));
}

// The id named `name`, found when the program is compiled: a name no list holds does not compile.
consteval ControlId control_named(std::string_view name) {
  for (std::size_t g = 0; g < kControlGroupCount; ++g)
    for (std::size_t i = 0; i < kControlNames[g].size(); ++i)
      if (kControlNames[g][i] == name)
        return ControlId(static_cast<ControlGroup>(g), static_cast<std::uint8_t>(i));
  throw "no control has this name";
}

// Orders ids by their equality key, for sets and maps of controls.
struct ControlKeyLess {
  constexpr bool operator()(ControlId a, ControlId b) const { return a.key() < b.key(); }
};

// The flat name of a valid id.
std::string_view control_name(ControlId id);

// The id whose name equals `text` byte for byte: no trimming, no case folding.
std::optional<ControlId> parse_control_id(std::string_view text);

// An id as a failing test prints it: its flat name, "no control" for the empty id,
// its two bytes where no list holds it. Found by argument-dependent lookup.
void PrintTo(ControlId id, std::ostream* os);

// Every valid id, group by group in member order.
const std::array<ControlId, kControlCount>& all_control_ids();

// True when the name of `a` sorts before the name of `b` as byte strings.
bool control_name_order(ControlId a, ControlId b);

// The module whose body declares the group's controls.
ModuleId group_module(ControlGroup g);

// The diagnostic form of an id: the group's name with the member's name in
// parentheses, "Hdr(Mix)" for `hdr_mix`, "FilmStock(FilmStock)" for `film_stock`.
std::string control_debug_form(ControlId id);

// An item of the pinned bar: a control, or the reset-everything item (group byte 255).
struct BarItem {
  ControlId id;

  static constexpr BarItem reset_all() { return BarItem{}; }
  constexpr bool is_reset_all() const { return id.is_none(); }
  friend constexpr bool operator==(BarItem a, BarItem b) { return a.id == b.id; }
};

// The written name of a bar item: its control's name, or "reset_all".
std::string bar_item_text(BarItem item);

// "reset_all" gives the reset item; any other text must name a control, else the
// error text "no bar item named {}".
Result<BarItem> parse_bar_item(std::string_view text);

}  // namespace tintaver::look

// A control id is written as its flat name; width, fill and alignment pad it.
template <>
struct fmt::formatter<tintaver::look::ControlId> : fmt::formatter<std::string_view> {
  auto format(tintaver::look::ControlId id, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tintaver::look::control_name(id), ctx);
  }
};
