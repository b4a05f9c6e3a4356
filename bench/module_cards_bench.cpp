// The develop panel's costs: a collect pass over all 27 modules (what `--set`, the
// favourites and the pinned bar run to learn the rows), one frame drawing every module
// card, and one frame drawing the heaviest ones, the Scanner with its tone-curve plot
// over full histograms and the Optical card, beside one frame of the Grain card.
#include <benchmark/benchmark.h>

#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "look/develop_state.hpp"
#include "sidebar/controls/modules/card.hpp"
#include "sidebar/controls/modules/scanner.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

// Ignores the pixels and returns the same non-null handle for each upload, so drawing code gets a
// texture id without a graphics device.
struct NullSink : paint::TextureSink {
  ImTextureID upload(std::string_view, int, int, std::span<const std::uint8_t>) override {
    return reinterpret_cast<ImTextureID>(std::intptr_t{1});
  }
};

// Member order matters: frames is built before the constructor body touches ImGui, and state comes
// before sources, which is initialised from it.
struct Panel {
  Panel() {
    // ImGui clips what falls outside the display, so this height limits how much of the stacked
    // cards is really drawn.
    ImGui::GetIO().DisplaySize = ImVec2(360.0f, 20000.0f);
    paint::set_texture_sink(&sink);
    auto scan = std::make_shared<ScanHistograms>();
    // Gives neighbouring bins uneven heights without random numbers: input stays within 0 to 96
    // and output within 0 to 88. Bin 14 of input, for example, is 98 % 97 = 1.
    for (std::size_t i = 0; i < 256; ++i) {
      scan->input[i] = static_cast<std::uint32_t>(i * 7 % 97);
      scan->output[i] = static_cast<std::uint32_t>(i * 5 % 89);
    }
    facts.scan = std::move(scan);
  }
  // The sink is a member, so the global pointer to it is cleared here, before the members are
  // destroyed.
  ~Panel() { paint::set_texture_sink(nullptr); }
  NullSink sink;
  testing::ImGuiFrames frames;
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState sidebar;
  BodyFacts facts;

  // Response and inputs start fresh in each frame, while state and sidebar carry over from one
  // frame to the next.
  void frame(std::span<const ModuleId> modules) {
    frames.begin();
    panel_cards::PanelResponse response;
    CardInputs inputs;
    inputs.facts = &facts;
    for (ModuleId id : modules)
      show_module_card(sources, sidebar, module_descriptor(id), 336.0f, inputs, response);
    benchmark::DoNotOptimize(frames.end());
  }
};

// Needs no Panel: the bodies run here without an ImGui frame or a texture sink. The row total is
// handed to the benchmark library so that the work is not optimised away.
void BM_CollectPassOverAllModules(benchmark::State& state) {
  look::DevelopState develop = look::default_settings_snapshot();
  ModuleSources sources{develop, develop.modules.white_balance};
  const look::SidebarState sidebar;
  for (auto _ : state) {
    std::size_t rows = 0;
    for (const SidebarSection& section : sidebar_sections())
      for (const ModuleDescriptor& m : section.modules)
        rows += run_module_body(m.id, sources, sidebar).rows.size();
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_CollectPassOverAllModules);

void BM_FrameOfEveryModuleCard(benchmark::State& state) {
  Panel panel;
  // The list is gathered before the loop, so walking the sections is not part of the timed frame.
  std::vector<ModuleId> all;
  for (const SidebarSection& section : sidebar_sections())
    for (const ModuleDescriptor& m : section.modules) all.push_back(m.id);
  for (auto _ : state) panel.frame(all);
}
BENCHMARK(BM_FrameOfEveryModuleCard);

void BM_FrameOfOneCard(benchmark::State& state) {
  Panel panel;
  // The argument is the module's enum value as registered below, cast back here. The one-element
  // span points at this local, which outlives the loop.
  const ModuleId module = static_cast<ModuleId>(state.range(0));
  for (auto _ : state) panel.frame({&module, 1});
  state.SetLabel(std::string(module_descriptor(module).title));
}
BENCHMARK(BM_FrameOfOneCard)
    ->Arg(static_cast<int>(ModuleId::Scanner))
    ->Arg(static_cast<int>(ModuleId::Optical))
    ->Arg(static_cast<int>(ModuleId::Grain));

void BM_ScannerPlotAlone(benchmark::State& state) {
  Panel panel;
  // A default curve and the Panel's histograms go straight to the plot, which draws into the
  // frame's list with no card around it.
  const auto curve = film_simulation::tone_curve_of({});
  const ImRect pane(ImVec2(0, 0), ImVec2(330, 180));
  for (auto _ : state) {
    panel.frames.begin();
    scanner_tone_curve_plot(panel.frames.list(), pane, curve, panel.facts.scan.get());
    benchmark::DoNotOptimize(panel.frames.end());
  }
}
BENCHMARK(BM_ScannerPlotAlone);

}  // namespace
}  // namespace tintaver::sidebar
