// The develop panel's facts record as the window fills it, and when it asks a render
// for the picture's colour distribution.
#include <gtest/gtest.h>

#include "app/panel_facts.hpp"

namespace tintaver::app {
namespace {

TEST(PanelFacts, TheRecordFromThePictureAndTheLastReply) {
  struct Case {
    const char* what;
    FactsSource source;
    const char* cache;
    const char* radius;
    const char* still;
    std::uint8_t demosaic;
    const char* view = "";
  };
  const char* raw_note = "A RAW states its own colour space. This reads PNG, JPEG and TIFF.";
  const char* no_jpeg = "No embedded JPEG in this file — showing the render instead.";
  const Case cases[] = {
      {"no picture", {.cache_bytes = 0, .capture_radius = 0.8f, .mosaic_code = 5}, "Cache: empty", "",
       "Open a PNG, JPEG or TIFF to say how it should be read.", 255},
      {"a raw with a radius", {3670016, "IMG_0042.CRW", 0.8f, 5}, "Cache: 3.5 MB", "0.80 px", raw_note, 5},
      {"a raw without one", {1, "IMG_0042.dng", std::nullopt, 1}, "Cache: 0.0 MB", "", raw_note, 1},
      {"a still", {0, "chart.png", std::nullopt, 255}, "Cache: empty", "", "", 255},
      {"a still in capitals", {0, "CHART.TIFF", std::nullopt, 255}, "Cache: empty", "", "", 255},
      {"graded, a raw with its JPEG", {0, "IMG_0042.CRW", std::nullopt, 5, true, true}, "Cache: empty", "", raw_note,
       5},
      {"graded, a raw without one", {0, "IMG_0042.dng", std::nullopt, 5, true, false}, "Cache: empty", "", raw_note,
       5, no_jpeg},
      {"graded, a still", {0, "chart.png", std::nullopt, 255, true, false}, "Cache: empty", "", "", 255, no_jpeg},
      {"graded, no picture", {.graded_view = true}, "Cache: empty", "",
       "Open a PNG, JPEG or TIFF to say how it should be read.", 255},
  };
  for (const Case& c : cases) {
    const sidebar::BodyFacts facts = body_facts(c.source, nullptr);
    EXPECT_EQ(facts.cache_summary, c.cache) << c.what;
    EXPECT_EQ(facts.auto_radius, c.radius) << c.what;
    EXPECT_EQ(facts.still_note, c.still) << c.what;
    EXPECT_EQ(facts.resolved_demosaic, c.demosaic) << c.what;
    EXPECT_EQ(facts.view_note, c.view) << c.what;
    EXPECT_FALSE(facts.scan) << c.what;
  }
}

TEST(PanelFacts, TheScannerHistogramsNeedItsInputAndItsOutput) {
  using film_simulation::Histogram;
  film_simulation::ScanAnalysisRequest slot;
  EXPECT_FALSE(scan_histograms(slot.latest()));
  Histogram in{}, out{};
  in[3] = 7;
  out[250] = 9;
  slot.publish({std::make_shared<const Histogram>(in), nullptr, nullptr});
  EXPECT_FALSE(scan_histograms(slot.latest()));
  slot.publish({std::make_shared<const Histogram>(in), std::make_shared<const Histogram>(out), nullptr});
  const auto histograms = scan_histograms(slot.latest());
  ASSERT_TRUE(histograms);
  EXPECT_EQ(histograms->input[3], 7u);
  EXPECT_EQ(histograms->output[250], 9u);
  const sidebar::BodyFacts facts = body_facts({}, histograms);
  EXPECT_EQ(facts.scan, histograms);
}

TEST(PanelFacts, TheOpenBandCardOnItsTabAsksForTheColourDistribution) {
  using look::ModuleId;
  using look::SidebarTab;
  struct Case {
    const char* what;
    SidebarTab tab;
    bool right_closed, selective_open, colorize_visible;
    std::optional<film_simulation::BandStage> stage;
  };
  const Case cases[] = {
      {"the Film tab", SidebarTab::Film, false, true, true, film_simulation::BandStage::Selective},
      {"Selective folded", SidebarTab::Film, false, false, true, film_simulation::BandStage::Colorize},
      {"both away", SidebarTab::Film, false, false, false, std::nullopt},
      {"another tab", SidebarTab::File, false, true, true, std::nullopt},
      {"the Favs tab", SidebarTab::Favs, false, true, true, film_simulation::BandStage::Selective},
      {"the panel closed", SidebarTab::Film, true, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    look::SidebarState sidebar;
    sidebar.tab = c.tab;
    sidebar.right_closed = c.right_closed;
    sidebar.open[ModuleId::Selective] = c.selective_open;
    sidebar.visible[ModuleId::Colorize] = c.colorize_visible;
    EXPECT_EQ(band_editor_stage(sidebar), c.stage) << c.what;
  }
}

}  // namespace
}  // namespace tintaver::app
