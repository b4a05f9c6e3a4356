// The module cards' notes, captions and action rows on the screen of the running
// window under Xvfb: each text is laid out here in the window's faces, drawn from the
// same font atlas and looked for on the screenshot. The Debug card's pills bring up
// the calibration patterns, and with the camera raw open the Capture Sharpen card
// shows the radius the picture supplies.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/fonts.hpp"
#include "sidebar/kit/theme.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

using sidebar::theme::font;
using sidebar::theme::Fonts;
using sidebar::theme::metric;
using sidebar::theme::Metrics;

// How closely a text's picture must follow the screen where it stands.
constexpr double kMatch = 0.9;

class CardTextsWindowTest : public TextWindowFixture {
 protected:
  // The screenshot of a demo scene ("favs", or a module's), 400 wide.
  PngImage scene(const std::string& name) {
    const std::string file = name + ".png";
    const std::string scene = name == "favs" ? name : "module:" + name;
    const CliRun r = run_window({"--demo", scene, "--screenshot", file, "--size", "400x1600"});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_png(dir_ / file);
  }

  // The best place of the text on the screenshot, or a failure naming it.
  testing::TextMatch expect_text(const PngImage& shot, float size, std::string_view text, float wrap = 0.0f) {
    const testing::TextMask mask = testing::text_mask({}, size, text, wrap);
    const std::optional<testing::TextMatch> found = testing::find_text(shot, mask);
    EXPECT_TRUE(found.has_value()) << text;
    if (!found) return {};
    EXPECT_GT(found->correlation, kMatch) << text << " at " << found->x << ", " << found->y;
    return *found;
  }

  // A note's wrap width in a demo card: the card's content less the row's pads.
  static float note_wrap() {
    return metric(&Metrics::card_width) - 2.0f * metric(&Metrics::card_pad) -
           2.0f * metric(&Metrics::row_pad);
  }

  void write_settings(const std::string& json) {
    std::filesystem::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << json;
  }
};

TEST_F(CardTextsWindowTest, TheDemoCardsShowTheirNotesCaptionsAndRows) {
  struct Case {
    std::string module;
    bool note;  // a wrapped note, else a one-line caption or button text
    std::string text;
  };
  const std::vector<Case> cases = {
      {"spectral", true,
       "Expose the film with the shot's own light — the White Balance temperature — instead of balanced "
       "light. The "
       "negative carries the cast; the enlarger's filtration (or the negative conversion) balances it, as a "
       "lab would."},
      {"spectral", true,
       "Chromaticities outside the visible spectrum have no spectrum to upsample. Compressing them costs "
       "nothing per "
       "pixel — it is baked into the film's table."},
      {"spectral", true,
       "The stock's fitted correction to the upsampling. It moves nothing at the film's reference white, "
       "hundredths "
       "of a stop on skin, and up to two stops on a fully saturated colour."},
      {"optical", false, "Belongs to Halation"},
      {"optical", false, "Independent of both switches"},
      {"enlarger", false, "Dichroic filters · Kodak CC"},
      {"input", true,
       "Inpaint rebuilds a blown channel from the two that survived. Blend only takes the colour cast out, "
       "without "
       "restoring the level."},
      {"input", true,
       "Draft decodes X-Trans 30x faster. Exports always use Full; Bayer files decode the same either way."},
      {"interface", true, "Replaces every yellow with plain light grey. Nothing changes shape or weight."},
      {"performance", true,
       "These are limits, not targets: the render never goes finer than the setting, but it can go coarser "
       "when that "
       "is enough."},
      {"performance", false, "Resolution"},
      {"performance", false, "Precision"},
      {"debug", false, "Color Pattern"},
      {"debug", false, "Gray Pattern"},
      {"crop", false, "Apply"},
      // The Favs tab's LUT rows, whose captions cannot stand above them there.
      {"favs", false, "From · Gamma"},
      {"favs", false, "To · Gamma"},
  };
  std::map<std::string, PngImage> shots;
  for (const Case& c : cases) {
    if (!shots.contains(c.module)) shots[c.module] = scene(c.module);
    const PngImage& shot = shots[c.module];
    ASSERT_GT(shot.width, 0) << c.module;
    const float size = c.note                                      ? font(&Fonts::note)
                       : c.module == "debug" || c.module == "crop" ? font(&Fonts::note)
                       : c.module == "performance"                 ? font(&Fonts::chip)
                       : c.module == "favs"                        ? font(&Fonts::label)
                                                                   : font(&Fonts::caption);
    expect_text(shot, size, c.text, c.note ? note_wrap() : 0.0f);
  }
  // A text the cards do not hold is not found.
  const testing::TextMask absent = testing::text_mask({}, font(&Fonts::caption), "Belongs to Halftone");
  const std::optional<testing::TextMatch> missing = testing::find_text(shots["optical"], absent);
  EXPECT_TRUE(!missing || missing->correlation < kMatch) << missing->correlation;
}

