// Test pictures made by the tests themselves: small DNG mosaics written with
// libtiff, and still pictures of every format and depth the codecs read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tintaver::testing {

struct DngSpec {
  std::uint32_t width = 40, height = 32;
  // Of the whole stored plane: 4 letters a 2x2 Bayer cell, 36 a 6x6 cell (X-Trans).
  std::string pattern = "RGGB";
  // 1: a colour-filter mosaic; 3: a linear DNG, three colours at every pixel.
  std::uint16_t samples_per_pixel = 1;
  std::vector<std::uint16_t> samples;  // width x height x samples_per_pixel; empty means `fill`
  std::uint16_t fill = 2048;
  float black = 0.0f;
  std::uint32_t white = 4095;
  std::uint16_t orientation = 1;
  std::optional<std::array<std::uint32_t, 4>> active_area;  // top, left, bottom, right
  // The camera's response to each linear sRGB primary: its daylight multipliers are
  // the inverses, so a sensitivity below 1 makes white balance lift that colour.
  std::array<float, 3> sensitivity{1.0f, 1.0f, 1.0f};
  // In place of that camera, its response to CIE XYZ (the DNG's colour matrix, row-major).
  std::optional<std::array<float, 9>> xyz_to_camera;
  std::optional<std::array<float, 3>> as_shot_neutral = std::array<float, 3>{0.5f, 1.0f, 0.8f};
  bool big_endian = false;                                  // the file's byte order
  std::uint32_t rows_per_strip = 0;                         // 0: the plane in one strip
  std::vector<std::uint16_t> linearization;                 // a linearisation table when not empty
  std::optional<std::array<std::uint32_t, 4>> masked_area;  // top, left, bottom, right
  std::vector<std::uint8_t> preview_jpeg;                   // written as a second directory
  std::uint32_t preview_width = 0, preview_height = 0;
};

// Writes a DNG whose camera space is linear sRGB scaled by `sensitivity` per colour
// (so by default its daylight multipliers are 1).
void write_dng(const std::filesystem::path& path, const DngSpec& spec);

// The colour (0 red, 1 green, 2 blue) of the photosite at row r, column c of the
// spec's pattern.
int colour_at(const DngSpec& spec, std::uint32_t r, std::uint32_t c);

// Samples with every photosite of one colour (0 red, 1 green, 2 blue) at `on`
// and the others at `off`.
std::vector<std::uint16_t> one_colour_mosaic(const DngSpec& spec, int colour, std::uint16_t on,
                                             std::uint16_t off);

// An 8-bit RGB JPEG of a flat colour.
std::vector<std::uint8_t> flat_jpeg(std::uint32_t width, std::uint32_t height,
                                    std::array<std::uint8_t, 3> rgb);

// Stills: samples are height x width x channels.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int bits,
               int channels, const std::vector<std::uint16_t>& samples);
void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int bits,
                const std::vector<float>& samples);  // 8 or 16 bits take 0..1 values
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// A fresh empty folder for one test.
std::filesystem::path scratch_dir(const std::string& name);

// The real camera file of the repository's test data (tests/data/CanonEOSD30.CRW).
// Throws, which fails the calling test at once, when the file is missing.
std::filesystem::path camera_raw_file();
// The other real camera file of the test data (tests/data/canon-550d-colorchart.dng);
// throws when it is missing.
std::filesystem::path colour_chart_dng();

}  // namespace tintaver::testing
