/*
 * Holds the rules behind the presets panel: its texts, the heights it reserves, the editor's
 * drafts and the steps from a user's choice to an action. State and the preset list are passed in,
 * and results go back as at most one action per call. A menu choice either returns its action at
 * once or parks a key in the state, which `show_questions` or `rename_step` turns into an action
 * on a later call. Pending work is kept by key rather than by index, and menu choices and
 * questions look the key up again, because the list may have changed since. The height functions
 * build on one another, from a single chip up to the whole panel.
 */
#include "sidebar/panels/presets_panel.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/theme.hpp"
#include "util/utf8.hpp"

namespace tintaver::sidebar::presets_panel {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

// Unicode lower case of well-formed UTF-8; other bytes keep their ASCII lowering.
std::string lower(std::string_view text) {
  // Given a length, the check also rejects embedded zero bytes, so the lowered text can be read
  // back as a C string without being cut short. GLib allocates that text, hence the copy before
  // `g_free`.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* down = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string out(down);
    g_free(down);
    return out;
  }
  std::string out(text);
  // The explicit A to Z test does not depend on the locale and leaves bytes above 127 as they are.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::string join(std::span<const std::string_view> parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace

// A parked question or a running rename does not count as a popup.
bool popup_open(const PresetsPanelState& state) {
  return state.menu_target.has_value() || state.bar_menu_open;
}

paint::Colour preset_colour(const PresetColour& colour) {
  // The modulo keeps any index inside the array: 7 picks entry 2.
  if (const auto* index = std::get_if<std::uint8_t>(&colour.value)) return PRESET_PALETTE[*index % 5];
  const auto& rgb = std::get<std::array<std::uint8_t, 3>>(colour.value);
  return paint::argb(255, rgb[0], rgb[1], rgb[2]);
}

std::string_view module_short_title(ModuleId id) {
  switch (id) {
    case ModuleId::CaptureSharpen:
      return "Capture";
    case ModuleId::WhiteBalance:
      return "WB";
    case ModuleId::FilmDensity:
      return "Density";
    case ModuleId::PaperDevelopment:
      return "Paper Dev";
    case ModuleId::NegativeConversion:
      return "Negative";
    default:
      break;
  }
  // An id beyond the registry is stopped here, before it can be used to look up a descriptor.
  if (static_cast<std::size_t>(id) >= kModuleCount) return "?";
  return module_descriptor(id).title;
}

std::vector<std::string_view> module_short_titles(const look::Look& modules) {
  std::vector<std::string_view> out;
  out.reserve(modules.size());
  for (const auto& [id, value] : modules) out.push_back(module_short_title(id));
  return out;
}

std::string preset_summary(const Preset& preset) {
  const std::size_t n = preset.modules.size();
  // Only a count of exactly one drops the plural, so an empty look reads "0 modules".
  if (preset.mode == PresetMode::WholeLook)
    return fmt::format("Full look \xC2\xB7 {} module{}", n, n == 1 ? "" : "s");
  const std::vector<std::string_view> titles = module_short_titles(preset.modules);
  if (titles.empty()) return "Partial \xC2\xB7 nothing";
  if (titles.size() <= 3) return "Partial \xC2\xB7 " + join(titles);
  // Five titles show the first three and then "+2". The early return above guarantees at least
  // four here, so `first(3)` stays in range and the remainder is never zero.
  return fmt::format("Partial \xC2\xB7 {}, +{}", join(std::span(titles).first(3)), titles.size() - 3);
}

std::vector<std::size_t> matching_presets(std::span<const PresetEntry> presets,
                                          std::string_view search_text) {
  // Needle and names go through the same `lower`, so case cannot keep them apart. Only the needle
  // is trimmed.
  const std::string needle = lower(trim_white_space(search_text));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // The result holds indices into `presets`, good only for that same list.
    if (needle.empty() || lower(presets[i].preset.name).find(needle) != std::string::npos) out.push_back(i);
  }
  return out;
}

std::string_view empty_message(std::string_view search_text) {
  return search_text.empty() ? "No presets yet" : "Nothing by that name";
}

std::string match_count_text(std::size_t matching, std::size_t all) {
  return fmt::format("{} of {}", matching, all);
}

