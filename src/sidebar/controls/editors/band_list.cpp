/*
 * Draws the list of colorize bands and the parts its cards are built from: the head line with its
 * switch and buttons, the hue chips, and the button that adds a band. For each band
 * show_colorize_bands draws the head, then, unless the band is folded, the hue slider, qualifier
 * windows, amount ramp and, in advanced mode, opacity. Edits go straight into the band, while
 * picking and removing are only noted as an index. Whether a band is folded lives in the ImGui
 * window's storage under an id made from the band's position, so ids must be formed at the same
 * level of the ID stack each frame.
 */
#include "sidebar/controls/editors/band_list.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sidebar/controls/editors/common.hpp"
#include "sidebar/controls/editors/qualifier_strip.hpp"
#include "sidebar/controls/editors/ramp_editor.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/row_frame.hpp"
#include "sidebar/kit/widgets/slider.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/toggle.hpp"

namespace tintaver::sidebar::editors {
namespace {

using film_simulation::colorize::Band;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;
using widgets::themed;

// The radius is half the height, which makes both ends of the chip half circles.
constexpr float kChipW = 46.0f, kChipH = 20.0f, kChipR = 10.0f;

paint::Colour hairline() {
  return themed(paint::argb(6, 6, 6, 6), paint::argb(8, 0, 0, 0));
}

// The top of the current window's ID stack, so the same word and index give another id inside a
// PushID. The band loop forms its ids before pushing.
ImGuiID scope_id() {
  return ImGui::GetCurrentWindow()->IDStack.back();
}

}  // namespace

// The id follows the position in the list and not the band itself.
ImGuiID band_id(std::string_view word, std::size_t index) {
  return ui::id_of(scope_id(), word, static_cast<int>(index));
}

// A band with no stored state counts as open. Read and write this in the same ImGui window, since
// each window has its own storage.
bool is_folded(ImGuiID band) {
  return ImGui::GetStateStorage()->GetBool(ui::id_of(band, "fold"), false);
}

void set_folded(ImGuiID band, bool folded) {
  ImGui::GetStateStorage()->SetBool(ui::id_of(band, "fold"), folded);
}

paint::Colour oklch_swatch(float l, float c, float h) {
  const paint::Colour colour = oklch_colour(l, c, h);
  return widgets::light_theme() ? colour : dimmed_bytes(colour, 0.62f);
}

// Paints a rounded strip whose colour runs from one hue to the other, and returns its right edge
// so the caller can place what comes next. The hues are blended as plain numbers, so 350 to 370
// crosses the red end while 350 to 10 runs back through the whole wheel.
float hue_chip(ImDrawList* list, float left, float cy, float hue_from, float hue_to, float chroma) {
  const float top = cy - kChipH / 2.0f, bottom = cy + kChipH / 2.0f, right = left + kChipW;
  // A strip width of 2 cuts the 46 wide chip into 23 slices. The upper limit of 512 slices means
  // 1026 vertices, well within 16-bit indices.
  const int n = std::clamp(static_cast<int>(std::ceil(kChipW / metric(&Metrics::track_strip_w))), 8, 512);
  std::vector<paint::Vertex> vertices;
  std::vector<std::uint16_t> indices;
  for (int k = 0; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    const float x = left + kChipW * t;
    // d is how far x reaches into a rounded end, and the inset follows the circle there. At the
    // left edge d is 10 and the inset 10, so top and bottom meet; 4 further in, d is 6 and the
    // inset 10 - 8 = 2.
    const float d = std::max({kChipR - (x - left), kChipR - (right - x), 0.0f});
    const float inset = d > 0.0f ? kChipR - std::sqrt(std::max(kChipR * kChipR - d * d, 0.0f)) : 0.0f;
    const paint::Colour colour = oklch_swatch(0.72f, chroma, hue_from + (hue_to - hue_from) * t);
    vertices.push_back({ImVec2(x, top + inset), colour});
    vertices.push_back({ImVec2(x, bottom - inset), colour});
    // The last column only closes the slice before it. Indices from here would point past the
    // final vertex.
    if (k == n) break;
    const auto i = static_cast<std::uint16_t>(2 * k);
    // Each slice is two triangles over its own pair of vertices and the next pair.
    for (int o : {0, 2, 1, 1, 2, 3}) indices.push_back(static_cast<std::uint16_t>(i + o));
  }
  paint::mesh(list, vertices, indices);
  paint::stroke_rect(list, ImRect(ImVec2(left, top), ImVec2(right, bottom)), paint::Corners::all(kChipR),
                     hairline(), 1.0f, paint::Stroke::Centred);
  return right;
}

// The cursor is the button's right edge on entry and is moved left past the button and a gap, so
// successive calls lay buttons from right to left. With a side of 20 and a gap of 6, a cursor of
// 300 becomes 274.
bool head_button(float& cursor, float cy, std::size_t index, std::string_view icon, std::string_view word,
                 bool danger, bool lit) {
  const float side = metric(&Metrics::complex_band_btn), glyph = metric(&Metrics::complex_band_glyph);
  const ImRect rect(ImVec2(cursor - side, cy - side / 2.0f), ImVec2(cursor, cy + side / 2.0f));
  cursor -= side + metric(&Metrics::row_item_gap);
  const ui::Response r = ui::interact(ui::id_of(scope_id(), word, static_cast<int>(index)), rect, ui::kClick);
  paint::Colour tint = themed(0xFFA3A3A3u, 0xFF4A4A4Au);
  if (r.hovered) tint = danger ? themed(0xFFE06060u, 0xFFC43D3Du) : themed(0xFFF0F0F0u, 0xFF1A1A1Au);
  // Comes last on purpose: a lit button sits on a filled disc, and its icon needs the contrasting
  // tint even while hovered.
  if (lit) tint = themed(0xFF171717u, 0xFFFFFFFFu);
  if (r.visible) {
    const ImVec2 c = rect.GetCenter();
    if (lit) paint::fill_circle(ImGui::GetWindowDrawList(), c, side / 2.0f, themed(0xFFF0F0F0u, 0xFF1A1A1Au));
    paint_icon(ImGui::GetWindowDrawList(),
               ImRect(ImVec2(c.x - glyph / 2.0f, c.y - glyph / 2.0f),
                      ImVec2(c.x + glyph / 2.0f, c.y + glyph / 2.0f)),
               icon, tint);
  }
  return r.clicked;
}

// Only the enabled switch takes effect here. The buttons are merely reported, and the caller does
// the folding, picking and removing.
BandHeadActions band_head(std::size_t index, bool& enabled, std::string_view title, bool folded,
                          const BandHeadReadout& readout, bool armed) {
  const widgets::RowFrame frame = widgets::control_response({.height = metric(&Metrics::header_h),
                                                             .hover_highlight = false,
                                                             .left = widgets::RowInset::RidingSwitch,
                                                             .right = widgets::RowInset::Pad});
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float cy = (frame.row.Min.y + frame.row.Max.y) / 2.0f;
  const ImVec2 sw = widgets::switch_size();
  const ImRect switch_rect(ImVec2(frame.inner.Min.x, cy - sw.y / 2.0f),
                           ImVec2(frame.inner.Min.x + sw.x, cy + sw.y / 2.0f));
  BandHeadActions actions;
  actions.enabled_changed = widgets::toggle({widgets::SwitchForm::Plain, {}, &enabled}, switch_rect).changed;
  const float title_x = switch_rect.Max.x + metric(&Metrics::row_item_gap);
  const float title_size = font(&Fonts::title);
  // Chosen after the switch has run, so the title shows the new state in the same frame.
  const paint::Colour title_ink =
      enabled ? themed(0xFFF0F0F0u, 0xFF1A1A1Au) : themed(0xFF5C5C5Cu, 0xFFBDBDBDu);
  paint::text_left_middle(list, ImVec2(title_x, cy), "InterTightMedium", title_size, title, title_ink);

  float cursor = frame.inner.Max.x;
  // The fold button is placed first in both states, so it stays under the pointer when clicked. A
  // folded head offers neither removal nor the eyedropper.
  if (folded) {
    actions.fold = head_button(cursor, cy, index, "caret-down", "bandfold", false);
  } else {
    actions.fold = head_button(cursor, cy, index, "caret-up", "bandfold", false);
    actions.remove = head_button(cursor, cy, index, "x", "bandx", true);
    actions.pick = head_button(cursor, cy, index, "eyedropper", "bandeye", false, armed);
  }
  // The cursor now stands left of the last button, so the dot sits next to the buttons and moves
  // right when the band is folded.
  if (const auto* dot = std::get_if<SwatchDot>(&readout)) {
    const float r = metric(&Metrics::complex_band_btn) / 2.0f;
    const ImVec2 centre(cursor - r, cy);
    paint::fill_circle(list, centre, r, dot->colour);
    list->AddCircle(centre, r, paint::ink(hairline()), 0, 1.0f);
  } else if (const auto* chips = std::get_if<HueChips>(&readout)) {
    // The chips follow the title instead. If the first starts at 100 it ends at 146, the arrow is
    // at 152, and the second chip runs from 166 to 212.
    const float first =
        title_x + paint::text_width("InterTightMedium", title_size, title) + metric(&Metrics::row_item_gap);
    const float arrow =
        hue_chip(list, first, cy, chips->source_from, chips->source_to, chips->source_chroma) + 6.0f;
    paint::text_left_middle(list, ImVec2(arrow, cy), paint::kProportional, font(&Fonts::note), "→",
                            themed(0xFF8A8A8Au, 0xFF5C5C5Cu));
    hue_chip(list, arrow + 14.0f, cy, chips->result_from, chips->result_to, chips->result_chroma);
  }
  return actions;
}

bool add_band_button(std::string_view noun) {
  const float pad = metric(&Metrics::complex_foot_pad), pill_h = metric(&Metrics::complex_foot_pill_h);
  const float card_pad = metric(&Metrics::card_pad), glyph = metric(&Metrics::complex_foot_glyph);
  // The block asks for card_pad less than the strip needs, because the strip reaches down into the
  // card's own padding. With a pad of 10, a pill of 28 and a card pad of 12, the block is 36 high
  // and the strip 48.
  const ImRect area = take_block(2.0f * pad + pill_h - card_pad);
  const ImRect strip(ImVec2(area.Min.x - card_pad, area.Min.y),
                     ImVec2(area.Max.x + card_pad, area.Max.y + card_pad));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const std::string label = "Add " + std::string(noun);
  const float size = font(&Fonts::cell);
  const paint::Colour ink = themed(0xFFF0F0F0u, 0xFF1A1A1Au);
  // This must match the drawing below: 16 at each end, with the glyph, its gap and the label
  // between.
  const float width = 16.0f + glyph + metric(&Metrics::complex_foot_glyph_gap) +
                      paint::text_width(paint::kProportional, size, label) + 16.0f;
  const ImRect pill(ImVec2(strip.Min.x + pad, area.Min.y + pad),
                    ImVec2(strip.Min.x + pad + width, area.Min.y + pad + pill_h));
  const ui::Response r = ui::interact(ui::id_of("addband"), pill, ui::kClick);
  // The pill is registered before this test, so skipping the painting does not lose a click.
  if (!block_visible(strip)) return r.clicked;
  const float bottom = std::min(std::trunc(metric(&Metrics::row_r) + card_pad), 255.0f);
  paint::fill_rect(list, strip, {0.0f, 0.0f, bottom, bottom}, themed(0xFF131313u, 0xFFF8F8F8u));
  list->AddLine(ImVec2(strip.Min.x, strip.Min.y + 0.5f), ImVec2(strip.Max.x, strip.Min.y + 0.5f),
                paint::ink(hairline()), 1.0f);
  paint::fill_rect(list, pill, paint::Corners::all(std::min(std::trunc(pill_h / 2.0f), 255.0f)),
                   r.hovered ? themed(0xFF2E2E2Eu, 0xFFE8E8E8u) : themed(0xFF303030u, 0xFFE4E4E4u));
  const float cy = pill.GetCenter().y, gx = pill.Min.x + 16.0f;
  paint_icon(list, ImRect(ImVec2(gx, cy - glyph / 2.0f), ImVec2(gx + glyph, cy + glyph / 2.0f)), "plus", ink);
  paint::text_left_middle(list, ImVec2(gx + glyph + metric(&Metrics::complex_foot_glyph_gap), cy),
                          paint::kProportional, size, label, ink);
  return r.clicked;
}

// Draws every band and gathers what happened. Folding does not count as a change, because it
// alters no band.
BandListResult show_colorize_bands(std::vector<Band>& bands, const film_simulation::MaskData* distribution,
                                   bool advanced, std::optional<std::size_t> armed) {
  BandListResult result;
  // Removal waits until the loop is over; erasing inside it would shift the bands still to be
  // drawn and leave the current reference dangling.
  std::optional<std::size_t> remove;
  static constexpr Axis kAxes[] = {Axis::Lightness, Axis::Chroma};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    Band& band = bands[i];
    const bool last = i + 1 == bands.size();
    rows::advance(i == 0 ? 2.0f : metric(&Metrics::group_gap));
    const ImGuiID id = band_id("colband", i);
    const bool folded = is_folded(id);
    const BandHeadActions head =
        band_head(i, band.enabled, widgets::spaced_label("tint", i), folded,
                  SwatchDot{oklch_swatch(0.62f, 0.16f, band.target_hue_deg)}, armed == i);
    if (head.pick) result.pick = i;
    if (head.remove) remove = i;
    // The folded flag was read before the head was drawn, so this frame finishes in the old state
    // and the next one shows the new.
    if (head.fold) set_folded(id, !folded);
    result.changed |= head.enabled_changed;
    // Leaves before PushID, which keeps the push and pop in balance.
    if (folded) {
      if (last) rows::advance(metric(&Metrics::row_gap));
      continue;
    }
    // Every band has sliders with the same labels, such as "Hue", so the band's id is pushed to
    // tell them apart.
    ImGui::PushID(static_cast<int>(id));
    rows::advance(metric(&Metrics::card_pad));
    rows::caption_row("Target hue");
    result.changed |= widgets::slider_widget({.default_value = 250.0f,
                                              .format = {.unit = "°", .decimals = 0},
                                              .value = &band.target_hue_deg,
                                              .label = "Hue",
                                              .colouring = TrackColouring::ramp_of(RampKind::HueWheel),
                                              .min = 0.0f,
                                              .max = 360.0f})
                          .response.changed;
    rows::advance(metric(&Metrics::card_pad));
    result.changed |= qualifier_windows(band.qualifier, distribution, kAxes, id);
    rows::advance(4.0f);
    // Copied after qualifier_windows, so the ramp is given the qualifier with this frame's edits
    // in it.
    const Qualifier shown = band.qualifier;
    result.changed |= ramp_editor({RampTarget::Kind::Tint, band.target_hue_deg}, band.amount, "Amount", shown,
                                  false, ui::id_of(id, "amount"), 0.0f, 0.25f);
    rows::advance(metric(&Metrics::card_pad));
    // Outside advanced mode the slider is left out, but the band keeps the opacity it has.
    if (advanced) {
      result.changed |= widgets::slider_widget({.default_value = 1.0f,
                                                .format = {.decimals = 2},
                                                .value = &band.qualifier.opacity,
                                                .label = "Opacity",
                                                .min = 0.0f,
                                                .max = 1.0f})
                            .response.changed;
    }
    ImGui::PopID();
    rows::advance(last ? metric(&Metrics::row_gap) : 10.0f);
  }
  // No reference into the list is in use any more, so a band can be taken out here.
  if (finish_band_list(bands, remove, "tint")) result.changed = true;
  return result;
}

// Hands show_colorize_bands to band_list_row as the function that draws this stage's list.
bool colorize_bands_row(BodyCtx& ctx, std::vector<Band>& bands) {
  return band_list_row(ctx, bands, film_simulation::BandStage::Colorize, show_colorize_bands);
}

}  // namespace tintaver::sidebar::editors
