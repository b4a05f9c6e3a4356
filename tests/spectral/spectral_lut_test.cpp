/*
 * Follows the spectral table from its NPY bytes to the spectra read out of it. The loader is given
 * files built in memory with one defect each, and the reader is given ramp tables whose values can
 * be worked out by hand. The last tests use the embedded table: a chromaticity becomes triangular
 * coordinates, these scaled by 191 become a cell, and the spectrum found there is turned back into
 * XYZ to compare.
 */
#include "spectral/spectral_lut.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "spectral/colour_spaces.hpp"
#include "spectral/illuminants.hpp"
#include "spectral/npy.hpp"
#include "util/embedded_assets.hpp"

namespace tintaver::spectral {
namespace {

// Builds an NPY file with a payload of zeros. Ten bytes come before the header text: six of magic,
// two of version and two of length. Spaces and a closing line break bring the whole to a multiple
// of 64; a dict of 67 characters is padded to 118, and 10 + 118 = 128.
std::vector<std::uint8_t> npy_file(const std::string& dict, std::size_t payload_bytes, char major = 1) {
  std::string header = dict;
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string file = "\x93NUMPY";
  file += major;
  file += '\0';
  // The length is stored low byte first, so 118 becomes 0x76 0x00.
  file += static_cast<char>(header.size() & 0xFF);
  file += static_cast<char>(header.size() >> 8);
  file += header;
  file.append(payload_bytes, '\0');
  return {file.begin(), file.end()};
}

TEST(SpectralLutLoading, EmbeddedTableHasTheExactHeader) {
  const auto bytes = assets::file("spectral", "irradiance_xy_tc.npy");
  ASSERT_TRUE(bytes);
  // 128 bytes of preamble and header plus 192 * 192 * 81 half floats of 2 bytes each.
  ASSERT_EQ(bytes->size(), 5972096u);
  const std::string header(reinterpret_cast<const char*>(bytes->data()) + 10, 118);
  const std::string dict = "{'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 81), }";
  EXPECT_EQ(header.substr(0, dict.size()), dict);
  EXPECT_EQ(header.substr(dict.size()), std::string(117 - dict.size(), ' ') + "\n");
  const GridTable& lut = spectral_lut();
  EXPECT_EQ(lut.n, 192u);
  EXPECT_EQ(lut.channels, 81u);
  EXPECT_EQ(lut.values.size(), 192u * 192u * 81u);
}

TEST(SpectralLutLoading, ErrorTexts) {
  const std::string ok = "{'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 81), }";
  // The payloads below are sized to suit their headers, so that each case fails for its own
  // reason: '<f4' gets twice the bytes, and `full - 2` is short by exactly one value.
  const std::size_t full = 192 * 192 * 81 * 2;
  EXPECT_TRUE(spectral_lut_from_npy(npy_file(ok, full)).ok());
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* prefix;
  };
  const Case cases[] = {
      {{1, 2, 3}, "Failed to parse embedded NPY file: "},
      {npy_file(ok, full, 2), "Failed to parse embedded NPY file: "},
      {npy_file("{'descr': '<f2', 'shape': (192, 192, 81), }", full), "Failed to parse embedded NPY file: "},
      {npy_file("{'descr': '<f2', 'fortran_order': True, 'shape': (192, 192, 81), }", full),
       "Failed to parse embedded NPY file: "},
      {npy_file("{'descr': '<f2', 'fortran_order': False, 'shape': (192, 81), }", 192 * 81 * 2),
       "Unexpected LUT shape: [192, 81]"},
      {npy_file("{'descr': '<f4', 'fortran_order': False, 'shape': (192, 192, 81), }", full * 2),
       "Failed to read LUT data: "},
      {npy_file(ok, full - 2), "Failed to read LUT data: "},
  };
  for (const Case& c : cases) {
    auto r = spectral_lut_from_npy(c.bytes);
    ASSERT_FALSE(r.ok()) << c.prefix;
    // Only the beginning is compared, so the detail after it may change freely.
    EXPECT_EQ(r.message().rfind(c.prefix, 0), 0u) << r.message();
  }
  // A header cut short never reads past the bytes given.
  auto cut = npy_file(ok, 0);
  // The length field still announces 118 bytes, but only 30 follow the preamble.
  cut.resize(40);
  EXPECT_FALSE(parse_npy(cut).ok());
}

// A table whose channel 0 is a smooth function of the cell, channel 1 the axis-0 index.
GridTable ramp_table(std::size_t n) {
  GridTable t{n, 2, FrameSamples(n * n * 2, 0.0f)};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // Channel 0 is i * i + 3j. The square tells a cubic read from a linear one, and the
      // different terms show up swapped axes.
      t.values[(i * n + j) * 2] = static_cast<float>(i * i) + 3.0f * static_cast<float>(j);
      t.values[(i * n + j) * 2 + 1] = static_cast<float>(i);
    }
  }
  return t;
}

