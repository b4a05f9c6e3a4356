/*
 * Sets panel controls from pairs of a control id and a number, and checks what reaches the develop
 * state. A fixture holds a default state with the sources and sidebar needed to run a module. The
 * broad test reads a control's row, derives from it a value that must change it, applies the pair,
 * then collects the rows again to see the change reported. Further tests fix how numbers convert,
 * what is refused and how the ImGui context is treated, and the last one calls the conversion
 * directly on rows made by hand.
 */
#include "sidebar/controls/panel.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "look/module_values.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;

// The name must be one that parses, because the result is dereferenced without a check.
ControlId id(std::string_view name) {
  return *look::parse_control_id(name);
}

// Every module's value, so that any change anywhere in the state shows.
std::string whole_state(const look::DevelopState& s) {
  std::string out;
  for (std::uint8_t m = 0; m < kModuleCount; ++m)
    out += json::write_compact(look::module_settings_json(static_cast<ModuleId>(m), s)) + "\n";
  const auto& v = s.modules.viewing;
  const auto& p = s.modules.performance;
  // These values are written out apart from the module JSON, so a change to one of them shows
  // whether or not the JSON carries it.
  out += fmt::format("{} {} {} {} {}", v.show_tone_curve, static_cast<int>(s.modules.input.resolution_mode),
                     static_cast<int>(p.preview_resolution),
                     static_cast<int>(s.modules.export_params.resolution),
                     static_cast<int>(s.modules.export_params.precision));
  return out;
}

// Returns the first row with this id, or null when there is none. The pointer leads into `rows`,
// so the caller must keep that vector alive while using it.
const CollectedRow* find_row(const std::vector<CollectedRow>& rows, ControlId c) {
  for (const CollectedRow& r : rows)
    if (row_id(r) == c) return &r;
  return nullptr;
}

struct Fixture {
  look::DevelopState state = look::default_settings_snapshot();
  // Built from `state`, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState sidebar;

  // Returns the status without asserting on it, so the same call serves the tests that expect a
  // refusal.
  Status set(std::initializer_list<SetPair> pairs) {
    std::vector<SetPair> list(pairs);
    return apply_set_controls(sources, sidebar, list);
  }
  // The id itself tells which module to run, through its control group.
  std::vector<CollectedRow> rows_of(ControlId c) {
    return run_module_body(look::group_module(c.control_group()), sources, sidebar).rows;
  }
};

// The value a pair needs to move the row away from what it reports now, and the
// report expected afterwards.
struct Move {
  float value;
  // Empty for a row that takes no single value. Calling it then would throw, so the test leaves
  // the loop turn before reaching it.
  std::function<bool(const CollectedRow&)> landed;
};

Move move_of(const CollectedRow& row) {
  return std::visit(
      [](const auto& r) -> Move {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, SliderRow>) {
          // The step ignores the slider's range, and the report has to equal the target exactly.
          const float target = r.value + 1.0f;
          return {target,
                  [target](const CollectedRow& now) { return std::get<SliderRow>(now).value == target; }};
        } else if constexpr (std::is_same_v<R, SwitchRow>) {
          const bool target = !r.value;
          return {target ? 1.0f : 0.0f,
                  [target](const CollectedRow& now) { return std::get<SwitchRow>(now).value == target; }};
        } else if constexpr (std::is_same_v<R, ChoiceRow> || std::is_same_v<R, IndexedChoiceRow>) {
          const std::size_t target = (r.index + 1) % r.options.size();
          return {static_cast<float>(target),
                  [target](const CollectedRow& now) { return std::get<R>(now).index == target; }};
        } else if constexpr (std::is_same_v<R, StockRow>) {
          // Option 0 is sent and only a different name is expected, so the row must not already
          // show the first stock.
          const std::string_view before = r.full_name;
          return {0.0f,
                  [before](const CollectedRow& now) { return std::get<StockRow>(now).full_name != before; }};
        } else {
          return {1.0f, {}};
        }
      },
      row);
}

TEST(ApplySetControls, EveryControlIsReachedByItsName) {
  std::size_t triples = 0;
  for (ControlId c : look::all_control_ids()) {
    // A new fixture for each control, so every move starts from the defaults.
    Fixture f;
    // Kept in a named variable because `row` points into it.
    const auto before_rows = f.rows_of(c);
    const CollectedRow* row = find_row(before_rows, c);
    ASSERT_NE(row, nullptr) << look::control_name(c) << " is declared by its module";
    const Move move = move_of(*row);
    const std::string before = whole_state(f.state);
    const Status applied = f.set({{c, move.value}});
    if (std::holds_alternative<TripleRow>(*row)) {
      ++triples;
      EXPECT_EQ(applied.message(), fmt::format("--set: {} takes no single value", c));
      continue;
    }
    ASSERT_TRUE(applied) << look::control_name(c) << ": " << applied.message();
    EXPECT_NE(whole_state(f.state), before) << look::control_name(c);
    // The rows are collected again, since the earlier ones still hold the values from before the
    // change.
    const auto after_rows = f.rows_of(c);
    EXPECT_TRUE(move.landed(*find_row(after_rows, c))) << look::control_name(c);
  }
  EXPECT_EQ(triples, 3u);
}

TEST(ApplySetControls, OnlyTheAddressedModuleChanges) {
  Fixture f;
  const look::DevelopState defaults = look::default_settings_snapshot();
  ASSERT_TRUE(f.set({{id("grain_amount"), 0.35f}}));
  EXPECT_EQ(look::find_stage_settings<fs::GrainSettings>(f.state.stages).grain_amount, 0.35f);
  for (std::uint8_t m = 0; m < kModuleCount; ++m) {
    const auto module = static_cast<ModuleId>(m);
    if (module == ModuleId::Grain) continue;
    EXPECT_EQ(look::module_settings_json(module, f.state), look::module_settings_json(module, defaults))
        << int(m);
  }
}

