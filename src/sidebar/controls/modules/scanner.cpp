// The Scanner card: the contrast, the print black and white references, the tone curve
// with its plot over the stage's histograms, gamut compression and the scanner's table.
#include "sidebar/controls/modules/scanner.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "film_data/stock_catalogue.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "sidebar/controls/modules/card_rows.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/toggle.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

// The number of steps across the plot, which takes 193 points because both ends are sampled.
constexpr std::size_t kSamples = 192;

// An opaque grey for the current theme: the first level serves the dark theme, the second the
// light one.
paint::Colour grey(std::uint8_t dark, std::uint8_t light) {
  const std::uint8_t v = widgets::light_theme() ? light : dark;
  return paint::argb(255, v, v, v);
}

// std::clamp hands a NaN back unchanged because its comparisons are false, so NaN is turned into 0
// before it can reach a coordinate.
float clamp01(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// A label off its point along the normal of the way to the next point, kept inside `clamp_box`.
void curve_label(ImDrawList* list, const ImRect& clamp_box, std::string_view text, ImVec2 at, ImVec2 next) {
  const float dx = next.x - at.x, dy = next.y - at.y;
  // With a step of (3, -4) the length is 5, and the label moves 0.8 of the offset to the left and
  // 0.6 up, which is above a rising curve since y grows downward. The floor avoids a division by
  // zero when both points coincide; the label then sits on its point.
  const float length = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
  const float off = metric(&Metrics::scanner_label_off);
  const float size = font(&Fonts::chip);
  ImVec2 centre(at.x + dy / length * off, at.y - dx / length * off);
  // The inner max keeps the upper bound from falling below the lower one in a very small pane, a
  // case std::clamp does not allow. The centre is what gets held inside, so half the text's width
  // may still reach past the box.
  centre.x = std::clamp(centre.x, clamp_box.Min.x, std::max(clamp_box.Min.x, clamp_box.Max.x));
  centre.y = std::clamp(centre.y, clamp_box.Min.y, std::max(clamp_box.Min.y, clamp_box.Max.y));
  const float w = paint::text_width(paint::kProportional, size, text);
  paint::text_left_middle(list, ImVec2(centre.x - w / 2.0f, centre.y), paint::kProportional, size, text,
                          grey(138, 92));
}

}  // namespace

std::vector<ImVec2> histogram_outline_points(float scale, const std::array<std::uint32_t, 256>& bins) {
  auto height = [&](std::uint32_t count) {
    // The square root lifts small counts: 25 at a scale of 100 reaches half the height instead of
    // a quarter. The scale must be above zero, which the plot checks before it calls.
    return std::sqrt(std::min(static_cast<float>(count) / scale, 1.0f));
  };
  std::vector<ImVec2> points;
  points.reserve(258);
  // The bin centres start half a bin in from the edge, so the first and last heights are repeated
  // at 0 and 1 to carry the outline to both sides.
  points.emplace_back(0.0f, height(bins[0]));
  for (std::size_t i = 0; i < 256; ++i)
    points.emplace_back((static_cast<float>(i) + 0.5f) / 256.0f, height(bins[i]));
  points.emplace_back(1.0f, height(bins[255]));
  return points;
}

// Points are appended and out is not cleared, so a caller can build the curve from several ranges.
// The end index is exclusive: reaching the right edge takes an end of n + 1.
void sample_tone_curve(const fs::ToneCurve& curve, std::size_t start, std::size_t end, std::size_t n,
                       const ImRect& box, std::vector<ImVec2>& out) {
  // The comparison is exact, so a curve that differs from the identity by the smallest amount is
  // still evaluated.
  const bool identity = curve.level == curve.pivot && curve.slope == 1.0f;
  for (std::size_t i = start; i < end; ++i) {
    // Sample 48 of 192 gives an input of 0.25. The floor of 1 keeps n = 0 from dividing by zero.
    const float a = static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(n, 1));
    float linear = fs::decode_srgb_value(a);
    if (!identity) linear = fs::scanner_tone_curve(curve, linear);
    // The inner clamp brings the curve's result, NaN included, into the range to be encoded; the
    // outer one keeps the encoded value inside the box.
    const float encoded = clamp01(fs::encode_srgb_value(clamp01(linear)));
    out.emplace_back(box.Min.x + a * box.GetWidth(), box.Max.y - encoded * box.GetHeight());
  }
}

