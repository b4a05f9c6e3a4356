// The sidebar's push button, a rounded pill with a word and optionally an icon, that
// can show the progress of what it started and grows a job section while a batch
// runs; and the application's six accent colours it takes its accent from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::widgets {

// 8-bit sRGB of an OKLab colour, packed 0x00RRGGBB (the published OKLab inverse, each
// linear channel clamped to 0..1, the sRGB transfer curve, rounded half away from zero).
std::uint32_t oklab_to_srgb8(float L, float a, float b);

// The six opaque accent colours: amber for the dark theme, its darker shade and amber
// for the light theme; then the same three in grey.
const std::array<paint::Colour, 6>& pill_palette();
// The application's accent: the light or dark entry of the amber or the grey set.
paint::Colour accent_colour();

struct PillJob {
  std::uint64_t index = 0;  // the picture being worked on, from 0
  std::uint64_t total = 0;
};

struct PillSpec {
  std::optional<PillJob> job{};
  std::optional<float> progress{};
  std::optional<float> fixed_width{};
  std::string_view text{};
  std::optional<std::string_view> icon{};
  float glow = 0.0f;
  bool accent = false;
  bool active = false;
};

// The counter of a job section, "1 / 12" for the first of twelve.
std::string job_counter(const PillJob& job);
// The corner radius of a pill `height` high: half of it, truncated, at most 255.
float pill_radius(float height);
float job_w(const PillSpec& spec);
float pill_width(const PillSpec& spec);

// Draws and operates the pill in `rect`; the caller reads the click.
ui::Response pill_show(const PillSpec& spec, const ImRect& rect);

}  // namespace tintaver::sidebar::widgets
