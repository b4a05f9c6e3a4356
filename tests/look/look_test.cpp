/*
 * Tests the path of a look from JSON text to a develop state and back. read_look turns text into
 * module values in module order, apply_look merges those values over the state and returns one
 * failure per refused module, and module_settings_json or capture_look_modules reads the state out
 * again. The tests also fix who owns members that live in another module's stage record, when the
 * crop rectangle may travel, and the exact hash of a look. Most of them start from
 * default_settings_snapshot or non_default_state and inspect stage records through stage<T>.
 */
#include "look/look.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "film_simulation/pipeline.hpp"
#include "look/develop_state.hpp"
#include "look/module_values.hpp"
#include "look/stage_forms.hpp"

namespace tintaver::look {
namespace {

// Reports unreadable text as a non-fatal failure and goes on with an empty look, so when a test
// fails here first, the mismatches after it may only be consequences.
Look look_of(const std::string& text) {
  auto look = read_look(text);
  if (!look) ADD_FAILURE() << text << ": " << look.message();
  return look ? *look : Look{};
}

// Finds a stage record by its type, so tests need not know its index, and throws if the state has
// none. The reference points into the state's own record. Several tests hold it across apply_look
// calls, which relies on apply_look editing records in place rather than replacing them.
template <typename T>
T& stage(DevelopState& s) {
  for (auto& r : s.stages) {
    if (T* t = r->as_mut<T>()) return *t;
  }
  throw std::logic_error("stage record missing");
}

// Gives a module's settings as compact JSON, so that modules of different types can all be
// compared as strings.
std::string module_text(ModuleId id, const DevelopState& s) {
  return json::write_compact(module_settings_json(id, s));
}

TEST(MergeJson, ObjectsMergeMemberByMemberAndOtherValuesReplace) {
  struct Case {
    const char* current;
    const char* stored;
    const char* merged;
  };
  // Only two objects merge. An array replaces the old one as a whole, so an empty list clears the
  // bands, and a null is stored as a value instead of removing the member as a JSON merge patch
  // would.
  const Case cases[] = {
      {R"({"a":1,"b":{"c":1,"d":2}})", R"({"b":{"c":5},"e":[1]})", R"({"a":1,"b":{"c":5,"d":2},"e":[1]})"},
      {R"({"bands":[{"x":1},{"y":2}]})", R"({"bands":[]})", R"({"bands":[]})"},
      {R"({"a":{"b":1}})", R"({"a":null})", R"({"a":null})"},
      {R"({"a":1})", R"([2])", R"([2])"},
      {R"("s")", R"({"a":1})", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    json::Value current = *json::parse(c.current);
    merge_json(current, *json::parse(c.stored));
    EXPECT_EQ(json::write_compact(current), c.merged) << c.current << " + " << c.stored;
  }
}

TEST(LookText, DropsUnknownModulesKeepsTheLaterRepeatAndWritesInModuleOrder) {
  // The second "grain" replaces the first, and the same holds inside a module for "tint".
  // "vignette" is no module and disappears without an error.
  const Look look = look_of(R"({"grain": {"grain_amount": 2}, "vignette": 1, "crop": {},
                                "exposure": {"input_ev": 1}, "grain": {"grain_amount": 3},
                                "white_balance": {"tint": 1, "tint": 2}})");
  EXPECT_EQ(write_look(look),
            R"({"crop":{},"exposure":{"input_ev":1},"white_balance":{"tint":2},"grain":{"grain_amount":3}})");
  EXPECT_EQ(read_look("[1]").message(), "invalid type: sequence, expected a map at line 1 column 1");
  // The cut text is ten characters long, so the error is placed just past its end.
  EXPECT_EQ(read_look(R"({"crop": {)").message(), "EOF while parsing an object at line 1 column 11");
  EXPECT_EQ(look_from_value(*json::parse(R"({"sharpen": {}, "nothing": 2})")).size(), 1u);
}

TEST(DefaultSnapshot, HoldsTheDefaultStocksModulesAndStageRecords) {
  const LookSnapshot snap = look_settings_snapshot(std::nullopt);
  EXPECT_EQ(snap.modules.film_stock, "kodak_gold_200");
  EXPECT_EQ(snap.modules.paper_stock, "kodak_supra_endura");
  EXPECT_EQ(snap.modules.white_balance.temperature_k, 5003.0f);
  EXPECT_EQ(snap.modules.white_balance.tint, 16.0f);
  EXPECT_EQ(snap.modules.performance.preview_resolution, ResolutionMode::Half);
  // The snapshot must hold its records in the pipeline's stage order, since code may then address
  // a record by index, as the next test does with 0 for exposure and 7 for grain.
  const auto pipeline = film_simulation::create_pipeline(1);
  ASSERT_EQ(snap.stages.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(snap.stages[i]->name(), pipeline->settings()[i]->name());
    EXPECT_EQ(snap.stages[i]->settings_hash(), pipeline->settings()[i]->settings_hash());
  }
  const DevelopState state = default_settings_snapshot();
  EXPECT_EQ(state.crop.ratio, CropRatioParams{});
  const json::Value enlarger = module_settings_json(ModuleId::Enlarger, state);
  EXPECT_EQ(enlarger.as_object().size(), 11u);
  // The route lives in the enlarger's record but is not part of the enlarger's value; it is set
  // through the paper stock or negative conversion modules.
  EXPECT_FALSE(enlarger.as_object().contains("route"));
  EXPECT_EQ(json::write_compact(*enlarger.as_object().find("lut")),
            R"({"enabled":true,"interpolation":"Tetrahedral","resolution":"Medium"})");
  EXPECT_EQ(*enlarger.as_object().find("enlarger_illuminant"), json::Value("TH-KG3-L"));
  const json::Value scanner = module_settings_json(ModuleId::Scanner, state);
  EXPECT_EQ(scanner.as_object().size(), 12u);
  // A result of 0 from rfind with position 0 means the key starts with the prefix. Those members
  // are kept in the scanner's record but belong to the negative conversion module, so the
  // scanner's value must leave them out.
  for (const json::Member& m : scanner.as_object()) EXPECT_NE(m.key.rfind("negative_", 0), 0u) << m.key;
  EXPECT_EQ(module_text(ModuleId::Modules, state), "null");
  EXPECT_EQ(module_text(ModuleId::FilmStock, state), R"("kodak_gold_200")");
}

TEST(DefaultSnapshot, AStoredLookIsAppliedOverTheDefaults) {
  const LookSnapshot wb = look_settings_snapshot(look_of(R"({"white_balance": {"temperature_k": 6500}})"));
  // Only the temperature was stored; the tint of 16 and the three gains come from the defaults.
  EXPECT_EQ(wb.modules.white_balance, (WhiteBalanceParams{6500.0f, 16.0f, 1.0f, 1.0f, 1.0f}));

  // A module with a bad value stays at its defaults as a whole, while the exposure and film stock
  // beside it are still taken.
  const LookSnapshot bad = look_settings_snapshot(look_of(
      R"({"grain": {"grain_amount": "lots"}, "exposure": {"input_ev": 1}, "input": {"display_mode": "Raw"},
                  "export": {"params": {"format": "Jpeg"}}, "film_stock": "portra_400"})"));
  const auto& grain = *bad.stages[7]->as<fs::GrainSettings>();
  EXPECT_EQ(grain.settings_hash(), fs::GrainSettings{}.settings_hash());
  EXPECT_EQ(bad.stages[0]->as<fs::ExposureSettings>()->input_ev, 1.0f);
  EXPECT_EQ(bad.modules.input, InputParams{});
  EXPECT_EQ(bad.modules.export_params, ExportParams{});
  EXPECT_EQ(bad.modules.film_stock, "portra_400");
}

TEST(ApplyLook, ReportsFailuresPerModuleAndAppliesTheRest) {
  DevelopState state = default_settings_snapshot();
  stage<fs::GrainSettings>(state).grain_amount = 0.25f;
  const auto failures =
      apply_look(state, look_of(R"({"input": {}, "grain": {"grain_amount": null, "grain_mix": "x"},
                                               "hdr": {"levels": 6.5}, "enlarger": 5, "film_stock": 7,
                                               "sharpen": {"amount": 2}, "export": {}})"),
                 false, kWhiteBalanceReset);
  // Six of the seven modules are refused and only "sharpen" is applied. The failures do not follow
  // the order of the text: "export" is written last but reported second.
  ASSERT_EQ(failures.size(), 6u);
  const std::pair<ModuleId, const char*> expected[] = {
      {ModuleId::Input, "not a look"},
      {ModuleId::Export, "not a look"},
      {ModuleId::Hdr, "invalid type: floating point `6.5`, expected u32"},
      {ModuleId::FilmStock, "invalid type: integer `7`, expected a string"},
      {ModuleId::Grain, "invalid type: string \"x\", expected f32"},
      {ModuleId::Enlarger, "invalid type: integer `5`, expected struct EnlargerSettings"},
  };
  for (std::size_t i = 0; i < failures.size(); ++i) {
    EXPECT_EQ(failures[i].module, expected[i].first);
    EXPECT_EQ(failures[i].message, expected[i].second);
  }
  // One bad member refuses the whole module, which keeps the value it had before the call, 0.25,
  // and does not fall back to the default.
  EXPECT_EQ(stage<fs::GrainSettings>(state).grain_amount, 0.25f);
  EXPECT_EQ(stage<fs::SharpenSettings>(state).amount, 2.0f);
}

// A look's text goes through the value tree, where a repeated key keeps its later
// value; only records read straight from text (the settings file) refuse it.
TEST(ApplyLook, ARepeatedKeyInALookKeepsTheLaterValue) {
  DevelopState state = default_settings_snapshot();
  EXPECT_TRUE(apply_look(state, look_of(R"({"scanner": {"tone_contrast": 1.2, "tone_contrast": 1.5}})"),
                         false, kWhiteBalanceReset)
                  .empty());
  EXPECT_EQ(stage<fs::ScannerSettings>(state).tone_contrast, 1.5f);
}

TEST(ApplyLook, CarriedMembersTravelOnlyInTheirOwnModules) {
  DevelopState state = default_settings_snapshot();
  auto& enlarger = stage<fs::EnlargerSettings>(state);
  auto& scanner = stage<fs::ScannerSettings>(state);
  scanner.negative_flare = 0.02f;

  EXPECT_TRUE(apply_look(state, look_of(R"({"enlarger": {"route": "ScanRaw", "dichroic_y": 10},
                                          "scanner": {"negative_contrast": 3, "tone_toe": 0.5}})"),
                         false, kWhiteBalanceReset)
                  .empty());
  // A route inside "enlarger" and a negative_contrast inside "scanner" are skipped without a
  // failure, while the members beside them are applied. The contrast therefore stays at 1.5
  // although the look says 3.
  EXPECT_EQ(enlarger.route, fs::NegativeOutput::Print);
  EXPECT_EQ(enlarger.dichroic_y, 10.0f);
  EXPECT_EQ(scanner.negative_contrast, 1.5f);
  EXPECT_EQ(scanner.tone_toe, 0.5f);