std::optional<std::string> trouble_text(const PresetsPanelState& state,
                                        const std::optional<std::string>& store_error) {
  return state.trouble ? state.trouble : store_error;
}

float preset_list_height(std::size_t count, PresetView view, float width) {
  const float row_h = metric(&Metrics::presets_row_h);
  // An empty list still takes one row. Returning here also keeps the gap counts below, which are
  // one less than the rows, from going negative.
  if (count == 0) return row_h;
  const float n = static_cast<float>(count);
  if (view != PresetView::Thumbs) return n * row_h + (n - 1.0f) * metric(&Metrics::presets_row_gap);
  const float gap = metric(&Metrics::presets_grid_gap);
  // Thumbnails stand in two columns with one gap between them, each picture two thirds as high as
  // it is wide. A width of 310 with a gap of 10 gives tiles 150 wide and pictures 100 high.
  const float t = (width - gap) / 2.0f;
  const float p = t * 2.0f / 3.0f;
  // Half the count rounded up: 5 presets give 5 - 2 = 3 rows, the last one half filled.
  const float rows = static_cast<float>(count - count / 2);
  return rows * (p + metric(&Metrics::presets_caption_h)) + (rows - 1.0f) * gap;
}

float presets_panel_height(const PresetsPanelState& state, std::span<const PresetEntry> presets,
                           const std::optional<std::string>& store_error, PresetView view, float width) {
  // An open draft replaces the list, so none of the parts below are counted.
  if (state.draft) return preset_editor_height(*state.draft, width);
  const float pad = metric(&Metrics::card_pad), gap = metric(&Metrics::row_gap);
  float h = 2.0f * pad + metric(&Metrics::presets_head_h) + gap;
  // Each optional line brings its own gap, so a hidden one leaves no hole.
  if (state.search_open) h += metric(&Metrics::presets_query_h) + gap;
  if (trouble_text(state, store_error)) h += metric(&Metrics::presets_trouble_h) + gap;
  // The list is measured at the width inside the card's padding, since thumbnail heights depend on
  // it, and with the current search applied, so the panel shrinks as matches drop out.
  h += preset_list_height(matching_presets(presets, state.search_text).size(), view, width - 2.0f * pad);
  return h + gap + metric(&Metrics::presets_foot_btn_h) + 2.0f * metric(&Metrics::presets_foot_pad);
}

float chip_width(ModuleId id) {
  return paint::text_width(cards::kProportional, font(&Fonts::chip), module_short_title(id)) +
         2.0f * metric(&Metrics::presets_chip_pad) + metric(&Metrics::presets_chip_glyph_gap) +
         metric(&Metrics::presets_chip_glyph);
}

std::vector<std::vector<ModuleId>> rows_of_chips(std::span<const ModuleId> modules, float width) {
  // Starting with one row means an empty module list still gives one empty row, and `form_height`
  // can subtract one from the row count without going below zero.
  std::vector<std::vector<ModuleId>> rows(1);
  const float gap = metric(&Metrics::presets_chip_gap);
  float s = 0.0f;
  for (ModuleId id : modules) {
    const float w = chip_width(id);
    // `s` is the width used so far, including a gap after each chip. With a width of 100, a gap of
    // 4 and chips of 40, 50 and 30, the second ends at 44 + 50 = 94 and fits, while the third
    // would end at 98 + 30 = 128 and opens a new row. The test for a non-empty row lets a chip
    // wider than the whole width stand alone instead of leaving an empty row before it.
    if (s > 0.0f && s + w > width) {
      rows.emplace_back();
      s = 0.0f;
    }
    rows.back().push_back(id);
    s += w + gap;
  }
  return rows;
}

std::string_view mode_note(PresetMode mode) {
  return mode == PresetMode::WholeLook
             ? "Resets everything it does not carry first, so it lands the same way every time."
             : "Changes only the modules it carries. Lands differently on two frames.";
}

float mode_note_height(PresetMode mode, float width) {
  const std::string_view note = mode_note(mode);
  ImFont* f = paint::family(cards::kProportional);
  // ImGui takes a wrap width of zero or less as no wrapping, which would measure the note as a
  // single line, so a very narrow panel is held at 1.
  const float wrap = std::max(width - 2.0f * metric(&Metrics::row_pad), 1.0f);
  const float h =
      f->CalcTextSizeA(font(&Fonts::note), FLT_MAX, wrap, note.data(), note.data() + note.size()).y;
  return h + 2.0f * metric(&Metrics::presets_note_pad);
}

