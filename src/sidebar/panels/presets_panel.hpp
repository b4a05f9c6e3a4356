// The presets panel's model: its state record and the one action the panel, its
// rows, its context menu and its editor hand the application frame; the editor's
// working copy, the palette and the modules' short titles; search, summaries, the
// sizes the left column reserves, the menu's rows, the inline rename and preview
// rules, and the questions asked before a preset is overwritten or deleted.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "presets/presets.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/panels/dialog.hpp"

namespace tintaver::sidebar::presets_panel {

using look::ModuleId;
using look::PresetView;
using presets::Preset;
using presets::PresetColour;
using presets::PresetEntry;
using presets::PresetMode;

// The actions, one struct per variant; a preset is named by its key (file stem).
struct Apply {
  std::string key;
  PresetMode mode = PresetMode::Layered;
  bool operator==(const Apply&) const = default;
};
struct Preview {
  std::optional<std::string> key;
  bool operator==(const Preview&) const = default;
};
struct NewFromFrame {
  bool operator==(const NewFromFrame&) const = default;
};
struct SaveEditor {
  bool operator==(const SaveEditor&) const = default;
};
struct ConfirmOverwrite {
  std::string key;
  bool operator==(const ConfirmOverwrite&) const = default;
};
struct Overwrite {
  std::string key;
  bool operator==(const Overwrite&) const = default;
};
struct EditContents {
  std::string key;
  bool operator==(const EditContents&) const = default;
};
struct Rename {
  std::string key;
  std::string name;  // as typed
  bool operator==(const Rename&) const = default;
};
struct Duplicate {
  std::string key;
  bool operator==(const Duplicate&) const = default;
};
struct Delete {
  std::string key;
  bool operator==(const Delete&) const = default;
};
struct Export {
  std::string key;
  bool operator==(const Export&) const = default;
};
struct Import {
  bool operator==(const Import&) const = default;
};
struct ToggleResetPin {
  bool operator==(const ToggleResetPin&) const = default;
};
struct ResetAll {
  bool operator==(const ResetAll&) const = default;
};

using PresetAction =
    std::variant<Apply, Preview, NewFromFrame, SaveEditor, ConfirmOverwrite, Overwrite, EditContents, Rename,
                 Duplicate, Delete, Export, Import, ToggleResetPin, ResetAll>;

// The editor's working copy of one preset.
struct PresetDraft {
  std::string name;
  std::vector<ModuleId> candidates;  // offered as chips, in display order
  std::string from;
  std::set<ModuleId> modules;  // ticked
  PresetColour colour;
  PresetMode mode = PresetMode::Layered;
  bool operator==(const PresetDraft&) const = default;
};

struct Renaming {
  std::string key;
  std::string text;
  bool focus = false;
};

struct PresetsPanelState {
  std::optional<std::uint64_t> applied_hash;
  std::string search_text;
  std::optional<std::string> applied;
  std::optional<std::string> preview;
  std::optional<std::string> forced_preview;
  std::optional<std::string> menu_target;
  ImRect menu_anchor;
  std::optional<PresetDraft> draft;
  std::optional<std::string> editing;
  std::optional<std::string> overwrite_pending;
  std::optional<std::string> delete_pending;  // a delete awaiting the user's answer
  std::optional<Renaming> renaming;
  std::optional<std::string> trouble;
  bool bar_menu_open = false;
  ImRect bar_menu_at;
  bool search_open = false;
  bool focus_query = false;
};

// A popup (the preset menu or the reset button's pin menu) is open.
bool popup_open(const PresetsPanelState& state);

// The five palette colours, opaque.
inline constexpr std::array<paint::Colour, 5> PRESET_PALETTE = {
    paint::argb(255, 0xff, 0x59, 0x5e), paint::argb(255, 0xff, 0xca, 0x3a),
    paint::argb(255, 0x8a, 0xc9, 0x26), paint::argb(255, 0x19, 0x82, 0xc4),
    paint::argb(255, 0x6a, 0x4c, 0x93)};
// A palette index taken modulo 5, or the custom colour.
paint::Colour preset_colour(const PresetColour& colour);

// A module's name in summaries and on the editor's chips; "?" without a registry entry.
std::string_view module_short_title(ModuleId id);
std::vector<std::string_view> module_short_titles(const look::Look& modules);
// "Full look · 3 modules", "Partial · Exposure, WB", "Partial · nothing".
std::string preset_summary(const Preset& preset);

// Search: trimmed and lower-cased; empty matches all, else a name containing it.
// Store order is kept; the key is not searched.
std::vector<std::size_t> matching_presets(std::span<const PresetEntry> presets, std::string_view search_text);
// The list's message when nothing matches: by whether anything at all was typed.
std::string_view empty_message(std::string_view search_text);
std::string match_count_text(std::size_t matching, std::size_t all);
// The trouble line: the panel's sentence, else the store's error.
std::optional<std::string> trouble_text(const PresetsPanelState& state,
                                        const std::optional<std::string>& store_error);

// Sizes the left column reserves.
float preset_list_height(std::size_t count, PresetView view, float width);
float presets_panel_height(const PresetsPanelState& state, std::span<const PresetEntry> presets,
                           const std::optional<std::string>& store_error, PresetView view, float width);

// The editor form.
float chip_width(ModuleId id);
std::vector<std::vector<ModuleId>> rows_of_chips(std::span<const ModuleId> modules, float width);
std::string_view mode_note(PresetMode mode);
float mode_note_height(PresetMode mode, float width);
float form_height(const PresetDraft& draft, float width);
float foot_inset();
float preset_editor_height(const PresetDraft& draft, float width);
std::string_view editor_title(bool editing);
std::string includes_count(const PresetDraft& draft);
// SAVE: a name that is not only white space and at least one ticked module.
bool save_enabled(const PresetDraft& draft);
void toggle_module(PresetDraft& draft, ModuleId id);

// Drafts the application frame opens the editor with. `differing`: the look modules
// whose settings differ from their defaults, in module order.
PresetColour first_free_colour(std::span<const PresetEntry> presets);
PresetDraft new_preset_draft(std::span<const PresetEntry> presets, std::string_view picture_name,
                             std::vector<ModuleId> differing);
PresetDraft edit_preset_draft(const Preset& preset, std::span<const ModuleId> differing);

// The preset menu.
enum class PresetMenuChoice : std::uint8_t {
  ApplyLayered,
  ApplyWhole,
  Rename,
  Overwrite,
  EditContents,
  Duplicate,
  Export,
  Delete
};
struct PresetMenuRow {
  std::string detail;
  std::string_view icon;
  std::string_view label;
  bool danger = false;
  bool marked = false;
  PresetMenuChoice choice = PresetMenuChoice::ApplyLayered;
};
// Look modules the preset does not hold.
std::size_t missing_look_modules(const Preset& preset);
std::array<PresetMenuRow, 8> preset_menu_rows(const Preset& preset);
// The index of the entry whose key is `key`.
std::optional<std::size_t> find_preset(std::span<const PresetEntry> presets, std::string_view key);
// A chosen row: closes the menu and returns its action; "Rename" starts the inline
// rename and "Delete" parks its question in `delete_pending`. A target that left the
// store closes the menu silently.
std::optional<PresetAction> preset_menu_choose(PresetsPanelState& state, std::span<const PresetEntry> presets,
                                               PresetMenuChoice choice);
// The head's height and the disc's size.
std::pair<float, float> menu_head_h();
float preset_menu_height(float px);
float preset_menu_row_r_foot();

// The questions. Each is none (and its pending key cleared) once the preset has left
// the store.
std::optional<dialog::DialogCard> overwrite_card(PresetsPanelState& state,
                                                 std::span<const PresetEntry> presets);
// "OVERWRITE", "Save As...", "Cancel": every answer clears `overwrite_pending`.
std::optional<PresetAction> answer_overwrite(PresetsPanelState& state, std::size_t button);
std::optional<dialog::Question> delete_question(PresetsPanelState& state,
                                                std::span<const PresetEntry> presets);
// "yes" gives `Delete`; either answer clears `delete_pending`.
std::optional<PresetAction> answer_delete(PresetsPanelState& state, bool yes);

// Shows the overwrite card, else the delete question, while one is pending, and
// carries out the answer.
std::optional<PresetAction> show_questions(const ImRect& area, PresetsPanelState& state,
                                           std::span<const PresetEntry> presets);

// The inline rename: Escape cancels; losing the focus commits a text that is not only
// white space.
std::optional<PresetAction> rename_step(PresetsPanelState& state, bool escape, bool lost_focus);
// The key to preview: forced, else the menu's preset, else the one under the pointer.
std::optional<std::string> resolve_preview_key(const PresetsPanelState& state,
                                               const std::optional<std::string>& under_pointer);
// After the rows: a changed candidate puts `Preview` in an empty slot; `preview`
// follows the candidate either way.
void preview_step(PresetsPanelState& state, const std::optional<std::string>& under_pointer,
                  std::optional<PresetAction>& slot);

}  // namespace tintaver::sidebar::presets_panel
