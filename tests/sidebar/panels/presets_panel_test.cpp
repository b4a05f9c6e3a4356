// The presets panel's model without a window: summaries, search, the heights the left
// column reserves, the editor's chips and SAVE rule, the preset menu with its delete
// question, rename and preview, the LUT destination, and the favourites-group entries.
#include "sidebar/panels/presets_panel.hpp"

#include <gtest/gtest.h>

#include "sidebar/panels/lut_destination.hpp"
#include "sidebar/panels/panel_slots.hpp"
#include "support/imgui_frame.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::sidebar::presets_panel {
namespace {

using look::ModuleId;
using profile_generator::TempDir;

// Each listed module gets an empty object as its value, so the tests here depend on which modules
// a preset carries and not on any settings inside them. A module listed twice is stored once.
Preset preset(std::string name, std::vector<ModuleId> modules, PresetMode mode = PresetMode::Layered,
              PresetColour colour = PresetColour::palette(0)) {
  Preset p;
  p.name = std::move(name);
  p.mode = mode;
  p.colour = colour;
  for (ModuleId id : modules) p.modules.insert_or_assign(id, json::Value(json::Object{}));
  return p;
}

// The count must not exceed the size of kLookModules, since the end iterator is computed without a
// check.
std::vector<ModuleId> first_look_modules(std::size_t n) {
  return std::vector<ModuleId>(look::kLookModules.begin(), look::kLookModules.begin() + static_cast<long>(n));
}

TEST(PresetText, SummariesNameTheModules) {
  using M = ModuleId;
  struct Case {
    Preset preset;
    std::string summary;
  };
  // A whole-look preset is summed up by its count, with the singular for one module. A layered one
  // names up to three modules and counts the rest, so the five of case e give three titles and
  // "+2".
  const Case cases[] = {
      {preset("a", {M::Grain}, PresetMode::WholeLook), "Full look \xC2\xB7 1 module"},
      {preset("b", first_look_modules(19), PresetMode::WholeLook), "Full look \xC2\xB7 19 modules"},
      {preset("c", {}), "Partial \xC2\xB7 nothing"},
      {preset("d", {M::Exposure, M::WhiteBalance}), "Partial \xC2\xB7 Exposure, WB"},
      {preset("e",
              {M::CaptureSharpen, M::FilmDensity, M::PaperDevelopment, M::NegativeConversion, M::Sharpen}),
       "Partial \xC2\xB7 Capture, Density, Paper Dev, +2"},
      {preset("f", {M::Input, M::PaperStock}), "Partial \xC2\xB7 Input, Paper"},
  };
  for (const Case& c : cases) EXPECT_EQ(preset_summary(c.preset), c.summary) << c.preset.name;
  // A value that matches no module still yields a printable title, so a caller needs no check of
  // its own.
  EXPECT_EQ(module_short_title(static_cast<ModuleId>(200)), "?");
  // Palette indexes wrap round the five colours: 7 % 5 = 2.
  EXPECT_EQ(preset_colour(PresetColour::palette(7)), PRESET_PALETTE[2]);
  // A custom colour stores no opacity, and the painted colour is fully opaque.
  EXPECT_EQ(preset_colour(PresetColour::custom(1, 2, 3)), paint::argb(255, 1, 2, 3));
}

// The list is taken by value so that each preset can be moved into its entry. The first string of
// a pair becomes the entry's key, which is separate from the preset's display name.
std::vector<PresetEntry> entries(std::vector<std::pair<std::string, Preset>> list) {
  std::vector<PresetEntry> out;
  for (auto& [stem, p] : list) out.push_back(PresetEntry{stem, std::move(p)});
  return out;
}

TEST(PresetSearch, MatchesNamesTrimmedAndWithoutCase) {
  const auto store = entries({{"soft-light", preset("Soft Light", {})},
                              {"ete", preset("\xC3\x89t\xC3\xA9 chaud", {})},
                              {"portra-key", preset("Warm", {})}});
  struct Case {
    std::string text;
    std::vector<std::size_t> found;
  };
  // The results are indexes into the store, in store order. Text that trims to nothing filters
  // nothing out, which is why the blank search finds all three.
  const Case cases[] = {
      {"", {0, 1, 2}},
      {"   ", {0, 1, 2}},
      {"  LIGHT ", {0}},
      {"\xC3\xA9T\xC3\x89", {1}},  // é and É fold together
      {"portra", {}},              // the key is not searched
      {std::string(1000, 'x'), {}},
      {"\xFF\xFE", {}},  // bytes that are not UTF-8 match nothing and break nothing
  };
  for (const Case& c : cases) EXPECT_EQ(matching_presets(store, c.text), c.found) << c.text;
  EXPECT_EQ(empty_message(""), "No presets yet");
  // The message looks at the raw text while the matching trims it. A single space therefore lets
  // all presets through, yet with an empty store it still counts as a search.
  EXPECT_EQ(empty_message(" "), "Nothing by that name") << "typed, even a space";
  EXPECT_EQ(match_count_text(1, 3), "1 of 3");

  PresetsPanelState state;
  // With no trouble recorded in the panel's state, the sentence passed in is shown as it is.
  EXPECT_EQ(trouble_text(state, std::string("no config directory")), "no config directory");
  state.trouble = "1 module of this preset could not be read";
  EXPECT_EQ(trouble_text(state, std::string("no config directory")), state.trouble)
      << "the panel's sentence wins";
}

TEST(PresetHeights, ListGridAndPanel) {
  // An empty list still reserves one row of 42, which leaves room for the empty message.
  EXPECT_EQ(preset_list_height(0, PresetView::List, 300), 42.0f);
  // Gaps lie between rows and not after the last one: 3 * 42 + 2 * 4 = 134.
  EXPECT_EQ(preset_list_height(3, PresetView::List, 300), 3 * 42.0f + 2 * 4.0f);
  // Two columns share the width with a gap of 8, so a cell is (300 - 8) / 2 = 146 wide and its
  // picture two thirds of that, about 97.33 high. Three presets need two rows, the second half
  // empty: 2 * 123.33 + 8 = 254.67.
  const float p = (300.0f - 8.0f) / 2.0f * 2.0f / 3.0f;
  EXPECT_FLOAT_EQ(preset_list_height(1, PresetView::Thumbs, 300), p + 26.0f);
  EXPECT_FLOAT_EQ(preset_list_height(3, PresetView::Thumbs, 300), 2 * (p + 26.0f) + 8.0f);

  PresetsPanelState state;
  EXPECT_EQ(presets_panel_height(state, {}, std::nullopt, PresetView::List, 260), 144.0f);
  state.search_open = true;
  // The open search field adds 36 + 8 and the trouble line adds 22 + 8, so the height grows from
  // 144 to 218.
  EXPECT_EQ(presets_panel_height(state, {}, std::string("no config directory"), PresetView::List, 260),
            144.0f + 36 + 8 + 22 + 8);
  const auto store = entries({{"a", preset("Alpha", {})}, {"b", preset("Beta", {})}});
  state = PresetsPanelState{};
  // The text filters even while search_open is false, and the closed field adds no height. Without
  // the filter two rows would need 42 + 4 = 46 more than the 144 expected here.
  state.search_text = "alp";
  EXPECT_EQ(presets_panel_height(state, store, std::nullopt, PresetView::List, 260), 144.0f)
      << "one match is one row, as tall as the empty message";
}

TEST(PresetEditor, ChipsWrapAndTheFormReservesItsHeight) {
  testing::ImGuiFrames frames;
  // Chip widths depend on measured text, which needs ImGui's current font, so the whole test runs
  // inside an open frame.
  frames.begin();
  const std::vector<ModuleId> mods = {ModuleId::Exposure, ModuleId::WhiteBalance, ModuleId::Grain};
  const float w0 = chip_width(mods[0]), w1 = chip_width(mods[1]);
  EXPECT_GT(w1, 2 * 11.0f + 4 + 12) << "the label's width comes on top of pads and glyph";
  // Two chips and the gap of 6 between them. The comparison with the row's width must be
  // inclusive, and half a point less already sends the second chip to a new row.
  const float exact = w0 + 6.0f + w1;
  EXPECT_EQ(rows_of_chips(std::span(mods).first(2), exact).size(), 1u)
      << "a chip that exactly fills the row fits";
  EXPECT_EQ(rows_of_chips(std::span(mods).first(2), exact - 0.5f).size(), 2u);
  const auto narrow = rows_of_chips(mods, 1.0f);
  ASSERT_EQ(narrow.size(), 3u) << "every chip alone, none dropped";
  EXPECT_EQ(narrow[0], std::vector<ModuleId>{ModuleId::Exposure});
  // No chips still give one row, so the form keeps a line's height for them.
  EXPECT_EQ(rows_of_chips({}, 100.0f).size(), 1u);

  PresetDraft draft;
  draft.candidates = {ModuleId::Exposure};
  const float width = 260.0f;
  // The fixed parts come to 204: three blocks of 38, four gaps of 8 and a foot of 66 make 114 + 32
  // + 66 = 212 less the gap that the note does not have before it. The note's own height is added
  // because it depends on the width.
  const float expected = 38 + 8 + 38 + 8 + 38 + mode_note_height(draft.mode, width) + 8 + 66;
  EXPECT_FLOAT_EQ(form_height(draft, width), expected);
  // The editor takes the full column width and lays its form out 16 narrower, so 276 is passed in
  // to get the form's 260. Its own parts add 114.
  EXPECT_FLOAT_EQ(preset_editor_height(draft, width + 16), 114 + expected);
  EXPECT_GT(mode_note_height(PresetMode::WholeLook, 120.0f), mode_note_height(PresetMode::WholeLook, 1000.0f))
      << "the note wraps onto more lines in a narrow column";
  PresetsPanelState state;
  // With a draft in the state the panel reserves the editor's height and the list's is not used.
  // The height must be the same as the editor's own, or the column would cut it off or leave a
  // gap.
  state.draft = draft;
  EXPECT_FLOAT_EQ(presets_panel_height(state, {}, std::nullopt, PresetView::List, width + 16),
                  114 + expected);
  frames.end();
}

TEST(PresetEditor, DraftsAndTheSaveRule) {
  // Builds a store with one preset for each palette index given. Repeating an index makes that
  // colour used more than once.
  const auto palette_users = [](std::vector<std::uint8_t> used) {
    std::vector<PresetEntry> out;
    for (std::uint8_t i : used)
      out.push_back({fmt::format("p{}", i), preset("p", {}, PresetMode::Layered, PresetColour::palette(i))});
    return out;
  };
  // All five colours are used once, and the tie goes to the lowest index.
  EXPECT_EQ(first_free_colour(palette_users({0, 1, 2, 3, 4})), PresetColour::palette(0));
  EXPECT_EQ(first_free_colour(palette_users({0, 2})), PresetColour::palette(1));
  // Colours 0 and 1 are used twice and 2, 3 and 4 once, so the choice is the lowest index among
  // the least used, which is 2.
  EXPECT_EQ(first_free_colour(palette_users({0, 1, 2, 3, 4, 0, 1})), PresetColour::palette(2));
  // A custom colour takes no palette index, whatever its bytes.
  std::vector<PresetEntry> custom = palette_users({1});
  custom.push_back({"c", preset("c", {}, PresetMode::Layered, PresetColour::custom(0, 0, 0))});
  // Index 0 counts as free although the custom colour's bytes are all zero.
  EXPECT_EQ(first_free_colour(custom), PresetColour::palette(0));

  // An empty file name gives the "no file" caption, and a new draft starts with its candidates
  // ticked.
  PresetDraft fresh = new_preset_draft({}, "", {ModuleId::Exposure, ModuleId::Grain});
  EXPECT_EQ(fresh.from, "no file");
  EXPECT_EQ(fresh.modules, (std::set<ModuleId>{ModuleId::Exposure, ModuleId::Grain}));
  EXPECT_EQ(includes_count(fresh), "2 of 2 modules");
  EXPECT_FALSE(save_enabled(fresh)) << "no name yet";
  fresh.name = "   ";
  EXPECT_FALSE(save_enabled(fresh));
  // The save rule judges the trimmed name, so spaces around real text do no harm while spaces
  // alone do not count as a name.
  fresh.name = "  Soft  ";
  EXPECT_TRUE(save_enabled(fresh));
  // Toggling a ticked module removes it from modules but leaves it in candidates. That is why the
  // count falls to 0 while the total stays at 2.
  toggle_module(fresh, ModuleId::Exposure);
  toggle_module(fresh, ModuleId::Grain);
  EXPECT_FALSE(save_enabled(fresh)) << "nothing ticked";
  EXPECT_EQ(includes_count(fresh), "0 of 2 modules");

  const Preset stored = preset("Warm", {ModuleId::Sharpen, ModuleId::WhiteBalance}, PresetMode::WholeLook);
  // Sharpen is both stored and differing, and Exposure is differing alone. The candidates are the
  // union of the two lists in module order, so Sharpen appears once and White Balance comes before
  // it.
  const std::vector<ModuleId> differing = {ModuleId::Exposure, ModuleId::Sharpen};
  const PresetDraft edit = edit_preset_draft(stored, differing);
  EXPECT_EQ(edit.from, "Warm");
  EXPECT_EQ(edit.candidates,
            (std::vector<ModuleId>{ModuleId::Exposure, ModuleId::WhiteBalance, ModuleId::Sharpen}));
  // Ticks come from the stored preset. Exposure is offered because it differs, but the user has to
  // tick it.
  EXPECT_EQ(edit.modules, (std::set<ModuleId>{ModuleId::WhiteBalance, ModuleId::Sharpen}));
  EXPECT_EQ(edit.mode, PresetMode::WholeLook);
  EXPECT_EQ(editor_title(true), "Edit preset");
  EXPECT_EQ(editor_title(false), "New preset");
}

TEST(PresetMenu, RowsCountWhatApplyingKeepsOrResets) {
  struct Case {
    Preset preset;
    std::string keeps, resets, of;
    bool layered_marked;
  };
  // The keeps and resets rows say how many modules the preset leaves to the frame, out of 19. In
  // the mixed case one of its two modules lowers that number, 19 - 1 = 18, while row 4 counts both
  // and reads "2 of 19".
  const Case cases[] = {
      {preset("all", first_look_modules(19)), "keeps 0", "resets 0", "19 of 19", true},
      {preset("none", {}, PresetMode::WholeLook), "keeps 19", "resets 19", "0 of 19", false},
      {preset("mixed", {ModuleId::Grain, ModuleId::Input}), "keeps 18", "resets 18", "2 of 19", true},
  };
  for (const Case& c : cases) {
    const auto rows = preset_menu_rows(c.preset);
    EXPECT_EQ(rows[0].detail, c.keeps) << c.preset.name;
    EXPECT_EQ(rows[1].detail, c.resets) << c.preset.name;
    EXPECT_EQ(rows[4].detail, c.of) << c.preset.name;
    // The mark follows the preset's own mode, so one of the two apply rows is marked and the other
    // is not.
    EXPECT_EQ(rows[0].marked, c.layered_marked);
    EXPECT_EQ(rows[1].marked, !c.layered_marked);
    // The rows are read by position: 0 and 1 apply, 4 tells the coverage and 7 deletes. A row
    // inserted before one of them shifts these indexes.
    EXPECT_TRUE(rows[7].danger);
    EXPECT_EQ(rows[7].label, "Delete");
  }
  EXPECT_EQ(menu_head_h(), std::make_pair(36.0f, 22.0f));
  // The eight rows of 34 take 272, and with the head and the remaining parts the card is 340 high.
  EXPECT_EQ(preset_menu_height(1.0f), 14 + 36 + 8 * 34 + 7 + 11);
  EXPECT_EQ(preset_menu_row_r_foot(), 15.0f);
}

TEST(PresetMenu, ChoicesCloseTheMenuAndRenameOpensInPlace) {
  const auto store = entries({{"soft", preset("Soft", {ModuleId::Grain})}});
  PresetsPanelState state;
  state.menu_target = "soft";
  // A choice returns the action for the caller to carry out and closes the menu itself, so
  // menu_target is set again before each further choice.
  EXPECT_EQ(preset_menu_choose(state, store, PresetMenuChoice::ApplyWhole),
            PresetAction(Apply{"soft", PresetMode::WholeLook}));
  EXPECT_FALSE(state.menu_target);
  state.menu_target = "soft";
  EXPECT_EQ(preset_menu_choose(state, store, PresetMenuChoice::Overwrite),
            PresetAction(ConfirmOverwrite{"soft"}));
  state.menu_target = "soft";
  // Rename gives no action yet. It opens the text field with the preset's present name and asks
  // for the focus, and the action follows from rename_step.
  EXPECT_FALSE(preset_menu_choose(state, store, PresetMenuChoice::Rename));
  ASSERT_TRUE(state.renaming);
  EXPECT_EQ(state.renaming->text, "Soft");
  EXPECT_TRUE(state.renaming->focus);
  // The key is looked up when the choice is made. With no such preset, no delete question may be
  // left pending.
  state.menu_target = "gone";
  EXPECT_FALSE(preset_menu_choose(state, store, PresetMenuChoice::Delete));
  EXPECT_FALSE(state.menu_target) << "a preset that left the store closes the menu silently";
  EXPECT_FALSE(state.delete_pending);

  // The rename: Escape cancels, spaces only change nothing, a name is committed as typed.
  EXPECT_FALSE(rename_step(state, false, false));
  EXPECT_TRUE(state.renaming);
  // With cancel and commit in the same frame, cancel wins and no name is returned.
  EXPECT_FALSE(rename_step(state, true, true));
  EXPECT_FALSE(state.renaming);
  state.renaming = Renaming{"soft", "   ", false};
  EXPECT_FALSE(rename_step(state, false, true));
  // The action carries the text with its spaces. The blank check above trims for its decision and
  // does not change what is committed.
  state.renaming = Renaming{"soft", " Softer ", false};
  EXPECT_EQ(rename_step(state, false, true), PresetAction(Rename{"soft", " Softer "}));

  // Overwrite's card and its three answers.
  state.overwrite_pending = "soft";
  const auto card = overwrite_card(state, store);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title, "Overwrite Soft?");
  EXPECT_EQ(
      card->prose,
      "Its 1 module are replaced by this frame's values. Frames already carrying it keep what they have.");
  // Answers are button positions: 0 overwrites, 1 starts a new preset from the frame and 2
  // cancels. The pending key is set before each one so that it answers an open question.
  EXPECT_EQ(answer_overwrite(state, 0), PresetAction(Overwrite{"soft"}));
  state.overwrite_pending = "soft";
  EXPECT_EQ(answer_overwrite(state, 1), PresetAction(NewFromFrame{}));
  state.overwrite_pending = "soft";
  EXPECT_FALSE(answer_overwrite(state, 2));
  EXPECT_FALSE(state.overwrite_pending);
}