  EXPECT_TRUE(
      apply_look(state, look_of(R"({"negative_conversion": {"contrast": 2}})"), false, kWhiteBalanceReset)
          .empty());
  // The module's "contrast" lands in the scanner's negative_contrast. The flare set at the start
  // survives, so the module's value is merged over the current one like any other.
  EXPECT_EQ(scanner.negative_contrast, 2.0f);
  EXPECT_EQ(scanner.negative_flare, 0.02f);
  EXPECT_TRUE(scanner.negative_shadow_ramp);

  EXPECT_TRUE(apply_look(state, look_of(R"({"negative_conversion": {"route": "ScanInverted"},
                                          "paper_stock": {"route": "Print", "stock": "fuji_crystal"}})"),
                         false, kWhiteBalanceReset)
                  .empty());
  // Both modules name a route and the one from negative conversion wins, while the stock from the
  // paper module is still applied.
  EXPECT_EQ(enlarger.route, fs::NegativeOutput::ScanInverted);
  EXPECT_EQ(state.modules.paper_stock, "fuji_crystal");

  enlarger.print_exposure_factor.compensate = false;
  EXPECT_TRUE(apply_look(state, look_of(R"({"enlarger": {"print_exposure_factor": {"normalize": false}}})"),
                         false, kWhiteBalanceReset)
                  .empty());
  EXPECT_FALSE(enlarger.print_exposure_factor.normalize);
  // The stored object names only "normalize". Merging goes down into nested objects, so the
  // compensate flag switched off above must not return to a default, and the route must not move
  // either.
  EXPECT_FALSE(enlarger.print_exposure_factor.compensate);
  EXPECT_EQ(enlarger.route, fs::NegativeOutput::ScanInverted);
}

