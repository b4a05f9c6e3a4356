// The develop panel's facts record as the window fills it, and when it asks a render
// for the picture's colour distribution.
#include "app/panel_facts.hpp"

#include <gtest/gtest.h>

#include "film_data/profile_store.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "look/develop_state.hpp"

namespace tintaver::app {
namespace {

// Calls the functions that turn app state into the panel's text and flags directly, without
// opening a window. Most checks are tables: a row holds the inputs and the expected results, a
// loop builds the input afresh, and the row's label is printed when a check fails. body_facts
// returns a new record from a source and optional histograms, while add_lut_notes writes its notes
// into a record the caller already holds. The status and band-stage checks follow the same pattern
// with their own inputs. No state passes from one test to the next.
TEST(PanelFacts, TheRecordFromThePictureAndTheLastReply) {
  struct Case {
    const char* what;
    FactsSource source;
    const char* cache;
    const char* radius;
    const char* still;
    std::uint8_t demosaic;
    // The default lets rows that expect no view note leave this last field out.
    const char* view = "";
  };
  const char* raw_note = "A RAW states its own colour space. This reads PNG, JPEG and TIFF.";
  // Expected only when a picture is open, the graded view is on and the file has no embedded JPEG.
  // The note is the same for a raw and a still.
  const char* no_jpeg = "No embedded JPEG in this file — showing the render instead.";
  // The size is in units of 1048576 bytes with one decimal: 3670016 / 1048576 = 3.5. A single byte
  // gives "0.0 MB", so "empty" stands for exactly zero bytes and not for a size that rounds to
  // zero. Without a picture the radius 0.8 and mosaic code 5 are dropped, giving an empty text and
  // 255. The capitals row holds the extension test to ignoring case.
  const Case cases[] = {
      {"no picture",
       {.cache_bytes = 0, .capture_radius = 0.8f, .mosaic_code = 5},
       "Cache: empty",
       "",
       "Open a PNG, JPEG or TIFF to say how it should be read.",
       255},
      {"a raw with a radius", {3670016, "IMG_0042.CRW", 0.8f, 5}, "Cache: 3.5 MB", "0.80 px", raw_note, 5},
      {"a raw without one", {1, "IMG_0042.dng", std::nullopt, 1}, "Cache: 0.0 MB", "", raw_note, 1},
      {"a still", {0, "chart.png", std::nullopt, 255}, "Cache: empty", "", "", 255},
      {"a still in capitals", {0, "CHART.TIFF", std::nullopt, 255}, "Cache: empty", "", "", 255},
      {"graded, a raw with its JPEG",
       {0, "IMG_0042.CRW", std::nullopt, 5, true, true},
       "Cache: empty",
       "",
       raw_note,
       5},
      {"graded, a raw without one",
       {0, "IMG_0042.dng", std::nullopt, 5, true, false},
       "Cache: empty",
       "",
       raw_note,
       5,
       no_jpeg},
      {"graded, a still",
       {0, "chart.png", std::nullopt, 255, true, false},
       "Cache: empty",
       "",
       "",
       255,
       no_jpeg},
      {"graded, no picture",
       {.graded_view = true},
       "Cache: empty",
       "",
       "Open a PNG, JPEG or TIFF to say how it should be read.",
       255},
  };
  for (const Case& c : cases) {
    // The null histograms are what the last check of the loop relies on: the record must then hold
    // no scan.
    const sidebar::BodyFacts facts = body_facts(c.source, nullptr);
    EXPECT_EQ(facts.cache_summary, c.cache) << c.what;
    EXPECT_EQ(facts.auto_radius, c.radius) << c.what;
    EXPECT_EQ(facts.still_note, c.still) << c.what;
    EXPECT_EQ(facts.resolved_demosaic, c.demosaic) << c.what;
    EXPECT_EQ(facts.view_note, c.view) << c.what;
    EXPECT_FALSE(facts.scan) << c.what;
  }
}

// Four independent notes come from one look: the refusal, the destination, the list of what the
// table leaves out, and the selective warning. A refusal does not blank the others, as the scanned
// negative rows still expect a destination and a list.
TEST(PanelFacts, TheLutNotesOfTheLook) {
  namespace fs = film_simulation;
  const auto negative = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  const auto slide = film_data::load_profile_pair("fujifilm_velvia_100", "kodak_supra_endura");
  // Both pairs are dereferenced just below, so a profile that fails to load has to end the test
  // here.
  ASSERT_TRUE(negative && slide);
  // A borrowed pointer: the pair loaded above owns the profile and has to outlive the loop that
  // uses it.
  const film_data::Profile* gold = negative->first.get();
  const film_data::Profile* velvia = slide->first.get();
  const std::string refusal =
      "A scanned negative cannot be a LUT — the inversion is discontinuous. Switch Paper on for the print, "
      "or load a "
      "slide stock.";
  const std::string selective =
      "Selective is in the LUT: bands drawn on this frame travel to every other, and their edges soften in "
      "the table.";
  const std::optional<std::filesystem::path> picture = std::filesystem::path("/shots/day1/a.dng");
  struct Case {
    const char* what;
    std::string film_stock;
    const film_data::Profile* film;
    fs::NegativeOutput route;
    // band_off turns off the added bands themselves while their stage stays enabled, which
    // separates a band's own switch from the stage's.
    bool grain, selective_band, colorize_band, band_off;
    std::optional<std::filesystem::path> picture;
    std::string refusal, destination, left_out, selective;
  };
  // The folder comes from the picture's parent: /shots/day1/a.dng gives /shots/day1/Tintaver. The
  // test creates no such folder, so the note has to come from the path alone.
  const std::string beside = "\xE2\x86\x92 /shots/day1/Tintaver";
  const std::string nowhere = "no image is loaded, so there is nowhere beside it";
  const std::string exposure = "Not in the LUT: Exposure, DIR diffusion.";
  // Refusal takes a scan route, inverted or raw, together with a loaded negative profile that
  // belongs to the look's own stock. Printing the same negative, scanning a slide, having no
  // profile, or holding gold's profile while the look names velvia each leave it empty. Grain
  // joins the left-out list only when enabled, and either kind of band brings the same selective
  // warning.
  const Case cases[] = {
      {"the default look", "kodak_gold_200", gold, fs::NegativeOutput::Print, false, false, false, false,
       picture, "", beside, exposure, ""},
      {"no picture", "kodak_gold_200", gold, fs::NegativeOutput::Print, false, false, false, false,
       std::nullopt, "", nowhere, exposure, ""},
      {"a scanned negative", "kodak_gold_200", gold, fs::NegativeOutput::ScanInverted, false, false, false,
       false, picture, refusal, beside, exposure, ""},
      {"a raw scan", "kodak_gold_200", gold, fs::NegativeOutput::ScanRaw, false, false, false, false, picture,
       refusal, beside, exposure, ""},
      {"a scanned slide", "fujifilm_velvia_100", velvia, fs::NegativeOutput::ScanInverted, false, false,
       false, false, picture, "", beside, exposure, ""},
      {"no profile loaded", "kodak_gold_200", nullptr, fs::NegativeOutput::ScanInverted, false, false, false,
       false, picture, "", beside, exposure, ""},
      {"the profile of another stock", "fujifilm_velvia_100", gold, fs::NegativeOutput::ScanInverted, false,
       false, false, false, picture, "", beside, exposure, ""},
      {"grain", "kodak_gold_200", gold, fs::NegativeOutput::Print, true, false, false, false, picture, "",
       beside, "Not in the LUT: Exposure, DIR diffusion, Grain.", ""},
      {"a selective band", "kodak_gold_200", gold, fs::NegativeOutput::Print, false, true, false, false,
       picture, "", beside, exposure, selective},
      {"a colorize band", "kodak_gold_200", gold, fs::NegativeOutput::Print, false, false, true, false,
       picture, "", beside, exposure, selective},
      {"bands switched off", "kodak_gold_200", gold, fs::NegativeOutput::Print, false, true, true, true,
       picture, "", beside, exposure, ""},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, since the bands appended below would otherwise pile up and carry
    // into later rows.
    look::DevelopState look = look::default_settings_snapshot();
    look.modules.film_stock = c.film_stock;
    // Set explicitly so that the row's picture decides the destination text, whatever the default
    // look holds.
    look.modules.lut_export.destination = look::Destination::BesideImage;
    look::find_stage_settings<fs::EnlargerSettings>(look.stages).route = c.route;
    look::find_stage_settings<fs::GrainSettings>(look.stages).enable_grain = c.grain;
    auto& sel = look::find_stage_settings<fs::SelectiveSettings>(look.stages);
    auto& col = look::find_stage_settings<fs::ColorizeSettings>(look.stages);
    if (c.selective_band) {
      sel.enabled = true;
      sel.bands.emplace_back();
      sel.bands.back().enabled = !c.band_off;
    }
    if (c.colorize_band) {
      col.enabled = true;
      col.bands.emplace_back();
      col.bands.back().enabled = !c.band_off;
    }
    sidebar::BodyFacts facts;
    add_lut_notes(facts, look, c.film, c.picture);
    EXPECT_EQ(facts.lut_refusal, c.refusal) << c.what;
    EXPECT_EQ(facts.lut_destination, c.destination) << c.what;
    EXPECT_EQ(facts.lut_left_out, c.left_out) << c.what;
    EXPECT_EQ(facts.lut_selective, c.selective) << c.what;
  }
}

// Covers the file name, the resolution text and the progress shown in the header.
TEST(PanelFacts, TheHeadersStatusOfTheFrame) {
  using look::ModuleId;
  using look::ResolutionMode;
  EXPECT_EQ(picture_file_name(std::filesystem::path("/shots/day1/a.dng")), "a.dng");
  EXPECT_EQ(picture_file_name(std::nullopt), "");
  // A trailing slash leaves no last component, so the name is empty.
  EXPECT_EQ(picture_file_name(std::filesystem::path("/shots/day1/")), "");
  // The standard library's filename() would give ".." here, yet the expected name is empty: a
  // dot-dot component does not count as a file.
  EXPECT_EQ(picture_file_name(std::filesystem::path("/shots/..")), "");
  // A byte that is not valid UTF-8 becomes the replacement character, so the result can be shown
  // as text. The literal is split because c is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(picture_file_name(std::filesystem::path("/shots/b\xFF"
                                                    "c.png")),
            "b\xEF\xBF\xBD"
            "c.png");
  EXPECT_EQ(resolution_summary(ResolutionMode::Half, ResolutionMode::Full), "1/2 · Full");
  EXPECT_EQ(resolution_summary(ResolutionMode::Eighth, ResolutionMode::Sixteenth), "1/8 · 1/16");
  EXPECT_EQ(resolution_summary(ResolutionMode::Full, ResolutionMode::Quarter), "Full · 1/4");

  // With no job set, the pill's progress has to be absent rather than zero. The second half of
  // "1/8 · Full" comes from the source's default, as only the draft mode is set.
  StatusSource source;
  source.file_name = "chart.png";
  source.draft = ResolutionMode::Eighth;
  sidebar::HeadStatus status = head_status(source);
  ASSERT_EQ(status.slots.size(), 3u);
  EXPECT_EQ(status.slots[0], "chart.png");
  EXPECT_EQ(status.slots[2], "1/8 · Full");
  EXPECT_FALSE(status.pill_progress);
  EXPECT_TRUE(status.busy.empty());

  // The same source is reused with a job added. Progress and glow are passed through unchanged,
  // which is why exact float comparison holds.
  source.job_progress = 0.3f;
  source.job_glow = 0.6f;
  source.job_module = ModuleId::LutExport;
  status = head_status(source);
  EXPECT_EQ(status.pill_progress, 0.3f);
  EXPECT_EQ(status.pill_glow, 0.6f);
  EXPECT_EQ(status.pill_module, ModuleId::LutExport);

  struct Case {
    const char* what;
    bool loading;
    std::optional<float> step, denoise, sharpen;
    std::map<ModuleId, float> busy;
  };
  // Input carries the load step until denoising reports, with a negative step raised to 0. In the
  // denoising rows the step stands at 1 and Input is gone from the map. Denoise stays at 1.0 while
  // sharpening runs, so two modules can be busy together. When nothing is loading, a leftover step
  // of 0.5 is ignored.
  const Case cases[] = {
      {"reading", true, 0.0f, std::nullopt, std::nullopt, {{ModuleId::Input, 0.0f}}},
      {"decoding", true, 0.5f, std::nullopt, std::nullopt, {{ModuleId::Input, 0.5f}}},
      {"a negative step", true, -1.0f, std::nullopt, std::nullopt, {{ModuleId::Input, 0.0f}}},
      {"denoising", true, 1.0f, 0.25f, std::nullopt, {{ModuleId::Denoise, 0.25f}}},
      {"sharpening after denoise",
       true,
       1.0f,
       1.0f,
       0.5f,
       {{ModuleId::Denoise, 1.0f}, {ModuleId::CaptureSharpen, 0.5f}}},
      {"downscaling", true, 0.9f, std::nullopt, std::nullopt, {{ModuleId::Input, 0.9f}}},
      {"not loading", false, 0.5f, std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    StatusSource s;
    s.loading = c.loading;
    s.load_step = c.step;
    s.denoise_step = c.denoise;
    s.sharpen_step = c.sharpen;
    EXPECT_EQ(head_status(s).busy, c.busy) << c.what;
  }
}