TEST(PresetMenu, DeleteAsksAndCancelKeepsTheFile) {
  TempDir dir;
  // This store works on a real temporary folder, so the test can look at the preset's file as well
  // as at the list in memory.
  presets::PresetStore store(dir.path());
  const auto saved = store.save(preset("Soft Light", {ModuleId::Grain}));
  ASSERT_TRUE(saved) << saved.message();
  const std::string key = *saved;
  const auto file = store.path_for(key);
  ASSERT_TRUE(file);

  PresetsPanelState state;
  state.menu_target = key;
  // Choosing Delete only records the key as pending. The action exists once answer_delete gets a
  // yes.
  EXPECT_FALSE(preset_menu_choose(state, store.presets(), PresetMenuChoice::Delete))
      << "no Delete before the answer";
  const auto question = delete_question(state, store.presets());
  ASSERT_TRUE(question);
  EXPECT_EQ(question->title, "Delete the preset Soft Light?");
  EXPECT_EQ(dialog::question_card(*question).buttons[1].label, "DELETE");

  // Each answer's action is carried out on the store as the frame does with a
  // Delete, so the file shows what the answer did.
  const auto carry_out = [&](const std::optional<PresetAction>& action) {
    // A missing action and an action of another kind both give a null pointer here, and the store
    // is left alone. The ASSERT inside returns from the lambda and not from the test, and needs
    // the lambda to return void.
    if (const Delete* d = action ? std::get_if<Delete>(&*action) : nullptr) {
      ASSERT_TRUE(store.remove(d->key));
    }
  };
  carry_out(answer_delete(state, false));
  EXPECT_FALSE(state.delete_pending);
  EXPECT_FALSE(delete_question(state, store.presets())) << "the question is not asked again";
  EXPECT_TRUE(std::filesystem::exists(*file)) << "Cancel keeps the file on disk";
  EXPECT_EQ(store.presets().size(), 1u);

  state.menu_target = key;
  preset_menu_choose(state, store.presets(), PresetMenuChoice::Delete);
  // The key in the action comes from the pending question, so the caller passes nothing but yes or
  // no.
  const auto action = answer_delete(state, true);
  ASSERT_EQ(action, PresetAction(Delete{key}));
  carry_out(action);
  EXPECT_FALSE(std::filesystem::exists(*file));

  state.delete_pending = key;
  // The lookup also clears a pending key that names no preset, so asking for the question changes
  // the state and the stale key is not tried again in the next frame.
  EXPECT_FALSE(delete_question(state, store.presets())) << "a preset already gone asks nothing";
  EXPECT_FALSE(state.delete_pending);
}

