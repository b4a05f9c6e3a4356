/*
 * Turns an illuminant string into a kind plus an optional temperature, and that spec into an
 * 81-sample spectrum or an xy pair. The temperature limits are checked in parse_illuminant;
 * illuminant_spd and illuminant_chromaticity use the spec as given. A spectrum comes from a table
 * column, from Planck's law or from the daylight formula. Named kinds take their chromaticity from
 * kNamedSources, while the two temperature kinds sum their spectrum against the CIE 1931
 * functions.
 */
#include "spectral/illuminants.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "spectral/cie_tables.hpp"

namespace tintaver::spectral {
namespace {

using Kind = IlluminantSpec::Kind;

// Blackbody and Daylight have no row, which is what sends them to the computed path in
// illuminant_chromaticity.
struct NamedSource {
  std::string_view name;
  Kind kind;
  float x, y;
};

// The accepted names in the order the unknown-name message lists them, with their
// fixed chromaticities.
constexpr NamedSource kNamedSources[] = {
    {"D50", Kind::D50, 0.34567f, 0.35851f},   {"D55", Kind::D55, 0.33242f, 0.34743f},
    {"D65", Kind::D65, 0.31271f, 0.32902f},   {"D75", Kind::D75, 0.29902f, 0.31485f},
    {"T", Kind::T, 0.45073f, 0.40805f},       {"TH-KG3-L", Kind::ThKg3L, 0.42006f, 0.40895f},
    {"K75P", Kind::K75P, 0.31524f, 0.33285f},
};

// An optional "+" and one or more decimal digits that fit in 32 bits, nothing else.
std::optional<std::uint32_t> parse_kelvin(std::string_view s) {
  // One sign is dropped: "+5500" gives 5500, "++5500" fails on the second sign, and a lone "+" is
  // left empty and refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so v is at most 4294967295 before the next step and v * 10 + 9
    // cannot overflow 64 bits.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// The name in double quotes with the escapes of a quoted string.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are copied unchanged; as
  // negative values they would pass the c < 0x20 test.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string accepted_names() {
  std::string out;
  for (const auto& s : kNamedSources) {
    if (!out.empty()) out += ", ";
    out += s.name;
  }
  return out;
}

Spd tabulated_source(std::size_t column) {
  Spd spd{};
  // Three sources are interleaved per wavelength: column 1 of sample 2 is entry 7. The column has
  // to be 0, 1 or 2.
  for (std::size_t i = 0; i < SPECTRAL_SAMPLES; ++i) spd[i] = tables::kTabulatedSources[i * 3 + column];
  return spd;
}

// Planck's law without its first constant, normalised to a maximum of 1.
Spd blackbody_spd(std::uint32_t kelvin) {
  Spd spd{};
  for (std::size_t i = 0; i < SPECTRAL_SAMPLES; ++i) {
    // In metres, to match 0.014388, which is in metre kelvin.
    const double lambda = (380.0 + 5.0 * static_cast<double>(i)) * 1e-9;
    const double v = 1.0 / (std::pow(lambda, 5.0) * (std::exp(0.014388 / (lambda * kelvin)) - 1.0));
    spd[i] = static_cast<float>(v);
  }
  const float peak = *std::max_element(spd.begin(), spd.end());
  // At 0 K the exponential is infinite and each sample is 0; the test then leaves zeros instead of
  // dividing 0 by 0.
  if (peak > 0.0f) {
    for (float& v : spd) v /= peak;
  }
  return spd;
}

}  // namespace

Cmfs cie1931_cmfs() {
  // The loop below reads 81 * 3 = 243 entries, so the size is settled first.
  if (std::size(tables::kCie1931Cmf) != SPECTRAL_SAMPLES * 3) stop("Invalid CIE 1931 CMF data");
  Cmfs cmfs{};
  for (std::size_t i = 0; i < SPECTRAL_SAMPLES; ++i) {
    for (std::size_t c = 0; c < 3; ++c) cmfs[i][c] = tables::kCie1931Cmf[i * 3 + c];
  }
  return cmfs;
}

Result<IlluminantSpec> parse_illuminant(std::string_view name) {
  for (const auto& s : kNamedSources) {
    // Whole names go before the prefixes; otherwise "D50" would reach the D branch as 50 K and be
    // refused.
    if (name == s.name) return IlluminantSpec{s.kind, 0};
  }
  if (name.size() > 2 && name.substr(0, 2) == "BB") {
    // A rest that is no number, as in "BBx", falls through to the unknown-name message, while
    // "BB900" gets the range message.
    if (auto k = parse_kelvin(name.substr(2))) {
      if (*k < 1000 || *k > 25000) return error("Blackbody temperature {} K is outside 1000-25000 K", *k);
      return IlluminantSpec{Kind::Blackbody, *k};
    }
  }
  if (name.size() > 1 && name.front() == 'D') {
    if (auto k = parse_kelvin(name.substr(1))) {
      if (*k < 4000 || *k > 25000)
        return error("Daylight-series temperature {} K is outside 4000-25000 K", *k);
      // "D6500" gives Daylight with 6500, which does not compare equal to D65: both build the same
      // spectrum, but only D65 has a fixed chromaticity.
      return IlluminantSpec{Kind::Daylight, *k};
    }
  }
  return error(
      "Unknown illuminant {}. Accepted: {}, BB<temperature> in Kelvin (e.g. BB3200), or D<temperature> from "
      "4000 K (e.g. D5500).",
      quoted(name), accepted_names());
}

// The CIE method for daylight illuminants (CIE 15), with M1 and M2 unrounded.
Spd daylight_spd(float t) {
  // The chromaticity comes first, by one cubic in 1/t up to 7000 K and another above. 6500 K gives
  // x near 0.3128 and y near 0.3292.
  const float x = t <= 7000.0f ? -4.6070e9f / (t * t * t) + 2.9678e6f / (t * t) + 99.11f / t + 0.244063f
                               : -2.0064e9f / (t * t * t) + 1.9018e6f / (t * t) + 247.48f / t + 0.23704f;
  const float y = -3.0f * x * x + 2.87f * x - 0.275f;
  const float m = 0.0241f + 0.2562f * x - 0.7341f * y;
  const float m1 = (-1.3515f - 1.7703f * x + 5.9114f * y) / m;
  const float m2 = (0.03f - 31.4424f * x + 30.0717f * y) / m;
  Spd spd{};
  for (std::size_t i = 0; i < SPECTRAL_SAMPLES; ++i) {
    const float* s = &tables::kDaylightComponents[i * 3];
    // The weights can be negative (both are at 6500 K), so the sum is held at zero to keep the
    // power from going below it.
    spd[i] = std::max(s[0] + m1 * s[1] + m2 * s[2], 0.0f);
  }
  return spd;
}

Spd illuminant_spd(const IlluminantSpec& spec) {
  switch (spec.kind) {
    case Kind::D50:
      return daylight_spd(5000.0f);
    case Kind::D55:
      return daylight_spd(5500.0f);
    case Kind::D65:
      return daylight_spd(6500.0f);
    case Kind::D75:
      return daylight_spd(7500.0f);
    case Kind::T:
      return tabulated_source(0);
    case Kind::ThKg3L:
      return tabulated_source(1);
    case Kind::K75P:
      return tabulated_source(2);
    case Kind::Blackbody:
      return blackbody_spd(spec.kelvin);
    case Kind::Daylight:
      return daylight_spd(static_cast<float>(spec.kelvin));
  }
  // Reached only by a value outside the enumeration, since each case above returns.
  stop("an illuminant kind is one of the nine cases");
}

std::array<float, 3> spd_to_xyz(const Spd& spd, const Cmfs& cmfs) {
  std::array<float, 3> xyz{0.0f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < SPECTRAL_SAMPLES; ++i) {
    for (std::size_t c = 0; c < 3; ++c) xyz[c] += spd[i] * cmfs[i][c];
  }
  return xyz;
}

std::pair<float, float> illuminant_chromaticity(const IlluminantSpec& spec) {
  for (const auto& s : kNamedSources) {
    if (s.kind == spec.kind) return {s.x, s.y};
  }
  const auto xyz = spd_to_xyz(illuminant_spd(spec), cie1931_cmfs());
  // The spectrum's scale and the omitted 5 nm step cancel in the ratio. The floor makes an
  // all-zero spectrum give (0, 0) instead of NaN.
  const float sum = std::max(xyz[0] + xyz[1] + xyz[2], 1e-12f);
  return {xyz[0] / sum, xyz[1] / sum};
}

}  // namespace tintaver::spectral
