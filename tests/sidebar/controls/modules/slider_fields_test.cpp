// Every slider, switch and choice of the develop panel, driven through its control,
// moves the field its name stands for and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "film_simulation/stages/colorize/colorize_stage.hpp"
#include "film_simulation/stages/density/density_stage.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "film_simulation/stages/optical/optical_stage.hpp"
#include "film_simulation/stages/paper/paper_stage.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "film_simulation/stages/selective/selective_stage.hpp"
#include "film_simulation/stages/sharpen/sharpen_stage.hpp"
#include "film_simulation/stages/spectral/spectral_stage.hpp"
#include "look/stage_enums.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "support/stage_records.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;
using look::DevelopState;

// The field each slider's control stands for, by the control's name: the record, then
// the keys down to the field.
const std::map<std::string, std::string> kSliderField = {
    {"dcb_iterations", "input.demosaic.dcb_iterations"},
    {"wavelet_denoise", "input.demosaic.wavelet_threshold"},
    {"median_passes", "input.demosaic.median_passes"},
    {"highlight_ceiling", "input.demosaic.highlight_ceiling"},
    {"ca_red", "input.demosaic.ca_red"},
    {"ca_blue", "input.demosaic.ca_blue"},
    {"crop_custom_width", "crop.custom_ratio_w"},
    {"crop_custom_height", "crop.custom_ratio_h"},
    {"denoise_strength", "denoise.strength"},
    {"denoise_radius", "denoise.radius"},
    {"denoise_threshold", "denoise.threshold"},
    {"capture_radius", "capture.radius"},
    {"capture_iterations", "capture.iterations"},
    {"capture_contrast", "capture.contrast"},
    {"export_quality", "export.jpeg_quality"},
    {"input_ev", "exposure.input_ev"},
    {"film_ev", "exposure.film_offset_ev"},
    {"white_balance_temperature", "white_balance.temperature_k"},
    {"white_balance_tint", "white_balance.tint"},
    {"white_balance_red", "white_balance.red"},
    {"white_balance_green", "white_balance.green"},
    {"white_balance_blue", "white_balance.blue"},
    {"hdr_mix", "hdr.mix"},
    {"hdr_shadow_lift", "hdr.shadow_lift"},
    {"hdr_highlight_recovery", "hdr.highlight_recovery"},
    {"hdr_width", "hdr.width_ev"},
    {"hdr_scales", "hdr.levels"},
    {"hdr_saturation", "hdr.saturation"},
    {"hdr_local_contrast", "hdr.local_contrast"},
    {"lens_blur", "optical.lens_blur_um"},
    {"halation", "optical.halation.halation_amount"},
    {"scatter_amount", "optical.halation.scatter_amount"},
    {"boost_ev", "optical.halation.boost_ev"},
    {"diffusion", "optical.diffusion.strength"},
    {"boost_range", "optical.halation.boost_range"},
    {"protect_ev", "optical.halation.protect_ev"},
    {"boost_ceiling", "optical.halation.boost_ceiling_ev"},
    {"scatter_scale", "optical.halation.scatter_spatial_scale"},
    {"halation_scale", "optical.halation.halation_spatial_scale"},
    {"halation_bounces", "optical.halation.halation_n_bounces"},
    {"halation_decay", "optical.halation.halation_bounce_decay"},
    {"diffusion_size", "optical.diffusion.spatial_scale"},
    {"diffusion_warmth", "optical.diffusion.halo_warmth"},
    {"diffusion_core", "optical.diffusion.core_intensity"},
    {"diffusion_core_size", "optical.diffusion.core_size"},
    {"diffusion_halo", "optical.diffusion.halo_intensity"},
    {"diffusion_halo_size", "optical.diffusion.halo_size"},
    {"diffusion_bloom", "optical.diffusion.bloom_intensity"},
    {"diffusion_bloom_size", "optical.diffusion.bloom_size"},
    {"film_format", "optical.film_format_mm"},
    {"dir_amount", "density.dir_amount"},
    {"film_gamma", "density.chemistry.gamma_factor"},
    {"dir_samelayer", "density.dir_inhibition_samelayer"},
    {"dir_interlayer", "density.dir_inhibition_interlayer"},
    {"dir_ratio_red", "density.dir_ratio_r"},
    {"dir_ratio_green", "density.dir_ratio_g"},
    {"dir_ratio_blue", "density.dir_ratio_b"},
    {"dir_saturation_red", "density.dir_saturation_r"},
    {"dir_saturation_green", "density.dir_saturation_g"},
    {"dir_saturation_blue", "density.dir_saturation_b"},
    {"dir_diffusion", "density.dir_diffusion_um"},
    {"dir_diffusion_tail", "density.dir_diffusion_tail_um"},
    {"dir_diffusion_tail_weight", "density.dir_diffusion_tail_weight"},
    {"film_exhaustion", "density.chemistry.developer_exhaustion"},
    {"film_gamma_fast", "density.chemistry.gamma_factor_fast"},
    {"film_gamma_slow", "density.chemistry.gamma_factor_slow"},
    {"film_gamma_red", "density.chemistry.gamma_factor_red"},
    {"film_gamma_green", "density.chemistry.gamma_factor_green"},
    {"film_gamma_blue", "density.chemistry.gamma_factor_blue"},
    {"grain_amount", "grain.grain_amount"},
    {"grain_mix", "grain.grain_mix"},
    {"grain_blur", "grain.grain_blur"},
    {"grain_acutance", "grain.grain_acutance"},
    {"grain_acutance_size", "grain.grain_acutance_size"},
    {"grain_particle_size", "grain.grain_particle_size"},
    {"grain_luma", "grain.grain_luma"},
    {"print_exposure", "enlarger.print_exposure"},
    {"dichroic_yellow", "enlarger.dichroic_y"},
    {"dichroic_magenta", "enlarger.dichroic_m"},
    {"dichroic_cyan", "enlarger.dichroic_c"},
    {"print_diffusion", "enlarger.diffusion.strength"},
    {"print_diffusion_size", "enlarger.diffusion.spatial_scale"},
    {"print_diffusion_warmth", "enlarger.diffusion.halo_warmth"},
    {"print_diffusion_core", "enlarger.diffusion.core_intensity"},
    {"print_diffusion_core_size", "enlarger.diffusion.core_size"},
    {"print_diffusion_halo", "enlarger.diffusion.halo_intensity"},
    {"print_diffusion_halo_size", "enlarger.diffusion.halo_size"},
    {"print_diffusion_bloom", "enlarger.diffusion.bloom_intensity"},
    {"print_diffusion_bloom_size", "enlarger.diffusion.bloom_size"},
    {"preflash_exposure", "enlarger.preflash_exposure"},
    {"preflash_yellow", "enlarger.preflash_dichroic_y"},
    {"preflash_magenta", "enlarger.preflash_dichroic_m"},
    {"print_gamma", "paper.chemistry.gamma_factor"},
    {"print_exhaustion", "paper.chemistry.developer_exhaustion"},
    {"print_gamma_fast", "paper.chemistry.gamma_factor_fast"},
    {"print_gamma_slow", "paper.chemistry.gamma_factor_slow"},
    {"print_gamma_red", "paper.chemistry.gamma_factor_red"},
    {"print_gamma_green", "paper.chemistry.gamma_factor_green"},
    {"print_gamma_blue", "paper.chemistry.gamma_factor_blue"},
    {"negative_conversion_exposure", "scanner.negative_exposure_ev"},
    {"negative_conversion_contrast", "scanner.negative_contrast"},
    {"negative_conversion_flare", "scanner.negative_flare"},
    {"tone_contrast", "scanner.tone_contrast"},
    {"print_black_level", "scanner.reference_black"},
    {"slide_exposure", "scanner.slide_exposure_ev"},
    {"tone_toe", "scanner.tone_toe"},
    {"tone_shoulder", "scanner.tone_shoulder"},
    {"tone_pivot_source", "scanner.tone_pivot_source"},
    {"tone_pivot_offset", "scanner.tone_pivot_offset_ev"},
    {"print_white_level", "scanner.reference_white"},
    {"sharpen_amount", "sharpen.amount"},
    {"sharpen_radius", "sharpen.radius_pct"},
    {"sharpen_luma_mix", "sharpen.luma_mix"},
    {"iso_border", "viewing.iso_border_percent"},
    {"viewport_margin", "viewing.main_area_margin"},
    {"cache_entries", "performance.cache_entries_per_stage"},
};