TEST(PresetMenu, TheQuestionsAreModalCards) {
  testing::ImGuiFrames frames;
  const ImRect area(0, 0, 800, 600);
  const auto store = entries({{"soft", preset("Soft", {ModuleId::Grain})}});
  PresetsPanelState state;
  // The card has to be shown before its window can be found by name, and the button rectangles
  // follow from where that window was laid out. They are used after the frame ends, which works
  // because the same card in the same area lands in the same place.
  const auto buttons_of = [&](const dialog::DialogCard& card) {
    frames.begin();
    dialog::show(area, card);
    auto rects =
        dialog::button_rects(card, ImGui::FindWindowByName(("##dialog/" + card.title).c_str())->Rect());
    frames.end();
    return rects;
  };
  const auto draw = [&] { return show_questions(area, state, store); };

  state.delete_pending = "soft";
  const auto del = buttons_of(dialog::question_card(*delete_question(state, store)));
  // Delete's card has Cancel as its first button and the deed as its second.
  EXPECT_EQ(frames.click(del[0].GetCenter(), draw), std::nullopt) << "Cancel";
  EXPECT_FALSE(state.delete_pending);
  state.delete_pending = "soft";
  EXPECT_EQ(frames.click(del[1].GetCenter(), draw), PresetAction(Delete{"soft"}));

  state.overwrite_pending = "soft";
  const auto over = buttons_of(*overwrite_card(state, store));
  // Overwrite's card has the deed first, so button 0 acts here where it cancels on Delete's card.
  EXPECT_EQ(frames.click(over[0].GetCenter(), draw), PresetAction(Overwrite{"soft"}));
  EXPECT_FALSE(state.overwrite_pending);
}

