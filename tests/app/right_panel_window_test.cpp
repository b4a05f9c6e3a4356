// The right panel in the running window under Xvfb, driven with real input and read
// from the screen, at the window's two usual sizes: the banner of a favourites choice
// takes the pointer over the rows beneath it, so its Done lights under the pointer and
// ends the choice, as Escape does; and the Film card's header names a stock whose full
// name is too long for it by its short name, whole.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "sidebar/kit/theme.hpp"
#include "support/drawn_text.hpp"
#include "support/live_window.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using sidebar::theme::font;
using sidebar::theme::Fonts;

// How closely a text's picture must follow the screen where it stands.
constexpr double kMatch = 0.9;

class RightPanelWindowTest : public TextWindowFixture {
 protected:
  // The window at `w` x `h` points with the test raw open, once the picture is loaded;
  // `tab` names the right panel's tab when given.
  std::unique_ptr<LiveWindow> start(int w, int h, std::string_view tab = {}) {
    std::filesystem::copy_file(testing::camera_raw_file(), dir_ / "shot.crw",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(settings_file().parent_path());
    const std::string sidebar = tab.empty() ? "" : fmt::format(R"(, "sidebar": {{"tab": "{}"}})", tab);
    std::ofstream(settings_file()) << fmt::format(R"({{"window_size": [{}, {}]{}}})", w, h, sidebar);
    auto live = std::make_unique<LiveWindow>(display_, dir_, window_env(), "--open shot.crw");
    EXPECT_TRUE(live->wait_for("load .*shot")) << live->output();
    return live;
  }

  // Where the text stands on the screen within `box`, when it is drawn there.
  static std::optional<testing::TextMatch> shown(const PngImage& screen, std::string_view family, float size,
                                                 std::string_view text, const testing::ScreenBox& box) {
    const auto found = testing::find_text(screen, testing::text_mask(family, size, text), box);
    if (!found || found->correlation < kMatch) return std::nullopt;
    return found;
  }
};

TEST_F(RightPanelWindowTest, TheCurationBannersDoneTakesThePointerOverTheRowsBelowIt) {
  const float label = font(&Fonts::label);
  for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{1600, 1000}}) {
    SCOPED_TRACE(fmt::format("{} x {}", w, h));
    std::unique_ptr<LiveWindow> live = start(w, h);
    // The right panel and, in it, the banner's strip along the foot.
    const testing::ScreenBox panel{w - 420, 0, w, h};
    const testing::ScreenBox foot{w - 420, h - 80, w, h};
    const auto banner = [&](const PngImage& screen) {
      return shown(screen, "InterTightMedium", label, "Choosing favourites", foot).has_value();
    };
    // The screen once it shows what `find` finds, and what it found.
    const auto wait_for_text = [&](std::string_view family, float size, std::string_view text,
                                   const testing::ScreenBox& box) {
      std::optional<testing::TextMatch> found;
      EXPECT_TRUE(live->until([&](const PngImage& screen) {
        return (found = shown(screen, family, size, text, box)).has_value();
      })) << text;
      return found;
    };
    const auto choose_favourites = [&] {
      const auto title = wait_for_text("InterTightMedium", font(&Fonts::title), "Input", panel);
      ASSERT_TRUE(title) << "the File tab's Input card";
      live->move(float(title->x + 10), float(title->y + 6));
      live->click(3);
      const auto entry = wait_for_text("Inter", font(&Fonts::menu_label), "Choose favourites", panel);
      ASSERT_TRUE(entry) << "the module menu";
      live->press(ImVec2(float(entry->x + 20), float(entry->y + 6)));
      ASSERT_TRUE(live->until(banner)) << "the banner, over the rows of the card under it";
    };

    choose_favourites();
    if (HasFatalFailure()) return;
    const auto done = shown(live->screen(), "InterTightMedium", label, "Done", foot);
    ASSERT_TRUE(done);
    // Under the pointer the word goes from 0.7 of the ink to the whole of it.
    const double resting = std::abs(done->contrast);
    live->move(float(done->x + 12), float(done->y + 6));
    EXPECT_TRUE(live->until([&](const PngImage& screen) {
      const auto lit = shown(screen, "InterTightMedium", label, "Done", foot);
      return lit && std::abs(lit->contrast) > resting + 30.0;
    })) << "Done lights under the pointer";
    live->click(1);
    EXPECT_TRUE(live->until([&](const PngImage& screen) { return !banner(screen); }))
        << "Done ended the choice";

    choose_favourites();
    if (HasFatalFailure()) return;
    live->key("Escape");
    EXPECT_TRUE(live->until([&](const PngImage& screen) { return !banner(screen); }))
        << "Escape ended the choice";
  }
}

