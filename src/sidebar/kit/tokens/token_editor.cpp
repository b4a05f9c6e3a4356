/*
 * Draws the window in which design tokens are edited live. The editor owns a working copy of all
 * tokens; its widgets write straight into that copy through pointers, and at the end of a frame
 * the copy replaces the live record if anything differs from the snapshot taken at the start. Each
 * frame the token lists are rebuilt, filtered and split into groups by name prefix, and then drawn
 * as collapsible sections. The same prefix table supplies the group descriptions shown in
 * tooltips.
 */
#include "sidebar/kit/tokens/token_editor.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

#include "sidebar/kit/widgets/paint.hpp"
#include "util/text.hpp"

namespace tintaver::sidebar::theme {
namespace {

constexpr std::string_view kPanelItself = "the panel itself";

// Maps the part of a token name before its first underscore to a description. The fallback group
// must stay last, because the lookups below rely on that position. The array size must match the
// list: a larger one would append empty pairs after the fallback.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kGroups = {{
    {"bar", "the window's title bar \u2014 src/sidebar/titlebar"},
    {"pin", "a value pinned to a collapsed module \u2014 src/sidebar/widgets/pin"},
    {"ctl", "a control, and the curation overlay \u2014 src/sidebar/ctl"},
    {"seg", "a picker group \u2014 src/sidebar/widgets/segmented"},
    {"tab", "the tab strip \u2014 src/sidebar/widgets/tabs"},
    {"left", "the left column: the file's own information, and the scope \u2014 src/sidebar/left"},
    {"pill", "EXPORT, and a batch job's pill \u2014 src/sidebar/widgets/pill"},
    {"rows", "a row, a caption, and the Advanced pill \u2014 src/sidebar/rows"},
    {"menu", "the right-click menu \u2014 src/sidebar/menu"},
    {"favs", "the Favs tab's groups \u2014 src/sidebar/panel, src/sidebar/favs"},
    {"sheet", "the contact sheet \u2014 src/sidebar/contact_sheet"},
    {"basic", "the Basic tab's sections and foot \u2014 src/sidebar/panel, src/sidebar/basic"},
    {"panel", "the panel's own scroll and fade \u2014 src/sidebar/panel"},
    {"track", "a track's marks \u2014 src/sidebar/widgets/track"},
    {"dialog", "the app's own cards: the update offer, a file that did not open \u2014 src/sidebar/dialog"},
    {"slider", "a slider's track, handle and marks \u2014 src/sidebar/widgets/slider"},
    {"toggle", "a switch, in its three forms \u2014 src/sidebar/widgets/toggle"},
    {"triple", "a per-channel triple: Core R/G/B, Tail R/G/B \u2014 src/sidebar/widgets/triple"},
    {"presets", "the presets panel \u2014 src/sidebar/presets_panel"},
    {"complex", "the band editors, the chroma wheel and the ramp \u2014 src/sidebar/complex"},
    {"modhead", "a module's title bar \u2014 src/sidebar/widgets/module_header"},
    {"scanner", "the Scanner module's tone curve \u2014 src/sidebar/modules/scanner"},
    {"enlarger", "the Enlarger module's own drawing \u2014 src/sidebar/modules/enlarger"},
    {kPanelItself, "the rhythm the whole panel is drawn on \u2014 src/sidebar/theme"},
}};

const ImVec4 kMovedColour(224.0f / 255.0f, 160.0f / 255.0f, 48.0f / 255.0f, 1.0f);
constexpr float kScaleStep = 0.005f;

// The search resumes after the inserted text, so a replacement is not itself searched again. The
// text to find must not be empty, or the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

