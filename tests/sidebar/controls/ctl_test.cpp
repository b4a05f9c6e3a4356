/*
 * Checks the passes that need no drawing: collecting a body's rows and applying requests to the
 * settings behind them. Requests are matched to rows by control id, the rows write through to the
 * settings, and the outcome comes back as a change note or a refusal. The module tests then read
 * the settings back, either directly or by collecting the rows again.
 */
#include "sidebar/controls/ctl.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "sidebar/controls/modules/mod.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;

// The parsed result is dereferenced unchecked, so the name has to be one that parse_control_id
// knows.
ControlId id(std::string_view name) {
  return *look::parse_control_id(name);
}

struct Fixture {
  look::DevelopState state = look::default_settings_snapshot();
  // Built from state and writing through to it, so it must be declared after state; a request
  // applied through sources shows up in state.
  ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState sidebar;
};

TEST(StockCatalogue, DisplayOrderGivesTheOptionIndex) {
  const auto films = stock_catalogue(false);
  const auto papers = stock_catalogue(true);
  // Twenty films make 19 the last valid option, and the next test uses 20 as the first one to be
  // refused.
  ASSERT_EQ(films.size(), 20u);
  ASSERT_EQ(papers.size(), 8u);
  EXPECT_EQ(films[0].id, "kodak_portra_160");
  EXPECT_EQ(films[6].id, "kodak_gold_200");
  EXPECT_EQ(films[19].id, "kodak_kodachrome_64");
  EXPECT_EQ(papers[1].id, "kodak_supra_endura");
  EXPECT_EQ(papers[7].id, "fujifilm_crystal_archive_typeii");
}

TEST(BodyContext, RequestsMatchAndTheChangeRecordMerges) {
  look::SidebarState sidebar;
  float amount = 1.0f;
  bool on = false;
  std::string stock = "kodak_gold_200";
  auto body = [&](BodyCtx& ctx) {
    // The results are joined with |=, which calls every row; with || the rows after the first
    // change would be skipped and their requests never applied.
    bool changed = switch_row(ctx, id("grain_enabled"), "Grain", on);
    changed |= slider_row(ctx, id("grain_amount"), amount, {.label = "Amount", .range_max = 100}, 1.0f);
    changed |= stock_row(ctx, id("film_stock"), false, stock);
    return changed;
  };
  // The requests are in another order than the rows, name grain_amount twice and exceed its
  // maximum of 100. The switch alone would give Discrete, but the slider's Continuous wins in the
  // merged record.
  const std::vector<ControlRequest> both = {ControlRequest::number(id("grain_amount"), 500.0f),
                                            ControlRequest::switch_to(id("grain_enabled"), true),
                                            ControlRequest::number(id("grain_amount"), 7.0f)};
  EXPECT_EQ(apply_body_requests(sidebar, both, body).change, ChangeNote::Continuous);
  EXPECT_EQ(amount, 500.0f);  // unclamped, and the first of two requests counts
  EXPECT_TRUE(on);
  const std::vector<ControlRequest> flag = {ControlRequest::switch_to(id("grain_enabled"), false)};
  EXPECT_EQ(apply_body_requests(sidebar, flag, body).change, ChangeNote::Discrete);
  EXPECT_EQ(apply_body_requests(sidebar, {}, body).change, ChangeNote::Unset);
  // A stock choice matches whatever index byte its id carries.
  const std::vector<ControlRequest> pick = {ControlRequest::option(
      ControlId::from_bytes(static_cast<std::uint8_t>(ControlGroup::FilmStock), 9), 19)};
  EXPECT_EQ(apply_body_requests(sidebar, pick, body).change, ChangeNote::Discrete);
  EXPECT_EQ(stock, "kodak_kodachrome_64");
  const std::vector<ControlRequest> past = {ControlRequest::option(id("film_stock"), 20)};
  EXPECT_EQ(apply_body_requests(sidebar, past, body).refusal, "film_stock has no option 20");
  EXPECT_EQ(stock, "kodak_kodachrome_64");
}

