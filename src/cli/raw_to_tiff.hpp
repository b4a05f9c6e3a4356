// The --raw-to-tiff command: loads a picture at full size as the loader develops it (a
// raw file with the camera's daylight multipliers) and writes it as a linear 32-bit
// float RGB TIFF, with its statistics and a note of the white balance it carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "raw/raw_processing.hpp"
#include "util/result.hpp"

namespace tintaver::cli {

// Minimum and maximum (NaN ignored) and the mean of every sample, summed in double
// precision and rounded once.
struct SampleStats {
  float min = 0, max = 0, mean = 0;
};
SampleStats sample_stats(std::span<const float> samples);

// The statistics lines as the command prints them.
std::string stats_lines(const SampleStats& stats);

// Writes height x width x 3 floats as an uncompressed little-endian float TIFF.
Status write_float_tiff(std::FILE* file, std::span<const float> rgb, std::uint32_t width,
                        std::uint32_t height);

// The white balance the written samples carry, as the completion message names it.
std::string white_balance_note(const raw_processing::DecodedPicture& decoded);

// The whole conversion; returns the process exit status.
int run_raw_to_tiff(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace tintaver::cli