float form_height(const PresetDraft& draft, float width) {
  const float gap = metric(&Metrics::row_gap), well_pad = metric(&Metrics::presets_well_pad);
  // The chips wrap inside the well's padding, so its width comes off first; the row count then
  // sets the well's height.
  const float n = static_cast<float>(rows_of_chips(draft.candidates, width - 2.0f * well_pad).size());
  const float well = 2.0f * well_pad + metric(&Metrics::presets_editor_caption_h) +
                     n * metric(&Metrics::presets_chip_h) + (n - 1.0f) * metric(&Metrics::presets_chip_gap);
  // No gap is added between the mode switch and its note, because the note's height already
  // includes its own padding.
  return metric(&Metrics::presets_field_h) + gap + metric(&Metrics::presets_colour_h) + gap +
         metric(&Metrics::presets_mode_h) + mode_note_height(draft.mode, width) + gap + well;
}

float foot_inset() {
  // Below a button of `presets_btn_h`, this inset puts the button's centre `row_r` + `card_pad`
  // above the card's bottom edge. With 10, 8 and a button 24 high the inset is 6 and the centre
  // sits at 18.
  return metric(&Metrics::row_r) + metric(&Metrics::card_pad) - metric(&Metrics::presets_btn_h) / 2.0f;
}

float preset_editor_height(const PresetDraft& draft, float width) {
  const float gap = metric(&Metrics::row_gap);
  return metric(&Metrics::presets_top_pad) + metric(&Metrics::presets_title_h) +
         metric(&Metrics::presets_from_h) + gap +
         form_height(draft, width - 2.0f * metric(&Metrics::card_pad)) + gap +
         metric(&Metrics::presets_btn_h) + foot_inset();
}

std::string_view editor_title(bool editing) {
  return editing ? "Edit preset" : "New preset";
}

std::string includes_count(const PresetDraft& draft) {
  return fmt::format("{} of {} modules", draft.modules.size(), draft.candidates.size());
}

bool save_enabled(const PresetDraft& draft) {
  return !trim_white_space(draft.name).empty() && !draft.modules.empty();
}

void toggle_module(PresetDraft& draft, ModuleId id) {
  // `erase` returns how many elements it removed, so zero means the module was not ticked and has
  // to be added.
  if (!draft.modules.erase(id)) draft.modules.insert(id);
}

PresetColour first_free_colour(std::span<const PresetEntry> presets) {
  std::vector<PresetColour> used;
  used.reserve(presets.size());
  for (const PresetEntry& e : presets) used.push_back(e.preset.colour);
  // The lowest unused palette entry wins: with 0 and 2 taken, the result is 1.
  for (std::uint8_t i = 0; i < 5; ++i)
    if (!presets::colour_in_list(PresetColour::palette(i), used)) return PresetColour::palette(i);
  // With all five in use the choice cycles with the number of presets, so 7 presets give entry 2.
  return PresetColour::palette(static_cast<std::uint8_t>(presets.size() % 5));
}

PresetDraft new_preset_draft(std::span<const PresetEntry> presets, std::string_view picture_name,
                             std::vector<ModuleId> differing) {
  PresetDraft d;
  d.from = picture_name.empty() ? std::string("no file") : std::string(picture_name);
  // The ticks are copied from `differing` before the next line moves it into the candidates; the
  // other order would leave nothing ticked.
  d.modules = std::set<ModuleId>(differing.begin(), differing.end());
  d.candidates = std::move(differing);
  d.colour = first_free_colour(presets);
  return d;
}

PresetDraft edit_preset_draft(const Preset& preset, std::span<const ModuleId> differing) {
  PresetDraft d;
  d.name = preset.name;
  d.from = preset.name;
  // The set merges the differing modules with the preset's own without duplicates, and sorts the
  // chips by module id.
  std::set<ModuleId> offered(differing.begin(), differing.end());
  for (const auto& [id, value] : preset.modules) {
    // A module that is not a look module gets no chip but stays ticked in the draft. A differing
    // module the preset lacks is offered unticked.
    if (look::is_look_module(id)) offered.insert(id);
    d.modules.insert(id);
  }
  d.candidates.assign(offered.begin(), offered.end());
  d.colour = preset.colour;
  d.mode = preset.mode;
  return d;
}