// The field each switch's and choice's control stands for, by the control's name.
const std::map<std::string, std::string> kSwitchField = {
    {"auto_exposure", "exposure.enable_auto"},
    {"auto_exposure_mode", "exposure.auto_method"},
    {"buffer_pooling", "performance.enable_buffer_pooling"},
    {"cache_enabled", "performance.enable_cache"},
    {"capture_auto_radius", "capture.auto_radius"},
    {"capture_enabled", "capture.enabled"},
    {"clean_precision", "performance.clean_precision"},
    {"clean_resolution", "input.resolution_mode"},
    {"colorize_enabled", "colorize.enabled"},
    {"correct_print_black", "scanner.correct_black"},
    {"correct_print_white", "scanner.correct_white"},
    {"crop_orientation", "crop.ratio_landscape"},
    {"crop_ratio", "crop.aspect_preset"},
    {"dcb_enhance", "input.demosaic.dcb_enhance"},
    {"demosaic", "input.demosaic.algorithm"},
    {"denoise_enabled", "denoise.enabled"},
    {"diffusion_enabled", "optical.diffusion.enabled"},
    {"diffusion_family", "optical.diffusion.family"},
    {"dir_enabled", "density.enable_dir"},
    {"draft_precision", "performance.draft_precision"},
    {"draft_resolution", "performance.preview_resolution"},
    {"enlarger_lut", "enlarger.lut.enabled"},
    {"enlarger_lut_interpolation", "enlarger.lut.interpolation"},
    {"enlarger_lut_resolution", "enlarger.lut.resolution"},
    {"export_format", "export.format"},
    {"export_overwrite", "behaviour.export_overwrite"},
    {"export_precision", "export.precision"},
    {"export_resolution", "export.resolution"},
    {"fade", "viewing.fade"},
    {"fast_optical", "optical.enable_fast_optical"},
    {"fbdd_denoise", "input.demosaic.fbdd"},
    {"four_color_rgb", "input.demosaic.four_color_rgb"},
    {"frame_meter", "performance.frame_meter"},
    {"gamut_compression", "scanner.gamut.enabled"},
    {"gamut_highlight_roll_off", "scanner.gamut.roll_off_highlights"},
    {"gamut_space", "scanner.gamut.space"},
    {"gpu", "performance.gpu"},
    {"grain_enabled", "grain.enable_grain"},
    {"grain_statistics", "grain.grain_statistics"},
    {"grain_texture", "grain.grain_texture"},
    {"green_matching", "input.demosaic.green_matching"},
    {"halation_enabled", "optical.enable_halation"},
    {"halation_renormalize", "optical.halation.halation_renormalize"},
    {"half_resolution_decode", "input.resolution_mode"},
    {"hdr_enabled", "hdr.enabled"},
    {"highlight_mode", "input.highlight_mode"},
    {"highlight_recovery", "input.highlight_recovery"},
    {"interpolation", "input.interpolation"},
    {"iso_viewing", "viewing.enable_iso_viewing_conditions"},
    {"lens_blur_enabled", "optical.enable_lens_blur"},
    {"lut_destination", "lut_export.destination"},
    {"lut_input_gamma", "lut_export.input_gamma"},
    {"lut_input_gamut", "lut_export.input_gamut"},
    {"lut_output_gamma", "lut_export.output_gamma"},
    {"lut_output_gamut", "lut_export.output_gamut"},
    {"lut_size", "lut_export.size"},
    {"nearest_neighbour_zoom", "viewing.zoom_nearest"},
    {"negative_conversion_enabled", "enlarger.route"},
    {"negative_conversion_shadow_ramp", "scanner.negative_shadow_ramp"},
    {"neutral_accent", "viewing.neutral_accent"},
    {"paper_enabled", "enlarger.route"},
    {"print_diffusion_enabled", "enlarger.diffusion.enabled"},
    {"print_diffusion_family", "enlarger.diffusion.family"},
    {"print_exposure_compensation", "enlarger.print_exposure_factor.compensate"},
    {"print_exposure_normalization", "enlarger.print_exposure_factor.normalize"},
    {"scanner_lut", "scanner.lut.enabled"},
    {"scanner_lut_interpolation", "scanner.lut.interpolation"},
    {"scanner_lut_resolution", "scanner.lut.resolution"},
    {"selective_enabled", "selective.enabled"},
    {"sharpen_enabled", "sharpen.enabled"},
    {"spectral_adaptation_surface", "spectral.adaptation_surface"},
    {"spectral_gamut_compression", "spectral.input_compression"},
    {"spectral_lut", "spectral.lut.enabled"},
    {"spectral_lut_interpolation", "spectral.lut.interpolation"},
    {"spectral_lut_resolution", "spectral.lut.resolution"},
    {"spectral_scene_light", "spectral.scene_light"},
    {"still_gamma", "input.still_gamma"},
    {"still_gamut", "input.still_gamut"},
    {"tone_curve", "viewing.show_tone_curve"},
    {"view_mode", "input.display_mode"},
};

