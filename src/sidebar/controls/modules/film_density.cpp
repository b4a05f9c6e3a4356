// The Film Density card: the DIR couplers, the film's gamma and its development
// chemistry, with the DIR saturation plot.
#include <imgui.h>
#include <imgui_internal.h>

#include "film_simulation/stages/density/density_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {
namespace {

// Rows in a column narrowed to leave `side` points and the tight gap at its right,
// where `plot` paints into a square as high as the rows took (or `side`, when less),
// level with their bottom. The block takes the full width and the rows' height.
template <typename Rows, typename Plot>
bool rows_beside_plot(float side, Rows&& rows, Plot&& plot) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const float gap = theme::metric(&theme::Metrics::tight_gap);
  const float column_right = at.x + std::max(width - side - gap, 1.0f);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float work_right = window->WorkRect.Max.x, content_right = window->ContentRegionRect.Max.x;
  window->WorkRect.Max.x = window->ContentRegionRect.Max.x = column_right;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  const bool changed = rows();
  ImGui::PopStyleVar();
  window->WorkRect.Max.x = work_right;
  window->ContentRegionRect.Max.x = content_right;
  const float h = ImGui::GetCursorScreenPos().y - at.y;
  if (h > 0.0f) {
    const float left = column_right + gap, bottom = at.y + h;
    plot(ImGui::GetWindowDrawList(),
         ImRect(ImVec2(left, bottom - std::min(side, h)), ImVec2(left + side, bottom)));
  }
  return changed;
}

bool dir_coupler_rows(BodyCtx& ctx, fs::DensitySettings& s) {
  using S = fs::DensitySettings;
  constexpr float kHues[3] = {195, 330, 95};
  bool changed = captioned(ctx, caption("DIR inhibition"), [&] {
    bool c = slider_row(ctx, field_slider<&S::dir_inhibition_samelayer>(s, {.short_label = "Same"}));
    c |= slider_row(ctx, field_slider<&S::dir_inhibition_interlayer>(s, {.short_label = "Inter"}));
    return c;
  });
  auto channel_rows = [&](float S::*const(&members)[3]) {
    bool c = false;
    for (int k = 0; k < 3; ++k)
      c |= slider_row(ctx,
                      field_slider(s, members[k], {.track_colouring = TrackColouring::hue_fill(kHues[k])}));
    return c;
  };
  float S::*const ratios[3] = {&S::dir_ratio_r, &S::dir_ratio_g, &S::dir_ratio_b};
  float S::*const saturations[3] = {&S::dir_saturation_r, &S::dir_saturation_g, &S::dir_saturation_b};
  changed |= captioned(ctx, range_caption("DIR ratio", 0.0f, 2.0f), [&] { return channel_rows(ratios); });
  changed |= captioned(ctx, range_caption("DIR saturation", 0.1f, 4.0f), [&] {
    if (ctx.pass != BodyPass::Draw || ctx.filter) return channel_rows(saturations);
    const std::array<float, 3> shown = {s.dir_saturation_r, s.dir_saturation_g, s.dir_saturation_b};
    return rows_beside_plot(
        dir_saturation_side(), [&] { return channel_rows(saturations); },
        [&](ImDrawList* list, const ImRect& plot) {
          dir_saturation_plot(list, plot, shown, {kHues[0], kHues[1], kHues[2]});
        });
  });
  return changed;
}

bool dir_diffusion_rows(BodyCtx& ctx, fs::DensitySettings& s) {
  using S = fs::DensitySettings;
  return captioned(ctx, caption("DIR diffusion"), [&] {
    bool c = slider_row(ctx, field_slider<&S::dir_diffusion_um>(s, {.step = 1.0f}));
    c |= slider_row(ctx, field_slider<&S::dir_diffusion_tail_um>(s, {.step = 5.0f}));
    c |= slider_row(ctx, field_slider<&S::dir_diffusion_tail_weight>(s, {.short_label = "Tail wt"}));
    return c;
  });
}

}  // namespace

bool film_density_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::DensitySettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  bool changed =
      switched_slider_row(ctx, field_value<&S::enable_dir>(s), field_slider<&S::dir_amount>(s, {}));
  const SliderSpec gamma{.short_label = "γ"};
  const Nested<fs::Chemistry> chemistry = nested<&S::chemistry>(s);
  changed |= slider_row(ctx, field_slider<&fs::Chemistry::gamma_factor>(chemistry, gamma));
  changed |= advanced_section(ctx, [&] {
    bool c = dimmed_body(ctx, s.enable_dir, [&] {
      bool dir = dir_coupler_rows(ctx, s);
      dir |= dir_diffusion_rows(ctx, s);
      return dir;
    });
    c |= chemistry_rows(ctx, false, chemistry);
    return c;
  });
  return changed;
}

namespace {

constexpr ControlId kDensitySeed[] = {control(look::FilmDensityControl::dir_amount),
                                      control(look::FilmDensityControl::film_gamma)};
constexpr HeadItem kDensityHead[] = {readout(control(look::FilmDensityControl::dir_amount))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials film_density_essentials{
    .starred = kDensitySeed, .pinned = kDensitySeed, .head = kDensityHead};

}  // namespace tintaver::sidebar