TEST(ApplySetControls, ValuesMeetTheDeclaredKind) {
  Fixture f;
  // A reference into the fixture's state, so it shows the result of each later call.
  auto& grain = look::find_stage_settings<fs::GrainSettings>(f.state.stages);
  // Any number other than zero turns a switch on, and negative zero counts as zero.
  ASSERT_TRUE(f.set({{id("grain_enabled"), 0.5f}}));
  EXPECT_TRUE(grain.enable_grain);
  ASSERT_TRUE(f.set({{id("grain_enabled"), -0.0f}}));
  EXPECT_FALSE(grain.enable_grain);
  // The fraction is dropped rather than rounded, so 2.9 picks option 2, and a negative number
  // falls to the first option.
  ASSERT_TRUE(f.set({{id("view_mode"), 2.9f}}));
  EXPECT_EQ(f.state.modules.input.display_mode, look::DisplayMode::Film);
  ASSERT_TRUE(f.set({{id("view_mode"), -1.0f}}));
  EXPECT_EQ(f.state.modules.input.display_mode, look::DisplayMode::Raw);
  // Moves away from Raw first, so that the return to Raw below is the work of the NaN.
  ASSERT_TRUE(f.set({{id("view_mode"), 1.0f}}));
  ASSERT_TRUE(f.set({{id("view_mode"), std::nanf("")}}));
  EXPECT_EQ(f.state.modules.input.display_mode, look::DisplayMode::Raw);
  ASSERT_TRUE(f.set({{id("film_stock"), 3.0f}}));
  EXPECT_EQ(f.state.modules.film_stock, "kodak_portra_800_push1");
  // When a control is named twice in one call, the first pair wins.
  ASSERT_TRUE(f.set({{id("grain_amount"), 0.2f}, {id("grain_amount"), 0.9f}}));
  EXPECT_EQ(grain.grain_amount, 0.2f);
  // Infinity arrives unchanged, so a slider's value is not clamped to its range on this path.
  ASSERT_TRUE(f.set({{id("grain_amount"), std::numeric_limits<float>::infinity()}}));
  EXPECT_EQ(grain.grain_amount, std::numeric_limits<float>::infinity());
}

TEST(ApplySetControls, RefusalsLeaveTheValue) {
  Fixture f;
  EXPECT_EQ(f.set({{id("film_stock"), 25.0f}}).message(), "film_stock has no option 25");
  // A number too large for an index is held at the largest size_t, which is then refused like any
  // other missing option.
  EXPECT_EQ(f.set({{id("film_stock"), 1e30f}}).message(),
            fmt::format("film_stock has no option {}", std::numeric_limits<std::size_t>::max()));
  EXPECT_EQ(f.set({{id("paper_stock"), 19.0f}}).message(), "paper_stock has no option 19");
  EXPECT_EQ(f.set({{id("fade"), 3.0f}}).message(), "fade has no option 3");
  // Checked after all the refusals on one fixture, so none of them may have left a trace.
  EXPECT_EQ(f.state.modules.film_stock, look::kDefaultFilmStock);
  EXPECT_EQ(f.state.modules.paper_stock, look::kDefaultPaperStock);
  EXPECT_EQ(f.state.modules.viewing.fade, look::Fade::Smooth);
  EXPECT_EQ(f.set({{id("scatter_tail"), 1.0f}}).message(), "--set: scatter_tail takes no single value");
}

TEST(ApplySetControls, NoPairsMakeNoContextAndTheCallersContextStaysCurrent) {
  Fixture f;
  // This test needs to start with no current context, otherwise the check after the empty call
  // would prove nothing.
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_TRUE(f.set({}));
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  ImGuiContext* mine = ImGui::CreateContext();
  ImGui::SetCurrentContext(mine);
  EXPECT_TRUE(f.set({{id("hdr_mix"), 0.5f}}));
  EXPECT_EQ(ImGui::GetCurrentContext(), mine);
  // Destroying the current context also clears it, so later tests again start with none.
  ImGui::DestroyContext(mine);
}

TEST(SetOverrideRequest, ConvertsByTheDeclaredRowAndStrikesTheUnmatchedId) {
  const std::vector<CollectedRow> rows = {SwitchRow{"Grain", id("grain_enabled"), false, std::nullopt},
                                          SliderRow{{}, 1.0f, 1.0f, id("grain_amount")}};
  // The id is listed twice to show that a match strikes every copy of it and leaves the others.
  std::vector<ControlId> unmatched = {id("grain_amount"), id("hdr_mix"), id("grain_amount")};
  auto request = set_override_request(rows, {id("grain_amount"), 0.5f}, &unmatched);
  // There are two layers: the outer one says the call succeeded, the inner one that a row matched
  // and gave a request.
  ASSERT_TRUE(request && *request);
  EXPECT_EQ((*request)->kind, RequestKind::Num);
  EXPECT_EQ((*request)->num, 0.5f);
  EXPECT_EQ(unmatched, std::vector<ControlId>{id("hdr_mix")});
  // No row has this id, so the call succeeds without a request and the id stays in the list.
  auto none = set_override_request(rows, {id("hdr_mix"), 0.5f}, &unmatched);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(unmatched.size(), 1u);
  // The list of unmatched ids is optional and may be null.
  auto flag = set_override_request(rows, {id("grain_enabled"), -0.0f}, nullptr);
  EXPECT_EQ((*flag)->kind, RequestKind::Flag);
  EXPECT_FALSE((*flag)->flag);
}

}  // namespace
}  // namespace tintaver::sidebar
