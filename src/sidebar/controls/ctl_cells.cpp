// The facts record the bodies show, notes under rows, and the slider forms that are
// not a plain full-width row: the inert slider with its note, one cell of a row of
// sliders, and the pair of sliders side by side.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "sidebar/controls/ctl.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/theme.hpp"

namespace tintaver::sidebar {
namespace {

using theme::metric;
using theme::Metrics;

// The cell's child window must not scroll or paint a background of its own, since it only hosts
// one slider inside a row.
constexpr ImGuiWindowFlags kCellFlags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;

}  // namespace

// Only an exact zero reads as empty. A megabyte here is 1024 * 1024 bytes, so 1572864 gives
// "Cache: 1.5 MB" and 1000 bytes still gives "Cache: 0.0 MB".
std::string cache_summary(std::uint64_t bytes) {
  if (bytes == 0) return "Cache: empty";
  return fmt::format("Cache: {:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::string auto_radius_note(std::optional<float> radius) {
  return radius ? fmt::format("{:.2f} px", *radius) : std::string();
}

// An empty result means there is nothing to say: the name ends in one of the listed extensions. No
// name at all gives the prompt to open a picture, and every other name gets the RAW text.
std::string still_picture_note(std::optional<std::string_view> file_name) {
  if (!file_name) return "Open a PNG, JPEG or TIFF to say how it should be read.";
  const std::size_t dot = file_name->rfind('.');
  // A name without a dot yields an empty extension, which is not in the list. For "a.b.png" the
  // last dot counts, giving "png".
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : file_name->substr(dot + 1);
  // The match is exact, so each spelling that should count needs its own entry.
  static constexpr std::array<std::string_view, 10> kStill = {"jpg", "jpeg", "png", "tif", "tiff",
                                                              "JPG", "JPEG", "PNG", "TIF", "TIFF"};
  if (std::find(kStill.begin(), kStill.end(), ext) != kStill.end()) return {};
  return "A RAW states its own colour space. This reads PNG, JPEG and TIFF.";
}

// The static record lets this return a valid reference when no facts are set.
const BodyFacts& BodyCtx::facts_record() const {
  static const BodyFacts empty;
  return facts ? *facts : empty;
}

// Relies on row_shown as the row above left it, so call it straight after that row. A note under a
// hidden row is dropped, and so is any note while a filter is on.
void row_note(BodyCtx& ctx, std::string_view text) {
  if (ctx.pass != BodyPass::Draw || ctx.filter || !ctx.row_shown || text.empty()) return;
  rows::note(text);
}

ImRect inert_slider_row(const InertSlider& row) {
  // The slider wants a float it can write to. The local copy keeps the caller's value out of its
  // reach.
  float copy = row.value;
  return disabled_scope(kDimmedOpacity, [&] {
    widgets::SliderArgs args = slider_args(row.spec, copy, row.default_value);
    args.note = row.note;
    widgets::slider_widget(args);
  });
}

// Draws one slider at a zero-based column of the row and returns whether it moved, with the value
// to store. It leaves the layout cursor where it found it, so the caller has to reserve the row's
// space. With cells 100 wide, a gap of 8 and the row at x 10, column 1 starts at 118.
std::pair<bool, float> slider_cell(const ImRect& row, float cell_width, BodyCtx& ctx, ControlId id,
                                   const SliderSpec& spec, float column, float value, float default_value) {
  const float left = row.Min.x + column * (cell_width + metric(&Metrics::tight_gap));
  const ImRect cell(ImVec2(left, row.Min.y), ImVec2(left + cell_width, row.Max.y));
  const ImVec2 back = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(cell.Min);
  // The control's id goes into the child window's id, so neighbouring cells don't share one
  // window.
  const std::uint8_t bytes[2] = {id.group, id.index};
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild(ImHashData(bytes, sizeof bytes, ui::id_of("cell")), ImVec2(cell_width, row.GetHeight()),
                    false, kCellFlags);
  // The slider edits this copy. While curating the copy is thrown away and the original value is
  // returned.
  float local = value;
  bool changed = false;
  if (ctx.curating()) {
    disabled_scope(curated_opacity(ctx, id),
                   [&] { widgets::slider_widget(slider_args(spec, local, default_value)); });
  } else {
    changed = widgets::slider_widget(slider_args(spec, local, default_value)).response.changed;
  }
  // EndChild is due whatever BeginChild returned, and the pop matches the two style pushes above.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::SetCursorScreenPos(back);
  // The overlay comes after EndChild so that it belongs to the parent window and covers the whole
  // cell.
  if (ctx.curating()) {
    curate_overlay(ctx, cell, id);
    return {false, value};
  }
  return {changed, local};
}

bool disabled_slider_row(BodyCtx& ctx, ControlId id, float& value, const SliderSpec& spec,
                         float default_value, bool inert, std::string_view note) {
  // Only a drawn, inert row outside curation is special. In the other passes the control behaves
  // as an ordinary slider row.
  if (ctx.pass != BodyPass::Draw || !inert || ctx.curating())
    return slider_row(ctx, id, value, spec, default_value);
  // Cleared before the visibility test so that a hidden row also silences its note; row_gap_before
  // sets it again.
  ctx.row_shown = false;
  if (!row_visible(ctx, id)) return false;
  flush_captions(ctx);
  row_gap_before(ctx);
  ctx.drawn.push_back(id);
  SliderSpec shown = spec;
  shown.label_prefix = ctx.label_prefix;
  const RowStart start = row_start();
  inert_slider_row({shown, value, default_value, note});
  // Has to follow the slider, because the row's bottom edge is read from the cursor.
  note_row_hover(ctx, id, start);
  return false;
}

bool slider_pair_row(BodyCtx& ctx, const PairedSlider& first, const PairedSlider& second) {
  const bool show_first = row_visible(ctx, first.id), show_second = row_visible(ctx, second.id);
  if (ctx.pass != BodyPass::Draw || !show_first || !show_second) {
    // Two statements with |= make sure both sliders are handled; a short-circuiting || could skip
    // the second.
    bool changed = slider_row(ctx, first.id, *first.value, first.spec, first.default_value);
    changed |= slider_row(ctx, second.id, *second.value, second.spec, second.default_value);
    return changed;
  }
  ctx.row_shown = false;
  flush_captions(ctx);
  row_gap_before(ctx);
  ctx.drawn.insert(ctx.drawn.end(), {first.id, second.id});
  const RowStart start = row_start();
  const float width = std::max(start.right - start.left, 0.0f);
  const float height = metric(&Metrics::row_h);
  const ImRect row(ImVec2(start.left, start.top), ImVec2(start.left + width, start.top + height));
  // A width of 208 with a gap of 8 gives two cells of 100. The clamp keeps a very narrow row from
  // producing a negative width.
  const float cell = std::max((width - metric(&Metrics::tight_gap)) / 2.0f, 0.0f);
  bool changed = false;
  const PairedSlider* pair[2] = {&first, &second};
  for (std::size_t i = 0; i < 2; ++i) {
    SliderSpec shown = pair[i]->spec;
    shown.label_prefix = ctx.label_prefix;
    const auto [moved, v] = slider_cell(row, cell, ctx, pair[i]->id, shown, static_cast<float>(i),
                                        *pair[i]->value, pair[i]->default_value);
    if (!moved) continue;
    *pair[i]->value = v;
    ctx.note_change(false);
    changed = true;
  }
  // slider_cell put the cursor back each time, so this item is what moves the layout past the row.
  // The hover calls below need it done first.
  ImGui::Dummy(ImVec2(width, height));
  // The halves meet in the middle of the gap. A click exactly on that line matches both, and the
  // second call wins.
  const float mid = start.left + cell + metric(&Metrics::tight_gap) / 2.0f;
  note_row_hover(ctx, first.id, {start.left, start.top, mid});
  note_row_hover(ctx, second.id, {mid, start.top, start.right});
  return changed;
}

}  // namespace tintaver::sidebar
