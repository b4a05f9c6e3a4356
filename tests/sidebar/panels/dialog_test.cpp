// The modal card in a headless GUI frame: its sizes, how it grows and stops growing,
// its buttons' places, the progress fill's split label, clicks injected as pointer
// input, and the program's own cards.
#include "sidebar/panels/dialog.hpp"

#include <gtest/gtest.h>

#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::dialog {
namespace {

// Checks the modal card first as plain numbers and texts, then as a drawn window that takes
// clicks. Functions such as update_offer and preset_overwrite fill a DialogCard, and show draws it
// in a window named "##dialog/" plus the title. The drawing tests look that window up for its
// rectangle, pass the rectangle to button_rects inside a frame, and click the centres it returns.
// show reports the position of the clicked button, and ask turns that position into a yes or no.
TEST(Dialog, SizesFromTheTokens) {
  EXPECT_FLOAT_EQ(title_h(), 18.0f);
  EXPECT_FLOAT_EQ(row_h(), 36.4f);
  EXPECT_FLOAT_EQ(header_h(), 48.0f);
  EXPECT_FLOAT_EQ(foot_h(true), 46.0f);
  EXPECT_FLOAT_EQ(foot_h(false), 20.0f);
  EXPECT_FLOAT_EQ(inner_width(), 380.0f);
  EXPECT_FLOAT_EQ(button_inset(), 12.0f);

  const DialogCard with_buttons = open_failed("x");
  // A card without buttons takes the 20 high foot instead of the 46 high one, so its fixed part is
  // 78 and not 104.
  const DialogCard bare{std::nullopt, "t", "", {}, {}};
  // Fixed part: header + gap + foot.
  EXPECT_FLOAT_EQ(card_height(with_buttons, 30.0f, 1000.0f), 48 + 10 + 46 + 30);
  EXPECT_FLOAT_EQ(card_height(bare, 30.0f, 1000.0f), 48 + 10 + 20 + 30);
  // The area gives up 40 in height to padding: 600 - 40 = 560, however tall the content is.
  EXPECT_FLOAT_EQ(card_height(with_buttons, 5000.0f, 600.0f), 560.0f)
      << "as tall as the area less the padding";
  // The padding would leave only 10 here, so the minimum wins and the card grows taller than its
  // area: 104 + 36.4 = 140.4.
  EXPECT_FLOAT_EQ(card_height(with_buttons, 5000.0f, 50.0f), 104 + 36.4f) << "always room for one fact row";
  DialogCard facts = update_offer("0.8.0", "", "1 March 2027", "0.7.6", "42 MB");
  // Three facts, each a gap of 10 and a row of 36.4, make 139.2; the empty notes add nothing.
  EXPECT_FLOAT_EQ(content_height(facts, 0.0f), 3 * (10 + 36.4f));
}

TEST(Dialog, ProgramCardsCarryTheirTexts) {
  const DialogCard offer = update_offer("0.8.0", "Notes", "1 March 2027", "0.7.6", "42 MB");
  EXPECT_EQ(offer.title, "Tintaver 0.8.0 is available");
  ASSERT_EQ(offer.facts.size(), 3u);
  EXPECT_EQ(offer.facts[1].label, "You are running");
  EXPECT_EQ(offer.facts[1].value, "0.7.6");
  EXPECT_EQ(offer.buttons[1].label, "Update now");
  EXPECT_TRUE(offer.buttons[1].primary);

  // The second button doubles as the progress bar: its label is the fraction as a percentage, and
  // the two sizes join into one fact.
  const DialogCard downloading =
      update_progress("Downloading the update", std::pair{std::string("1 MB"), std::string("4 MB")}, 0.25f);
  EXPECT_EQ(downloading.buttons[1].label, "25%");
  EXPECT_EQ(downloading.progress, 0.25f);
  EXPECT_EQ(downloading.facts[0].value, "1 MB / 4 MB");
  // With neither sizes nor a fraction the label is empty, the fill stands at 0 and the fact row is
  // dropped.
  const DialogCard extracting = update_progress("Extracting", std::nullopt, std::nullopt);
  EXPECT_EQ(extracting.buttons[1].label, "");
  EXPECT_EQ(extracting.progress, 0.0f);
  EXPECT_TRUE(extracting.facts.empty());

  EXPECT_EQ(update_finished().buttons[0].label, "Restart now");
  EXPECT_EQ(update_failed("disk full").prose, "disk full");
  EXPECT_EQ(open_failed("not a picture").title, "This file did not open");
  const DialogCard overwrite = preset_overwrite("Soft", 2);
  EXPECT_EQ(overwrite.title, "Overwrite Soft?");
  EXPECT_EQ(
      overwrite.prose,
      "Its 2 modules are replaced by this frame's values. Frames already carrying it keep what they have.");
  ASSERT_EQ(overwrite.buttons.size(), 3u);
  EXPECT_EQ(overwrite.buttons[0].label, "OVERWRITE");
  // The primary button comes first here but second on the update offer, so its position cannot be
  // assumed.
  EXPECT_TRUE(overwrite.buttons[0].primary);
}

TEST(Dialog, ButtonsStandRightAlignedInReadingOrder) {
  testing::ImGuiFrames frames;
  frames.begin();
  const DialogCard card = preset_overwrite("Soft", 1);
  const ImRect rect(100, 100, 520, 300);
  const auto rects = button_rects(card, rect);
  ASSERT_EQ(rects.size(), 3u);
  // The row is anchored to the card's lower right corner, 12 in from both edges: 520 - 12 = 508
  // and 300 - 12 = 288. The earlier buttons follow leftwards with gaps of 10, so index 0 ends up
  // leftmost.
  EXPECT_FLOAT_EQ(rects[2].Max.x, 508.0f);
  EXPECT_FLOAT_EQ(rects[2].Max.y, 288.0f);
  EXPECT_FLOAT_EQ(rects[2].GetHeight(), 34.0f);
  EXPECT_FLOAT_EQ(rects[1].Max.x, rects[2].Min.x - 10.0f);
  EXPECT_FLOAT_EQ(rects[0].Max.x, rects[1].Min.x - 10.0f);
  EXPECT_GT(rects[0].GetWidth(), 32.0f);
  frames.end();
}

TEST(Dialog, ClicksReturnTheButtonsPosition) {
  testing::ImGuiFrames frames;
  const ImRect area(0, 0, 800, 600);
  const DialogCard card = preset_overwrite("Soft", 1);
  // The card is centred: 420 wide, its height from the prose.
  frames.begin();
  show(area, card);
  // The window exists only once show has run, so the lookup has to follow it.
  const ImRect placed = ImGui::FindWindowByName("##dialog/Overwrite Soft?")->Rect();
  frames.end();
  EXPECT_FLOAT_EQ(placed.GetWidth(), 420.0f);
  EXPECT_FLOAT_EQ(placed.GetCenter().x, 400.0f);
  EXPECT_FLOAT_EQ(placed.GetCenter().y, 300.0f);

  // The places are worked out in a frame of their own, closed before the clicks below start
  // theirs.
  const auto rects = [&] {
    frames.begin();
    auto r = button_rects(card, placed);
    frames.end();
    return r;
  }();
  const auto draw = [&] { return show(area, card); };
  EXPECT_EQ(frames.click(rects[1].GetCenter(), draw), 1u);
  EXPECT_EQ(frames.click(rects[0].GetCenter(), draw), 0u);
  EXPECT_EQ(frames.click(ImVec2(placed.Min.x + 30, placed.Min.y + 30), draw), std::nullopt)
      << "the card is no button";

  const Question question{"Delete the preset Soft?", "", "DELETE"};
  const auto qrects = [&] {
    frames.begin();
    show(area, question_card(question));
    const ImRect r = ImGui::FindWindowByName("##dialog/Delete the preset Soft?")->Rect();
    auto out = button_rects(question_card(question), r);
    frames.end();
    return out;
  }();
  // The question's card puts Cancel at position 0 and the confirming button at 1, which ask
  // reports as false and true.
  const auto ask_it = [&] { return ask(area, question); };
  EXPECT_EQ(frames.click(qrects[0].GetCenter(), ask_it), false) << "Cancel";
  EXPECT_EQ(frames.click(qrects[1].GetCenter(), ask_it), true);
}

TEST(Dialog, TheProgressFillSplitsTheLabelAndALongBodyFades) {
  testing::ImGuiFrames frames;
  const ImRect area(0, 0, 800, 600);
  const DialogCard card =
      update_progress("Downloading the update", std::pair{std::string("1 MB"), std::string("4 MB")}, 0.25f);
  frames.begin();
  show(area, card);
  ImGuiWindow* window = ImGui::FindWindowByName("##dialog/Updating");
  const ImRect placed = window->Rect();
  const ImRect primary = button_rects(card, placed)[1];
  frames.end();
  const float edge = primary.Min.x + primary.GetWidth() * 0.25f;
  bool split = false;
  // ClipRect.z is a draw command's right clip edge. A command that ends at a quarter of the
  // button's width is the left part of the label; the small tolerance absorbs float rounding.
  for (const ImDrawCmd& cmd : window->DrawList->CmdBuffer) split |= std::abs(cmd.ClipRect.z - edge) < 0.01f;
  EXPECT_TRUE(split) << "the label is painted once left of the fill edge and once right of it";

  // Prose far taller than the window: the card stops at the area less its padding.
  DialogCard tall{std::nullopt, "Notes", std::string(20000, 'w') + " end", {}, {{"Close", false}}};
  // The body mixes one unbroken run of 20000 letters with ordinary words, so both ways of wrapping
  // are met.
  for (int i = 0; i < 120; ++i) tall.prose += " line";
  frames.begin();
  show(area, tall);
  EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##dialog/Notes")->Rect().GetHeight(), 560.0f);
  frames.end();
}

}  // namespace
}  // namespace tintaver::sidebar::dialog
