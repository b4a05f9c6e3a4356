// The `.cube` 3-D LUT text format: TITLE, LUT_3D_SIZE, the unit domain and one line
// of three six-decimal numbers per lattice node, red varying fastest.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tintaver::lut_export {

using Rgb = std::array<float, 3>;

// The TITLE line's title: double quotes and control characters (below 32, 127 and
// 128-159) dropped; everything else, non-ASCII included, kept.
std::string sanitise_cube_title(std::string_view title);

// The whole text of a cube of `size` points a side; `nodes` holds size³ triples.
std::string cube_text(std::string_view title, std::uint32_t size, const std::vector<Rgb>& nodes);

// Writes the cube, creating missing parent folders; the file appears whole or not at
// all. Errors: "cannot create {}: {}", "cannot write {}: {}".
Status write_cube(const std::filesystem::path& path, std::string_view title, std::uint32_t size,
                  const std::vector<Rgb>& nodes);

// "{film} {paper or slide} {R} {key:08x}".
std::string lut_title(std::string_view film_stock, std::string_view paper_or_slide, std::uint32_t size,
                      std::uint64_t look_key);
// The title with every character that is not an ASCII letter or digit as "_", + ".cube".
std::string lut_file_name(std::string_view title);

}  // namespace tintaver::lut_export