TEST(PresetPreview, FollowsThePointerUnlessForcedOrAMenuIsOpen) {
  PresetsPanelState state;
  // The slot holds the one action a frame may report. A preview is written to it when the hovered
  // key has changed and the slot is still empty.
  std::optional<PresetAction> slot;
  preview_step(state, "a", slot);
  EXPECT_EQ(slot, PresetAction(Preview{"a"}));
  slot.reset();
  preview_step(state, "a", slot);
  EXPECT_FALSE(slot) << "no change, no action";
  preview_step(state, "b", slot);
  EXPECT_EQ(slot, PresetAction(Preview{"b"}));
  slot.reset();
  // Leaving the list counts as a change too. It sends a Preview without a key, which differs from
  // an empty slot that reports nothing.
  preview_step(state, std::nullopt, slot);
  EXPECT_EQ(slot, PresetAction(Preview{std::nullopt}));

  slot = Apply{"c", PresetMode::Layered};
  // The state takes over "c" although the slot was occupied, so the Preview for it is dropped and
  // not sent late in the next frame.
  preview_step(state, "c", slot);
  EXPECT_EQ(slot, PresetAction(Apply{"c", PresetMode::Layered})) << "the frame's own action stays";
  EXPECT_EQ(state.preview, "c");

  state.menu_target = "m";
  // An open menu's preset comes before the hovered one, and a forced key comes before both. With
  // all three present the result is "f".
  EXPECT_EQ(resolve_preview_key(state, "c"), "m");
  state.forced_preview = "f";
  EXPECT_EQ(resolve_preview_key(state, "c"), "f");
  EXPECT_TRUE(popup_open(state));
}

