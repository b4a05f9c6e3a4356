// The enumerations of the module parameter records, and the written names of every
// enumeration a parameter record holds. A value is a one-byte variant number; only
// its written name is persisted, and consumers index tables by the number, so the
// order of each list is fixed. The stage records' own enumerations are named in
// look/stage_enums.hpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

#include "gamut/spaces.hpp"

namespace tintaver::look {
enum class DisplayMode : std::uint8_t { Raw, Graded, Film };
enum class HighlightMode : std::uint8_t { Blend, Inpaint };
enum class ResolutionMode : std::uint8_t { Full, Half, Quarter, Eighth, Sixteenth };
enum class Interpolation : std::uint8_t { Draft, Full };
// The colour spaces of LUT export are those of the export maths.
using lut_export::Gamut;
using lut_export::InputGamma;
using lut_export::OutputGamma;
enum class Demosaic : std::uint8_t { Auto, Rcd, Linear, Vng, Ppg, Ahd, Dcb, Dht, Aahd };
enum class FbddNoise : std::uint8_t { Off, Light, Full };
enum class AspectRatioPreset : std::uint8_t { Free, Square, Ratio4x3, Ratio3x2, Ratio16x9, Ratio5x4, Custom };
enum class ExportFormat : std::uint8_t { Png, Jpeg };
enum class Precision : std::uint8_t { Full, Half };
enum class LutSize : std::uint8_t { Coarse, Standard, Fine };
enum class Destination : std::uint8_t { Resolve, BesideImage };
enum class Fade : std::uint8_t { Instant, Smooth, Slow };

// The written names of an enumeration's variants, in variant order; given with
// TINTAVER_ENUM_NAMES(type, names...) at namespace scope of tintaver::look.
template <typename E>
struct EnumNames;

#define TINTAVER_ENUM_NAMES(E, ...)                                                     \
  template <>                                                                           \
  struct EnumNames<E> {                                                                 \
    static constexpr std::array names = std::to_array<std::string_view>({__VA_ARGS__}); \
  }

TINTAVER_ENUM_NAMES(DisplayMode, "Raw", "Graded", "Film");
TINTAVER_ENUM_NAMES(HighlightMode, "Blend", "Inpaint");
TINTAVER_ENUM_NAMES(ResolutionMode, "Full", "Half", "Quarter", "Eighth", "Sixteenth");
TINTAVER_ENUM_NAMES(Interpolation, "Draft", "Full");
TINTAVER_ENUM_NAMES(Gamut, "DaVinciWideGamut", "CanonCinemaGamut", "Rec2020", "Rec709");
TINTAVER_ENUM_NAMES(InputGamma, "DaVinciIntermediate", "CanonLog", "CanonLog2", "CanonLog3");
TINTAVER_ENUM_NAMES(OutputGamma, "Rec709", "Srgb");
TINTAVER_ENUM_NAMES(Demosaic, "Auto", "Rcd", "Linear", "Vng", "Ppg", "Ahd", "Dcb", "Dht", "Aahd");
TINTAVER_ENUM_NAMES(FbddNoise, "Off", "Light", "Full");
TINTAVER_ENUM_NAMES(AspectRatioPreset, "Free", "Square", "Ratio4x3", "Ratio3x2", "Ratio16x9", "Ratio5x4",
                    "Custom");
TINTAVER_ENUM_NAMES(ExportFormat, "Png", "Jpeg");
TINTAVER_ENUM_NAMES(Precision, "Full", "Half");
TINTAVER_ENUM_NAMES(LutSize, "Coarse", "Standard", "Fine");
TINTAVER_ENUM_NAMES(Destination, "Resolve", "BesideImage");
TINTAVER_ENUM_NAMES(Fade, "Instant", "Smooth", "Slow");

template <typename E>
constexpr std::span<const std::string_view> variant_names() {
  return EnumNames<E>::names;
}

template <typename E>
constexpr std::string_view written_name(E e) {
  return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

// Writes the name of variant `value` of a list of written names, or the number where
// the list holds none.
void print_variant(std::span<const std::string_view> names, std::size_t value, std::ostream* os);

// A value as a failing test prints it: by its written name. The test framework finds
// this by argument-dependent lookup, so every test sees it without an include of its own.
template <typename E>
requires requires {
  EnumNames<E>::names;
}
void PrintTo(const E& e, std::ostream* os) {
  print_variant(variant_names<E>(), static_cast<std::size_t>(e), os);
}

// Divisor of width and height for a decode or export resolution.
constexpr int resolution_divisor(ResolutionMode m) {
  return 1 << static_cast<int>(m);
}

// A resolution as the window's facts and the log lines name it: "Full", "1/2" ... "1/16".
constexpr std::string_view resolution_label(ResolutionMode m) {
  constexpr std::array<std::string_view, 5> labels{"Full", "1/2", "1/4", "1/8", "1/16"};
  return labels[std::min<std::size_t>(static_cast<std::size_t>(m), labels.size() - 1)];
}

// Grid points per axis of an exported LUT.
constexpr int lut_size_points(LutSize s) {
  constexpr std::array<int, 3> points{17, 33, 65};
  return points[static_cast<std::size_t>(s)];
}

}  // namespace tintaver::look
