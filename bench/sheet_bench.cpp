// The contact sheet's layout cost: `plan` over a folder of 5,000 pictures in ten
// day groups with two subfolders, as the panel runs it twice a frame; and the
// selection menu's rows and the lens choices over the same folder.
#include <benchmark/benchmark.h>

#include <string>

#include "sidebar/contact_sheet.hpp"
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
  for (int i = 0; i < 2; ++i) s.subfolders.push_back(sheet::SubfolderSummary{std::nullopt, s.folder / std::to_string(i), 3});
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

}  // namespace
}  // namespace tintaver::sidebar::contact_sheet