// One field of the develop state, by its path, and whether two states differ in it.
struct FieldProbe {
  // The record's name and the field keys joined by dots, as in "optical.halation.boost_ev". The
  // tables spell their values the same way, so the two are compared as plain strings.
  std::string path;
  // Holds its own copy of the accessor, so a probe stays usable after the walk that built it has
  // returned. It reads only the two states it is given, which lets one list of probes serve every
  // control.
  std::function<bool(const DevelopState&, const DevelopState&)> differs;
};

// Compares two values of one field exactly, with no tolerance, so even the smallest change of a
// float counts as a move. A NaN would count as moved even against itself.
template <typename T>
bool same_value(const T& a, const T& b) {
  // A built-in array needs its elements compared one by one, because == on two arrays compares
  // their addresses. Two states keep their arrays at different addresses, so such a field would
  // otherwise look moved by every request.
  if constexpr (std::is_array_v<T>) {
    return std::equal(std::begin(a), std::end(a), std::begin(b));
  } else {
    return a == b;
  }
}

// Finds a record of type R inside a state and returns it by reference. Lambdas stored here spell
// out a const reference as their return type; without it they would return a copy, and the
// reference handed on would dangle.
template <typename R>
using Locate = std::function<const R&(const DevelopState&)>;

// Appends one probe for each leaf field of R, going down into nested records. The path and the
// accessor grow together: "optical" becomes "optical.halation", then "optical.halation.boost_ev",
// while the accessor gains one member step at each level.
template <typename R>
void probe_fields(const std::string& owner, const Locate<R>& locate, std::vector<FieldProbe>& probes) {
  // The callback is generic because each row carries its own member type, which decides at compile
  // time whether the field is a leaf or a record.
  fs::for_each_field<R>([&](const auto& row) {
    using T = typename std::decay_t<decltype(row)>::Type;
    // The key is joined to the owner's path with one dot, so owner "density.chemistry" and key
    // "gamma_factor" give "density.chemistry.gamma_factor".
    const std::string path = owner + "." + std::string(row.key);
    const auto member = row.member;
    // A type with a static fields() is a nested record and is walked further; any other type is a
    // leaf. If a record were probed whole, a moved "boost_ev" would be reported as
    // "optical.halation" and match no entry of the tables.
    if constexpr (requires { T::fields(); }) {
      // The nested accessor first runs the parent's and then steps into the member. Both are
      // captured by value, because the probes that use them outlive this call and its parameters.
      probe_fields<T>(
          path, [locate, member](const DevelopState& s) -> const T& { return locate(s).*member; }, probes);
    } else {
      // The same accessor is applied to both states, so the probe compares like with like and
      // gives the same answer whichever state comes first.
      probes.push_back({path, [locate, member](const DevelopState& a, const DevelopState& b) {
                          return !same_value(locate(a).*member, locate(b).*member);
                        }});
    }
  });
}