// The slot is read in three states: before anything is published, with the input alone, and with
// both input and output. Only the last yields histograms, and the third pointer may stay null.
TEST(PanelFacts, TheScannerHistogramsNeedItsInputAndItsOutput) {
  using film_simulation::Histogram;
  film_simulation::ScanAnalysisRequest slot;
  EXPECT_FALSE(scan_histograms(slot.latest()));
  Histogram in{}, out{};
  // Different bins and counts for the two sides, so that swapping input and output would fail the
  // checks below.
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
  // The record has to hand on the very histograms it was given.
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
  // Selective wins when both cards could ask: the Film row has both available and expects
  // Selective, and folding it passes the request to Colorize. Favs behaves like Film, while the
  // File tab or a closed right panel gives no stage even with both cards available.
  const Case cases[] = {
      {"the Film tab", SidebarTab::Film, false, true, true, film_simulation::BandStage::Selective},
      {"Selective folded", SidebarTab::Film, false, false, true, film_simulation::BandStage::Colorize},
      {"both away", SidebarTab::Film, false, false, false, std::nullopt},
      {"another tab", SidebarTab::File, false, true, true, std::nullopt},
      {"the Favs tab", SidebarTab::Favs, false, true, true, film_simulation::BandStage::Selective},
      {"the panel closed", SidebarTab::Film, true, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    // Selective's visibility and Colorize's folding are not set below, so the rows rely on this
    // state's defaults for them.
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
