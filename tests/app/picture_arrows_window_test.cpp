// The picture arrows of the Input card's header in the running window under Xvfb: in a
// folder of raws and stills they walk every picture in name order, from a still to the
// raw beside it and on to the next still, though the contact sheet lists only the raws.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "look/look.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "support/drawn_text.hpp"
#include "support/live_window.hpp"
#include "support/raw_fixtures.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;
using sidebar::theme::font;
using sidebar::theme::Fonts;
using sidebar::theme::metric;
using sidebar::theme::Metrics;

class PictureArrowsWindowTest : public TextWindowFixture {
 protected:
  // A folder of two raws and two stills, each its own picture: a.dng, b.png, c.dng, d.png.
  void make_folder() {
    fs::create_directories(dir_ / "d");
    testing::DngSpec dark;
    dark.fill = 1200;
    testing::write_dng(dir_ / "d" / "a.dng", dark);
    testing::write_dng(dir_ / "d" / "c.dng", testing::DngSpec{});
    ASSERT_TRUE(write_png(dir_ / "d" / "b.png", small_rgb(64, 48), 64, 48));
    ASSERT_TRUE(write_png(dir_ / "d" / "d.png", small_rgb(48, 64), 48, 64));
  }

  // The middle of the header's "next" arrow, found from the open picture's name, which
  // the header shows just before its two arrows.
  std::optional<std::pair<int, int>> next_arrow(const PngImage& shot, const std::string& name) {
    const float size = font(&Fonts::readout);
    const testing::TextMask mask = testing::text_mask({}, size, name);
    const auto found = testing::find_text(shot, mask, {shot.width / 2, 0, shot.width, 200});
    if (!found || found->correlation < 0.9) return std::nullopt;
    const float text_w = sidebar::paint::text_width(sidebar::paint::kProportional, size, name);
    const float caret_w = metric(&Metrics::modhead_caret_w);
    const float left = float(found->x) + text_w + metric(&Metrics::modhead_head_gap) + caret_w +
                       metric(&Metrics::modhead_caret_gap);
    return std::pair{int(left + caret_w / 2.0f), int(float(found->y) + size / 2.0f)};
  }
};