TEST(LutDestination, ChoosesTheGradingFolderOrThePicturesFolder) {
  TempDir dir;
  const std::filesystem::path lut = dir.path() / "LUT";
  const std::filesystem::path missing = dir.path() / "none";
  // The three folder arguments cover a real directory, a path with nothing there and a plain file,
  // which exists but cannot serve as a folder.
  std::filesystem::create_directories(lut);
  const std::filesystem::path not_dir = dir.write("file", "x");
  const std::optional<std::filesystem::path> picture = std::filesystem::path("/pictures/2024/DSCF4178.RAF");
  using look::Destination;
  struct Case {
    Destination destination;
    std::optional<std::filesystem::path> picture;
    std::filesystem::path lut_folder;
    std::string note;
  };
  const std::string resolve_note =
      "\xE2\x86\x92 Resolve / Tintaver. Update Lists in Colour Management to see it.";
  const std::string beside = "\xE2\x86\x92 /pictures/2024/Tintaver";
  const std::string nowhere = "no image is loaded, so there is nowhere beside it";
  // Resolve is used when its folder is a directory. Otherwise the choice falls back to the
  // picture's folder, and with no picture either there is nowhere to write. BesideImage never
  // turns to the LUT folder, even when that exists.
  const Case cases[] = {
      {Destination::Resolve, std::nullopt, lut, resolve_note},
      {Destination::Resolve, picture, missing, beside},
      {Destination::Resolve, std::nullopt, missing, nowhere},
      {Destination::Resolve, picture, not_dir, beside},
      {Destination::BesideImage, picture, lut, beside},
      {Destination::BesideImage, std::nullopt, lut, nowhere},
  };
  for (const Case& c : cases) EXPECT_EQ(lut_destination_note(c.destination, c.picture, c.lut_folder), c.note);
  const auto dir_resolve = lut_destination_dir(Destination::Resolve, std::nullopt, lut);
  ASSERT_TRUE(dir_resolve);
  EXPECT_EQ(*dir_resolve, lut / "Tintaver");
  EXPECT_FALSE(std::filesystem::exists(lut / "Tintaver")) << "the subfolder is not made here";
  const auto dir_beside = lut_destination_dir(Destination::BesideImage, picture, lut);
  ASSERT_TRUE(dir_beside);
  // The folder is the picture's parent with the subfolder's name added. It is worked out from the
  // path alone, since the test creates no such picture.
  EXPECT_EQ(*dir_beside, std::filesystem::path("/pictures/2024/Tintaver"));
  EXPECT_FALSE(resolve_lut_dir(missing));
}

