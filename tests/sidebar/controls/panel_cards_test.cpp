// The right panel's shared card pieces: the "applied" fold, the disabled reasons of
// the print path, and the slot and frame a card is placed in.
#include "sidebar/controls/panel_cards.hpp"

#include <gtest/gtest.h>

#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::panel_cards {
namespace {

// Continuous outranks Discrete, and Discrete outranks Unset, wherever each stands in the sequence.
// With no reports at all the result is Unset.
TEST(PanelCards, AppliedFoldsToTheWeakestReport) {
  constexpr ChangeNote C = ChangeNote::Continuous, D = ChangeNote::Discrete, U = ChangeNote::Unset;
  struct Case {
    std::vector<ChangeNote> reports;
    ChangeNote applied;
  };
  const Case cases[] = {{{}, U}, {{U, U}, U}, {{U, D, U}, D}, {{D, C, D}, C}, {{C, U, D}, C}, {{D, D}, D}};
  for (const Case& c : cases) {
    // The fold builds up inside the response, so each case needs a new one.
    PanelResponse r;
    for (ChangeNote x : c.reports) r.report_applied(x);
    EXPECT_EQ(r.applied, c.applied);
  }
}

TEST(PanelCards, ModulesTheFilmPathDoesNotUseSayWhy) {
  look::DevelopState state = look::default_settings_snapshot();
  const auto route = [&](film_simulation::NegativeOutput r) {
    look::find_stage_settings<film_simulation::EnlargerSettings>(state.stages).route = r;
  };
  using M = ModuleId;
  const std::string_view slide = "Not used for slide film", scanned = "Not used when scanning the negative";
  // With a slide stock the film decides the reason: the route is ScanRaw, yet the message speaks
  // of slide film.
  state.modules.film_stock = "fujifilm_velvia_100";
  route(film_simulation::NegativeOutput::ScanRaw);
  for (M m : {M::Enlarger, M::PaperStock, M::PaperDevelopment, M::NegativeConversion}) {
    EXPECT_EQ(disabled_reason(m, state), slide) << int(m);
  }
  EXPECT_EQ(disabled_reason(M::Grain, state), std::nullopt);
  // A stock name that is not known gives the same answers as negative film.
  for (const char* negative : {"kodak_portra_400", "no-such-stock"}) {
    state.modules.film_stock = negative;
    // Inverting the scan shuts out the three print modules but keeps the negative conversion in
    // use.
    route(film_simulation::NegativeOutput::ScanInverted);
    for (M m : {M::Enlarger, M::PaperStock, M::PaperDevelopment})
      EXPECT_EQ(disabled_reason(m, state), scanned) << negative;
    EXPECT_EQ(disabled_reason(M::NegativeConversion, state), std::nullopt);
    route(film_simulation::NegativeOutput::Print);
    EXPECT_EQ(disabled_reason(M::Enlarger, state), std::nullopt);
  }
}

TEST(PanelCards, SlotAndFramePlaceTheCard) {
  testing::ImGuiFrames frames;
  frames.begin();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float content_w = 0.0f;
  ImRect frame;
  // The frame is inset by 8 on each side, 360 - 16 = 344, and its padding takes 8 more on each
  // side, 344 - 16 = 328. The height is 50 + 16 = 66.
  card_slot(360.0f, [&](float w) {
    content_w = w;
    frame = module_card_frame(w, [&] { ImGui::Dummy(ImVec2(w, 50.0f)); });
  });
  EXPECT_EQ(content_w, 328.0f);
  EXPECT_EQ(frame.Min.x - origin.x, 8.0f);
  EXPECT_EQ(frame.GetWidth(), 344.0f);
  EXPECT_EQ(frame.GetHeight(), 66.0f);
  EXPECT_EQ(ImGui::GetCursorScreenPos().y - origin.y, 66.0f + 8.0f) << "row_gap after the card";
  // Gaps snap to steps of 1/32: 8.01 is 256.32 steps and becomes 256, or 8.0, while 1/64 is half a
  // step and goes up to one.
  EXPECT_EQ(snapped_gap(8.01f), 8.0f);
  EXPECT_EQ(snapped_gap(1.0f / 64.0f), 1.0f / 32.0f) << "halves away from zero";
  frames.end();
}

}  // namespace
}  // namespace tintaver::sidebar::panel_cards
