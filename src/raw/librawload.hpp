// Every use of LibRaw, through its C interface and on a file held in memory: the
// probe of a file's facts, the unpacked mosaic, the complete processing into a
// three-colour picture, the embedded thumbnail and the shot facts; plus the as-shot
// white as working-space gains and the automatic capture-sharpening radius.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/demosaic.hpp"
#include "look/params.hpp"
#include "raw/cfa.hpp"
#include "util/frame_memory.hpp"
#include "util/result.hpp"

namespace tintaver::librawload {

// LibRaw's output colour for both raw routes: linear ProPhoto RGB, the working space
// (spectral::kProPhotoFromRec709 times the camera matrix).
inline constexpr int kOutputColour = 4;

// The headroom a decode with highlight handling leaves above full scale.
inline constexpr float kRecoveryBoost = 2.05f;

// The level both decode routes hold a clipped sample at: the recovery headroom with
// highlight handling on, full scale when highlights clip.
inline float decode_ceiling(gpu::HighlightHandling highlights) {
  return highlights != gpu::HighlightHandling::Clip ? kRecoveryBoost : 1.0f;
}

// What is kept of LibRaw's colour data.
struct CameraColour {
  std::array<float, 4> cam_mul{};  // as-shot multipliers
  std::array<float, 4> pre_mul{};  // daylight multipliers
  std::array<std::array<float, 4>, 3> rgb_cam{};
  std::int64_t colors = 0;
};

// Valid only when the first three as-shot and daylight multipliers are finite and
// above 1e-5. A file that states no as-shot white (zeros, or LibRaw's -1 mark of a
// camera that shot with its automatic white balance and kept no result of it) has
// no valid colour: its picture keeps the daylight multipliers both routes develop
// with, and no as-shot white is made up for it.
bool colour_is_valid(const CameraColour& c);

// LibRaw's orientation code over a source of the given size.
struct Orientation {
  int flip = 0;
  std::size_t width = 0;
  std::size_t height = 0;

