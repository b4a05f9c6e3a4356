/*
 * Measures, operates and paints a rounded push button, and converts the accent colours it is
 * filled with. The width functions and the painter share the same metrics and text measurements,
 * so a rectangle sized by pill_width fits what pill_show lays out. In pill_show input comes first,
 * then the layers go on from back to front: body, progress or glow, click flash, icon and text,
 * job section. The time of the last click is kept in ui::memory under the pill's id, which lets
 * the flash fade over later frames.
 */
#include "sidebar/kit/widgets/pill.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar::widgets {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

constexpr const char* kFamily = "InterTightMedium";
constexpr double kFlashSeconds = 0.35;

std::uint32_t encode(float linear) {
  const float x = std::clamp(linear, 0.0f, 1.0f);
  const float v = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint32_t>(std::min(std::round(v * 255.0f), 255.0f));
}

// The colour is made opaque before scaling, so alpha and channels shrink together and the result
// stays premultiplied: 0x1A1A1A at alpha 40 gives 0x28040404.
paint::Colour with_alpha(paint::Colour rgb, std::uint8_t alpha) {
  return paint::scaled(rgb | 0xFF000000u, static_cast<float>(alpha) / 255.0f);
}

struct Style {
  paint::Colour fill, ink;
};

// The order of the tests is the priority: active beats accent, and accent beats pressed and
// hovered. An accent pill showing progress without a job takes the darker amber, so that the
// brighter progress fill painted over it stands out.
Style body_style(const PillSpec& spec, const ui::Response& r, bool light) {
  if (spec.active)
    return r.hovered || r.pressed
               ? Style{light ? 0xFF1A1A1Au : 0xFFF0F0F0u, light ? 0xFFFFFFFFu : 0xFF171717u}
               : Style{light ? 0xFF1A1A1Au : 0xFFE5E5E5u, light ? 0xFFFFFFFFu : 0xFF171717u};
  if (spec.accent) return {spec.progress && !spec.job ? pill_palette()[1] : accent_colour(), 0xFF1A1A1Au};
  if (r.pressed) return {light ? 0xFFFFFFFFu : 0xFF4D4D4Du, light ? 0xFF1A1A1Au : 0xFFF0F0F0u};
  if (r.hovered) return {light ? 0xFFE4E4E4u : 0xFF303030u, light ? 0xFF1A1A1Au : 0xFFF0F0F0u};
  return {light ? 0xFFE9E9E9u : 0xFF262626u, light ? 0xFF1A1A1Au : 0xFFD4D4D4u};
}

}  // namespace

std::uint32_t oklab_to_srgb8(float L, float a, float b) {
  // OKLab to LMS, cubed, to linear sRGB: the published OKLab matrices.
  const float l_ = L + 0.3963377774f * a + 0.2158037573f * b;
  const float m_ = L - 0.1055613458f * a - 0.0638541728f * b;
  const float s_ = L - 0.0894841775f * a - 1.2914855480f * b;
  const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  // Each row of factors sums to 1, so a colour with a and b at 0 comes out grey: L 0.42 cubes to
  // about 0.074 in all three channels, which encodes to 0x4D4D4D. Colours outside sRGB land below
  // 0 or above 1 here and are clamped by encode.
  const float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
  const float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
  const float bl = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
  return (encode(r) << 16) | (encode(g) << 8) | encode(bl);
}

const std::array<paint::Colour, 6>& pill_palette() {
  // Converted once, on the first call. The row order matters, because accent_colour, body_style
  // and pill_show pick entries by index.
  static const std::array<paint::Colour, 6> palette = [] {
    const float lab[6][3] = {{0.84f, -0.0055839f, 0.1599025f},
                             {0.42f, -0.0027920f, 0.0799513f},
                             {0.70f, 0.0130734f, 0.1494292f},
                             {0.922f, 0.0f, 0.0f},
                             {0.42f, 0.0f, 0.0f},
                             {0.70f, 0.0f, 0.0f}};
    std::array<paint::Colour, 6> colours{};
    for (std::size_t i = 0; i < 6; ++i)
      colours[i] = 0xFF000000u | oklab_to_srgb8(lab[i][0], lab[i][1], lab[i][2]);
    return colours;
  }();
  return palette;
}