TEST(LutRead, PathsAndBorders) {
  const GridTable t = ramp_table(192);
  float out[2];
  // Integer coordinates return the stored cell on both paths.
  for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 1.0f}, std::pair{100.0f, 50.0f},
                      std::pair{189.0f, 189.0f}, std::pair{191.0f, 191.0f}}) {
    lut_read(t, out, x, y);
    EXPECT_EQ(out[0], x * x + 3.0f * y);
  }
  // Beyond the last index clamps to the border.
  lut_read(t, out, 500.0f, -4.0f);
  // x = 500 is taken as 191 and y = -4 as 0, which gives 191 * 191 = 36481.
  EXPECT_EQ(out[0], 191.0f * 191.0f);
  // Inside [1, 189] the bicubic kernel reproduces the quadratic; at 190 the bilinear
  // read gives the chord instead.
  lut_read(t, out, 150.5f, 10.0f);
  EXPECT_NEAR(out[0], 150.5f * 150.5f + 30.0f, 1e-2);
  // Between 189 and 190 the kernel needs the nodes 188 to 191, the last that exist; one step
  // further it would need 192.
  lut_read(t, out, 189.5f, 10.0f);
  EXPECT_NEAR(out[0], 189.5f * 189.5f + 30.0f, 1e-2);
  lut_read(t, out, 190.5f, 10.0f);
  // The chord gives 36290.5 where the quadratic has 36290.25. The gap of 0.25 is well above the
  // tolerance, so the test can tell which path was taken.
  EXPECT_NEAR(out[0], 0.5f * (190.0f * 190.0f + 191.0f * 191.0f) + 30.0f, 1e-2);
  lut_read(t, out, 0.5f, 10.0f);
  // Bilinear at this border too: halfway between 0 and 1 is 0.5, where the quadratic would give
  // 0.25.
  EXPECT_NEAR(out[0], 0.5f + 30.0f, 1e-4);
  // A 3 x 3 table is always read bilinearly.
  const GridTable small = ramp_table(3);
  lut_read(small, out, 1.5f, 1.0f);
  // The chord between 1 and 4 is 2.5, against 2.25 for the quadratic.
  EXPECT_NEAR(out[0], 0.5f * (1.0f + 4.0f) + 3.0f, 1e-5);
}

TEST(LutReadDeathTest, OutputMustMatchChannels) {
  const GridTable t = ramp_table(8);
  float out[3];
  EXPECT_DEATH(lut_read(t, out, 1.0f, 1.0f), "output slice must match LUT channels");
}

TEST(TriangularCoordinates, RoundTrip) {
  for (auto [x, y] : {std::pair{0.3127f, 0.329f}, std::pair{0.64f, 0.33f}, std::pair{0.15f, 0.06f}}) {
    const auto [u, v] = triangular_from_xy(x, y);
    const auto [x2, y2] = xy_from_triangular(u, v);
    EXPECT_NEAR(x2, x, 1e-6);
    EXPECT_NEAR(y2, y, 1e-6);
  }
}

