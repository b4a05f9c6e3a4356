// The lines the running window under Xvfb writes about its view sources and loads at
// the app's debug level: the draft ("context") and clean ("working") sources with
// their resolutions as they are made, following the zoom, and each finished load with
// the detail it kept, for a new file and for the reload in place that a click on
// "Half-resolution decode" asks for.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "sidebar/kit/theme.hpp"
#include "support/drawn_text.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

using sidebar::theme::font;
using sidebar::theme::Fonts;
using sidebar::theme::metric;
using sidebar::theme::Metrics;

class ViewSourcesWindowTest : public TextWindowFixture {};

TEST_F(ViewSourcesWindowTest, SourcesAndLoadsAreLoggedAsTheyAreMade) {
  ASSERT_TRUE(write_png(dir_ / "big.png", small_rgb(1600, 1200), 1600, 1200));
  // Where the Input card's "Half-resolution decode" switch is, from its label.
  const CliRun shot = run_window({"--open", "big.png", "--screenshot", "shot.png", "--size", "1280x800"});
  ASSERT_EQ(shot.status, 0) << shot.err;
  const PngImage screen = read_png(dir_ / "shot.png");
  const float size = font(&Fonts::label);
  const testing::TextMask label = testing::text_mask("InterTightMedium", size, "Half-resolution decode");
  const auto found = testing::find_text(screen, label, {screen.width / 2, 0, screen.width, screen.height});
  ASSERT_TRUE(found && found->correlation > 0.9) << "the Input card shows the switch";
  const int x = int(float(found->x) - metric(&Metrics::row_item_gap) - metric(&Metrics::switch_w) / 2.0f);
  const int y = int(float(found->y) + size / 2.0f);

  const std::string out = drive_window("--open big.png --zoom 0.25", "working render at 1/4 ",
                                       {{at(x, y) + " click 1 sleep 1", "   in place"}});
  // The first sources: the draft at the preview resolution, the clean one at a quarter
  // for a quarter of a device pixel a pixel from the start, the zoom being known before
  // the picture is first drawn; never the whole picture the screen cannot show.
  for (const char* line : {"context render at 1/2 of Full (picker 1/2), 800x600",
                           "working render at 1/4 of Full (viewport 0.250 device px a source px), 400x300",
                           "context render at 1/2 of 1/2 (picker 1/2), 800x600"})
    EXPECT_NE(out.find(std::string("debug ") + line + "\n"), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("working render at Full"), std::string::npos) << out;
  EXPECT_EQ(out.find("clean  1600x1200"), std::string::npos) << out;
  // The new file keeps nothing at the revision it opens at; the reload in place, of a
  // picture of another size, keeps nothing either and renders at the next revision.
  const std::regex load(
      R"(debug load   kept ([0-9]+) detail at v([0-9]+)   base v([0-9]+)   (new file|in place)\n)");
  std::vector<std::smatch> loads;
  for (std::sregex_iterator it(out.begin(), out.end(), load), end; it != end; ++it) loads.push_back(*it);
  ASSERT_EQ(loads.size(), 2u) << out;
  EXPECT_EQ(loads[0][4], "new file");
  EXPECT_EQ(loads[0][1], "0");
  EXPECT_EQ(loads[0][2], loads[0][3]);
  EXPECT_EQ(loads[1][4], "in place");
  EXPECT_EQ(loads[1][1], "0");
  EXPECT_EQ(std::stoi(loads[1][3]), std::stoi(loads[1][2]) + 1);
}

}  // namespace
}  // namespace tintaver