void scanner_tone_curve_plot(ImDrawList* list, const ImRect& pane, const fs::ToneCurve& curve,
                             const ScanHistograms* histograms) {
  const float inset = metric(&Metrics::rows_figure_inset);
  const ImRect box(ImVec2(pane.Min.x + inset, pane.Min.y + inset),
                   ImVec2(pane.Max.x - inset, pane.Max.y - inset));
  // Leaves before the clip rectangle is pushed, so the push and the pop at the end stay balanced.
  if (box.GetWidth() <= 0.0f || box.GetHeight() <= 0.0f) return;
  list->PushClipRect(pane.Min, pane.Max, true);
  auto at = [&](ImVec2 unit) {
    return ImVec2(box.Min.x + unit.x * box.GetWidth(), box.Max.y - unit.y * box.GetHeight());
  };
  if (histograms) {
    std::uint32_t largest = 0;
    // The two end bins are left out of the peak, so a large pile of pure black or white does not
    // flatten the rest. With an inner peak of 400, a bin 0 of 9000 is drawn at full height. Input
    // and output share one scale, which keeps their heights comparable.
    for (std::size_t i = 1; i < 255; ++i)
      largest = std::max({largest, histograms->input[i], histograms->output[i]});
    // With nothing in the inner bins there is no usable scale, and both histograms are skipped.
    if (largest > 0) {
      const float scale = static_cast<float>(largest);
      const std::vector<ImVec2> filled = histogram_outline_points(scale, histograms->input);
      const ImU32 fill = paint::ink(grey(48, 228));
      // The area is filled as one quad per pair of neighbouring points, 257 in all, because the
      // whole outline is generally not convex.
      for (std::size_t i = 0; i + 1 < filled.size(); ++i) {
        const ImVec2 a = at(filled[i]), b = at(filled[i + 1]);
        list->AddQuadFilled(ImVec2(a.x, box.Max.y), a, b, ImVec2(b.x, box.Max.y), fill);
      }
      std::vector<ImVec2> line;
      for (ImVec2 p : histogram_outline_points(scale, histograms->output)) line.push_back(at(p));
      list->AddPolyline(line.data(), static_cast<int>(line.size()), paint::ink(grey(163, 74)),
                        ImDrawFlags_None, 1.0f);
    }
  }
  const ImU32 grid = paint::ink(grey(77, 255));
  for (float f : {0.25f, 0.5f, 0.75f}) {
    list->AddLine(at(ImVec2(f, 0.0f)), at(ImVec2(f, 1.0f)), grid, 1.0f);
    list->AddLine(at(ImVec2(0.0f, f)), at(ImVec2(1.0f, f)), grid, 1.0f);
  }
  const ImU32 dash = paint::ink(grey(138, 92));
  // Each dash covers the first half of its 1/24 step, so the last one runs from 23/24 to 47/48.
  for (int i = 0; i < 24; ++i) {
    const float t = static_cast<float>(i) / 24.0f;
    list->AddLine(at(ImVec2(t, t)), at(ImVec2(t + 1.0f / 48.0f, t + 1.0f / 48.0f)), dash, 1.0f);
  }
  std::vector<ImVec2> samples;
  sample_tone_curve(curve, 0, kSamples + 1, kSamples, box, samples);
  const paint::Colour ink =
      widgets::light_theme() ? paint::argb(255, 34, 34, 38) : paint::argb(255, 232, 232, 234);
  list->AddPolyline(samples.data(), static_cast<int>(samples.size()), paint::ink(ink), ImDrawFlags_None,
                    1.5f);
  const ImRect clamp_box(ImVec2(box.Min.x + 14.0f, box.Min.y + 14.0f),
                         ImVec2(box.Max.x - 14.0f, box.Max.y - 14.0f));
  // Pivot and level are encoded like the samples, which puts the dot in the same coordinates as
  // the drawn curve.
  const ImVec2 dot =
      at(ImVec2(clamp01(fs::encode_srgb_value(curve.pivot)), clamp01(fs::encode_srgb_value(curve.level))));
  // These come to samples 38 and 154 of 193, so the following sample, needed for the label's
  // direction, exists for both.
  constexpr std::size_t kToe = (kSamples + 1) / 5, kShoulder = 4 * (kSamples + 1) / 5;
  // The pivot label needs a neighbour to take its direction from: the first sample at or to the
  // right of the dot. If none before the last sample qualifies, the middle one, 96, is used.
  std::size_t after = kSamples / 2;
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
    if (samples[i].x >= dot.x) {
      after = i;
      break;
    }
  }
  curve_label(list, clamp_box, "toe", samples[kToe], samples[kToe + 1]);
  curve_label(list, clamp_box, "pivot", dot, samples[after]);
  curve_label(list, clamp_box, "shoulder", samples[kShoulder], samples[kShoulder + 1]);
  paint::fill_circle(list, dot, 3.5f, ink);
  list->PopClipRect();
}

