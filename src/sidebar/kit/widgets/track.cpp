/*
 * Converts between slider values and track positions, and turns OKLCh colours into the fills,
 * ramps and tints a track is painted with. The forward and inverse mappings branch on the same
 * scale kinds and must be changed together, or a dragged handle would not land under the pointer.
 * Colours are mixed in rectangular Lab form and converted to opaque sRGB last. The ramp mesh
 * samples that path at evenly spaced columns and leaves the blending between them to the vertex
 * colours. No state is kept between calls.
 */
#include "sidebar/kit/widgets/track.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/pill.hpp"

namespace tintaver::sidebar::widgets {
namespace {

// A mired is a million divided by the colour temperature in kelvin, so larger mireds mean lower
// temperatures.
constexpr double kMired = 1e6;
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

struct Lab {
  float l = 0.0f, a = 0.0f, b = 0.0f;
};

Lab lab_of(Lch c) {
  return {c.l, c.c * std::cos(c.h * kDegree), c.c * std::sin(c.h * kDegree)};
}

// Mixing a and b instead of the hue angle avoids the jump at 360 degrees; blends between distant
// hues pass through lower chroma. The factor s is not clamped here.
Lab mix(Lab x, Lab y, float s) {
  return {x.l + (y.l - x.l) * s, x.a + (y.a - x.a) * s, x.b + (y.b - x.b) * s};
}

paint::Colour opaque(Lab c) {
  return 0xFF000000u | oklab_to_srgb8(c.l, c.a, c.b);
}

struct Stops {
  Lch start, middle, end;
};

Stops stops(RampKind kind, float hue) {
  switch (kind) {
    case RampKind::Temperature:
      return {{0.70f, 0.10f, 250}, {0.86f, 0.02f, 250}, {0.86f, 0.10f, 78}};
    case RampKind::Tint:
      return {{0.78f, 0.11f, 145}, {0.86f, 0.02f, 320}, {0.78f, 0.12f, 330}};
    default:
      break;
  }
  // The start hue is the opposite one, wrapped: hue 250 gives 430, then 70. The hue wheel would
  // also end up here, so callers test three_stop first.
  return {{0.74f, 0.09f, std::fmod(hue + 180.0f, 360.0f)}, {0.87f, 0.02f, hue}, {0.78f, 0.12f, hue}};
}

bool three_stop(RampKind kind) {
  // Relies on the enum's numbers: the three-stop ramps must stay below 3.
  return static_cast<std::uint32_t>(kind) < 3;
}

float fraction_unclamped(float v, TrackScale scale, float min, float max) {
  switch (scale.kind) {
    case TrackScale::Kind::Log:
      // Needs v, min and max above zero and min different from max.
      return (std::log(v) - std::log(min)) / (std::log(max) - std::log(min));
    case TrackScale::Kind::Mired: {
      // Each side of the pivot fills half the track, evenly in mireds. With 2000 to 10000 and
      // pivot 5000 the mireds are 500, 200 and 100, so 2500 (400 mired) sits at 0.5 * 100 / 300 =
      // 0.167. The pivot must lie strictly between min and max.
      const double p = scale.pivot;
      if (v <= scale.pivot)
        return static_cast<float>(0.5 * (kMired / min - kMired / v) / (kMired / min - kMired / p));
      return static_cast<float>(0.5 + 0.5 * (kMired / p - kMired / v) / (kMired / p - kMired / max));
    }
    case TrackScale::Kind::Linear:
      break;
  }
  return (v - min) / (max - min);
}

}  // namespace

float track_fraction(float v, TrackScale scale, float min, float max) {
  return ui::safe_clamp(fraction_unclamped(v, scale, min, max), 0.0f, 1.0f);
}

float track_value(float t, TrackScale scale, float min, float max) {
  switch (scale.kind) {
    case TrackScale::Kind::Log:
      // Interpolates the logarithms, so equal travel multiplies the value equally: 10 to 1000 at t
      // 0.5 gives 100.
      return std::exp(std::log(min) + (std::log(max) - std::log(min)) * t);
    case TrackScale::Kind::Mired: {
      const double p = scale.pivot;
      // Undoes the forward mapping half by half. With 2000, 5000 and 10000, t 0.25 is halfway from
      // 500 to 200 mired, 350, or about 2857.
      if (t <= 0.5f)
        return static_cast<float>(kMired / (kMired / min + 2.0 * t * (kMired / p - kMired / min)));
      return static_cast<float>(kMired / (kMired / p + 2.0 * (t - 0.5) * (kMired / max - kMired / p)));
    }
    case TrackScale::Kind::Linear:
      break;
  }
  return min + (max - min) * t;
}

bool nearer_mark(float t, float a, float b, TrackScale scale, float min, float max) {
  // Compares distances along the track, not between values. On a log track from 10 to 1000, t 0.26
  // is about 33, closer in value to 20, yet 50 is the nearer mark on screen.
  return std::abs(track_fraction(a, scale, min, max) - t) < std::abs(track_fraction(b, scale, min, max) - t);
}

paint::Colour ramp_colour(RampKind kind, float hue, float t) {
  if (three_stop(kind)) {
    const Stops s = stops(kind, hue);
    if (t <= 0.5f)
      return opaque(mix(lab_of(s.start), lab_of(s.middle), ui::safe_clamp(2.0f * t, 0.0f, 1.0f)));
    return opaque(mix(lab_of(s.middle), lab_of(s.end), ui::safe_clamp(2.0f * (t - 0.5f), 0.0f, 1.0f)));
  }
  // Nine lightnesses bound eight 45-degree segments; the first and last are equal so the wheel
  // closes without a seam.
  static constexpr float kLightness[9] = {0.72f, 0.78f, 0.80f, 0.78f, 0.70f, 0.70f, 0.72f, 0.74f, 0.72f};
  // Stopping just short of 8 keeps d at 7 or less, so d + 1 stays inside the table at t 1. At t
  // 0.3, x is 2.4: segment 2, blended 0.4 of the way from hue 90 to 135.
  const float x = std::min(ui::safe_clamp(t, 0.0f, 1.0f) * 8.0f, 7.9999f);
  const auto d = static_cast<int>(std::floor(x));
  const float f = x - static_cast<float>(d);
  const Lab from = lab_of({kLightness[d], 0.16f, 45.0f * static_cast<float>(d)});
  const Lab to = lab_of({kLightness[d + 1], 0.16f, 45.0f * static_cast<float>(d + 1)});
  return opaque(mix(from, to, f));
}

paint::Colour lch_colour(Lch c) {
  return opaque(lab_of(c));
}

std::optional<paint::Colour> fill_colour(const TrackColouring& colouring, bool light) {
  switch (colouring.kind) {
    case TrackColouring::Kind::Plain:
    case TrackColouring::Kind::Noise:
      return light ? 0xFFDCDCDCu : 0xFF3D3D3Du;
    case TrackColouring::Kind::HueFill:
      return lch_colour({light ? 0.72f : 0.45f, 0.09f, colouring.hue});
    case TrackColouring::Kind::Ramp:
    case TrackColouring::Kind::Pair:
      break;
  }
  return std::nullopt;
}

std::size_t ramp_strips(float width) {
  const float n = std::ceil(width / theme::metric(&theme::Metrics::track_strip_w));
  // A non-finite count becomes 512 before the cast. The cap also keeps the mesh at 1026 vertices,
  // well within its 16-bit indices.
  return static_cast<std::size_t>(ui::safe_clamp(std::isfinite(n) ? n : 512.0f, 8.0f, 512.0f));
}

void ramp_mesh(const TrackColouring& colouring, ImDrawList* list, const ImRect& rect, float radius) {
  if (!colouring.is_ramp()) return;
  const float w = rect.GetWidth(), h = rect.GetHeight();
  const std::size_t n = ramp_strips(w);
  const float r = std::max(std::min(radius, h / 2.0f), 0.0f);
  std::vector<paint::Vertex> vertices;
  vertices.reserve(2 * (n + 1));
  const Lab p = lab_of(colouring.p), q = lab_of(colouring.q);
  for (std::size_t i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float x = rect.Min.x + w * t;
    // u is how far the column reaches into a rounded end, and inset is the circle's height there.
    // With r 8, a column 2 from the edge has u 6 and inset 8 - sqrt(28), about 2.7.
    const float u = std::max({r - w * t, w * t - (w - r), 0.0f});
    const float inset = r <= 0.0f || u <= 0.0f ? 0.0f : r - std::sqrt(std::max(r * r - u * u, 0.0f));
    paint::Colour top = 0, bottom = 0;
    if (colouring.kind == TrackColouring::Kind::Ramp) {
      top = bottom = ramp_colour(colouring.ramp, colouring.hue, t);
    } else {
      const float s = std::min(t, 1.0f);
      // The top edge runs from q to p and the bottom from p to q, so each colour holds two
      // diagonally opposite corners.
      top = opaque(mix(q, p, s));
      bottom = opaque(mix(p, q, s));
    }
    vertices.push_back({ImVec2(x, rect.Min.y + inset), top});
    vertices.push_back({ImVec2(x, rect.Max.y - inset), bottom});
  }
  std::vector<std::uint16_t> indices;
  indices.reserve(6 * n);
  for (std::uint16_t i = 1; i <= n; ++i) {
    // Two triangles join each column to the one before it; for i 1 they use vertices 0, 1, 2 and
    // 1, 2, 3.
    for (int k : {2 * i - 2, 2 * i - 1, 2 * i, 2 * i - 1, 2 * i, 2 * i + 1})
      indices.push_back(static_cast<std::uint16_t>(k));
  }
  paint::mesh(list, vertices, indices);
}

std::optional<paint::Colour> track_tint(RampKind kind, bool end, float hue) {
  // Without this test the hue wheel would get the complement ramp's stops.
  if (!three_stop(kind)) return std::nullopt;
  const Stops s = stops(kind, hue);
  return lch_colour(end ? s.end : s.start);
}

}  // namespace tintaver::sidebar::widgets
