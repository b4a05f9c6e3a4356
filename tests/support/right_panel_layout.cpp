/*
 * Runs the right panel for two ImGui frames at the place and width the main window would give it,
 * and returns the row rectangle it reports. The default layout supplies the stored column widths,
 * which are clamped and then fitted to the window. Naming the control as the one with an open menu
 * makes the panel report its anchor.
 */
#include "support/right_panel_layout.hpp"

#include <cmath>

#include "app/app.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "sidebar/panels/right_panel.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::testing {

std::optional<ImRect> right_panel_row(ImVec2 window, const char* control,
                                      std::optional<look::SidebarTab> tab) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  ImGuiFrames gui;
  install_window_faces();
  ImGui::GetIO().DisplaySize = window;
  look::DevelopState state = look::default_settings_snapshot();
  sidebar::ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState layout = look::default_sidebar_state();
  sidebar::seed_default_sets(layout);
  if (tab) layout.tab = *tab;
  // The parsed id is dereferenced without a test, so control must be a name that parse_control_id
  // accepts.
  layout.menu_control = *look::parse_control_id(control);
  // The columns as the window fits them beside the viewer (both open on the default layout).
  const auto column = [](std::optional<float> stored, float Metrics::*narrowest) {
    return std::round(sidebar::left::clamp_to_token_bounds(stored, metric(narrowest)));
  };
  // Both columns go into the fit, since they share the window's width, but only the right one is
  // used.
  const float width = app::fit_side_columns(window.x,
                                            {column(layout.left_w, &Metrics::min_left_w),
                                             column(layout.right_w, &Metrics::min_right_w)},
                                            {metric(&Metrics::min_left_w), metric(&Metrics::min_right_w)})
                          .right;
  const float bar = metric(&Metrics::bar_height);
  std::optional<ImRect> anchor;
  // The later frame's anchor replaces the first one's.
  for (int frame = 0; frame < 2; ++frame) {
    gui.begin();
    // With a window 1600 wide, a fitted width of 400 and a bar of 30, the panel starts at (1200,
    // 30).
    ImGui::SetNextWindowPos(ImVec2(window.x - width, bar));
    ImGui::SetNextWindowSize(ImVec2(width, window.y - bar));
    // Begin reads both styles, so they are pushed before it and popped straight after, leaving the
    // panel's contents with their usual styling. Without them, padding and border would shift the
    // rows.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("right_panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    const auto response = sidebar::panel::show_right_panel(width, layout, sources, {});
    if (response.control_menu) anchor = response.control_menu->anchor;
    ImGui::End();
    gui.end();
  }
  return anchor;
}

}  // namespace tintaver::testing