// Every field the panel edits, with the module fields no table lists.
std::vector<FieldProbe> every_field() {
  // The order of the calls below is the order of the probes, and so the order of the paths that
  // moved_fields reports when a request moves more than one field.
  std::vector<FieldProbe> probes;
  // The second argument only lets the compiler deduce S and is never read, so its value does not
  // matter. The name becomes the first part of every path under that stage.
  const auto stage = [&]<typename S>(const char* name, S*) {
    // The settings are looked up by their type in whichever state is passed, so nothing from a
    // particular state is kept in the probe.
    probe_fields<S>(
        name, [](const DevelopState& s) -> const S& { return look::find_stage_settings<S>(s.stages); },
        probes);
  };
  testing::for_each_stage_record(stage);
  // R is deduced from the pointer to member, so a module record needs only its path name and its
  // member. The pointer is captured by value and applied to the state at comparison time.
  const auto module = [&]<typename R>(const char* name, R look::ModuleState::*member) {
    probe_fields<R>(
        name, [member](const DevelopState& s) -> const R& { return s.modules.*member; }, probes);
  };
  // These names are the first parts of the tables' paths and need not equal the member's name:
  // capture_sharpen is probed as "capture" and export_params as "export". Changing one here means
  // changing each table entry that starts with it.
  module("input", &look::ModuleState::input);
  module("denoise", &look::ModuleState::denoise);
  module("capture", &look::ModuleState::capture_sharpen);
  module("white_balance", &look::ModuleState::white_balance);
  module("export", &look::ModuleState::export_params);
  module("lut_export", &look::ModuleState::lut_export);
  module("viewing", &look::ModuleState::viewing);
  module("performance", &look::ModuleState::performance);
  module("behaviour", &look::ModuleState::behaviour);
  // The crop ratio lies in the state's crop part rather than among the modules, so the module
  // helper cannot reach it and it gets an accessor of its own.
  probe_fields<look::CropRatioParams>(
      "crop", [](const DevelopState& s) -> const look::CropRatioParams& { return s.crop.ratio; }, probes);
  // Probes a member as one value, with no walk into its parts. The path is given in full, and
  // same_value handles the member whether it is an array or not.
  const auto plain = [&](const char* path, auto look::ModuleState::*member) {
    probes.push_back({path, [member](const DevelopState& a, const DevelopState& b) {
                        return !same_value(a.modules.*member, b.modules.*member);
                      }});
  };
  // Neither table names any of these four paths. They are probed so that a slider or switch that
  // disturbs the stocks or the crop shows an extra moved field and fails.
  plain("film_stock", &look::ModuleState::film_stock);
  plain("paper_stock", &look::ModuleState::paper_stock);
  plain("crop_enabled", &look::ModuleState::crop_enabled);
  plain("crop_rect", &look::ModuleState::crop_rect);
  return probes;
}