std::size_t missing_look_modules(const Preset& preset) {
  // Modules in the preset that are not look modules are left out of the count, as they fill no
  // place in the look list.
  const auto held = std::count_if(preset.modules.begin(), preset.modules.end(),
                                  [](const auto& kv) { return look::is_look_module(kv.first); });
  return look::kLookModules.size() - static_cast<std::size_t>(held);
}

std::array<PresetMenuRow, 8> preset_menu_rows(const Preset& preset) {
  const std::size_t missing = missing_look_modules(preset);
  const bool layered = preset.mode == PresetMode::Layered;
  using C = PresetMenuChoice;
  // Both apply rows show the same number, since the modules the preset lacks are kept by one and
  // reset by the other; the mark shows which of the two is the preset's own mode.
  // `preset_menu_height` counts on eight rows, so a change in their number must be made there too.
  return {{
      {fmt::format("keeps {}", missing), "check", "Apply, layered", false, layered, C::ApplyLayered},
      {fmt::format("resets {}", missing), "check-square", "Apply as whole look", false, !layered,
       C::ApplyWhole},
      {"", "text-aa", "Rename", false, false, C::Rename},
      {"", "arrow-counter-clockwise", "Overwrite from this frame", false, false, C::Overwrite},
      {fmt::format("{} of {}", preset.modules.size(), look::kLookModules.size()), "sliders-horizontal",
       "Edit contents", false, false, C::EditContents},
      {"", "squares-four", "Duplicate", false, false, C::Duplicate},
      {"", "export", "Export", false, false, C::Export},
      {"", "x", "Delete", true, false, C::Delete},
  }};
}

std::optional<std::size_t> find_preset(std::span<const PresetEntry> presets, std::string_view key) {
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].stem == key) return i;
  }
  return std::nullopt;
}

std::optional<PresetAction> preset_menu_choose(PresetsPanelState& state, std::span<const PresetEntry> presets,
                                               PresetMenuChoice choice) {
  if (!state.menu_target) return std::nullopt;
  // The key is copied out first because the reset destroys the string it lives in.
  const std::string key = *state.menu_target;
  state.menu_target.reset();
  const auto at = find_preset(presets, key);
  if (!at) return std::nullopt;
  switch (choice) {
    case PresetMenuChoice::ApplyLayered:
      return Apply{key, PresetMode::Layered};
    case PresetMenuChoice::ApplyWhole:
      return Apply{key, PresetMode::WholeLook};
    case PresetMenuChoice::Rename:
      // The rename starts from the current name and asks for the keyboard focus; `rename_step`
      // finishes it.
      state.renaming = Renaming{key, presets[*at].preset.name, true};
      return std::nullopt;
    case PresetMenuChoice::Overwrite:
      // This only asks for the confirmation; the `Overwrite` action itself comes from
      // `answer_overwrite`.
      return ConfirmOverwrite{key};
    case PresetMenuChoice::EditContents:
      return EditContents{key};
    case PresetMenuChoice::Duplicate:
      return Duplicate{key};
    case PresetMenuChoice::Export:
      return Export{key};
    case PresetMenuChoice::Delete:
      state.delete_pending = key;
      return std::nullopt;
  }
  return std::nullopt;
}

std::pair<float, float> menu_head_h() {
  const float disc = metric(&Metrics::presets_head_disc);
  // The taller of disc and label sets the height between the two margins: a disc of 20 beside a
  // label of 14 takes 20.
  return {metric(&Metrics::presets_head_top) + std::max(disc, font(&Fonts::presets_head_label)) +
              metric(&Metrics::presets_head_bottom),
          disc};
}

float preset_menu_height(float px) {
  // Eight rows have seven gaps between them; the last term is the one dividing rule, `px` thick
  // with a margin on either side.
  return 2.0f * metric(&Metrics::presets_pad_y) + menu_head_h().first + 8.0f * metric(&Metrics::presets_row) +
         7.0f * metric(&Metrics::presets_gap) + (2.0f * metric(&Metrics::presets_rule_margin) + px);
}

