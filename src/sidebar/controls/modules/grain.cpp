// The Grain card: the grain switch, amount and mix, and its blur, acutance, particle size,
// luma share, texture and statistics under Advanced.
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool grain_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kTextures[] = {"Image+grain", "Grain only"};
  static constexpr std::string_view kStatistics[] = {"Exact", "Fast", "Gauss"};
  using S = fs::GrainSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  return switched_module(ctx, "Grain", field_value<&S::enable_grain>(s), [&] {
    bool c = slider_row(ctx, field_slider<&S::grain_amount>(s, {.short_label = "Amt",
                                                                .track_scale = TrackScale::log(),
                                                                .track_colouring = TrackColouring::noise()}));
    c |= slider_row(ctx, field_slider<&S::grain_mix>(s, {.percent = true}));
    c |= advanced_section(ctx, [&] {
      bool a = slider_row(ctx, field_slider<&S::grain_blur>(s, {}));
      a |= slider_row(ctx, field_slider<&S::grain_acutance>(s, {}));
      a |= slider_row(ctx, field_slider<&S::grain_acutance_size>(s, {}));
      a |= slider_row(ctx, field_slider<&S::grain_particle_size>(s, {.step = 1.0f}));
      a |= slider_row(ctx, field_slider<&S::grain_luma>(s, {.percent = true}));
      a |= enum_choice_row(ctx, "Sharpen", kTextures, field_value<&S::grain_texture>(s));
      const auto stats = field_value<&S::grain_statistics>(s);
      std::size_t statistics = std::min<std::size_t>(static_cast<std::size_t>(*stats.value), 2);
      if (choice_row(ctx, stats.id, "Statistics", kStatistics, statistics, {},
                     static_cast<std::size_t>(stats.default_value))) {
        s.grain_statistics = static_cast<fs::GrainStatistics>(statistics);
        a = true;
      }
      return a;
    });
    return c;
  });
}

namespace {

constexpr ControlId kGrainSeed[] = {control(look::GrainControl::grain_amount),
                                    control(look::GrainControl::grain_mix)};
constexpr ControlId kGrainBasic[] = {control(look::GrainControl::grain_amount)};
constexpr HeadItem kGrainHead[] = {module_switch(control(look::GrainControl::grain_enabled)),
                                   readout(control(look::GrainControl::grain_amount))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials grain_essentials{
    .starred = kGrainSeed, .pinned = kGrainSeed, .basic = kGrainBasic, .head = kGrainHead};

}  // namespace tintaver::sidebar