// "Kodak Portra 800 (Push +2)" is wider than a header's readout may run: the header names
// the stock "Portra 800 +2", as its picker cell does, rather than the full name cut.
TEST_F(RightPanelWindowTest, TheFilmHeaderNamesAStockTooLongForItByItsShortNameWhole) {
  const float cell = font(&Fonts::cell), readout = font(&Fonts::readout);
  for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{1600, 1000}}) {
    SCOPED_TRACE(fmt::format("{} x {}", w, h));
    std::unique_ptr<LiveWindow> live = start(w, h, "Film");
    const testing::ScreenBox panel{w - 420, 0, w, h};
    std::optional<testing::TextMatch> title, entry;
    ASSERT_TRUE(live->until([&](const PngImage& screen) {
      title = shown(screen, "InterTightMedium", font(&Fonts::title), "Film", {w - 420, 100, w, h / 2});
      entry = shown(screen, "Inter", cell, "Portra 800 +2", panel);
      return title && entry;
    })) << "the Film card's title and the picker's cell";
    // The header's row right of the title, where its readout stands.
    const testing::ScreenBox header{title->x + 40, title->y - 10, w, title->y + 24};
    live->press(ImVec2(float(entry->x + 20), float(entry->y + 6)));
    EXPECT_TRUE(live->until([&](const PngImage& screen) {
      return shown(screen, "Inter", readout, "Portra 800 +2", header).has_value();
    })) << "the header's readout names the stock by its short name, whole";
    EXPECT_FALSE(shown(live->screen(), "Inter", readout, "Kodak Portra", header))
        << "nor begins its full name";
  }
}

// "Kodak Portra 400" fits the Film header: its readout draws it whole, its last "0"
// as it stands in the name drawn alone.
TEST_F(RightPanelWindowTest, TheFilmHeaderDrawsAStockNameThatFitsWhole) {
  const float cell = font(&Fonts::cell), readout = font(&Fonts::readout);
  constexpr int w = 1280, h = 800;
  std::unique_ptr<LiveWindow> live = start(w, h, "Film");
  const testing::ScreenBox panel{w - 420, 0, w, h};
  std::optional<testing::TextMatch> title, entry;
  ASSERT_TRUE(live->until([&](const PngImage& screen) {
    title = shown(screen, "InterTightMedium", font(&Fonts::title), "Film", {w - 420, 100, w, h / 2});
    entry = shown(screen, "Inter", cell, "Portra 400", panel);
    return title && entry;
  })) << "the Film card's title and the picker's cell";
  const testing::ScreenBox header{title->x + 40, title->y - 10, w, title->y + 24};
  live->press(ImVec2(float(entry->x + 20), float(entry->y + 6)));
  std::optional<testing::TextMatch> name;
  ASSERT_TRUE(live->until([&](const PngImage& screen) {
    return (name = shown(screen, "Inter", readout, "Kodak Portra 400", header)).has_value();
  })) << "the header's readout names the stock";
  // The last glyph's right edge: the rightmost column of the name's own picture that
  // holds ink holds it on the screen too, where a clip at the advance takes it away.
  const testing::TextMask mask = testing::text_mask("Inter", readout, "Kodak Portra 400");
  const auto coverage = [&](int x, int y) {
    return mask.coverage[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)];
  };
  int last = mask.width - 1;
  const auto column_ink = [&](int x) {
    int n = 0;
    for (int y = 0; y < mask.height; ++y) n += coverage(x, y) > 0.3f;
    return n;
  };
  while (last > 0 && column_ink(last) == 0) --last;
  const PngImage screen = live->screen();
  const int ground = screen.at(name->x, name->y)[1];
  int mask_ink = 0, screen_ink = 0;
  for (int y = 0; y < mask.height; ++y) {
    if (coverage(last, y) <= 0.3f) continue;
    ++mask_ink;
    screen_ink += std::abs(int(screen.at(name->x + last, name->y + y)[1]) - ground) > 12;
  }
  ASSERT_GT(mask_ink, 0);
  EXPECT_GE(screen_ink, mask_ink) << "the last column of the name's ink";
}

}  // namespace
}  // namespace tintaver
