// Module cards drawn by the widget-scratch window under Xvfb, in both themes: every
// module's cards on screen are as high as the layout pass makes them and stand where it
// puts them, and nothing is painted past their frames. Each screenshot holds the cards
// of several modules, two row gaps apart.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/fonts.hpp"
#include "look/develop_state.hpp"
#include "sidebar/controls/modules/card.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/panels/demo.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

using ModuleCardWindowTest = XvfbFixture;
using sidebar::theme::metric;
using sidebar::theme::Metrics;

constexpr int kWidth = 400;
// The tallest screenshot a group of modules may fill.
constexpr float kGroupHeight = 12000.0f;

// The height of each module's three cards in the scene (open with the advanced rows
// closed, open with them open, collapsed), one under the other, from the layout pass
// of a headless frame with the cards' content `content_w` wide, from the state the
// scratch window starts the scene with; in the panel's order of the modules.
std::vector<std::pair<look::ModuleId, float>> layout_heights(bool light, float content_w) {
  testing::ImGuiFrames f;
  // The window's faces at its body size: a header fits its controls by their text widths.
  testing::install_window_faces();
  ImGui::GetIO().DisplaySize = ImVec2(float(kWidth), 8000.0f);
  sidebar::widgets::set_light_theme(light);
  std::vector<std::pair<look::ModuleId, float>> heights;
  for (const sidebar::SidebarSection& section : sidebar::sidebar_sections())
    for (const sidebar::ModuleDescriptor& m : section.modules) {
      // The scratch window's own state for the scene: its seeded stars and pins, its
      // as-shot white balance.
      sidebar::demo::DemoState demo = sidebar::demo::demo_sidebar(sidebar::demo::module_scene(m.id));
      sidebar::ModuleSources sources{demo.develop, demo.as_shot};
      f.begin();
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
      const float top = ImGui::GetCursorScreenPos().y;
      for (int form = 0; form < 3; ++form) {
        look::SidebarState layout = demo.sidebar;
        layout.open[m.id] = form < 2;
        if (form == 0) layout.advanced_closed.insert(m.id);
        sidebar::panel_cards::PanelResponse response;
        ImGui::PushID(form);
        sidebar::show_module_card(sources, layout, m, content_w, {}, response);
        ImGui::PopID();
      }
      heights.emplace_back(m.id, ImGui::GetCursorScreenPos().y - top);
      ImGui::PopStyleVar();
      f.end();
    }
  sidebar::widgets::set_light_theme(false);
  return heights;
}

// The runs of rows below the window buttons that hold a pixel away from the backdrop,
// each with the first and last painted column it met.
std::vector<ImRect> painted_runs(const PngImage& shot, int top) {
  const std::uint8_t* fill = shot.at(shot.width - 2, shot.height - 2);
  std::vector<ImRect> runs;
  bool in_run = false;
  for (int y = top; y < shot.height; ++y) {
    bool row_painted = false;
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      if (std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) <= 3) continue;
      if (!in_run) runs.emplace_back(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
      in_run = row_painted = true;
      runs.back().Add(ImVec2(float(x), float(y)));
    }
    in_run = row_painted;
  }
  return runs;
}

struct Module {
  look::ModuleId id;
  std::string name;
  float height = 0.0f;
};

TEST_F(ModuleCardWindowTest, EveryModulesCardsAreAsHighOnScreenAsTheirLayoutInBothThemes) {
  const int top = int(metric(&Metrics::bar_height));
  const float pad = metric(&Metrics::card_pad), gap = metric(&Metrics::row_gap);
  const float card_w = metric(&Metrics::card_width);
  const float content_w = card_w - 2.0f * pad;
  for (const char* theme : {"dark", "light"}) {
    const bool light = std::string_view(theme) == "light";
    // The light cards' soft shadow reaches a few pixels past their edges.
    const float shadow = light ? 3.0f : 0.0f;
    // The modules in the panel's order, packed into screenshots.
    std::vector<std::vector<Module>> groups(1);
    float filled = 0.0f;
    for (const auto& [id, h] : layout_heights(light, content_w)) {
      if (filled + 2.0f * gap + h > kGroupHeight && !groups.back().empty()) {
        groups.emplace_back();
        filled = 0.0f;
      }
      groups.back().push_back({id, std::string(look::EnumNames<look::ModuleId>::names[std::size_t(id)]), h});
      filled += 2.0f * gap + h;
    }
    std::size_t shown = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      std::string scene = "module:";
      float total = 0.0f;
      for (const Module& m : groups[g]) {
        scene += (scene.size() > 7 ? "," : "") + m.name;
        total += 2.0f * gap + m.height;
      }
      const std::string file = std::string(theme) + "_" + std::to_string(g) + ".png";
      const CliRun r = run_window({"--theme", theme, "--demo", scene, "--screenshot", file, "--size",
                                   std::to_string(kWidth) + "x" + std::to_string(int(total) + 40 + top)});
      ASSERT_EQ(r.status, 0) << r.err;
      const PngImage shot = read_png(dir_ / file);
      ASSERT_EQ(shot.width, kWidth) << file;
      const std::vector<ImRect> runs = painted_runs(shot, top);
      ASSERT_EQ(runs.size(), groups[g].size()) << file << ": one run of painted rows per module";
      // The scene starts under the strip that holds the window buttons.
      float bottom = float(top);
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const Module& m = groups[g][i];
        const ImRect& box = runs[i];
        const float expected_top = bottom + 2.0f * gap;
        bottom = expected_top + m.height;
        EXPECT_NEAR(box.Min.y + shadow, expected_top, 1.0f + shadow) << m.name << " in " << file;
        EXPECT_NEAR(box.Max.y + 1.0f - shadow, bottom, 1.0f + shadow) << m.name << " in " << file;
        EXPECT_GE(box.Min.x, gap - shadow - 1.0f) << m.name;
        EXPECT_LE(box.Max.x + 1.0f, gap + card_w + shadow + 1.0f) << m.name;
        ++shown;
      }
    }
    EXPECT_EQ(shown, sidebar::kModuleCount) << theme;
  }
}

}  // namespace
}  // namespace tintaver