float preset_menu_row_r_foot() {
  // The padding comes off the card's radius so that the foot row's corners follow the curve of the
  // card around them: 12 less 4 gives 8.
  return metric(&Metrics::presets_radius) - metric(&Metrics::presets_pad_y);
}

std::optional<dialog::DialogCard> overwrite_card(PresetsPanelState& state,
                                                 std::span<const PresetEntry> presets) {
  if (!state.overwrite_pending) return std::nullopt;
  const auto at = find_preset(presets, *state.overwrite_pending);
  // A key no longer in the list is dropped here, or it would stay pending with no card to answer
  // it.
  if (!at) {
    state.overwrite_pending.reset();
    return std::nullopt;
  }
  const Preset& p = presets[*at].preset;
  return dialog::preset_overwrite(p.name, p.modules.size());
}

std::optional<PresetAction> answer_overwrite(PresetsPanelState& state, std::size_t button) {
  if (!state.overwrite_pending) return std::nullopt;
  std::string key = std::move(*state.overwrite_pending);
  state.overwrite_pending.reset();
  if (button == 0) return Overwrite{std::move(key)};
  // The second button leaves the pending preset alone, so its key is dropped and the action
  // carries none. Any button past it cancels.
  if (button == 1) return NewFromFrame{};
  return std::nullopt;
}

std::optional<dialog::Question> delete_question(PresetsPanelState& state,
                                                std::span<const PresetEntry> presets) {
  if (!state.delete_pending) return std::nullopt;
  const auto at = find_preset(presets, *state.delete_pending);
  if (!at) {
    state.delete_pending.reset();
    return std::nullopt;
  }
  return dialog::Question{fmt::format("Delete the preset {}?", presets[*at].preset.name),
                          "Its file is removed from the presets folder.", "DELETE"};
}

std::optional<PresetAction> answer_delete(PresetsPanelState& state, bool yes) {
  if (!state.delete_pending) return std::nullopt;
  // The key is moved out before the reset, which happens whatever the answer, so the question
  // cannot come back by itself.
  std::string key = std::move(*state.delete_pending);
  state.delete_pending.reset();
  if (!yes) return std::nullopt;
  return Delete{std::move(key)};
}

std::optional<PresetAction> show_questions(const ImRect& area, PresetsPanelState& state,
                                           std::span<const PresetEntry> presets) {
  // With both questions pending, the delete question waits until the overwrite card is answered.
  // If the card's preset is gone, its key is cleared and the delete question can show in this same
  // call.
  if (const auto card = overwrite_card(state, presets)) {
    const auto button = dialog::show(area, *card);
    // No answer yet means no action, and the key stays pending so that the next call shows the
    // card again.
    return button ? answer_overwrite(state, *button) : std::nullopt;
  }
  if (const auto question = delete_question(state, presets)) {
    const auto answer = dialog::ask(area, *question);
    return answer ? answer_delete(state, *answer) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<PresetAction> rename_step(PresetsPanelState& state, bool escape, bool lost_focus) {
  if (!state.renaming) return std::nullopt;
  // Escape is tested before the lost focus, so a frame that reports both cancels instead of
  // committing.
  if (escape) {
    state.renaming.reset();
    return std::nullopt;
  }
  if (!lost_focus) return std::nullopt;
  Renaming r = std::move(*state.renaming);
  state.renaming.reset();
  // Trimming is only a test here; the action carries the text with its outer white space.
  if (trim_white_space(r.text).empty()) return std::nullopt;
  return Rename{std::move(r.key), std::move(r.text)};
}

std::optional<std::string> resolve_preview_key(const PresetsPanelState& state,
                                               const std::optional<std::string>& under_pointer) {
  if (state.forced_preview) return state.forced_preview;
  // The menu's preset outranks the pointer, so moving over the menu or across other rows does not
  // change the preview while it is open.
  if (state.menu_target) return state.menu_target;
  return under_pointer;
}

void preview_step(PresetsPanelState& state, const std::optional<std::string>& under_pointer,
                  std::optional<PresetAction>& slot) {
  std::optional<std::string> candidate = resolve_preview_key(state, under_pointer);
  // An action already in the slot is kept and this change is not announced. When nothing is left
  // to preview, the action is sent without a key.
  if (candidate != state.preview && !slot) slot = Preview{candidate};
  state.preview = std::move(candidate);
}

}  // namespace tintaver::sidebar::presets_panel