TEST(PanelSlots, FavouriteGroupEntriesAndTheScopesSlot) {
  std::vector<look::FavGroup> groups(3);
  // Group 1 is left without a name, so its entry has to show "Unnamed".
  groups[0].name = "Tone";
  groups[2].name = "\xC3\x89t\xC3\xA9";
  const auto entries = fav_group_entries(groups, 1, 1, 2);
  ASSERT_EQ(entries.size(), 3u);
  // The selected index 1 gives this entry the check icon and the selected flag. With no selection,
  // as in the loop below, the entries show a folder.
  EXPECT_EQ(entries[1], (FavGroupEntry{"Unnamed", 1, 1, 2, 1, "check", true}));
  EXPECT_EQ(entries[2].label, "\xC3\x89t\xC3\xA9");
  for (const auto& e : fav_group_entries(groups, std::nullopt, 0, 0)) {
    EXPECT_EQ(e.icon, "folder");
    EXPECT_FALSE(e.selected);
  }
  // A selected index with no groups behind it must not produce an entry.
  EXPECT_TRUE(fav_group_entries({}, 0, 0, 0).empty());

  testing::ImGuiFrames frames;
  frames.begin();
  const float top = ImGui::GetCursorScreenPos().y;
  float given = 0.0f, at = 0.0f;
  // The slot calls its content before it returns, which is why given and at can be read straight
  // afterwards. It keeps 8 points on each side, 300 - 16 = 284, and starts the content 8 points
  // lower.
  scopes_slot(300.0f, [&](float width) {
    given = width;
    at = ImGui::GetCursorScreenPos().y;
  });
  EXPECT_EQ(given, 284.0f);
  EXPECT_EQ(at - top, 8.0f);
  frames.end();
}

}  // namespace
}  // namespace tintaver::sidebar::presets_panel
