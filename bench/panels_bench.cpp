// The frame cost of the window's panels together: the title bar with its pinned
// strip, the right panel (tab strip over the Film tab's module cards) and the left
// column with a measured histogram, idle, while a pinned slider chip is dragged, and
// with ten chips pinned.
#include <benchmark/benchmark.h>

#include <cmath>

#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/panels/demo.hpp"
#include "sidebar/panels/left.hpp"
#include "sidebar/panels/titlebar.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

struct NullSink : paint::TextureSink {
  ImTextureID upload(std::string_view, int, int, std::span<const std::uint8_t>) override {
    return reinterpret_cast<ImTextureID>(std::intptr_t{1});
  }
};

// Looked up by name in the Panels constructor, where a name that does not parse is passed over and
// leaves one chip fewer.
constexpr const char* kTenPins[] = {
    "grain_amount", "print_exposure", "input_ev",        "dir_amount",         "halation",
    "film_ev",      "sharpen_amount", "hdr_shadow_lift", "white_balance_tint", "hdr_mix"};

struct Panels {
  explicit Panels(std::size_t pins) : state(demo::demo_sidebar(demo::Scene::Panel)) {
    ImGui::GetIO().DisplaySize = ImVec2(1600.0f, 1000.0f);
    paint::set_texture_sink(&sink);
    state.sidebar.tab = look::SidebarTab::Film;
    // Pins are appended to whatever the demo state already holds, and a count above the table's
    // length stops at its end.
    for (std::size_t i = 0; i < pins && i < std::size(kTenPins); ++i)
      if (auto id = look::parse_control_id(kTenPins[i]))
        state.sidebar.bar_pinned.push_back(look::BarItem{*id});
    // A bell curve that peaks at 1000 in bin 110 and is cut to whole counts: bin 150 gets 1000 *
    // exp(-1), stored as 367.
    for (std::size_t i = 0; i < histogram.size(); ++i)
      histogram[i] =
          static_cast<std::uint32_t>(1000.0 * std::exp(-std::pow((double(i) - 110.0) / 40.0, 2.0)));
    facts.width = 6000;
    facts.height = 4000;
    facts.aperture = 5.6f;
    facts.shutter = 0.004f;
    facts.iso = 400;
    facts.model = "X-T5";
    facts.lens = "XF 35mm f/1.4";
  }
  // Clears the global sink pointer while the sink member still exists.
  ~Panels() { paint::set_texture_sink(nullptr); }

  // The bar is drawn first and its requests are applied before the left column and the right panel
  // are drawn, so a chip drag is handled within the same frame.
  void frame() {
    gui.begin();
    ModuleSources sources{state.develop, state.as_shot};
    const std::vector<titlebar::BarItem> items = titlebar::show_pinned_strip(sources, state.sidebar);
    titlebar::TitlebarInput in;
    in.folder = "Jul_04_Riverside";
    in.name = "DSCF4182.RAF";
    in.zoom = "Fit";
    in.items = items;
    const titlebar::TitlebarResponse bar = titlebar::show_scratch_titlebar(in, ImRect(0, 0, 1600, 36));
    // Keeps the rectangle at index 4 of the bar's layout for the drag benchmark. With no items or
    // a shorter layout, the earlier rectangle stays.
    if (!items.empty() && bar.layout.size() > 4) first_chip = bar.layout[4];
    // Each request goes alone, as a span of one, to the module that owns its control's group.
    for (const ControlRequest& r : bar.requests)
      (void)apply_module_requests(look::group_module(r.id.control_group()), sources, state.sidebar,
                                  std::span(&r, 1));
    left::LeftColumnInput column{
        .as_shot_text = "5003K", .file_name = "DSCF4182.RAF", .facts = &facts, .luma_histogram = &histogram};
    left::show_left_column(
        ImRect(0, 36, 364, 1000),
        {state.sidebar.left_folded, state.sidebar.left_accordion, state.sidebar.left_presets}, column);
    // Places the right panel at x = 1236, as wide as the left column and, like it, starting 36
    // points down, below the bar.
    ImGui::SetCursorScreenPos(ImVec2(1600 - 364, 36));
    demo::demo_ui(state);
    benchmark::DoNotOptimize(gui.end());
  }

  NullSink sink;
  testing::ImGuiFrames gui;
  demo::DemoState state;
  left::Histogram histogram{};
  left::PictureFacts facts;
  ImRect first_chip;
};

void BM_PanelsIdle(benchmark::State& s) {
  Panels p(1);
  for (auto _ : s) p.frame();
}
BENCHMARK(BM_PanelsIdle)->Unit(benchmark::kMicrosecond);

// The pointer holds the first chip and moves across it, one point a frame.
void BM_PanelsChipDrag(benchmark::State& s) {
  Panels p(1);
  // This untimed frame fills first_chip, which is empty until a frame has been laid out.
  p.frame();
  const ImVec2 start = p.first_chip.GetCenter();
  // One frame with the pointer over the chip and the button up, so that the press begins with the
  // first timed frame.
  p.gui.mouse(start, false);
  p.frame();
  float x = 0.0f;
  for (auto _ : s) {
    // The offset climbs from 1 to 41, then jumps to -40 and climbs again, with the button held
    // down throughout.
    x = x > 40.0f ? -40.0f : x + 1.0f;
    p.gui.mouse(ImVec2(start.x + x, start.y), true);
    p.frame();
  }
}
BENCHMARK(BM_PanelsChipDrag)->Unit(benchmark::kMicrosecond);

void BM_PanelsTenPinnedChips(benchmark::State& s) {
  Panels p(10);
  for (auto _ : s) p.frame();
}
BENCHMARK(BM_PanelsTenPinnedChips)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tintaver::sidebar