TEST(ApplyLook, StoredBandListsReplaceTheCurrentOnes) {
  DevelopState state = default_settings_snapshot();
  auto& colorize = stage<fs::ColorizeSettings>(state);
  colorize.bands.resize(2);
  colorize.bands[1].target_hue_deg = 10.0f;
  EXPECT_TRUE(
      apply_look(state, look_of(R"({"colorize": {"enabled": true}})"), false, kWhiteBalanceReset).empty());
  EXPECT_TRUE(colorize.enabled);
  // A look that does not mention "bands" leaves the list alone, including the edited hue of the
  // second band.
  ASSERT_EQ(colorize.bands.size(), 2u);
  EXPECT_EQ(colorize.bands[1].target_hue_deg, 10.0f);
  EXPECT_TRUE(
      apply_look(state, look_of(R"({"colorize": {"bands": [{}]}})"), false, kWhiteBalanceReset).empty());
  // One stored band replaces both current ones, and its empty object is filled from a default
  // band.
  ASSERT_EQ(colorize.bands.size(), 1u);
  EXPECT_EQ(colorize.bands[0], fs::colorize::Band{});
  EXPECT_TRUE(
      apply_look(state, look_of(R"({"colorize": {"bands": []}})"), false, kWhiteBalanceReset).empty());
  EXPECT_TRUE(colorize.bands.empty());
}

