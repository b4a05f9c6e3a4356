// In-memory form of a film, print-film or paper profile: descriptive info, the
// measured spectral and sensitometric arrays, and the parametric density-curve model.
// A profile is immutable once read and shared by reference counting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tintaver::film_data {

enum class ProfileType : std::uint8_t { Negative = 0, Positive = 1 };
enum class ProfileSupport : std::uint8_t { Film = 0, Paper = 1 };
enum class ProfileStage : std::uint8_t { Filming = 0, Printing = 1 };
enum class ProfileUse : std::uint8_t { Still = 0, Cine = 1 };
enum class Antihalation : std::uint8_t { Strong = 0, Weak = 1, No = 2 };
enum class ChannelModel : std::uint8_t { Color = 0, Bw = 1 };
enum class DensityCurvesModelType : std::uint8_t { Cdfs = 0 };

// Descriptive members of a profile, exactly as read.
struct ProfileInfo {
  std::string stock;
  std::string name;
  ProfileType type = ProfileType::Negative;
  ProfileSupport support = ProfileSupport::Film;
  ProfileStage stage = ProfileStage::Filming;
  ProfileUse use = ProfileUse::Still;
  Antihalation antihalation = Antihalation::Strong;
  std::optional<std::string> target_print;
  ChannelModel channel_model = ChannelModel::Color;
  std::string densitometer;
  float log_sensitivity_density_over_min = 0.0f;
  std::string reference_illuminant;
  std::string viewing_illuminant;

  bool operator==(const ProfileInfo&) const = default;
};

// Row-major 2-D array of floats, last index fastest.
struct Array2 {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> values;

  float operator()(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
  float& operator()(std::size_t r, std::size_t c) { return values[r * cols + c]; }
  bool same_shape(const Array2& o) const { return rows == o.rows && cols == o.cols; }
};

// Row-major 3-D array of floats (entries x rows x columns), last index fastest.
struct Array3 {
  std::size_t entries = 0;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> values;

  float operator()(std::size_t e, std::size_t r, std::size_t c) const {
    return values[(e * rows + r) * cols + c];
  }
  float& operator()(std::size_t e, std::size_t r, std::size_t c) { return values[(e * rows + r) * cols + c]; }
};

// Per-channel spectral adaptation of a camera film: 4 window parameters and a
// 15-coefficient surface per channel.
struct Hanatos2025Adaptation {
  std::array<float, 4> window{};
  std::array<std::array<float, 15>, 3> surface{};
};

// Parametric density curves: per channel a sum of normal CDFs, one column per component.
struct DensityCurvesModel {
  DensityCurvesModelType model_type = DensityCurvesModelType::Cdfs;
  Array2 centers;
  Array2 amplitudes;
  Array2 sigmas;
};

// Measured arrays of a profile. Channel 0, 1, 2 is the red-sensitive layer with its
// cyan dye, the green one with magenta, the blue one with yellow. Unmeasured values
// are quiet NaN, except in the sub-layer curves where they are 0.
struct ProfileData {
  std::vector<float> wavelengths;
  Array2 log_sensitivity;  // wavelength x channel
  std::optional<Hanatos2025Adaptation> adaptation;
  Array2 channel_density;  // wavelength x channel
  std::vector<float> base_density;
  std::vector<float> midscale_neutral_density;
  std::vector<float> log_exposure;
  Array2 density_curves;         // exposure x channel
  Array3 density_curves_layers;  // exposure x sub-layer x channel
  DensityCurvesModel density_curves_model;
};

struct Profile {
  ProfileInfo info;
  ProfileData data;
};

using SharedProfile = std::shared_ptr<const Profile>;

}  // namespace tintaver::film_data
