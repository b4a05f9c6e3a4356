// Soft colour selections of the selective and colorize bands: a window per Oklab
// axis (lightness, chroma, hue), the qualifier that multiplies them, and the two-point
// ramps (wires) that say how much a band does along one axis.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "film_simulation/field_table.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

enum class Axis : std::uint8_t { Lightness, Chroma, Hue };

inline constexpr float kChromaTop = 0.37f;       // the chroma axis runs 0 .. 0.37
inline constexpr float kHueFadeChroma = 0.03f;   // hue selection fully present from this chroma
inline constexpr float kLightnessCentre = 0.5f;  // centres used where an axis has no enabled window
inline constexpr float kChromaCentre = 0.185f;
inline constexpr float kHueCentre = 180.0f;

// s(t) = t^2 (3 - 2t).
float smoothstep(float t);

// x moved by whole turns to lie within 180 degrees of `centre`.
float nearest_turn(float x, float centre);

struct Wire;

// The checks a stored window or ramp passes right after it is read: its handles and
// its ramp anchors must be in order, and a window gamma is brought within [0.5, 3]
// (a NaN passes unchanged).
Status handles_read_check(std::array<float, 4>& handles);
Status gamma_read_check(float& gamma);
Status ramp_read_check(Wire& w);

// One window on one axis: the weight rises from h0 to h1, is full from h1 to h2 and
// falls from h2 to h3.
struct AxisWindow {
  Axis axis = Axis::Lightness;
  std::array<float, 4> handles{0.0f, 0.0f, 1.0f, 1.0f};
  float gamma_lo = 1.0f;
  float gamma_hi = 1.0f;
  bool enabled = false;

  static constexpr auto fields() {
    using W = AxisWindow;
    return std::tuple{
        field("axis", &W::axis),
        field("handles", &W::handles).read_check(handles_read_check),
        field("gamma_lo", &W::gamma_lo).within(0.5f, 3.0f).read_check(gamma_read_check),
        field("gamma_hi", &W::gamma_hi).within(0.5f, 3.0f).read_check(gamma_read_check),
        field("enabled", &W::enabled),
    };
  }
  // Band records and their parts hash their floats as raw bit patterns.
  static constexpr HashForm kHashForm = HashForm::RawBits;

  float weight(float x) const;
  // Moves handle k (0..3) to x, keeping the handles ordered.
  void move_handle(int k, float x);
  float centre() const { return (handles[0] + handles[3]) / 2; }
  bool operator==(const AxisWindow&) const = default;
};

struct Qualifier {
  AxisWindow lightness{Axis::Lightness, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 1.0f, false};
  AxisWindow chroma{Axis::Chroma, {0.0f, 0.0f, kChromaTop, kChromaTop}, 1.0f, 1.0f, false};
  std::optional<AxisWindow> hue;
  bool invert = false;
  float opacity = 1.0f;

  static constexpr auto fields() {
    using Q = Qualifier;
    return std::tuple{
        field("lightness", &Q::lightness),
        field("chroma", &Q::chroma),
        field("hue", &Q::hue),
        field("invert", &Q::invert),
        field("opacity", &Q::opacity).within(0.0f, 1.0f),
    };
  }
  static constexpr HashForm kHashForm = HashForm::RawBits;

  // Product of the enabled windows at a colour, the hue window faded toward grey.
  float selection(float L, float C, float h) const;
  // The band weight at a colour: opacity x (q, or 1 - q when inverted).
  float band_weight(float L, float C, float h) const;
  // The profile along one axis, the other coordinates at their window centres:
  // (band weight, opacity).
  std::pair<float, float> weight(Axis axis, float x) const;
  // Sets the windows around a picked colour, or widens them to take it in.
  void centre_on_pick(float L, float C, float h);
  void extend_to_pick(float L, float C, float h);
  bool operator==(const Qualifier&) const = default;
};

// A ramp of a band value from v0 at driver position d0 to v1 at d1.
struct Wire {
  Axis driver = Axis::Lightness;
  float d0 = 0.0f;
  float v0 = 0.0f;
  float d1 = 1.0f;
  float v1 = 0.0f;

  static constexpr auto fields() {
    return std::tuple{field("driver", &Wire::driver), field("d0", &Wire::d0), field("v0", &Wire::v0),
                      field("d1", &Wire::d1), field("v1", &Wire::v1)};
  }
  static constexpr HashForm kHashForm = HashForm::RawBits;

  float value(float L, float C, float h) const;
  bool is_flat_zero() const { return v0 == 0.0f && v1 == 0.0f; }
  bool operator==(const Wire&) const = default;
};

// The slider position of an axis value and back; chroma gives most of the slider to
// its lower range.
float axis_from_unit(Axis axis, float u);
float axis_to_unit(Axis axis, float v);

struct StripPoint {
  float x = 0, y = 0;
};
struct StripRect {
  float left = 0, top = 0, width = 0, height = 0;
};
// The weight curve of a strip covering axis values lo .. hi, from 256 weights.
std::array<StripPoint, 256> fill_axis_ramp(Axis axis, float lo, float hi,
                                           const std::array<float, 256>& weights, const StripRect& strip);

// Checks made where stored records are read: ordered window handles and ramp anchors.
Status check_handles(const std::array<float, 4>& handles);
Status check_ramp_anchors(const Wire& w);
// A stored window gamma is kept within [0.5, 3].
float clamp_gamma(float g);

// A float written as a plain decimal (no exponent), as the reading errors show them.
std::string plain_decimal(float v);

}  // namespace tintaver::film_simulation