void token_tooltip(std::string_view name, std::string_view description) {
  ImGui::SetNextWindowSizeConstraints(ImVec2(360.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  ImGui::BeginTooltip();
  // Wraps at 360 pixels or more from the cursor, so the text does not fold to whatever small width
  // a self-sizing tooltip has at first.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x, 360.0f));
  ImGui::TextUnformatted(name.data(), name.data() + name.size());
  const std::string_view group = group_description(token_group(name));
  // The view carries a length and no promise of a terminator, hence the explicit precision.
  ImGui::TextDisabled("%.*s", static_cast<int>(group.size()), group.data());
  const std::string text = reflow_description(description);
  if (!text.empty()) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // Passed as an argument and not as the format, so a percent sign in a description is printed
    // as it is.
    ImGui::TextWrapped("%s", text.c_str());
  }
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Draws one token as a drag field, its name and, when moved, its design value. The moved state
// comes in as a value taken before the drag field runs, so the colour push and pop agree even if
// this frame's drag changes the token.
void show_token_row(const TokenItem& item, bool moved) {
  // Each drag field carries the same label, so the token name is what keeps their ImGui identities
  // apart.
  ImGui::PushID(item.name.data(), item.name.data() + item.name.size());
  // Asks about the item drawn last, so it has to be called right after each part of the row that
  // should show the tooltip.
  const auto tooltip = [&item] {
    if (ImGui::IsItemHovered()) token_tooltip(item.name, item.description);
  };
  ImGui::SetNextItemWidth(90.0f);
  // Writes directly into the working record. AlwaysClamp holds typed values to 0 through 4000 too,
  // where ImGui would otherwise limit only dragging.
  ImGui::DragFloat("##value", item.value, 0.1f, 0.0f, 4000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
  tooltip();
  ImGui::SameLine();
  if (moved) ImGui::PushStyleColor(ImGuiCol_Text, sidebar::paint::premultiplied(kMovedColour));
  ImGui::TextUnformatted(item.name.data(), item.name.data() + item.name.size());
  if (moved) ImGui::PopStyleColor();
  tooltip();
  if (moved) {
    ImGui::SameLine();
    ImGui::TextDisabled("was %s", shortest_decimal(item.design).c_str());
    tooltip();
  }
  ImGui::PopID();
}

void show_token_set(std::string_view kind, std::string_view filter, std::span<const TokenEntry> working,
                    std::span<const TokenEntry> design) {
  const std::vector<TokenGroup> groups = token_groups(working, design, filter);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // ImGui takes the identity from the part after "###" only, so a section stays open while the
    // moved count in its heading changes. The index separates two sections that share a group
    // name.
    const std::string label = fmt::format("{}###{}/{}/{}", group_heading(groups[i]), kind, groups[i].name, i);
    // With a filter set, a section that has no stored state yet starts open; one the user has
    // already closed stays closed.
    if (!filter.empty()) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (!ImGui::CollapsingHeader(label.c_str())) continue;
    ImGui::Indent();
    for (const TokenItem& item : groups[i].items) show_token_row(item, item.moved());
    ImGui::Unindent();
  }
}

// The design record is taken by value because the list builders need a mutable record to refer
// into, and the design constant is const.
void show_token_list(Tokens& working, Tokens design, std::string_view filter) {
  show_token_set("metric", filter, metric_tokens(working.metrics), metric_tokens(design.metrics));
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::TextUnformatted("font");
  show_token_set("font", filter, font_tokens(working.fonts), font_tokens(design.fonts));
}

std::string lowered(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
  // above 127 become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void show_contents(TokenEditor& editor) {
  if (ImGui::Button("Reset to design")) {
    editor.tokens = Tokens::DESIGN;
    // The slider must go back with the tokens, or it would show a scale that no longer applies.
    editor.scale = 1.0f;
  }
  ImGui::SameLine();
  if (ImGui::Button("Copy changed lines")) ImGui::SetClipboardText(changed_lines_text(editor.tokens).c_str());
  ImGui::Separator();
  ImGui::TextUnformatted("scale all");
  ImGui::SameLine();
  if (ImGui::SliderFloat("##scale", &editor.scale, 0.5f, 1.5f, "%.3f")) {
    // Snaps to steps of 0.005: 0.7234 / 0.005 is 144.68, which rounds to 145 and gives 0.725. The
    // clamp also limits values typed into the slider, which can lie outside its range.
    editor.scale = std::clamp(std::round(editor.scale / kScaleStep) * kScaleStep, 0.5f, 1.5f);
    // Moving the slider recomputes each size from the design, so individual edits are overwritten
    // and successive moves do not multiply up. Only the two sets are assigned, which keeps the tab
    // icon flag.
    const Tokens scaled = scaled_tokens(Tokens::DESIGN, editor.scale);
    editor.tokens.metrics = scaled.metrics;
    editor.tokens.fonts = scaled.fonts;
  }
  ImGui::TextUnformatted("only");
  ImGui::SameLine();
  ImGui::InputText("##only", &editor.filter);
  ImGui::Checkbox("tab icons fill the box (off: each keeps its own size)", &editor.tokens.tab_icon_ink);
  ImGui::Text("%zu moved off the design", moved_count(editor.tokens));
  ImGui::Separator();
  if (ImGui::BeginChild("tokens", ImVec2(0.0f, 0.0f)))
    show_token_list(editor.tokens, Tokens::DESIGN, lowered(trim(editor.filter)));
  // ImGui wants EndChild after BeginChild whatever it returned, so this stays outside the
  // condition.
  ImGui::EndChild();
}

}  // namespace

// A start-up scale fills the working copy with the same scaled values that apply_tune_scale
// stores, and opens the editor whatever the second argument says. Nothing is written to the live
// store here.
TokenEditor make_token_editor(std::optional<float> tune_scale, bool tune) {
  TokenEditor editor;
  if (tune_scale) {
    editor.tokens = scaled_tokens(Tokens::DESIGN, *tune_scale);
    editor.scale = *tune_scale;
    editor.open = true;
  } else {
    editor.open = tune;
  }
  return editor;
}

void show_token_editor(TokenEditor& editor) {
  if (!editor.open) return;
  // Compared with the working copy after the widgets have run, to tell whether this frame changed
  // a token.
  const Tokens snapshot = editor.tokens;
  bool open = editor.open;
  // The editor draws in the toolkit's own default style, premultiplied like the rest.
  ImGuiStyle& style = ImGui::GetStyle();
  // The style is shared by the whole ImGui context, so it is saved here and must be put back once
  // the window has ended; otherwise later windows would take on the editor's look.
  const ImGuiStyle kept = style;
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  sidebar::paint::premultiply_style(style);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 40.0f, viewport->WorkPos.y + 80.0f),
                          ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(340.0f, 420.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(96.0f, 32.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::Begin("Design tokens", &open, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    show_contents(editor);
  // Called even when Begin reports a collapsed or hidden window, as ImGui requires.
  ImGui::End();
  style = kept;
  editor.open = open;
  // The live store is written, and its exclusive lock taken, only in frames with a change. An edit
  // made in the frame that closes the window is still stored.
  if (!(editor.tokens.metrics == snapshot.metrics && editor.tokens.fonts == snapshot.fonts &&
        editor.tokens.tab_icon_ink == snapshot.tab_icon_ink))
    TOKENS.replace(editor.tokens);
}

// The whole prefix must match: "slider_x" belongs to "slider", while "row_h" has the prefix "row",
// which is not "rows", and falls to the last group. A name without an underscore is its own
// prefix. The result points into the table, so it does not depend on the lifetime of the name.
std::string_view token_group(std::string_view name) {
  const std::string_view prefix = name.substr(0, name.find('_'));
  for (std::size_t i = 0; i + 1 < kGroups.size(); ++i) {
    if (kGroups[i].first == prefix) return kGroups[i].first;
  }
  return kPanelItself;
}

std::string_view group_description(std::string_view group) {
  for (const auto& [name, description] : kGroups) {
    if (name == group) return description;
  }
  return kGroups.back().second;
}

// Joins the lines of a paragraph with spaces and keeps blank lines as paragraph breaks: "one",
// "two", an empty line and "three" become "one two", a blank line, and "three". Blank lines before
// the first text add nothing.
std::string reflow_description(std::string_view description) {
  std::string text;
  std::size_t start = 0;
  while (start < description.size()) {
    std::size_t end = description.find('\n', start);
    if (end == std::string_view::npos) end = description.size();
    std::string_view line = description.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) {
      if (!text.empty() && text.back() != '\n') text += ' ';
      text += line;
    } else if (!text.empty()) {
      text += "\n\n";
    }
    start = end + 1;
  }
  // Runs on the joined text, so the markup is removed the same way wherever the source lines were
  // broken.
  replace_all(text, "**", "");
  std::erase(text, '`');
  replace_all(text, "--", "\u2014");
  return text;
}

// Pairs the two lists by index, so both must come from the same builder. The items point into the
// working record, not into the list, so the result stays usable after the list is gone but not
// after the record is.
std::vector<TokenGroup> token_groups(std::span<const TokenEntry> working, std::span<const TokenEntry> design,
                                     std::string_view filter) {
  std::vector<TokenGroup> groups;
  for (std::size_t i = 0; i < working.size() && i < design.size(); ++i) {
    const TokenEntry& e = working[i];
    if (!filter.empty() && e.name.find(filter) == std::string_view::npos) continue;
    const std::string_view group = token_group(e.name);
    // Only neighbours are merged, which keeps record order: a prefix that returns after another
    // group starts a second group of the same name. Tokens the filter skips do not split a group.
    if (groups.empty() || groups.back().name != group) groups.push_back({group, {}});
    groups.back().items.push_back({e.name, e.description, &e.value, design[i].value});
  }
  return groups;
}

// Counts the items the filter left in the group, not the full group: twelve items with three moved
// read "(3 of 12 moved)", and with none moved "(12)".
std::string group_heading(const TokenGroup& group) {
  const auto moved =
      std::count_if(group.items.begin(), group.items.end(), [](const TokenItem& t) { return t.moved(); });
  if (moved == 0) return fmt::format("{}  ({})", group.name, group.items.size());
  return fmt::format("{}  ({} of {} moved)", group.name, moved, group.items.size());
}

}  // namespace tintaver::sidebar::theme