// The fields of a default state that one request to `module` moves, by their paths.
std::vector<std::string> moved_fields(ModuleId module, const ControlRequest& request,
                                      const std::vector<FieldProbe>& probes) {
  // Both states come from the same default snapshot, so any difference found later was made by the
  // request. A new pair for each call keeps one control's change from reaching the next control's
  // result.
  const DevelopState fresh = look::default_settings_snapshot();
  DevelopState state = look::default_settings_snapshot();
  // The sources are built around `state`, and the request's change is expected to land there. That
  // is why `state`, and not `sources`, is compared with the fresh copy.
  ModuleSources sources{state, look::WhiteBalanceParams{}};
  const look::SidebarState sidebar;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void. After a refused request the comparison still runs, and the control's name is
  // printed with the failure.
  EXPECT_TRUE(apply_module_requests(module, sources, sidebar, {&request, 1}).ok())
      << look::control_name(request.id);
  // Collects every changed path instead of stopping at the first, so a control that also moves a
  // second field is caught. An empty result means that the request changed none of the probed
  // fields.
  std::vector<std::string> moved;
  for (const FieldProbe& probe : probes)
    if (probe.differs(fresh, state)) moved.push_back(probe.path);
  return moved;
}

// Each module's rows at the default state, with the module.
std::vector<std::pair<ModuleId, CollectedRow>> collected_rows() {
  // The module is kept beside each row because a request has to be sent back to the module that
  // listed the control.
  std::vector<std::pair<ModuleId, CollectedRow>> rows;
  const look::SidebarState sidebar;
  // Module ids are taken to run from 0 to kModuleCount - 1 without gaps, so the cast turns each
  // count into a module.
  for (std::uint8_t m = 0; m < kModuleCount; ++m) {
    const auto module = static_cast<ModuleId>(m);
    // Each module is run on its own default state, so nothing that one module's body might do to
    // the state can alter the rows of the next.
    DevelopState listed = look::default_settings_snapshot();
    ModuleSources listing{listed, look::WhiteBalanceParams{}};
    for (const CollectedRow& row : run_module_body(module, listing, sidebar).rows)
      rows.emplace_back(module, row);
  }
  return rows;
}