bool tone_curve_row(BodyCtx& ctx, ControlId id, bool& show, const fs::ToneCurve& curve,
                    std::optional<bool> default_value) {
  // Passes other than drawing have no plot to paint, so there the control goes through the
  // ordinary switch row.
  if (ctx.pass != BodyPass::Draw) return switch_row(ctx, id, "Show curve", show, default_value);
  // Cleared before the early returns below, so a row that is not drawn does not keep the value
  // left by an earlier one.
  ctx.row_shown = false;
  const ScanHistograms* histograms = ctx.facts_record().scan.get();
  // Hiding the switch does not hide the plot: while the setting is on and no filter is active, the
  // figure is painted without its switch. Nothing can be flipped on that path, so it reports no
  // change.
  const bool hidden = std::find(ctx.hidden.begin(), ctx.hidden.end(), id) != ctx.hidden.end();
  if (hidden) {
    if (ctx.filter || !show) return false;
    flush_captions(ctx);
    row_gap_before(ctx);
    scanner_tone_curve_plot(ImGui::GetWindowDrawList(), figure_pane(), curve, histograms);
    return false;
  }
  if (!row_visible(ctx, id)) return false;
  flush_captions(ctx);
  row_gap_before(ctx);
  ctx.drawn.push_back(id);
  const std::string label =
      ctx.label_prefix.empty() ? std::string("Show curve") : std::string(ctx.label_prefix) + " · Show curve";
  // Drawing works on a copy, and the setting is written after a flip outside curation. A click
  // during curation is thus discarded.
  bool local = show;
  const auto draw = [&] {
    // The branch is chosen from the value before the click, so the plot appears or disappears on
    // the next drawn frame.
    if (!local) return widgets::switch_line(label, local);
    const auto [figure, flipped] = switched_figure_row(label, local);
    scanner_tone_curve_plot(ImGui::GetWindowDrawList(), figure, curve, histograms);
    return flipped;
  };
  if (ctx.curating()) {
    curate_overlay(ctx, disabled_scope(curated_opacity(ctx, id), draw), id);
    return false;
  }
  const RowStart start = row_start();
  const bool flipped = draw();
  note_row_hover(ctx, id, start);
  if (!flipped) return false;
  show = local;
  ctx.note_change(true);
  return true;
}