TEST(BodyContext, CollectReportsEveryRowAndCutsItsCaptions) {
  Fixture f;
  ModuleRows optical = run_module_body(ModuleId::Optical, f.sources, f.sidebar);
  // Stops here if rows are missing, since the next lines index the first two. get_if gives null
  // for a row of another kind, which the assertion below catches before the pointers are used.
  ASSERT_GE(optical.rows.size(), 2u);
  const auto* lens_switch = std::get_if<SwitchRow>(&optical.rows[0]);
  const auto* lens = std::get_if<SliderRow>(&optical.rows[1]);
  ASSERT_TRUE(lens_switch && lens);
  EXPECT_EQ(lens_switch->id, id("lens_blur_enabled"));
  EXPECT_EQ(lens_switch->label, "Blur");
  EXPECT_EQ(lens->id, id("lens_blur"));
  EXPECT_EQ(lens->default_value, 5.0f);
  EXPECT_EQ(optical.rows.size(), 30u);
  auto& grain = look::find_stage_settings<fs::GrainSettings>(f.state.stages);
  EXPECT_FALSE(grain.enable_grain);
  ModuleRows grain_rows = run_module_body(ModuleId::Grain, f.sources, f.sidebar);
  EXPECT_EQ(grain_rows.rows.size(), 10u);  // a switched-off module still reports every row
  ModuleRows colorize = run_module_body(ModuleId::Colorize, f.sources, f.sidebar);
  EXPECT_EQ(colorize.band_count, 0u);
}

TEST(BodyContext, WholeNumberSlidersRoundHalfAwayAndSaturate) {
  Fixture f;
  auto& hdr = look::find_stage_settings<fs::HdrSettings>(f.state.stages);
  struct Case {
    std::string_view control;
    float value;
    std::uint64_t expected;
  };
  // 4.5 tells the rounding apart: half away from zero gives 5, half to even would give 4. Values
  // out of range stop at the field's limits, so -3 becomes 0, 300 becomes 255 and 20 cache entries
  // become 8.
  const Case cases[] = {{"hdr_scales", 5.5f, 6},         {"hdr_scales", 4.5f, 5},
                        {"hdr_scales", -3.0f, 0},        {"hdr_scales", 1e20f, 4294967295u},
                        {"export_quality", 300.0f, 255}, {"export_quality", 79.5f, 80},
                        {"cache_entries", 20.0f, 8},     {"cache_entries", 2.6f, 3},
                        {"halation_bounces", 2.6f, 3}};
  for (const Case& c : cases) {
    const ControlId cid = id(c.control);
    const std::vector<ControlRequest> r = {ControlRequest::number(cid, c.value)};
    ASSERT_TRUE(apply_module_requests(look::group_module(cid.control_group()), f.sources, f.sidebar, r));
    // Collected anew after the request, so the value compared is the one that was stored, not the
    // one that was sent.
    const ModuleRows rows = run_module_body(look::group_module(cid.control_group()), f.sources, f.sidebar);
    const auto row = std::find_if(rows.rows.begin(), rows.rows.end(),
                                  [&](const CollectedRow& r) { return row_id(r) == cid; });
    ASSERT_NE(row, rows.rows.end()) << "no row for " << c.control;
    ASSERT_TRUE(std::holds_alternative<SliderRow>(*row)) << c.control;
    // The row carries a float, and 4294967295 has no exact float, so both sides round to
    // 4294967296. The exact integer is checked on the setting after the loop, where the last
    // hdr_scales case, 1e20, still stands.
    EXPECT_EQ(std::get<SliderRow>(*row).value, static_cast<float>(c.expected)) << c.control;
  }
  EXPECT_EQ(hdr.levels, 4294967295u);
}

TEST(BodyContextDeath, AValueOfAnotherKindStopsWithTheControlsName) {
  // In this style the child process runs the test binary again from its start instead of going on
  // from a fork. The brackets in the expected message are escaped because it is matched as a
  // regular expression.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  float amount = 1.0f;
  look::SidebarState sidebar;
  const std::vector<ControlRequest> r = {ControlRequest::switch_to(id("grain_amount"), true)};
  EXPECT_DEATH(
      (void)apply_body_requests(
          sidebar, r, [&](BodyCtx& ctx) { return slider_row(ctx, id("grain_amount"), amount, {}, 1.0f); }),
      "grain_amount is declared as a slider, but a Flag\\(true\\) arrived for it");
}

}  // namespace
}  // namespace tintaver::sidebar
