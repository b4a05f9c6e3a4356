// The Exposure card: auto exposure and its metering, the input EV and the film offset.
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool exposure_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kMetering[] = {"Median", "Center"};
  using S = fs::ExposureSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  bool changed = switch_row(ctx, "Auto exposure", field_value<&S::enable_auto>(s));
  changed |= enum_choice_row(ctx, "Metering", kMetering, field_value<&S::auto_method>(s));
  changed |=
      slider_row(ctx, field_slider<&S::input_ev>(s, {.short_label = "EV", .step = 0.1f, .is_signed = true}));
  changed |= slider_row(ctx, field_slider<&S::film_offset_ev>(s, {.step = 0.1f, .is_signed = true}));
  return changed;
}

namespace {

constexpr ControlId kExposureSeed[] = {control(look::ExposureControl::input_ev)};
constexpr std::string_view kMeteringLabels[] = {"Median", "Center"};
constexpr HeadItem kExposureHead[] = {
    picker(control(look::ExposureControl::auto_exposure_mode), kMeteringLabels), label_item("Auto"),
    module_switch(control(look::ExposureControl::auto_exposure))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials exposure_essentials{
    .starred = kExposureSeed, .pinned = kExposureSeed, .basic = kExposureSeed, .head = kExposureHead};

}  // namespace tintaver::sidebar