// Checks that each driven control moved the field its table names, and that the table
// lists exactly the controls driven.
void expect_fields_of_their_names(const std::map<std::string, std::string>& table,
                                  const std::map<std::string, std::vector<std::string>>& moved_by) {
  // Two sets of names are built so that the comparison at the end works both ways: a control that
  // the table lacks and a table entry that no control answers to both fail.
  std::set<std::string> driven, listed;
  for (const auto& [name, moved] : moved_by) {
    // The name is recorded before the lookup, so a control that is missing from the table also
    // appears in the final comparison of the two sets.
    driven.insert(name);
    const auto expected = table.find(name);
    // The failure prints the fields the control moved, which is the text needed for a new table
    // entry once that field is confirmed to be the right one.
    if (expected == table.end()) {
      ADD_FAILURE() << name << " moves " << ::testing::PrintToString(moved)
                    << " and the table names no field";
      // There is no entry to compare with here, and reading the end iterator below would be
      // undefined. The loop goes on, so one run reports every missing control.
      continue;
    }
    // The whole list must equal a list of one path. For "hdr_mix" only {"hdr.mix"} passes: an
    // empty list means nothing moved, and a second path means the control reached too far.
    EXPECT_EQ(moved, std::vector<std::string>{expected->second}) << name;
  }
  // Without this comparison, an entry for a control that is no longer collected would go
  // unnoticed, since the loop above visits only the controls that were driven.
  for (const auto& [name, field] : table) listed.insert(name);
  EXPECT_EQ(driven, listed) << "the table lists the controls the panel collects";
}

TEST(SliderFields, EverySliderMovesTheFieldOfItsOwnNameAndNoOther) {
  // Built once for the whole test, since the probes hold accessors and no state.
  const std::vector<FieldProbe> probes = every_field();
  // Keyed by control name, so a control collected more than once keeps only the result of its last
  // row.
  std::map<std::string, std::vector<std::string>> moved_by;
  for (const auto& [module, row] : collected_rows()) {
    const auto* slider = std::get_if<SliderRow>(&row);
    // The other kinds of row are left to the switch and choice test or belong to neither table.
    if (!slider) continue;
    // A value inside the slider's reach that moves it, whole numbers included.
    const auto at = [&](float share) {
      // Maps a share from 0 to 1 onto the slider's range: on a range of 2 to 10, a share of 0.375
      // gives 2 + 0.375 * 8 = 5.
      return slider->spec.range_min + share * (slider->spec.range_max - slider->spec.range_min);
    };
    float value = at(0.375f);
    // The rounded values are compared so that a slider storing whole numbers moves too. On a range
    // of 0 to 8 with the value at 3, the first try is also 3, so 0.625 is used and gives 5. On a
    // range of 0 to 1 with the value at 0, 0.375 would round back to 0, while 0.625 rounds to 1.
    if (std::round(value) == std::round(slider->value)) value = at(0.625f);
    // The request goes to the module that listed the slider, and the outcome is stored under the
    // control's name, which is the key the table uses.
    moved_by[std::string(look::control_name(slider->id))] =
        moved_fields(module, ControlRequest::number(slider->id, value), probes);
  }
  expect_fields_of_their_names(kSliderField, moved_by);
}

TEST(SliderFields, EverySwitchAndChoiceMovesTheFieldOfItsOwnNameAndNoOther) {
  const std::vector<FieldProbe> probes = every_field();
  std::map<std::string, std::vector<std::string>> moved_by;
  for (const auto& [module, row] : collected_rows()) {
    // Stays empty for a row that is neither a switch nor a choice, which is how sliders and the
    // remaining kinds are passed over.
    std::optional<ControlRequest> request;
    // Asking for the opposite of the value shown makes the request a change whichever way the
    // switch stands by default.
    if (const auto* r = std::get_if<SwitchRow>(&row)) request = ControlRequest::switch_to(r->id, !r->value);
    // The option after the one shown, which stores another value.
    if (const auto* r = std::get_if<ChoiceRow>(&row))
      request = ControlRequest::option(r->id, (r->index + 1) % r->options.size());
    // An indexed choice is a separate row type but takes the same kind of request, so it is
    // stepped in the same way.
    if (const auto* r = std::get_if<IndexedChoiceRow>(&row))
      request = ControlRequest::option(r->id, (r->index + 1) % r->options.size());
    if (!request) continue;
    // Two controls may share one field: "paper_enabled" and "negative_conversion_enabled" both
    // name "enlarger.route". They do not disturb each other, because each request starts from a
    // new default state and has its own key here.
    moved_by[std::string(look::control_name(request->id))] = moved_fields(module, *request, probes);
  }
  // The switch table covers both kinds of choice as well, so all three row types have to be driven
  // before this check, or their entries would count as not collected.
  expect_fields_of_their_names(kSwitchField, moved_by);
}

}  // namespace
}  // namespace tintaver::sidebar
