// The Grain card: the grain switch, amount and mix, and its blur, acutance, particle size,
// luma share, texture and statistics under Advanced.
#include "sidebar/controls/modules/card_rows.hpp"

#include "film_simulation/stages/grain/grain_settings.hpp"

namespace tintaver::sidebar {

bool grain_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kTextures[] = {"Image+grain", "Grain only"};
  static constexpr std::string_view kStatistics[] = {"Exact", "Fast", "Gauss"};
  using S = fs::GrainSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  return switched_module(ctx, "Grain", field_value<&S::enable_grain>(s), [&] {
    bool c = slider_row(ctx, field_slider<&S::grain_amount>(s, {.label = "Amount",
                                                                .short_label = "Amt",
                                                                .track_scale = TrackScale::log(),
                                                                .decimals = 2,
                                                                .track_colouring = TrackColouring::noise()}));
    c |= slider_row(ctx, field_slider<&S::grain_mix>(s, {.label = "Mix", .percent = true}));
    c |= advanced_section(ctx, [&] {
      bool a =
          slider_row(ctx, field_slider<&S::grain_blur>(s, {.label = "Blur", .unit = " µm", .decimals = 1}));
      a |= slider_row(ctx, field_slider<&S::grain_acutance>(s, {.label = "Sharpen", .decimals = 2}));
      a |= slider_row(
          ctx, field_slider<&S::grain_acutance_size>(s, {.label = "Radius", .unit = " µm", .decimals = 1}));
      a |= slider_row(ctx, field_slider<&S::grain_particle_size>(s, {.label = "Particle", .step = 1.0f}));
      a |= slider_row(ctx, field_slider<&S::grain_luma>(s, {.label = "Luma", .percent = true}));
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

}  // namespace tintaver::sidebar
