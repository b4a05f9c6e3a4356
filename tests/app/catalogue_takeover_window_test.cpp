// Two windows of the program on one settings folder under Xvfb, driven with real input:
// the second, started while the first holds the catalogue, says so on a card, shows the
// picture in the look the first stored, keeps the look its user edits on top, and once
// the first window has closed takes the catalogue over and stores that look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "catalogue/catalogue.hpp"
#include "look/look.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/dialog.hpp"
#include "sidebar/panels/left.hpp"
#include "support/live_window.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using sidebar::theme::metric;
using sidebar::theme::Metrics;

class CatalogueTakeoverWindowTest : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    std::filesystem::create_directories(dir_ / "d");
    std::filesystem::copy_file(testing::camera_raw_file(), dir_ / "d" / "a.crw");
    std::filesystem::permissions(dir_ / "d" / "a.crw", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::filesystem::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << R"({"window_size": [1600, 1000]})";
    // Each window keeps its log and process id in a folder of its own.
    std::filesystem::create_directories(dir_ / "one");
    std::filesystem::create_directories(dir_ / "two");
  }

  std::filesystem::path catalogue_file() const { return dir_ / "config" / catalogue::kCatalogueFileName; }
  std::string open_args() const { return "--open " + shell_quote((dir_ / "d" / "a.crw").string()); }

  // The look the catalogue stores for a.crw, as text; "none" without one.
  std::string stored_look() const {
    auto cat = catalogue::Catalogue::open(catalogue_file());
    if (!cat) return "no catalogue: " + cat.message();
    auto info = (*cat)->identify(dir_ / "d" / "a.crw");
    if (!info) return "not identified: " + info.message();
    return info->frame.look ? look::write_look(*info->frame.look) : "none";
  }
};

TEST_F(CatalogueTakeoverWindowTest, TheSecondWindowSaysTheCatalogueIsHeldAndStoresItsEditOnceItIsLetGo) {
  // The first window stores a look of its own for the picture.
  auto first =
      std::make_unique<LiveWindow>(display_, dir_ / "one", window_env(), open_args() + " --set input_ev=1");
  ASSERT_TRUE(first->wait_for(R"(look saved for \S*a\.crw: 1 modules)")) << first->output();
  LiveWindow second(display_, dir_ / "two", window_env(), open_args());
  ASSERT_TRUE(second.wait_for("could not be opened: locked by another process")) << second.output();
  // The second shows the picture in that look, read beside the first.
  ASSERT_TRUE(second.wait_for(R"(stored look taken for \S*a\.crw from the catalogue held elsewhere)"))
      << second.output();
  ASSERT_TRUE(second.wait_for(kContextRendered)) << second.output();

  // The card that tells the user, over the picture, until OK is pressed.
  const CardButton ok = card_button(sidebar::dialog::catalogue_held(), 0);
  ASSERT_GT(ok.card.GetWidth(), 0.0f);
  keep(second.screen(), "catalogue_held_card.png");
  second.answer(ok);

  // A crop drawn on the picture at fit, in the viewer between the two side columns.
  const float left =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w)));
  const float right =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w)));
  const float bar = metric(&Metrics::bar_height);
  const float cx = left + (1600 - left - right) / 2, cy = bar + (1000 - bar) / 2;
  second.move(cx - 150, cy - 100);
  second.key("c");
  second.input("mousedown 1");
  second.move(cx - 50, cy - 50);
  second.move(cx + 150, cy + 100);
  second.input("mouseup 1");
  second.key("Return");
  ASSERT_TRUE(second.wait_for(R"(look kept for \S*a\.crw: 2 modules)")) << second.output();
  EXPECT_EQ(second.output().find("is this window's now"), std::string::npos) << second.output();

  first->close();
  first.reset();
  ASSERT_TRUE(second.wait_for("the catalogue at " + catalogue_file().string() + " is this window's now"))
      << second.output();
  EXPECT_TRUE(
      second.wait_for(R"(the look edited while another window held the catalogue is stored for \S*a\.crw)"))
      << second.output();
  // Once the window holds the catalogue it lists the picture's folder.
  EXPECT_TRUE(second.wait_for("sheet \\S*d listed: 1 pictures")) << second.output();
  keep(second.screen(), "catalogue_taken_over.png");
  second.close();
  const std::string stored = stored_look();
  EXPECT_NE(stored.find("crop"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("input_ev":1)"), std::string::npos)
      << "the first window's look stays under the edit: " << stored;
}

}  // namespace
}  // namespace tintaver
