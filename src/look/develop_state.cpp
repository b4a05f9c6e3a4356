// The complete set of look parameters at their defaults, and with a stored look
// applied over them.
#include "look/develop_state.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "film_simulation/stage_settings.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "spectral/white_balance.hpp"
#include "util/siphash.hpp"

namespace tintaver::look {

namespace {

// Feeds the module values into the hash in a fixed sequence. The sequence is part of the result:
// moving, adding or removing a field changes the digests of unchanged looks. A value that is not
// fed in here can change without either key below noticing.
void hash_members(HashStream& h, const ModuleState& m) {
  h.text(m.film_stock).text(m.paper_stock);
  const ViewingParams& v = m.viewing;
  h.boolean(v.enable_iso_viewing_conditions).f32(v.iso_border_percent).f32(v.main_area_margin);
  h.boolean(v.zoom_nearest).enumeration(v.fade).boolean(v.show_tone_curve).boolean(v.neutral_accent);
  const ChromaDenoiseParams& d = m.denoise;
  h.boolean(d.enabled).f32(d.strength).f32(d.radius).f32(d.threshold);
  const CaptureSharpenParams& c = m.capture_sharpen;
  h.boolean(c.enabled).boolean(c.auto_radius).f32(c.radius).f32(c.iterations).f32(c.contrast);
  const PerformanceParams& p = m.performance;
  h.enumeration(p.preview_resolution).enumeration(p.draft_precision).enumeration(p.clean_precision);
  h.usize(p.cache_entries_per_stage).boolean(p.enable_cache).boolean(p.enable_buffer_pooling);
  h.boolean(p.gpu).boolean(p.frame_meter);
  const InputParams& i = m.input;
  h.enumeration(i.display_mode).boolean(i.highlight_recovery).enumeration(i.highlight_mode);
  h.enumeration(i.resolution_mode);
  const DemosaicParams& dm = i.demosaic;
  h.enumeration(dm.algorithm).f32(dm.wavelet_threshold).enumeration(dm.fbdd).f32(dm.median_passes);
  h.boolean(dm.four_color_rgb).f32(dm.ca_red).f32(dm.ca_blue).boolean(dm.green_matching);
  h.f32(dm.highlight_ceiling).f32(dm.dcb_iterations).boolean(dm.dcb_enhance);
  h.enumeration(i.interpolation).enumeration(i.still_gamut).enumeration(i.still_gamma);
  const ExportParams& e = m.export_params;
  h.enumeration(e.format).u8(e.jpeg_quality).enumeration(e.resolution).enumeration(e.precision);
  const WhiteBalanceParams& wb = m.white_balance;
  h.f32(wb.temperature_k).f32(wb.tint).f32(wb.red).f32(wb.green).f32(wb.blue);
  const LutExportParams& l = m.lut_export;
  h.enumeration(l.input_gamut).enumeration(l.input_gamma).enumeration(l.output_gamut);
  h.enumeration(l.output_gamma).enumeration(l.size).enumeration(l.destination);
  h.boolean(m.behaviour.export_overwrite);
  // The rectangle counts even while the crop is disabled, so editing it then still changes the
  // digest.
  for (float f : m.crop_rect) h.f32(f);
  h.boolean(m.crop_enabled);
}

}  // namespace

// Each stage adds its own 64-bit hash after the module values, in list order, so the same stages
// in another order count as a different look.
std::uint64_t look_digest(const ModuleState& values, const SettingsList& stages) {
  HashStream h;
  hash_members(h, values);
  for (const auto& s : stages) h.u64(s->settings_hash());
  return h.finish();
}

// Follows the same steps as `look_digest` but passes over the selective and colorize stages, so
// editing those two leaves this key as it was. For a list that holds neither, both functions hash
// the same data.
std::uint64_t mask_settings_key(const ModuleState& values, const SettingsList& stages) {
  HashStream h;
  hash_members(h, values);
  for (const auto& s : stages)
    if (!s->as<film_simulation::SelectiveSettings>() && !s->as<film_simulation::ColorizeSettings>())
      h.u64(s->settings_hash());
  return h.finish();
}

std::string stage_type_name(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, so the pointer must release it with
  // `std::free`, not delete. If demangling fails, the raw type name is returned instead.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// Resets the whole module state, not only the stocks: everything except the crop switch and
// rectangle returns to its default. The crop values are read from `state` before the last line
// overwrites it.
void default_stock_ids(ModuleState& state) {
  ModuleState defaults;
  defaults.film_stock = kDefaultFilmStock;
  defaults.paper_stock = kDefaultPaperStock;
  defaults.crop_enabled = state.crop_enabled;
  defaults.crop_rect = state.crop_rect;
  state = std::move(defaults);
}

void default_film_stock(std::string& stock) {
  stock = kDefaultFilmStock;
}

DevelopState default_settings_snapshot() {
  DevelopState state;
  state.stages = film_simulation::new_pipeline_settings();
  default_stock_ids(state.modules);
  return state;
}

// The list reaches its stages through pointers, so each one is cloned to give the copy its own
// settings objects, in the same order. The copy is assembled by hand, so a new member of
// `DevelopState` has to be added here too.
DevelopState copy_develop_state(const DevelopState& state) {
  DevelopState copy;
  copy.modules = state.modules;
  copy.crop = state.crop;
  for (const auto& s : state.stages) copy.stages.push_back(s->clone_box());
  return copy;
}

// Splits the gains into a temperature and tint plus a remainder for each channel.
WhiteBalanceParams as_shot_white_balance(const std::array<float, 3>& gains) {
  const auto [kelvin, tint] = spectral::temperature_tint_of_gains(gains);
  const auto base = spectral::white_balance_gains(kelvin, tint);
  WhiteBalanceParams wb;
  wb.temperature_k = kelvin;
  wb.tint = tint;
  // The remainder is what the temperature and tint alone do not reach: a gain of 2.0 over a base
  // of 1.6 leaves 1.25, and multiplying the two gives the gain back. The base gains must not be
  // zero.
  wb.red = gains[0] / base[0];
  wb.green = gains[1] / base[1];
  wb.blue = gains[2] / base[2];
  return wb;
}

}  // namespace tintaver::look