TEST_F(PictureArrowsWindowTest, NextWalksFromAStillThroughTheFolderRawsAndStillsAlike) {
  make_folder();
  const CliRun r = run_window({"--open", "d/b.png", "--screenshot", "shot.png", "--size", "1280x800"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto arrow = next_arrow(read_png(dir_ / "shot.png"), "b.png");
  ASSERT_TRUE(arrow) << "the Input header shows the open still's name";
  const std::string click = at(arrow->first, arrow->second) + " click 1 sleep 1";
  const std::string out = drive_window(
      "--open d/b.png", kContextRendered,
      {{click, R"(load   [0-9]+x[0-9]+   c\.dng)"}, {click, R"(load   [0-9]+x[0-9]+   d\.png)"}});
  const std::regex load(R"(load   [0-9]+x[0-9]+   ([a-z]\.[a-z]+))");
  std::vector<std::string> opened;
  for (std::sregex_iterator it(out.begin(), out.end(), load), end; it != end; ++it)
    opened.push_back((*it)[1]);
  EXPECT_EQ(opened, (std::vector<std::string>{"b.png", "c.dng", "d.png"})) << out;
  // The sheet keeps to the raws.
  EXPECT_NE(out.find("sheet d listed: 2 pictures"), std::string::npos) << out;
}

// A picture reached by the arrows after an edited one opens with its own look: the
// previous picture's +1 EV does not travel to it, and nothing is stored for it while
// its look is untouched.
TEST_F(PictureArrowsWindowTest, APictureReachedByTheArrowsOpensWithItsOwnLook) {
  fs::create_directories(dir_ / "e");
  testing::DngSpec dark;
  dark.fill = 1200;
  testing::write_dng(dir_ / "e" / "x.dng", dark);
  testing::write_dng(dir_ / "e" / "y.dng", testing::DngSpec{});
  const CliRun r = run_window({"--open", "e/x.dng", "--screenshot", "shot.png", "--size", "1280x800"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto arrow = next_arrow(read_png(dir_ / "shot.png"), "x.dng");
  ASSERT_TRUE(arrow) << "the Input header shows the open raw's name";
  // The look key of the first draft of y.dng in a window's log.
  const auto y_look = [](const std::string& out) {
    std::smatch m;
    const std::regex draft(R"(load   [0-9]+x[0-9]+   y\.dng[\s\S]*?draft  [0-9]+x[0-9]+ .*look ([0-9a-f]+))");
    return std::regex_search(out, m, draft) ? m[1].str() : std::string("no draft");
  };
  std::string stepped;
  {
    const LiveWindow live(display_, dir_, window_env(), "--open e/x.dng --size 1280x800 --set input_ev=1");
    ASSERT_TRUE(live.wait_for("look saved for e/x.dng: 1 modules")) << live.output();
    live.press(ImVec2(float(arrow->first), float(arrow->second)));
    ASSERT_TRUE(live.wait_for(R"(load   [0-9]+x[0-9]+   y\.dng[\s\S]*clean  )")) << live.output();
    // Frames drawn once the untouched raw stands rendered: a look stored for it would
    // have been written by then.
    live.move(700.0f, 400.0f);
    live.move(710.0f, 410.0f);
    EXPECT_EQ(live.output().find("look saved for e/y.dng"), std::string::npos) << live.output();
    stepped = y_look(live.output());
  }
  {
    // Opened on its own, the same picture shows the same look.
    const LiveWindow live(display_, dir_, window_env(), "--open e/y.dng --size 1280x800");
    ASSERT_TRUE(live.wait_for(R"(load   [0-9]+x[0-9]+   y\.dng[\s\S]*clean  )")) << live.output();
    EXPECT_EQ(stepped, y_look(live.output())) << live.output();
  }
  auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
  ASSERT_TRUE(cat) << cat.message();
  const auto edited = (*cat)->identify(dir_ / "e" / "x.dng");
  ASSERT_TRUE(edited && edited->frame.look);
  EXPECT_NE(look::write_look(*edited->frame.look).find("input_ev"), std::string::npos);
  const auto untouched = (*cat)->identify(dir_ / "e" / "y.dng");
  ASSERT_TRUE(untouched);
  EXPECT_FALSE(untouched->frame.look) << look::write_look(*untouched->frame.look);
}

// A still's edits come back after a restart, though the sheet lists only the raws: its
// look is kept in the catalogue by its digest.
TEST_F(PictureArrowsWindowTest, AStillsLookComesBackAfterARestart) {
  make_folder();
  // The look key of the last draft in a window's log.
  const auto draft_look = [](const std::string& out) {
    const std::regex draft(R"(draft  [0-9]+x[0-9]+ .*look ([0-9a-f]+))");
    std::string last = "no draft";
    for (std::sregex_iterator it(out.begin(), out.end(), draft), end; it != end; ++it) last = (*it)[1];
    return last;
  };
  std::string edited;
  {
    const LiveWindow live(display_, dir_, window_env(), "--open d/b.png --size 1280x800 --set input_ev=1.9");
    ASSERT_TRUE(live.wait_for("look saved for d/b.png: 1 modules")) << live.output();
    edited = draft_look(live.output());
  }
  {
    // Closed again before the next window opens it: the catalogue is one process's.
    auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
    ASSERT_TRUE(cat) << cat.message();
    const auto still = (*cat)->identify(dir_ / "d" / "b.png");
    ASSERT_TRUE(still && still->frame.look);
    EXPECT_NE(look::write_look(*still->frame.look).find("\"input_ev\":1.899"), std::string::npos)
        << look::write_look(*still->frame.look);
  }
  {
    const LiveWindow live(display_, dir_, window_env(), "--open d/b.png --size 1280x800");
    ASSERT_TRUE(live.wait_for(R"(load   [0-9]+x[0-9]+   b\.png[\s\S]*draft  )")) << live.output();
    EXPECT_EQ(draft_look(live.output()), edited) << live.output();
  }
}

}  // namespace
}  // namespace tintaver