// Every look module moved off its default.
DevelopState non_default_state() {
  DevelopState s = default_settings_snapshot();
  s.crop.ratio = {AspectRatioPreset::Ratio5x4, 2.0f, 1.0f, false};
  s.modules.crop_enabled = true;
  s.modules.crop_rect = {0.1f, 0.2f, 0.5f, 0.4f};
  s.modules.denoise = {true, 0.3f, 8.0f, 1.0f};
  s.modules.capture_sharpen = {true, false, 0.6f, 4.0f, 0.1f};
  s.modules.white_balance = {4000.0f, -2.0f, 1.1f, 0.9f, 1.3f};
  s.modules.film_stock = "portra_400";
  s.modules.paper_stock = "fuji_crystal";
  stage<fs::ExposureSettings>(s).input_ev = 0.1f;
  stage<fs::HdrSettings>(s).levels = 3;
  stage<fs::SpectralSettings>(s).lut.resolution = fs::LutResolution::Small;
  stage<fs::OpticalSettings>(s).halation.scatter_core_um[0] = 7.5f;
  stage<fs::DensitySettings>(s).chemistry.gamma_factor = 0.8f;
  // A third has no finite decimal form, so the round trip through text also shows that floats are
  // written with enough digits to come back unchanged.
  stage<fs::GrainSettings>(s).grain_blur = 1.0f / 3.0f;
  stage<fs::EnlargerSettings>(s).route = fs::NegativeOutput::ScanRaw;
  stage<fs::EnlargerSettings>(s).enlarger_illuminant = "LED";
  stage<fs::SelectiveSettings>(s).bands.resize(3);
  // The arrow relies on a newly made band already having a hue qualifier.
  stage<fs::SelectiveSettings>(s).bands[2].qualifier.hue->handles = {10.0f, 20.0f, 30.0f, 40.0f};
  stage<fs::ColorizeSettings>(s).bands.resize(1);
  stage<fs::PaperSettings>(s).chemistry.developer_exhaustion = 0.5f;
  stage<fs::ScannerSettings>(s).negative_exposure_ev = -0.5f;
  stage<fs::ScannerSettings>(s).gamut.space = fs::PerceptualSpace::Cam16Ucs;
  stage<fs::SharpenSettings>(s).enabled = true;
  return s;
}

TEST(ApplyLook, ACapturedLookRoundTripsOverAnyCurrentState) {
  const DevelopState source = non_default_state();
  Look captured;
  for (ModuleId id : kLookModules) captured.emplace(id, module_settings_json(id, source));
  // The captured look goes through text on purpose, so the writer and reader are covered as well
  // as the capture and the merge.
  const Look stored = look_of(write_look(captured));

  DevelopState fresh = default_settings_snapshot();
  // This target already equals the source except in three places, one of them a band list that is
  // empty here and holds three bands in the source. Together with the default state it shows that
  // the result does not depend on what was there before.
  DevelopState other = non_default_state();
  stage<fs::GrainSettings>(other).grain_amount = 9.0f;
  stage<fs::SelectiveSettings>(other).bands.clear();
  other.modules.white_balance.tint = 99.0f;
  for (DevelopState* target : {&fresh, &other}) {
    EXPECT_TRUE(apply_look(*target, stored, true, kWhiteBalanceReset).empty());
    for (ModuleId id : kLookModules)
      EXPECT_EQ(module_text(id, *target), module_text(id, source)) << written_name(id);
    for (std::size_t i = 0; i < 12; ++i) {
      // The module texts leave some record members to other modules, so the hashes check that no
      // member of a stage record was missed.
      EXPECT_EQ(target->stages[i]->settings_hash(), source.stages[i]->settings_hash()) << i;
    }
  }
}