paint::Colour accent_colour() {
  // The grey set starts at 3 and the light entry lies 2 further on, so a neutral accent in the
  // light theme reads entry 5.
  return pill_palette()[(neutral_accent() ? 3 : 0) + (light_theme() ? 2 : 0)];
}

std::string job_counter(const PillJob& job) {
  return fmt::format("{} / {}", job.index + 1, job.total);
}

float pill_radius(float height) {
  return std::min(std::trunc(height / 2.0f), 255.0f);
}

// Zero without a job, so callers can add or subtract it unconditionally. The counter is measured
// as text, so the section can widen as its digits grow.
float job_w(const PillSpec& spec) {
  if (!spec.job) return 0.0f;
  return 2.0f * metric(&Metrics::pill_job_pad) + metric(&Metrics::pill_job_icon) +
         metric(&Metrics::pill_job_gap) +
         paint::text_width(kFamily, font(&Fonts::note), job_counter(*spec.job));
}

float pill_width(const PillSpec& spec) {
  if (spec.fixed_width) return *spec.fixed_width;
  float w = paint::text_width(kFamily, font(&Fonts::note), spec.text) + 2.0f * metric(&Metrics::pill_pad_x);
  if (spec.icon) w += metric(&Metrics::pill_icon) + metric(&Metrics::pill_icon_gap);
  return w + job_w(spec);
}

