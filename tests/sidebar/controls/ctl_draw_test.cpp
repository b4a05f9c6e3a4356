/*
 * Drives the sidebar's row functions in real ImGui frames, and in the collect and apply passes,
 * then checks what each reports through its BodyCtx and how far it moves the layout cursor. A
 * click is built from several frames, pointer at rest, button down, button up, because ImGui
 * derives presses and releases from the change between frames. Each frame gets a new context, so
 * results that appear in one frame are gathered into locals outside the loop. The matrix tests
 * compare cursor heights and vertex counts to prove that hidden cells leave no trace.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/ctl.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

// Plain distinct identities: what a row draws comes from kSpec or from the call, so kA can be a
// slider in one test and the switch beside a slider in another.
const ControlId kA = look::control(look::DenoiseControl::denoise_strength),
                kB = look::control(look::DenoiseControl::denoise_radius),
                kC = look::control(look::DenoiseControl::denoise_threshold);
const SliderSpec kSpec{.label = "Strength", .range_min = 0.0f, .range_max = 1.0f};

// One draw pass of a three-slider body in a frame with the pointer and buttons given;
// the rows stand at the display's left edge with no item spacing.
struct Body {
  // Kept between runs, so a menu or a pin set before the first frame holds through the whole
  // click.
  look::SidebarState sidebar;
  std::vector<ControlId> hidden;
  look::CurationMode curation = look::CurationMode::Off;
  float values[3] = {0.5f, 0.5f, 0.5f};
  // The cursor's y before each row of the latest run. A hidden row still adds an entry, equal to
  // that of the row after it.
  std::vector<float> tops;

  // Draws exactly one frame and returns that frame's context, so a click takes several calls with
  // the button state changed between them. Slider values carry over from call to call, while the
  // reports start afresh.
  BodyCtx run(testing::ImGuiFrames& f, ImVec2 pointer, bool left, bool right = false) {
    f.mouse(pointer, left);
    // The helper is given the left button only, so the secondary one is written straight into
    // ImGui's IO, before the frame begins and reads it.
    ImGui::GetIO().MouseDown[1] = right;
    f.begin();
    // With no spacing between items, the distances in tops are made of row heights and the rows'
    // own gaps alone. The push has to be popped before the frame ends.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    ctx.sidebar = &sidebar;
    ctx.hidden = hidden;
    ctx.curation = curation;
    tops.clear();
    const ControlId ids[3] = {kA, kB, kC};
    for (int i = 0; i < 3; ++i) {
      // Read before the row is called, so the gap that the row places above itself is not yet
      // counted.
      tops.push_back(ImGui::GetCursorScreenPos().y);
      slider_row(ctx, ids[i], values[i], kSpec, 0.0f);
    }
    ImGui::PopStyleVar();
    f.end();
    return ctx;
  }
};

TEST(BodyDraw, RowsStandOneSnappedGapApartAndHiddenRowsTakeNoSpace) {
  testing::ImGuiFrames f;
  Body body;
  body.hidden = {kB};
  body.run(f, ImVec2(-1, -1), false);
  // The cursor before each row: the gap of 8 is placed inside the next shown row, so
  // the hidden second row takes no space and the third starts at 32 + 8.
  EXPECT_EQ(body.tops, (std::vector<float>{0.0f, 32.0f, 32.0f}));
  // With all three shown, the second row adds its gap of 8 and its height of 32 to the 32 above
  // it, which puts the cursor at 72 before the third.
  body.hidden.clear();
  body.run(f, ImVec2(-1, -1), false);
  EXPECT_EQ(body.tops, (std::vector<float>{0.0f, 32.0f, 72.0f}));
}

TEST(BodyDraw, ASecondaryClickNamesTheRowAndTheOpenMenuAnchorsOnIt) {
  testing::ImGuiFrames f;
  Body body;
  // The menu counts as open on kB from the first frame, while menu_target has to come from the
  // click itself. The second row covers 40 to 72, a gap of 8 below the first row's 32, so a
  // pointer at y 50 is on it.
  body.sidebar.menu_control = kB;
  body.run(f, ImVec2(300, 50), false);
  // The first run only rests the pointer on the row; this one presses the secondary button, and
  // the next releases it.
  body.run(f, ImVec2(300, 50), false, true);
  const BodyCtx ctx = body.run(f, ImVec2(300, 50), false, false);  // the secondary click completes
  EXPECT_EQ(ctx.menu_target, kB);
  ASSERT_TRUE(ctx.menu_anchor);
  EXPECT_EQ(ctx.menu_anchor->top, 40.0f);
  EXPECT_EQ(ctx.menu_anchor->bottom, 72.0f);
  EXPECT_EQ(ctx.menu_anchor->right - ctx.menu_anchor->left, 800.0f);
  EXPECT_EQ(body.values[1], 0.5f);
}

TEST(BodyDraw, WhileCuratingAClickCuratesAndNothingMoves) {
  testing::ImGuiFrames f;
  Body body;
  body.curation = look::CurationMode::Pin;
  // kA is already pinned, so the test also shows that a click on a member of the set is still
  // reported; the row names the control and leaves the set to its caller.
  body.sidebar.pinned.insert(kA);
  ControlId clicked;
  // The pointer goes from 600 to 700 with the press and back with the release, travel that would
  // drag a live slider. At y 10 it stays within the first row, which spans 0 to 32.
  for (bool down : {false, true, true, false}) {
    const BodyCtx ctx = body.run(f, ImVec2(down ? 700 : 600, 10), down);
    // A context with no click keeps kNoGroup, so later frames do not overwrite the id that was
    // caught.
    if (ctx.curate_click.group != look::kNoGroup) clicked = ctx.curate_click;
  }
  EXPECT_EQ(clicked, kA);
  EXPECT_EQ(body.values[0], 0.5f);
}

TEST(BodyDraw, ADimmedBodyIsInertAndAnUndimmedOneDrags) {
  testing::ImGuiFrames f;
  // Both rounds share one ImGui context. The first round ends with the button held, and the
  // button-up frame that opens the second round releases it before the live slider is pressed.
  for (bool live : {false, true}) {
    float value = 0.5f;
    bool changed = false;
    ChangeNote change = ChangeNote::Unset;
    for (bool down : {false, true, true}) {
      f.mouse(ImVec2(down ? 700 : 400, 16), down);
      f.begin();
      BodyCtx ctx;
      ctx.pass = BodyPass::Draw;
      // The slider runs inside the callback, so the dimming encloses the whole row. The result is
      // gathered with |= because the value may change in just one of the three frames.
      changed |= dimmed_body(ctx, live, [&] { return slider_row(ctx, kA, value, kSpec, 0.0f); });
      f.end();
      if (ctx.change != ChangeNote::Unset) change = ctx.change;
    }
    // A drag is recorded as Continuous, unlike the Discrete note of a switch or an option; a
    // dimmed body must leave the record at Unset.
    EXPECT_EQ(change, live ? ChangeNote::Continuous : ChangeNote::Unset);
    EXPECT_EQ(changed, live);
    EXPECT_EQ(value != 0.5f, live);
  }
}

TEST(BodyDraw, ASwitchedSliderRowFlipsItsSwitchWithoutMovingTheSlider) {
  testing::ImGuiFrames f;
  bool on = false;
  float amount = 0.3f;
  ChangeNote change = ChangeNote::Unset;
  // Rest, press and release at x 20, over the switch at the row's left. The slider shares that
  // row, so an amount still at 0.3 shows that it did not take the same press.
  for (bool down : {false, true, false}) {
    f.mouse(ImVec2(20, 16), down);
    f.begin();
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    switched_slider_row(ctx, kA, on, kB, amount, kSpec, 0.0f);
    if (ctx.change != ChangeNote::Unset) change = ctx.change;
    f.end();
  }
  EXPECT_TRUE(on);
  EXPECT_EQ(amount, 0.3f);
  EXPECT_EQ(change, ChangeNote::Discrete);
}

TEST(BodyDraw, TheClosedAdvancedPillReportsItsClickAndHidesUnderAFilter) {
  testing::ImGuiFrames f;
  bool clicked = false;
  for (bool down : {false, true, false}) {
    f.mouse(ImVec2(400, 20), down);
    f.begin();
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    // The pill stands for the closed state, so the test states it openly instead of leaning on the
    // field's default.
    ctx.advanced_open = false;
    closed_advanced_pill(ctx);
    clicked |= ctx.advanced_clicked;
    f.end();
  }
  EXPECT_TRUE(clicked);
  f.begin();
  BodyCtx filtered;
  filtered.pass = BodyPass::Draw;
  // Setting the filter at all puts it in force, even with a span that names no control. The pill
  // must then lay out nothing, which the unmoved cursor shows.
  filtered.filter = std::span<const ControlId>();
  const float y = ImGui::GetCursorScreenPos().y;
  closed_advanced_pill(filtered);
  EXPECT_EQ(ImGui::GetCursorScreenPos().y, y);
  f.end();
}

TEST(BodyDraw, ASwitchedChoicePicksOnlyWhileItsSwitchIsOn) {
  static constexpr std::string_view kModes[] = {"Blend", "Inpaint"};
  for (bool on : {true, false}) {
    // A new ImGui context for each state of the switch, so no held button or active item passes
    // from one round to the next.
    testing::ImGuiFrames f;
    std::size_t index = 0;
    bool changed = false;
    for (bool down : {false, true, false}) {
      // x 790 is near the right end of the row, over the last option, so a pick changes the index
      // from 0 to 1. With the switch off the same click must leave it at 0.
      f.mouse(ImVec2(790, 16), down);
      f.begin();
      BodyCtx ctx;
      ctx.pass = BodyPass::Draw;
      changed |= switch_choice_row(ctx, kA, on, kB, "Highlight Recovery", kModes, index);
      f.end();
    }
    EXPECT_EQ(index, on ? 1u : 0u);
    EXPECT_EQ(changed, on);
  }
}

TEST(RangeCaption, EndsKeepTwoDecimalsAndZeroIsBare) {
  // Negative zero has to print as a bare 0 without its sign. 0.125 is exact in binary and so lies
  // midway between 0.12 and 0.13; the expected text takes the even digit, 0.12.
  const struct {
    float low, high;
    const char* text;
  } cases[] = {
      {0.25f, 2.0f, "0.25 – 2.00"}, {0.0f, 2.0f, "0 – 2.00"},        {-0.0f, 4.0f, "0 – 4.00"},
      {0.1f, 4.0f, "0.10 – 4.00"},  {-1.5f, 0.125f, "-1.50 – 0.12"},
  };
  for (const auto& c : cases) EXPECT_EQ(range_caption_text(c.low, c.high), c.text);
}

// The switch rides with its slider: hiding the slider hides the row, hiding the
// switch alone hides nothing.
TEST(BodyDraw, ASwitchedSliderRowHidesWithItsSlider) {
  // kA is the switch and kB the slider in the call below, so the first case hides the slider and
  // the second the switch alone.
  const struct {
    std::vector<ControlId> hidden;
    bool shown;
  } cases[] = {{{kB}, false}, {{kA}, true}, {{}, true}};
  for (const auto& c : cases) {
    testing::ImGuiFrames f;
    f.begin();
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    ctx.hidden = c.hidden;
    bool on = true;
    float amount = 0.3f;
    const float top = ImGui::GetCursorScreenPos().y;
    switched_slider_row(ctx, kA, on, kB, amount, kSpec, 0.0f);
    // Three signs have to agree: the flag, the cursor's advance and the list of drawn controls. A
    // row that set the flag but still took its height would leave an empty strip in the body.
    EXPECT_EQ(ctx.row_shown, c.shown);
    EXPECT_EQ(ImGui::GetCursorScreenPos().y > top, c.shown);
    EXPECT_EQ(ctx.drawn.empty(), !c.shown);
    f.end();
  }
}

// While curating, a stock picker is drawn faded and a click on it curates nothing.
TEST(BodyDraw, AStockPickerTakesNoCurationClick) {
  const ControlId film = look::control(look::FilmStockControl::film_stock);
  for (const look::CurationMode mode : {look::CurationMode::Star, look::CurationMode::Pin}) {
    testing::ImGuiFrames f;
    look::SidebarState sidebar;
    std::string stock = "kodak_gold_200";
    ControlId clicked;
    for (bool down : {false, true, false}) {
      f.mouse(ImVec2(60, 30), down);
      f.begin();
      BodyCtx ctx;
      ctx.pass = BodyPass::Draw;
      ctx.sidebar = &sidebar;
      ctx.curation = mode;
      // Checked in every frame, since a pick reported in any of the three would be a change made
      // while curating.
      EXPECT_FALSE(stock_row(ctx, film, false, stock));
      if (ctx.curate_click.group != look::kNoGroup) clicked = ctx.curate_click;
      f.end();
    }
    EXPECT_EQ(clicked, ControlId());
    EXPECT_EQ(stock, "kodak_gold_200");
  }
  // Out of curation the same click picks the stock under it.
  testing::ImGuiFrames f;
  // The same point is clicked without curation to prove that it lies over a stock other than the
  // current one. Without this half, the checks above would also pass for a click on bare ground.
  std::string stock = "kodak_gold_200";
  bool picked = false;
  for (bool down : {false, true, false}) {
    f.mouse(ImVec2(60, 30), down);
    f.begin();
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    picked |= stock_row(ctx, film, false, stock);
    f.end();
  }
  EXPECT_TRUE(picked);
  EXPECT_NE(stock, "kodak_gold_200");
}

// Whether a vertex of the frame's draw lists has the colour.
bool drawn_in(const ImDrawData* data, ImU32 colour) {
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
      if (v.col == colour) return true;
  return false;
}

// Switch, triple and matrix rows stand on the row ground of the slider and choice
// rows, which lights up under the pointer (dark theme: grey 38, hovered 46).
TEST(BodyDraw, SwitchTripleAndMatrixRowsHaveTheRowGroundAndHover) {
  static constexpr std::string_view kRes[] = {"1/4", "Full"};
  std::size_t cells[2] = {0, 0};
  // The row holds pointers to cells, and the matrix case captures the table by reference; both
  // outlive the loop that calls it.
  const MatrixRow table[1] = {
      {{"Draft res", kRes, &cells[0], kA}, {"Draft prec", kRes, &cells[1], kB}, "Draft"}};
  const ImU32 ground = IM_COL32(38, 38, 38, 255), hover = IM_COL32(46, 46, 46, 255);
  const struct {
    const char* name;
    float pointer_y;  // over the row's label, clear of its widgets
    std::function<void(BodyCtx&)> row;
  } cases[] = {
      {"switch", 16.0f,
       [](BodyCtx& ctx) {
         bool on = false;
         switch_row(ctx, kA, "Grain", on);
       }},
      {"triple", 16.0f,
       [](BodyCtx& ctx) {
         float rgb[3] = {1.0f, 1.0f, 1.0f};
         triple_row(ctx, kA, "Core R/G/B", rgb);
       }},
      {"matrix", 30.0f, [&](BodyCtx& ctx) { matrix(ctx, "Resolution", "Precision", table); }},
  };
  for (const auto& c : cases) {
    testing::ImGuiFrames f;
    for (bool over : {false, true}) {
      const ImDrawData* data = nullptr;
      // ImGui finds the hovered window from the windows of the frame before, so a first frame
      // cannot show the hover yet. Only the second frame's draw data is kept, and it is read
      // before another frame begins.
      for (int frame = 0; frame < 2; ++frame) {
        f.mouse(over ? ImVec2(24, c.pointer_y) : ImVec2(-100, -100));
        f.begin();
        BodyCtx ctx;
        ctx.pass = BodyPass::Draw;
        c.row(ctx);
        data = f.end();
      }
      // The hover colour replaces the ground, so exactly one of the two may appear. The matrix has
      // a single row, so no second row keeps the plain ground while the pointer is on the first.
      EXPECT_EQ(drawn_in(data, ground), !over) << c.name;
      EXPECT_EQ(drawn_in(data, hover), over) << c.name;
    }
  }
}

constexpr std::string_view kResolutions[] = {"1/4", "1/2", "Full"};
constexpr std::string_view kPrecisions[] = {"Half", "Full"};

// The Performance card's table of resolutions and precisions, every value at its first
// option; its rows point into its own values, so it stays where it was made.
struct PerformanceTable {
  // Declaring the deleted copy constructor removes the implicit default one, so it is asked for
  // here. A copy's rows would still point at the values of the table it came from.
  PerformanceTable() = default;
  PerformanceTable(const PerformanceTable&) = delete;
  // Values and ids share one index, row by row: row r has its cells at 2r and 2r + 1. Members are
  // initialised in the order they are declared, so both arrays must stay above rows, which uses
  // them.
  std::size_t v[6] = {0, 0, 0, 0, 0, 0};
  const ControlId ids[6] = {look::control(look::PerformanceControl::draft_resolution),
                            look::control(look::PerformanceControl::clean_resolution),
                            look::control(look::PerformanceControl::draft_precision),
                            look::control(look::PerformanceControl::clean_precision),
                            look::control(look::PerformanceControl::export_precision),
                            look::control(look::PerformanceControl::cache_enabled)};
  const MatrixRow rows[3] = {
      {{"Draft res", kResolutions, &v[0], ids[0]}, {"Draft prec", kPrecisions, &v[1], ids[1]}, "Draft"},
      {{"Clean res", kResolutions, &v[2], ids[2]}, {"Clean prec", kPrecisions, &v[3], ids[3]}, "Clean"},
      {{"Export res", kResolutions, &v[4], ids[4]}, {"Export prec", kPrecisions, &v[5], ids[5]}, "Export"}};
};

TEST(Matrix, ThePassesOfATwoColumnTable) {
  PerformanceTable performance;
  // Bound by reference, so writes made through the rows' pointers are seen here.
  std::size_t(&v)[6] = performance.v;
  const ControlId(&ids)[6] = performance.ids;
  const MatrixRow(&rows)[3] = performance.rows;
  // A new context is in the collecting pass, so matrix reports its cells without a frame: first
  // cell, then second, for each row in turn.
  BodyCtx collect;
  matrix(collect, "Resolution", "Precision", rows);
  ASSERT_EQ(collect.rows.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(row_id(collect.rows[i]), ids[i]);

  // Option 1 goes to the last cell alone, so v[5] turns from 0 to 1 while v[4], in the same row,
  // must stay at 0.
  const ControlRequest requests[] = {ControlRequest::option(ids[5], 1)};
  BodyCtx apply;
  apply.pass = BodyPass::Apply;
  apply.requests = requests;
  EXPECT_TRUE(matrix(apply, "Resolution", "Precision", rows));
  EXPECT_EQ(v[5], 1u);
  EXPECT_EQ(v[4], 0u);
  EXPECT_EQ(apply.change, ChangeNote::Discrete);

  testing::ImGuiFrames f;
  f.begin();
  BodyCtx draw;
  draw.pass = BodyPass::Draw;
  draw.hidden = ids;
  EXPECT_FALSE(matrix(draw, "Resolution", "Precision", rows));
  EXPECT_FALSE(draw.row_shown);
  // Counted after the fully hidden draw, so the growth checked below belongs to the second draw,
  // where ids[5] is the one cell left.
  const int before = f.list()->VtxBuffer.Size;
  draw.hidden = std::span<const ControlId>(ids).first(5);
  matrix(draw, "Resolution", "Precision", rows);
  EXPECT_TRUE(draw.row_shown);
  EXPECT_GT(f.list()->VtxBuffer.Size, before);
  f.end();
}

// A table whose rows are shown only in part (the favourites keep one cell of it): a row
// none of whose cells is shown takes no place and no label, and a column none of whose
// cells is shown draws no title, so the table stands as the one row it shows.
TEST(Matrix, ARowOrAColumnWithNoCellShownDrawsNothing) {
  PerformanceTable performance;
  const ControlId(&ids)[6] = performance.ids;
  const MatrixRow(&rows)[3] = performance.rows;
  // Every cell but the Export row's first is hidden.
  const ControlId hidden[5] = {ids[0], ids[1], ids[2], ids[3], ids[5]};
  // The height and the vertices one draw of `table` with `second_title` takes.
  const auto drawn = [&](std::span<const MatrixRow> table, std::string_view second_title) {
    // Each call draws in its own ImGui context, so the measurements are comparable and not touched
    // by an earlier draw.
    testing::ImGuiFrames f;
    f.begin();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    BodyCtx draw;
    draw.pass = BodyPass::Draw;
    draw.hidden = hidden;
    const float top = ImGui::GetCursorScreenPos().y;
    const int before = f.list()->VtxBuffer.Size;
    matrix(draw, "Resolution", second_title, table);
    // Both numbers are differences from the start of the draw, so whatever the frame itself put
    // there drops out.
    const std::pair<float, int> out{ImGui::GetCursorScreenPos().y - top, f.list()->VtxBuffer.Size - before};
    ImGui::PopStyleVar();
    f.end();
    return out;
  };
  // last(1) leaves just the Export row, the only one with a shown cell. Equal height and equal
  // vertices then mean that the two rows above it added nothing.
  const auto whole = drawn(rows, "Precision"), alone = drawn(std::span(rows).last(1), "Precision");
  EXPECT_EQ(whole.first, alone.first) << "the hidden rows take no place";
  EXPECT_EQ(whole.second, alone.second) << "nor draw their labels";
  EXPECT_EQ(drawn(rows, "Precision").second, drawn(rows, "").second) << "the empty column draws no title";
}

TEST(MatrixDeathTest, AFlagForACellStops) {
  static constexpr std::string_view kRes[] = {"1/4", "Full"};
  std::size_t v[2] = {0, 0};
  const ControlId a = look::control(look::PerformanceControl::draft_resolution),
                  b = look::control(look::PerformanceControl::clean_resolution);
  const MatrixRow rows[1] = {{{"Draft res", kRes, &v[0], a}, {"Draft prec", kRes, &v[1], b}, "Draft"}};
  // A cell takes an option index, so a flag sent to its id is a caller's mistake that must stop
  // the program and not be skipped. The death check runs the call in a child process and matches
  // the text against its error output.
  const ControlRequest requests[] = {ControlRequest::switch_to(b, true)};
  BodyCtx apply;
  apply.pass = BodyPass::Apply;
  apply.requests = requests;
  EXPECT_DEATH(matrix(apply, "Resolution", "Precision", rows), "segmented control");
}

}  // namespace
}  // namespace tintaver::sidebar