TEST(ApplyLook, AWholeLookResetsTheModulesItDoesNotName) {
  DevelopState layered = non_default_state();
  DevelopState whole = non_default_state();
  const Look look = look_of(R"({"grain": {"grain_amount": 2}})");
  // These numbers differ from the default balance (5003 and 16) and from the state's own (4000 and
  // -2), so the check below can tell that the reset takes the balance passed in.
  const WhiteBalanceParams reset{5500.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  EXPECT_TRUE(apply_look(layered, look, false, reset).empty());
  EXPECT_TRUE(apply_look(whole, look, true, reset).empty());
  EXPECT_EQ(stage<fs::GrainSettings>(whole).grain_amount, 2.0f);
  EXPECT_EQ(stage<fs::GrainSettings>(whole).grain_blur, 1.0f / 3.0f);  // named: merged over, not reset
  // The look names only grain, so a whole look puts HDR back to its default of 6 levels, and
  // layering keeps the state's 3.
  EXPECT_EQ(stage<fs::HdrSettings>(whole).levels, 6u);
  EXPECT_EQ(stage<fs::HdrSettings>(layered).levels, 3u);
  EXPECT_EQ(whole.modules.white_balance, reset);
  EXPECT_EQ(layered.modules.white_balance.temperature_k, 4000.0f);
  EXPECT_EQ(whole.modules.film_stock, "kodak_gold_200");
  EXPECT_EQ(whole.modules.paper_stock, "kodak_supra_endura");
  // Route and negative exposure belong to modules other than the records they are stored in, and
  // the reset must reach them too.
  EXPECT_EQ(stage<fs::EnlargerSettings>(whole).route, fs::NegativeOutput::Print);
  EXPECT_EQ(stage<fs::ScannerSettings>(whole).negative_exposure_ev, 0.0f);
  EXPECT_TRUE(stage<fs::SelectiveSettings>(whole).bands.empty());
  EXPECT_EQ(whole.crop.ratio, CropRatioParams{});
  EXPECT_FALSE(whole.modules.crop_enabled);
  EXPECT_TRUE(layered.modules.crop_enabled);
}

// The crop's value holds the rectangle while the picture is cropped, so the crop goes
// where the look goes and nowhere else: a look without a rectangle (all looks stored
// before rectangles were) crops nothing when it is a picture's whole look and leaves
// the crop alone when it is layered on.
TEST(ApplyLook, TheCropRectangleTravelsOnlyWithTheCropValue) {
  constexpr FractionBox kHeld{0.1f, 0.2f, 0.5f, 0.4f};
  struct Case {
    const char* look;
    bool whole;
    bool start_cropped;
    std::optional<FractionBox> crop;  // none: not cropped
    AspectRatioPreset preset;
  };
  // The same "Square" value drops the crop in a whole look but keeps it when layered, because only
  // a whole look treats a missing rectangle as no crop. An explicit null removes the crop even
  // when layered. The ratio follows the ordinary merge, so a named crop without "aspect_preset"
  // keeps Ratio5x4 even in a whole look.
  const Case cases[] = {
      {"{}", true, true, std::nullopt, AspectRatioPreset::Free},
      {R"({"grain": {"grain_amount": 2}})", false, true, kHeld, AspectRatioPreset::Ratio5x4},
      {R"({"crop": {"aspect_preset": "Square"}})", true, true, std::nullopt, AspectRatioPreset::Square},
      {R"({"crop": {"aspect_preset": "Square"}})", false, true, kHeld, AspectRatioPreset::Square},
      {R"({"crop": {"crop_rect": [0.25, 0, 0.5, 1]}})", false, false, FractionBox{0.25f, 0.0f, 0.5f, 1.0f},
       AspectRatioPreset::Ratio5x4},
      {R"({"crop": {"crop_rect": [0.25, 0, 0.5, 1]}})", true, true, FractionBox{0.25f, 0.0f, 0.5f, 1.0f},
       AspectRatioPreset::Ratio5x4},
      {R"({"crop": {"crop_rect": null}})", false, true, std::nullopt, AspectRatioPreset::Ratio5x4},
  };
  for (const Case& c : cases) {
    DevelopState s = default_settings_snapshot();
    s.crop.ratio.aspect_preset = AspectRatioPreset::Ratio5x4;
    s.modules.crop_enabled = c.start_cropped;
    // An uncropped state holds the whole picture as its rectangle, the same pairing the checks
    // below expect after the look is applied.
    s.modules.crop_rect = c.start_cropped ? kHeld : kWholePicture;
    EXPECT_TRUE(apply_look(s, look_of(c.look), c.whole, kWhiteBalanceReset).empty()) << c.look;
    EXPECT_EQ(s.modules.crop_enabled, c.crop.has_value()) << c.look << (c.whole ? " whole" : " layered");
    EXPECT_EQ(s.modules.crop_rect, c.crop.value_or(kWholePicture))
        << c.look << (c.whole ? " whole" : " layered");
    EXPECT_EQ(s.crop.ratio.aspect_preset, c.preset) << c.look;
  }
}

// A look that travels to another picture (a preset, a pasted look, a preset's preview)
// takes the crop's ratio along, never the rectangle of the picture it came from: the
// picture it lands on keeps its own crop, on or off, whole look or layered.
TEST(ApplyLook, ATravellingLookCarriesTheRatioButNeverTheRectangle) {
  constexpr FractionBox kOwn{0.1f, 0.2f, 0.5f, 0.4f};
  const Look from_cropped = look_of(
      R"({"crop": {"aspect_preset": "Square", "crop_rect": [0.25, 0, 0.5, 1]}, "exposure": {"input_ev": 1}})");
  // Only the rectangle is taken out; the crop's ratio and the other modules stay.
  EXPECT_EQ(write_look(without_crop_rect(from_cropped)),
            R"({"crop":{"aspect_preset":"Square"},"exposure":{"input_ev":1}})");
  for (const bool whole : {true, false})
    for (const bool own_cropped : {true, false}) {
      SCOPED_TRACE(fmt::format("{} onto a picture {}", whole ? "whole" : "layered",
                               own_cropped ? "cropped" : "uncropped"));
      DevelopState s = default_settings_snapshot();
      s.modules.crop_enabled = own_cropped;
      s.modules.crop_rect = own_cropped ? kOwn : kWholePicture;
      // The look handed over still contains its rectangle, so apply_travelling_look itself has to
      // keep it away from the picture. Unlike apply_look, it leaves the picture's crop in place
      // even for a whole look.
      EXPECT_TRUE(apply_travelling_look(s, from_cropped, whole, kWhiteBalanceReset).empty());
      EXPECT_EQ(s.modules.crop_enabled, own_cropped);
      EXPECT_EQ(s.modules.crop_rect, own_cropped ? kOwn : kWholePicture);
      EXPECT_EQ(s.crop.ratio.aspect_preset, AspectRatioPreset::Square);
      EXPECT_EQ(stage<fs::ExposureSettings>(s).input_ev, 1.0f);
    }
  // Pasted onto stored records: each keeps its own rectangle; one that had none gets none.
  struct Paste {
    const char* pasted;
    std::optional<std::string> own;
    const char* stored;
  };
  // Only the crop is carried over from the picture's own record. A paste that names a crop brings
  // its ratio and gets the own rectangle; a paste without one gets the own crop complete, ratio
  // included. In the last case the own record has an exposure but no crop, so the exposure is not
  // kept and the pasted crop is left empty.
  const Paste pastes[] = {
      {R"({"crop": {"aspect_preset": "Square", "crop_rect": [0.25, 0, 0.5, 1]}})", std::nullopt,
       R"({"crop":{"aspect_preset":"Square"}})"},
      {R"({"crop": {"aspect_preset": "Square", "crop_rect": [0.25, 0, 0.5, 1]}})",
       R"({"crop": {"aspect_preset": "Free", "crop_rect": [0.5, 0.5, 0.25, 0.25]}})",
       R"({"crop":{"aspect_preset":"Square","crop_rect":[0.5,0.5,0.25,0.25]}})"},
      {R"({"grain": {"grain_amount": 2}})",
       R"({"crop": {"aspect_preset": "Free", "crop_rect": [0.5, 0.5, 0.25, 0.25]}})",
       R"({"crop":{"aspect_preset":"Free","crop_rect":[0.5,0.5,0.25,0.25]},"grain":{"grain_amount":2}})"},
      {R"({"crop": {"crop_rect": [0.25, 0, 0.5, 1]}})", R"({"exposure": {"input_ev": 2}})", R"({"crop":{}})"},
  };
  for (const Paste& p : pastes) {
    const std::optional<Look> own = p.own ? std::optional(look_of(*p.own)) : std::nullopt;
    EXPECT_EQ(write_look(keeping_own_crop(look_of(p.pasted), own)), p.stored) << p.pasted;
  }
}

// Written and read back: a cropped picture's value holds "crop_rect", an uncropped
// one's is the ratio alone, as it always was; a rectangle outside the picture is
// refused and the crop stays as it was.
TEST(ApplyLook, TheCropValueRoundTripsAndRefusesARectangleOutsideThePicture) {
  DevelopState cropped = default_settings_snapshot();
  cropped.modules.crop_enabled = true;
  // These fractions are exact in binary, so the text below can be written out digit for digit.
  cropped.modules.crop_rect = {0.125f, 0.25f, 0.5f, 0.375f};
  EXPECT_EQ(
      module_text(ModuleId::Crop, cropped),
      R"({"aspect_preset":"Free","crop_rect":[0.125,0.25,0.5,0.375],"custom_ratio_h":3.0,"custom_ratio_w":4.0,)"
      R"("ratio_landscape":true})");
  EXPECT_EQ(module_text(ModuleId::Crop, default_settings_snapshot()),
            R"({"aspect_preset":"Free","custom_ratio_h":3.0,"custom_ratio_w":4.0,"ratio_landscape":true})");
  const Look stored = look_of(write_look(capture_look_modules(cropped, {ModuleId::Crop})));
  DevelopState other = default_settings_snapshot();
  EXPECT_TRUE(apply_look(other, stored, true, kWhiteBalanceReset).empty());
  EXPECT_TRUE(other.modules.crop_enabled);
  EXPECT_EQ(other.modules.crop_rect, cropped.modules.crop_rect);

  // The first rectangle starts inside the picture but has a side of zero, which counts as outside.
  // A null among the four numbers gives the same message, while a wrong length or a value that is
  // no array is reported by its own type or length error.
  const std::pair<const char*, const char*> refused[] = {
      {R"([0.5, 0.5, 0, 0.2])",
       "invalid value: crop_rect `[0.5,0.5,0,0.2]`, expected a rectangle inside the picture"},
      {R"([-0.1, 0, 0.5, 0.5])",
       "invalid value: crop_rect `[-0.1,0,0.5,0.5]`, expected a rectangle inside the picture"},
      {R"([0, null, 0.5, 0.5])",
       "invalid value: crop_rect `[0,null,0.5,0.5]`, expected a rectangle inside the picture"},
      {R"([0, 0, 1])", "invalid length 3, expected an array of length 4"},
      {R"("whole")", "invalid type: string \"whole\", expected an array of length 4"},
  };
  for (const auto& [rect, message] : refused) {
    // Layered onto a state that is already cropped, so a refused rectangle that was partly written
    // would show up in the comparison below.
    const auto failures = apply_look(other, look_of(std::string(R"({"crop": {"crop_rect": )") + rect + "}}"),
                                     false, kWhiteBalanceReset);
    ASSERT_EQ(failures.size(), 1u) << rect;
    EXPECT_EQ(failures[0].message, message);
    EXPECT_EQ(other.modules.crop_rect, cropped.modules.crop_rect) << rect;
  }
  // Resetting the module must clear the flag and the rectangle together, back to the uncropped
  // pairing.
  reset_module(ModuleId::Crop, other);
  EXPECT_FALSE(other.modules.crop_enabled);
  EXPECT_EQ(other.modules.crop_rect, kWholePicture);
}

TEST(LookCapture, CaptureRecaptureAndHash) {
  const DevelopState source = non_default_state();
  const Look captured = capture_look_modules(source, {ModuleId::Grain, ModuleId::Crop});
  ASSERT_EQ(captured.size(), 2u);
  // Grain was asked for first, so the order comes from the look and not from the request.
  EXPECT_EQ(captured.begin()->first, ModuleId::Crop) << "a look is in module order";

  // Recapturing the stored set returns the stored values, not the current ones.
  Look stored;
  // The empty object cannot be mistaken for a fresh capture, since the source would give a full
  // set of grain members.
  stored.emplace(ModuleId::Grain, json::Value(json::Object{}));
  EXPECT_EQ(recapture_preset_modules(source, stored, {ModuleId::Grain}), stored);
  // A module already stored keeps its stored value and only the newly wanted one is captured from
  // the source. The list of wanted modules also limits the result, so an empty list gives an empty
  // look.
  const Look grown = recapture_preset_modules(source, stored, {ModuleId::Exposure, ModuleId::Grain});
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_EQ(grown.at(ModuleId::Grain), stored.at(ModuleId::Grain));
  EXPECT_EQ(grown.at(ModuleId::Exposure), module_settings_json(ModuleId::Exposure, source));
  EXPECT_TRUE(recapture_preset_modules(source, stored, {}).empty());

  // Having no look and having a look with no modules are different states and must not share a
  // key.
  EXPECT_NE(look_hash(std::nullopt), look_hash(Look{}));
  EXPECT_EQ(look_hash(stored), look_hash(look_of(write_look(stored))));
  EXPECT_NE(look_hash(stored), look_hash(grown));
}

// The digests of the stored tiles, computed apart from this code with a reference
// SipHash-1-3 (zero keys) of the byte stream: 0x00 for no look; 0x01 and then, per
// entry in module order, the module's number as eight little-endian bytes, the
// value's compact JSON and 0xFF. Exposure is module 6, the film stock module 9.
// A preset made from a cropped picture holds the crop only when Crop is among its
// modules, and only then crops the picture it is applied to.
TEST(LookCapture, APresetCropsOnlyWithCropAmongItsModules) {
  const DevelopState source = non_default_state();
  for (const bool keep_crop : {false, true}) {
    std::vector<ModuleId> wanted{ModuleId::Grain};
    if (keep_crop) wanted.insert(wanted.begin(), ModuleId::Crop);
    // There is no stored preset here, so each wanted module is captured from the cropped source.
    const Look preset = recapture_preset_modules(source, {}, wanted);
    DevelopState other = default_settings_snapshot();
    EXPECT_TRUE(apply_look(other, preset, false, kWhiteBalanceReset).empty());
    EXPECT_EQ(other.modules.crop_enabled, keep_crop);
    EXPECT_EQ(other.modules.crop_rect, keep_crop ? source.modules.crop_rect : kWholePicture);
  }
}

TEST(LookCapture, HashIsSipHashOfTheLooksBytes) {
  struct Case {
    const char* name;
    std::optional<Look> look;
    std::uint64_t hash;
  };
  // The expected numbers must not be regenerated with look_hash, or the test would compare the
  // code with itself. The last look is hashed as 0x01, then 6 in eight bytes, {"input_ev":2} and
  // 0xFF, then 9 in eight bytes, {"stock":"kodak_gold_200"} and 0xFF, although its text names the
  // film stock first.
  const Case cases[] = {
      {"no look", std::nullopt, 0x68a914128e01e473u},
      {"empty look", Look{}, 0x44bc103b1f8540edu},
      {"film stock", look_of(R"({"film_stock": {"stock": "kodak_gold_200"}})"), 0x6f77739a3443cbe2u},
      {"two modules, written out of order",
       look_of(R"({"film_stock": {"stock": "kodak_gold_200"}, "exposure": {"input_ev": 2}})"),
       0x96425a7b3065097cu},
  };
  for (const Case& c : cases) EXPECT_EQ(look_hash(c.look), c.hash) << c.name;
}

TEST(LookCapture, TheHeldProfileServesItsOwnStock) {
  auto gold = shared_profile_for_stock("kodak_gold_200", nullptr);
  ASSERT_TRUE(gold);
  // The pointers are compared, not the contents: asking again for the held stock must return the
  // same object instead of loading another.
  EXPECT_EQ(shared_profile_for_stock("kodak_gold_200", gold).get(), gold.get());
  auto other = shared_profile_for_stock("kodak_supra_endura", gold);
  ASSERT_TRUE(other);
  EXPECT_NE(other.get(), gold.get());
  // An unknown stock gives null even though a profile is held, so the held one is never handed out
  // as a substitute.
  EXPECT_FALSE(shared_profile_for_stock("no_such_stock", gold));
}

}  // namespace
}  // namespace tintaver::look