namespace {

bool scanner_rows(BodyCtx& ctx, fs::ScannerSettings& s, const FieldValue<bool>& show_tone_curve, bool slide) {
  static constexpr std::string_view kSpaces[] = {"OkLab", "CAM16"};
  using S = fs::ScannerSettings;
  bool changed = dimmed_body(ctx, slide, [&] {
    return slider_row(ctx, field_slider<&S::slide_exposure_ev>(s, {.step = 0.05f, .is_signed = true}));
  });
  changed |= captioned(ctx, caption("Tone curve"), [&] {
    const SliderSpec power{.step = 0.05f};
    // The curve is computed from the settings before the four sliders below run, so an edit made
    // on one of them reaches the plot on the next frame.
    bool c = tone_curve_row(ctx, show_tone_curve.id, *show_tone_curve.value, fs::tone_curve_of(s),
                            show_tone_curve.default_value);
    // Toe and shoulder share one slider description, so a change to the step affects both.
    c |= slider_pair_row(ctx, paired(field_slider<&S::tone_toe>(s, power)),
                         paired(field_slider<&S::tone_shoulder>(s, power)));
    c |= slider_row(ctx, field_slider<&S::tone_pivot_source>(s, {.step = 0.01f}));
    c |= slider_row(ctx, field_slider<&S::tone_pivot_offset_ev>(s, {.step = 0.05f, .is_signed = true}));
    return c;
  });
  changed |= captioned(ctx, caption("Print reference"), [&] {
    return switched_slider_row(ctx, field_value<&S::correct_white>(s),
                               field_slider<&S::reference_white>(s, {}));
  });
  using Gc = fs::GamutCompression;
  changed |= switch_choice_row(ctx, field_value<&Gc::enabled>(s.gamut), "Gamut compress", kSpaces,
                               field_value<&Gc::space>(s.gamut));
  changed |= switch_row(ctx, "Highlight roll-off", field_value<&Gc::roll_off_highlights>(s.gamut));
  changed |= switch_row(ctx, "LUT approximation", field_value<&fs::LutParams::enabled>(nested<&S::lut>(s)));
  changed |= lut_rows(ctx, nested<&S::lut>(s));
  return changed;
}

}  // namespace

// The settings are taken by reference from the stage list, so the rows edit the state in place.
// The basic rows come first and the rest sits in the advanced section; the result is true when
// either part changed something.
bool scanner_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::ScannerSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  // The fill starts at a contrast of 1 instead of the end of the track.
  bool changed = slider_row(ctx, field_slider<&S::tone_contrast>(s, {.fill_origin = 1.0f, .step = 0.01f}));
  changed |=
      switched_slider_row(ctx, field_value<&S::correct_black>(s), field_slider<&S::reference_black>(s, {}));
  // Whether the film is a slide comes from the chosen stock, not from the scanner's settings, and
  // is looked up again on each call.
  const bool slide = film_data::is_slide_film(src.state.modules.film_stock);
  changed |= advanced_section(ctx, [&] {
    return scanner_rows(ctx, s, field_value<&look::ViewingParams::show_tone_curve>(src.state.modules.viewing),
                        slide);
  });
  return changed;
}

namespace {

constexpr ControlId kScannerSeed[] = {control(look::ScannerControl::print_black_level),
                                      control(look::ScannerControl::print_white_level)};
// With both levels pinned, as the seed has them, a closed header leaves out all three of these and
// shows the pins instead. An open header keeps them.
constexpr HeadItem kScannerHead[] = {readout(control(look::ScannerControl::print_black_level)),
                                     {.kind = HeadItem::Kind::Joiner,
                                      .text = "–",
                                      .joined = {control(look::ScannerControl::print_black_level),
                                                 control(look::ScannerControl::print_white_level)}},
                                     readout(control(look::ScannerControl::print_white_level))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials scanner_essentials{
    .starred = kScannerSeed, .pinned = kScannerSeed, .head = kScannerHead};

}  // namespace tintaver::sidebar