TEST_F(CardTextsWindowTest, TheDebugPillsBringUpTheCalibrationPatterns) {
  // The Application tab with the cards above Debug folded, so that its pills show; the
  // running window as large as the screenshot.
  const std::string settings =
      R"({"window_size": [1600, 1000],)"
      R"( "sidebar": {"tab": "App", "open": {"interface": false, "performance": false, "modules": false}}})";
  write_settings(settings);
  const std::string chart = (std::filesystem::path(testing::kSourceDir) / "samples" / "chart.png").string();
  const CliRun r = run_window({"--open", chart, "--size", "1600x1000", "--screenshot", "app.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage shot = read_png(dir_ / "app.png");
  const testing::TextMatch colour = expect_text(shot, font(&Fonts::note), "Color Pattern");
  const testing::TextMatch grey = expect_text(shot, font(&Fonts::note), "Gray Pattern");
  ASSERT_FALSE(HasFailure());
  write_settings(settings);
  const auto click = [](const testing::TextMatch& m) { return at(m.x + 10, m.y + 6) + " click 1"; };
  const std::string out = drive_window("--open " + shell_quote(chart) + " --size 1600x1000", "view   fit",
                                       {{click(colour), "Loaded calibration test pattern"},
                                        {click(grey), "Loaded grayscale calibration test pattern"}});
  const std::size_t ramps = out.find("Loaded calibration test pattern");
  const std::size_t steps = out.find("Loaded grayscale calibration test pattern");
  ASSERT_NE(ramps, std::string::npos) << out;
  ASSERT_NE(steps, std::string::npos) << out;
  EXPECT_LT(ramps, steps);
}

TEST_F(CardTextsWindowTest, WithTheRawOpenTheCaptureRadiusIsThePictures) {
  // The File tab with Input and Denoise folded, so that Capture Sharpen shows whole.
  const std::filesystem::path raw = testing::camera_raw_file();
  write_settings(R"({"sidebar": {"tab": "File", "open": {"input": false, "denoise": false}}})");
  const CliRun r = run_window({"--open", raw.string(), "--size", "1600x1000", "--screenshot", "file.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage shot = read_png(dir_ / "file.png");
  const testing::TextMatch chip = expect_text(shot, font(&Fonts::chip), "auto");
  ASSERT_FALSE(HasFailure());
  // The value beside the chip: the radius the picture supplies, two decimals and " px".
  // Looked for in the chip's row, among every radius the row can show.
  PngImage row;
  row.width = shot.width - chip.x;
  row.height = 30;
  const int top = std::max(chip.y - 8, 0);
  for (int y = top; y < top + row.height; ++y)
    for (int x = chip.x; x < shot.width; ++x)
      row.rgba.insert(row.rgba.end(), shot.at(x, y), shot.at(x, y) + 4);
  std::string best;
  double best_r = 0.0;
  for (int hundredths = 10; hundredths <= 300; ++hundredths) {
    const std::string text = fmt::format("{:.2f} px", hundredths / 100.0);
    const auto m = testing::find_text(row, testing::text_mask({}, font(&Fonts::value), text));
    if (m && m->correlation > best_r) {
      best_r = m->correlation;
      best = text;
    }
  }
  EXPECT_GT(best_r, kMatch) << best;
  // The stored radius, 0.75 px, is not what the row shows.
  EXPECT_NE(best, "0.75 px");
}

}  // namespace
}  // namespace tintaver