ui::Response pill_show(const PillSpec& spec, const ImRect& rect) {
  // The id depends on the window's current id scope and the text, so pills with equal text need
  // different scopes to keep their clicks and flashes apart.
  const ImGuiID id = ui::id_of(ui::id_of(ImGui::GetCurrentWindow()->IDStack.back(), "pill"), spec.text);
  ui::Response r = ui::interact(id, rect, ui::kClick | ui::kFocus);
  const double now = ImGui::GetTime();
  if (r.clicked) ui::memory().get_or(id, 0.0) = now;
  float flash = 0.0f;
  if (const double* t0 = ui::memory().find<double>(id)) {
    // Runs from 1 at the click down to 0 after kFlashSeconds, and is about 0.5 after 0.175 s; the
    // clamp holds it at 0 from then on.
    flash = static_cast<float>(std::clamp(1.0 - (now - *t0) / kFlashSeconds, 0.0, 1.0));
  }
  // Another frame is requested while the flash lasts, so the fade goes on without further input.
  if (flash > 0.0f) ui::request_frame();
  if (!r.visible) return r;
  const bool light = light_theme();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const paint::Corners corners = paint::Corners::all(pill_radius(rect.GetHeight()));
  const float jw = job_w(spec);
  // The boundary between the main part and the job section; without a job it is the pill's right
  // edge.
  const float mr = rect.Max.x - jw;
  Style style = body_style(spec, r, light);
  if (r.pressed && spec.accent) style.ink = 0xFF1A1A1Au;
  paint::fill_rect(list, rect, corners, style.fill);
  const ImRect main(rect.Min, ImVec2(mr, rect.Max.y));
  if (!spec.job) {
    // Progress paints at full strength over its fraction of the width, while glow covers the whole
    // width at its own strength.
    const float amount = spec.progress ? 1.0f : spec.glow;
    const float p = spec.progress.value_or(1.0f);
    if (amount > 0.0f && p > 0.0f) {
      // Clipping a full-size pill, rather than filling a narrower one, keeps the rounded ends in
      // place: progress 0.25 on a 200 wide pill shows the first 50.
      paint::ClipScope clip(
          list, ImRect(rect.Min, ImVec2(rect.Min.x + (mr - rect.Min.x) * std::min(p, 1.0f), rect.Max.y)));
      paint::fill_rect(list, main, corners, paint::scaled(pill_palette()[light ? 2 : 0], amount));
      if (amount > 0.5f) style.ink = 0xFF1A1A1Au;
    }
  }
  if (flash > 0.0f) {
    // Equal channels make a premultiplied white, with alpha 60 at the click and about 30 halfway
    // through the fade.
    const auto g = static_cast<std::uint8_t>(std::min(std::trunc(60.0f * flash), 255.0f));
    paint::fill_rect(list, main, corners, paint::argb(g, g, g, g));
  }
  const float cy = (rect.Min.y + rect.Max.y) / 2.0f;
  const float size = font(&Fonts::note);
  const float icon = metric(&Metrics::pill_icon);
  // A pill of fixed width shows its icon centred and never draws its text, which still goes into
  // the id.
  if (spec.fixed_width) {
    if (spec.icon) {
      const ImVec2 c((main.Min.x + main.Max.x) / 2.0f, cy);
      paint_icon(list, ImRect(ImVec2(c.x - icon / 2, c.y - icon / 2), ImVec2(c.x + icon / 2, c.y + icon / 2)),
                 *spec.icon, style.ink);
    }
    return r;
  }
  const float tw = paint::text_width(kFamily, size, spec.text);
  const float centre = (main.Min.x + main.Max.x) / 2.0f;
  if (spec.icon) {
    const float gap = metric(&Metrics::pill_icon_gap);
    // Icon, gap and text are centred as one group: widths of 16, 4 and 40 start 30 left of the
    // centre.
    const float left = centre - (icon + gap + tw) / 2.0f;
    paint_icon(list, ImRect(ImVec2(left, cy - icon / 2), ImVec2(left + icon, cy + icon / 2)), *spec.icon,
               style.ink);
    paint::text_left_middle(list, ImVec2(left + icon + gap, cy), kFamily, size, spec.text, style.ink);
  } else {
    paint::text_left_middle(list, ImVec2(centre - tw / 2.0f, cy), kFamily, size, spec.text, style.ink);
  }
  if (spec.job) {
    {
      // The whole pill shape is filled through a clip, so the section gets a straight left edge
      // and follows the pill's curve on the right.
      paint::ClipScope clip(list, ImRect(ImVec2(mr, rect.Min.y), rect.Max));
      paint::fill_rect(list, rect, corners, with_alpha(style.ink & 0xFFFFFFu, 40));
    }
    // While a job runs, progress fills this section instead of the pill's main part.
    const float p = ui::safe_clamp(spec.progress.value_or(0.0f), 0.0f, 1.0f);
    if (p > 0.0f) {
      paint::ClipScope clip(list, ImRect(ImVec2(mr, rect.Min.y), ImVec2(mr + jw * p, rect.Max.y)));
      paint::fill_rect(list, rect, corners, with_alpha(style.ink & 0xFFFFFFu, 25));
    }
    paint::fill_rect(list, ImRect(ImVec2(mr, rect.Min.y), ImVec2(mr + 1.0f, rect.Max.y)), {},
                     with_alpha(style.ink & 0xFFFFFFu, 56));
    const float pad = metric(&Metrics::pill_job_pad), job_icon = metric(&Metrics::pill_job_icon);
    paint_icon(list,
               ImRect(ImVec2(mr + pad, cy - job_icon / 2), ImVec2(mr + pad + job_icon, cy + job_icon / 2)),
               "arrow-line-down", style.ink);
    paint::text_left_middle(list, ImVec2(mr + pad + job_icon + metric(&Metrics::pill_job_gap), cy), kFamily,
                            size, job_counter(*spec.job), style.ink);
  }
  return r;
}

}  // namespace tintaver::sidebar::widgets
