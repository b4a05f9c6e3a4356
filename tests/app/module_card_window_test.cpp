// Module cards drawn by the widget-scratch window under Xvfb, in both themes: the card
// on screen is as high as the layout pass makes it, and nothing is painted beside it.
#include <gtest/gtest.h>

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

// The card's height from the layout pass in a headless frame at the same width.
float layout_height(look::ModuleId module, bool light) {
  testing::ImGuiFrames f;
  ImGui::GetIO().DisplaySize = ImVec2(float(kWidth), 3000.0f);
  sidebar::widgets::set_light_theme(light);
  look::DevelopState state = look::default_settings_snapshot();
  sidebar::ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState layout = look::default_sidebar_state();
  sidebar::panel_cards::PanelResponse response;
  f.begin();
  const ImRect frame = sidebar::show_module_card(sources, layout, sidebar::module_descriptor(module),
                                                 sidebar::panel_cards::card_content_width(float(kWidth)), {}, response);
  f.end();
  sidebar::widgets::set_light_theme(false);
  return frame.GetHeight();
}

// The rows below the window buttons that hold a pixel away from the backdrop.
std::pair<int, int> painted_rows(const PngImage& shot, int top) {
  const std::uint8_t* fill = shot.at(shot.width - 2, shot.height - 2);
  int first = -1, last = -1;
  for (int y = top; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      if (std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) <= 3) continue;
      if (first < 0) first = y;
      last = y;
      break;
    }
  }
  return {first, last};
}

TEST_F(ModuleCardWindowTest, CardsAreAsHighOnScreenAsTheirLayoutInBothThemes) {
  using sidebar::theme::Metrics;
  const int top = int(sidebar::theme::metric(&Metrics::bar_height));
  const int gap = int(sidebar::theme::metric(&Metrics::row_gap));
  const std::pair<const char*, look::ModuleId> modules[] = {{"scanner", look::ModuleId::Scanner},
                                                             {"optical", look::ModuleId::Optical},
                                                             {"input", look::ModuleId::Input},
                                                             {"performance", look::ModuleId::Performance}};
  for (const auto& [name, module] : modules) {
    for (const char* theme : {"dark", "light"}) {
      const bool light = std::string_view(theme) == "light";
      const std::string file = std::string(name) + "_" + theme + ".png";
      const CliRun r = run_window({"--theme", theme, "--demo", std::string("module:") + name, "--screenshot", file,
                                   "--size", std::to_string(kWidth) + "x1600"});
      ASSERT_EQ(r.status, 0) << r.err;
      const PngImage shot = read_png(dir_ / file);
      ASSERT_EQ(shot.width, kWidth);
      const auto [first, last] = painted_rows(shot, top);
      ASSERT_GE(first, 0) << file;
      // The light card's soft shadow reaches a few pixels past its edge.
      const int shadow = light ? 4 : 0;
      EXPECT_LE(std::abs(first - (top + gap)), shadow) << file;
      const float expected = layout_height(module, light);
      EXPECT_NEAR(float(last + 1 - (top + gap)), expected, 1.0f + float(shadow)) << file;
      // Nothing right of the card's right edge, in its whole height.
      const std::uint8_t* fill = shot.at(shot.width - 2, shot.height - 2);
      for (int y = top; y < shot.height; y += 2)
        for (int x = kWidth - gap + shadow + 1; x < kWidth; ++x)
          ASSERT_LE(std::abs(shot.at(x, y)[1] - fill[1]), 3) << file << " at " << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace tintaver
