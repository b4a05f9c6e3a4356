// Module cards drawn by the widget-scratch window under Xvfb, in both themes: the cards
// on screen are as high as the layout pass makes them, and nothing is painted past
// their frames.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>

#include "look/develop_state.hpp"
#include "sidebar/modules/card.hpp"
#include "sidebar/theme.hpp"
#include "sidebar/widgets/theme_flags.hpp"
#include "support/imgui_frame.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

using ModuleCardWindowTest = XvfbFixture;

constexpr int kWidth = 400;

// The height of the module scene's three cards (open with the advanced rows closed,
// open with them open, collapsed), one under the other, from the layout pass of a
// headless frame with the cards' content `content_w` wide.
float layout_height(look::ModuleId module, bool light, float content_w) {
  testing::ImGuiFrames f;
  ImGui::GetIO().DisplaySize = ImVec2(float(kWidth), 4000.0f);
  sidebar::widgets::set_light_theme(light);
  look::DevelopState state = look::default_settings_snapshot();
  sidebar::ModuleSources sources{state, state.modules.white_balance};
  f.begin();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  const float top = ImGui::GetCursorScreenPos().y;
  for (int form = 0; form < 3; ++form) {
    look::SidebarState layout = look::default_sidebar_state();
    layout.open[module] = form < 2;
    if (form == 0) layout.advanced_closed.insert(module);
    sidebar::panel_cards::PanelResponse response;
    ImGui::PushID(form);
    sidebar::show_module_card(sources, layout, sidebar::module_descriptor(module), content_w, {}, response);
    ImGui::PopID();
  }
  const float height = ImGui::GetCursorScreenPos().y - top;
  ImGui::PopStyleVar();
  f.end();
  sidebar::widgets::set_light_theme(false);
  return height;
}

// The first and last rows and columns, below the window buttons, that hold a pixel
// away from the backdrop.
ImRect painted(const PngImage& shot, int top) {
  const std::uint8_t* fill = shot.at(shot.width - 2, shot.height - 2);
  ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (int y = top; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      if (std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) > 3) box.Add(ImVec2(float(x), float(y)));
    }
  return box;
}

TEST_F(ModuleCardWindowTest, CardsAreAsHighOnScreenAsTheirLayoutInBothThemes) {
  using sidebar::theme::Metrics;
  const int top = int(sidebar::theme::metric(&Metrics::bar_height));
  const float pad = sidebar::theme::metric(&Metrics::card_pad);
  const float gap = sidebar::theme::metric(&Metrics::row_gap);
  const std::pair<const char*, look::ModuleId> modules[] = {{"scanner", look::ModuleId::Scanner},
                                                             {"optical", look::ModuleId::Optical},
                                                             {"input", look::ModuleId::Input},
                                                             {"performance", look::ModuleId::Performance}};
  for (const auto& [name, module] : modules) {
    for (const char* theme : {"dark", "light"}) {
      const bool light = std::string_view(theme) == "light";
      const std::string file = std::string(name) + "_" + theme + ".png";
      const CliRun r = run_window({"--theme", theme, "--demo", std::string("module:") + name, "--screenshot", file,
                                   "--size", std::to_string(kWidth) + "x2400"});
      ASSERT_EQ(r.status, 0) << r.err;
      const PngImage shot = read_png(dir_ / file);
      ASSERT_EQ(shot.width, kWidth);
      const ImRect box = painted(shot, top);
      ASSERT_LT(box.Min.y, box.Max.y) << file;
      ASSERT_LT(box.Max.y, float(shot.height - 2)) << file << ": the cards run off the window";
      // The light cards' soft shadow reaches a few pixels past their edges.
      const float shadow = light ? 3.0f : 0.0f;
      const float width = box.GetWidth() + 1.0f - 2.0f * shadow;
      const float expected = layout_height(module, light, width - 2.0f * pad);
      // The scene's first card stands two row gaps down, behind the window buttons.
      EXPECT_NEAR(box.Max.y + 1.0f - shadow - 2.0f * gap, expected, 1.0f + shadow) << file;
    }
  }
}

}  // namespace
}  // namespace tintaver