  bool swaps() const { return (flip & 4) != 0; }
  std::size_t out_width() const { return swaps() ? height : width; }
  std::size_t out_height() const { return swaps() ? width : height; }
  // The source index x + width * y of output pixel (row, col).
  std::size_t index(std::size_t row, std::size_t col) const {
    std::size_t x = swaps() ? row : col;
    std::size_t y = swaps() ? col : row;
    if (flip & 1) x = width - 1 - x;
    if (flip & 2) y = height - 1 - y;
    return x + width * y;
  }
  // The output index row * out_width() + col of source pixel (x, y): where index()
  // finds it.
  std::size_t output_index(std::size_t x, std::size_t y) const {
    if (flip & 1) x = width - 1 - x;
    if (flip & 2) y = height - 1 - y;
    return swaps() ? x * out_width() + y : y * out_width() + x;
  }
};

// The 2x2 pattern code of LibRaw's filter word, 255 when it is no plain Bayer.
std::uint8_t cfa_code(unsigned filters);

// The probe of a file: no unpack.
struct Facts {
  std::optional<CameraColour> colour;  // when valid
  CameraColour raw_colour;             // pre_mul, rgb_cam and colors regardless of validity
  std::int64_t colors = 0;
  std::uint64_t width = 0, height = 0, top_margin = 0, left_margin = 0;
  int flip = 0;
  std::uint8_t cfa = cfa::kNotBayer;
  std::uint8_t mosaic_code = 255;
};

// A full LibRaw decode.
struct Decoded {
  std::optional<CameraColour> colour;
  FrameSamples pixels;  // height x width x 3, oriented
  std::uint32_t width = 0, height = 0;
  std::optional<float> capture_radius;
  std::uint8_t mosaic_code = 255;
};

struct Thumbnail {
  std::vector<std::uint8_t> jpeg;
  int flip = 0;
};

struct ShotFacts {
  std::string make, model, lens;
  std::int64_t timestamp = 0;
  float iso_speed = 0, shutter = 0, aperture = 0, focal_len = 0;
  std::uint16_t width = 0, height = 0;
  std::uint16_t focal_35mm = 0;
};

// The crop of the visible area: top row, left column, width, height.
struct Crop {
  std::uint64_t top = 0, left = 0, width = 0, height = 0;
};

Result<Facts> libraw_facts(std::span<const std::uint8_t> bytes, const look::DemosaicParams& demosaic);
Result<cfa::RawMosaic> libraw_mosaic(std::span<const std::uint8_t> bytes, const Crop& crop,
                                     std::uint8_t mosaic_code);
Result<Decoded> libraw_decode(std::span<const std::uint8_t> bytes, gpu::HighlightHandling highlights,
                              bool half_size, const look::DemosaicParams& demosaic,
                              look::Interpolation interpolation);
// The embedded JPEG with its flip; nothing when the file has none.
Result<std::optional<Thumbnail>> libraw_thumbnail(std::span<const std::uint8_t> bytes);
std::optional<ShotFacts> libraw_shot_facts(std::span<const std::uint8_t> bytes);
// The same facts read from the file itself: LibRaw reads only the parts its
// identification needs, so the file is never held in memory whole.
std::optional<ShotFacts> libraw_shot_facts(const std::filesystem::path& path);

// The whole sensor plane as the program's own raw reader sees it: built on LibRaw's
// unpacked data (a plain DNG's read straight from the file, as LibRaw unpacks it), with
// the colour-filter name of the plane's own top-left photosite and the first three
// black and white levels (red, green, blue).
struct SensorPlane {
  std::uint64_t width = 0, height = 0;
  int components = 1;
  bool integer = true;
  cfa::Codes samples;  // row-major, one component, when integer
  // In their place, the samples where they lie in the bytes read (borrow_stored_plane).
  std::span<const std::uint16_t> borrowed;
  std::string cfa_name;
  std::array<float, 3> black{}, white{};
};
Result<SensorPlane> read_sensor_plane(std::span<const std::uint8_t> bytes);
// The plane of a file whose sensor data lie uncompressed in one run of 16-bit samples
// (a plain DNG), read straight from the file's bytes on the row pool: the samples, in
// the file's byte order and through its linearisation curve, and the levels LibRaw's
// own unpacking gives. Nothing for every other file (then LibRaw unpacks it).
std::optional<SensorPlane> read_stored_plane(std::span<const std::uint8_t> bytes);
// The same plane where the file's run holds the samples as they are read (the
// processor's byte order, no curve, at an even address): its facts, with the samples
// borrowed from `bytes`, which outlive the plane, and none copied. Nothing where
// read_stored_plane gives nothing or would change the stored samples.
std::optional<SensorPlane> borrow_stored_plane(std::span<const std::uint8_t> bytes);
// The plane as LibRaw's own unpacking gives it.
Result<SensorPlane> unpack_sensor_plane(std::span<const std::uint8_t> bytes);

// LibRaw's message for an error code, empty when it has none.
std::string libraw_error_text(int code);

// The as-shot white as gains in the working space; nothing when that white has a
// channel at or below zero (its gain would be infinite or negative).
std::optional<std::array<float, 3>> as_shot_gains(const CameraColour& colour,
                                                  gpu::HighlightHandling highlights);

// LibRaw's processing parameters for a decode (written into its parameter block).
struct ProcessingParams {
  int user_qual = -1;
  float threshold = 0;
  int highlight = 0;
  int fbdd_noiserd = 0;
  int med_passes = 0;
  int dcb_iterations = 0;
};
ProcessingParams processing_params(gpu::HighlightHandling highlights, const look::DemosaicParams& demosaic,
                                   look::Interpolation interpolation, unsigned filters);

// The automatic capture-sharpening radius from the green photosites of an area of
// a 16-bit plane; nothing when no sharp green edge is found.
std::optional<float> estimate_capture_radius(std::span<const std::uint16_t> samples, std::size_t row_length,
                                             std::size_t top, std::size_t left, std::size_t width,
                                             std::size_t height, std::uint8_t cfa, float black, float white);

// The same estimate a row at a time, for a decode that measures its rows in a pass of
// its own: the area's rows 4 to height - 5 are measured, each giving the ratio of its
// sharpest green edge (1 for none), and the radius comes from all of them.
class CaptureRadiusRows {
 public:
  CaptureRadiusRows(std::span<const std::uint16_t> samples, std::size_t row_length, std::size_t top,
                    std::size_t left, std::size_t width, std::size_t height, std::uint8_t cfa, float black,
                    float white);
  // The rows measured: none where the area cannot be estimated.
  std::size_t rows() const { return rows_; }
  // The ratio of measured row k, the area's row k + 4.
  float ratio(std::size_t k) const;
  // The radius of every measured row's ratio, in the order of the rows.
  static std::optional<float> radius(std::span<const float> ratios);

 private:
  float at(std::size_t r, std::size_t c) const;
  std::span<const std::uint16_t> samples_;
  std::size_t row_length_, top_, left_, width_;
  std::uint8_t cfa_;
  float black_, lower_, upper_;
  std::size_t rows_ = 0;
};

}  // namespace tintaver::librawload