// Whether (x, y) lies inside the closed polygon of the 5 nm chromaticities, or within
// `slack` of its edges.
bool inside_locus(float x, float y, const Cmfs& cmfs, float slack = 0.0f) {
  // Even-odd rule: each edge that crosses the height y to the right of x flips the result. A level
  // edge fails the first comparison, so the division never sees y1 equal to y0.
  bool inside = false;
  float nearest = 1.0f;
  std::vector<std::pair<float, float>> poly;
  for (const auto& r : cmfs) {
    const float s = r[0] + r[1] + r[2];
    if (s > 0) poly.push_back({r[0] / s, r[1] / s});
  }
  for (std::size_t k = 0; k < poly.size(); ++k) {
    const auto [x0, y0] = poly[k];
    // The modulo joins the last point to the first, which closes the curve with a straight line.
    const auto [x1, y1] = poly[(k + 1) % poly.size()];
    if ((y0 > y) != (y1 > y) && x < x0 + (y - y0) * (x1 - x0) / (y1 - y0)) inside = !inside;
    const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    // The nearest point of the edge, with t held to 0..1 so that it does not run past the ends.
    // Two equal points give a length of 0 and take t = 0 instead of dividing.
    const float t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    nearest = std::min(nearest, std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)));
  }
  return inside || nearest <= slack;
}

TEST(GeneratedSpectralLut, CellsCarryTheirChromaticity) {
  const GridTable& lut = spectral_lut();
  const Cmfs cmfs = cie1931_cmfs();
  for (float v : lut.values) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f);
  std::size_t checked = 0;
  // Every fifth cell along both axes, 39 * 39 = 1521 in all.
  for (std::size_t i = 0; i < 192; i += 5) {
    for (std::size_t j = 0; j < 192; j += 5) {
      Spd s;
      std::memcpy(s.data(), lut.cell(i, j), sizeof(float) * 81);
      const auto xyz = spd_to_xyz(s, cmfs);
      const float sum = xyz[0] + xyz[1] + xyz[2];
      EXPECT_GT(sum, 13.5f);
      EXPECT_LT(sum, 23.5f);
      const auto [x, y] = xy_from_triangular(static_cast<float>(i) / 191.0f, static_cast<float>(j) / 191.0f);
      // Cells well inside the locus hold exactly their chromaticity; near and beyond it
      // the spectra are of colours on or inside it.
      const bool well_inside =
          inside_locus(x, y, cmfs) &&
          inside_locus(0.3333f + (x - 0.3333f) * 1.06f, 0.3333f + (y - 0.3333f) * 1.06f, cmfs);
      // Well inside means that the point stays inside when moved 6 % further from (0.3333,
      // 0.3333); x = 0.6333 is tried at 0.6513 as well.
      if (well_inside) {
        ++checked;
        EXPECT_NEAR(xyz[0] / sum, x, 1e-3) << i << "," << j;
        EXPECT_NEAR(xyz[1] / sum, y, 1e-3) << i << "," << j;
      } else {
        // Half-float rounding may move a spectrum on the locus a hair across it.
        EXPECT_TRUE(inside_locus(xyz[0] / sum, xyz[1] / sum, cmfs, 1e-3f)) << i << "," << j;
      }
    }
  }
  // Guards against a test that passes because hardly any cell counted as well inside.
  EXPECT_GT(checked, 300u);
}

TEST(GeneratedSpectralLut, NeutralsLandOnTheirWhite) {
  const GridTable& lut = spectral_lut();
  const Cmfs cmfs = cie1931_cmfs();
  for (const char* name : {"D50", "D55", "D65", "T", "TH-KG3-L"}) {
    const auto white = illuminant_chromaticity(*parse_illuminant(name));
    const auto conv = rgb_to_xyz_conversion("ProPhoto RGB", white);
    // Equal RGB values have the chromaticity of the white. Dividing by the sum below removes the
    // level, so 0.184 has no effect on which cell is read.
    const Vec3 xyz = rgb_to_xyz_row(conv, {0.184f, 0.184f, 0.184f});
    const float b = xyz[0] + xyz[1] + xyz[2];
    const auto [u, v] = triangular_from_xy(xyz[0] / b, xyz[1] / b);
    Spd s;
    lut_read(lut, s, 191.0f * u, 191.0f * v);
    const auto back = spd_to_xyz(s, cmfs);
    const float sum = back[0] + back[1] + back[2];
    EXPECT_NEAR(back[0] / sum, white.first, 1e-3) << name;
    EXPECT_NEAR(back[1] / sum, white.second, 1e-3) << name;
  }
}

}  // namespace
}  // namespace tintaver::spectral
