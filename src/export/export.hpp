// Picture export: 8-bit PNG (with an sRGB chunk) or JPEG (with the compact sRGB ICC
// profile) written into "tvr_exported" beside the source picture, with "_1", "_2" …
// added to the name when overwriting is off and the name is taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "look/params.hpp"
#include "util/frame_memory.hpp"
#include "util/result.hpp"

namespace tintaver {

// Writes 8-bit RGB rows (height x width x 3 bytes) as a PNG. Errors: "Failed to create
// file: {}", "Failed to write PNG header: {}", "Failed to write PNG data: {}".
Status write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                 std::uint32_t height);
// The same PNG from RGBA rows (height x width x 4 bytes), their alpha left out.
Status write_png_rgba(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                      std::uint32_t width, std::uint32_t height);

// Writes 8-bit RGB rows as a baseline JPEG at `quality` (0 taken as 1, above 100 as
// 100), no chroma subsampling, with the sRGB profile embedded.
Status write_jpeg(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                  std::uint32_t height, int quality);

// The same JPEG as `write_jpeg`, held in memory.
Result<std::vector<std::uint8_t>> encode_jpeg_bytes(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                    std::uint32_t height, int quality);

// The folder exports go into: "tvr_exported" beside the source.
std::filesystem::path export_folder(const std::filesystem::path& source);

// The file an export writes: "<stem>.<ext>", or "<stem>_<n>.<ext>" for the first free
// n when overwriting is off.
std::filesystem::path export_path(const std::filesystem::path& source, look::ExportFormat format,
                                  bool overwrite);

// RGBA to RGB bytes, dropping alpha.
PictureBytes rgba_to_rgb(std::span<const std::uint8_t> rgba);

// Writes an RGBA render as the export of `source`; returns the written path. The
// reason of a failure goes to standard error; the failure itself carries no text.
Result<std::filesystem::path> write_export(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height, const look::ExportParams& params,
                                           bool overwrite, const std::filesystem::path& source);

}  // namespace tintaver
