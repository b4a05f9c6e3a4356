// The contact sheet's layout cost: `plan` over a folder of 5,000 pictures in ten
// day groups with two subfolders, as the panel runs it twice a frame; the selection
// menu's rows and the lens choices over the same folder; and one whole frame of the
// sheet panel over that folder and of the presets panel with 500 presets, drawn into
// a headless GUI frame (the draw lists the window would render).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "presets/presets.hpp"
#include "sidebar/panels/contact_sheet.hpp"
#include "sidebar/panels/contact_sheet_panel.hpp"
#include "sidebar/panels/presets_panel_view.hpp"
#include "support/imgui_frame.hpp"
#include "support/sheet_fixture.hpp"

namespace tintaver::sidebar::contact_sheet {
namespace {

// Ten days, a third of the pictures with a lens, a seventh with a stored look.
sheet::Sheet folder_of(std::size_t n) {
  sheet::Sheet s = testing::sample_sheet(n, 10);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 3 == 0) s.entries[i].info->facts.lens = "50mm";
    if (i % 7 == 0) s.entries[i].info->frame.look = look::Look{};
  }
  for (int i = 0; i < 2; ++i)
    s.subfolders.push_back(sheet::SubfolderSummary{std::nullopt, s.folder / std::to_string(i), 3});
  return s;
}

void BM_PlanOf5000Entries(benchmark::State& state) {
  const sheet::Sheet s = folder_of(5000);
  const SheetViewState view = initial_view_state(SheetDensity::Regular);
  for (auto _ : state) {
    const SheetPlan measure = plan(ImRect(0, 0, 332, 0), s, view, SheetHead::Folders);
    benchmark::DoNotOptimize(plan(ImRect(0, -measure.height / 2, 332, 400), s, view, SheetHead::Folders));
  }
}
BENCHMARK(BM_PlanOf5000Entries)->Unit(benchmark::kMicrosecond);

void BM_MenusOf5000Entries(benchmark::State& state) {
  const sheet::Sheet s = folder_of(5000);
  SheetViewState view;
  for (std::size_t i = 0; i < 5000; i += 2) view.selected.insert(i);
  view.menu_target = MenuTarget{0, {}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(menu_items(s, view, true));
    benchmark::DoNotOptimize(lens_choices(s));
  }
}
BENCHMARK(BM_MenusOf5000Entries)->Unit(benchmark::kMicrosecond);

struct NullSink : paint::TextureSink {
  ImTextureID upload(std::string_view, int, int, std::span<const std::uint8_t>) override {
    return reinterpret_cast<ImTextureID>(std::intptr_t{1});
  }
};

void BM_SheetPanelFrameOf5000Entries(benchmark::State& state) {
  const sheet::Sheet s = folder_of(5000);
  NullSink sink;
  paint::set_texture_sink(&sink);
  testing::ImGuiFrames frames;
  ImGui::GetIO().DisplaySize = ImVec2(348.0f, 900.0f);
  SheetViewState view = initial_view_state(SheetDensity::Regular);
  for (std::size_t i = 0; i < 12; ++i) view.selected.insert(i * 3);
  view.scroll = 20000.0f;
  std::vector<std::size_t> visible;
  for (auto _ : state) {
    frames.begin();
    const Show show{std::size_t{7},    s, view, nullptr, visible, 22.0f, paint::argb(255, 23, 23, 23),
                    SheetHead::Folders};
    benchmark::DoNotOptimize(show_contact_sheet(ImRect(0, 0, 348, 900), show));
    benchmark::DoNotOptimize(frames.end());
  }
  paint::set_texture_sink(nullptr);
}
BENCHMARK(BM_SheetPanelFrameOf5000Entries)->Unit(benchmark::kMicrosecond);

void BM_PresetsPanelFrameOf500Presets(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "tvr_presets_XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  presets::PresetStore store{std::filesystem::path(dir)};
  for (int i = 0; i < 500; ++i) {
    look::Look look;
    auto saved = store.save(
        presets::Preset{"Preset " + std::to_string(i), presets::PresetColour::palette(std::uint8_t(i % 5)), 0,
                        i % 2 ? presets::PresetMode::Layered : presets::PresetMode::WholeLook, look});
    if (!saved) {
      state.SkipWithError(saved.message().c_str());
      std::filesystem::remove_all(dir);
      return;
    }
  }
  NullSink sink;
  paint::set_texture_sink(&sink);
  testing::ImGuiFrames frames;
  ImGui::GetIO().DisplaySize = ImVec2(348.0f, 900.0f);
  presets_panel::PresetsPanelState panel;
  look::PresetView view = static_cast<look::PresetView>(state.range(0));
  for (auto _ : state) {
    frames.begin();
    const presets_panel::PresetsPanelInputs inputs{store, nullptr, panel, view, "frame.dng"};
    benchmark::DoNotOptimize(presets_panel::show_presets_panel(ImRect(8, 8, 340, 890), inputs));
    benchmark::DoNotOptimize(frames.end());
  }
  paint::set_texture_sink(nullptr);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PresetsPanelFrameOf500Presets)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tintaver::sidebar::contact_sheet
