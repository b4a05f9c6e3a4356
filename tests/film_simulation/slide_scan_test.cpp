// Slide films scanned directly, through the whole chain of the default look: a chart of
// a grey wedge and the CIE test colours, lit by D65 on a mid-grey surround, shot on each
// slide stock under its reference light, prints its greys as a slide does on a light
// table, without a cast.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "film_data/stock_catalogue.hpp"
#include "gamut/perceptual.hpp"
#include "render/render_core.hpp"
#include "spectral/illuminants.hpp"
#include "spectral/working_space.hpp"
#include "support/cielab.hpp"
#include "support/render_job.hpp"
#include "support/test_colours.hpp"

namespace tintaver::render_core {
namespace {

using film_simulation::ImageFrame;
using tintaver::testing::Lab;

constexpr std::size_t kCell = 12;  // pixels a side of a patch
constexpr std::size_t kWedgeSteps = 11;

// Reflectances of the wedge: 3 % to 90 % in equal steps of log reflectance.
double wedge_reflectance(std::size_t step) {
  return std::exp(std::log(0.03) +
                  (std::log(0.90) - std::log(0.03)) * static_cast<double>(step) / (kWedgeSteps - 1));
}

// The pipeline's input (linear ProPhoto RGB) of a reflectance lit by D65, scaled so
// that a perfect white has Y = 1.
std::array<float, 3> input_of(const spectral::Spd& reflectance) {
  const spectral::Spd d65 = spectral::illuminant_spd({spectral::IlluminantSpec::Kind::D65, 0});
  const spectral::Cmfs cmfs = spectral::cie1931_cmfs();
  std::array<double, 3> xyz{};
  double white = 0;
  for (std::size_t k = 0; k < spectral::SPECTRAL_SAMPLES; ++k) {
    for (int c = 0; c < 3; ++c) xyz[c] += reflectance[k] * d65[k] * cmfs[k][c];
    white += d65[k] * cmfs[k][1];
  }
  const auto& to_srgb = gamut::xyz_to_srgb_matrix();
  std::array<double, 3> srgb{};
  for (int r = 0; r < 3; ++r)
    srgb[r] = (to_srgb[r][0] * xyz[0] + to_srgb[r][1] * xyz[1] + to_srgb[r][2] * xyz[2]) / white;
  std::array<float, 3> out{};
  for (int r = 0; r < 3; ++r) {
    const auto& row = spectral::kProPhotoFromRec709[r];
    out[r] = static_cast<float>(row[0] * srgb[0] + row[1] * srgb[1] + row[2] * srgb[2]);
  }
  return out;
}

spectral::Spd flat(double reflectance) {
  spectral::Spd s{};
  s.fill(static_cast<float>(reflectance));
  return s;
}

// The chart: on a mid-grey surround, the fifteen test colours in a row over the wedge,
// each patch a cell apart from the next.
struct Chart {
  static constexpr std::size_t kColumns = 16;
  static std::size_t x_of(std::size_t i) { return (1 + 2 * i) * kCell / 2 + kCell / 2; }
  static constexpr std::size_t kColourRow = kCell, kWedgeRow = 3 * kCell;

  static ImageFrame picture() {
    const std::size_t w = kColumns * kCell + kCell, h = 5 * kCell;
    ImageFrame f(h, w, 3);
    const auto paint = [&](std::size_t x0, std::size_t y0, const std::array<float, 3>& rgb) {
      for (std::size_t r = y0; r < y0 + kCell; ++r)
        for (std::size_t c = x0; c < x0 + kCell; ++c)
          for (int k = 0; k < 3; ++k) f.at(r, c, k) = rgb[k];
    };
    const auto surround = input_of(flat(0.184));
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t c = 0; c < w; ++c)
        for (int k = 0; k < 3; ++k) f.at(r, c, k) = surround[k];
    for (std::size_t i = 0; i < tintaver::testing::kTestColourSamples.size(); ++i)
      paint(kCell + i * kCell, kColourRow, input_of(tintaver::testing::kTestColourSamples[i]));
    for (std::size_t s = 0; s < kWedgeSteps; ++s)
      paint(kCell + s * kCell, kWedgeRow, input_of(flat(wedge_reflectance(s))));
    return f;
  }
};

// CIELAB of the mean of a patch's inner half.
Lab patch_lab(const ImageFrame& out, std::size_t x0, std::size_t y0) {
  std::array<double, 3> code{};
  const std::size_t a = kCell / 4, b = kCell - kCell / 4;
  for (std::size_t r = y0 + a; r < y0 + b; ++r)
    for (std::size_t c = x0 + a; c < x0 + b; ++c)
      for (int k = 0; k < 3; ++k) code[k] += out.at(r, c, k) / static_cast<double>((b - a) * (b - a));
  return tintaver::testing::lab_from_srgb_code(code);
}

// Each slide stock, scanned directly under its viewing light after a shot under its
// reference light: the surround prints a grey within C* 3, as does the wedge from its
// lightest step down to L* 12; its darkest steps, where the couplers' inhibition leans
// the shadows blue, stay within C* 4. The table gives each stock's surround, wedge and
// test colours in CIELAB.
TEST(SlideScan, EverySlideStockPrintsItsGreysWithoutACast) {
  const ImageFrame chart = Chart::picture();
  std::size_t slides = 0;
  for (const film_data::StockEntry& entry : film_data::camera_films()) {
    if (!film_data::is_slide_film(entry.id)) continue;
    ++slides;
    const std::string stock(entry.id);
    RenderJob job = tintaver::testing::look_job(
        copy_frame(chart), [&](look::DevelopState& look) { look.modules.film_stock = stock; });
    ASSERT_TRUE(job.film_profile) << stock;
    auto pipeline = film_simulation::create_pipeline(1);
    auto out = render_float_with_pipeline(*pipeline, job, job.film_profile, job.paper_profile,
                                          tintaver::testing::embedded_filters(), SharedPool{});
    ASSERT_TRUE(out) << stock << ": " << out.message();

    std::ostringstream table;
    const Lab surround = patch_lab(*out, 0, 0);
    table << fmt::format("{:22s} surround {:4.1f}/{:+5.1f}/{:+5.1f}\n  wedge  ", stock, surround.l,
                         surround.a, surround.b);
    EXPECT_LE(surround.chroma(), 3.0) << stock << " surround at L* " << surround.l;
    double previous = -1;
    for (std::size_t s = 0; s < kWedgeSteps; ++s) {
      const Lab step = patch_lab(*out, kCell + s * kCell, Chart::kWedgeRow);
      table << fmt::format(" {:2.0f}/{:+4.1f}/{:+4.1f}", step.l, step.a, step.b);
      EXPECT_LE(step.chroma(), step.l >= 12 ? 3.0 : 4.0)
          << stock << " wedge step " << s << " at L* " << step.l;
      EXPECT_GT(step.l, previous) << stock << " wedge step " << s;
      previous = step.l;
    }
    table << "\n  colours";
    for (std::size_t i = 0; i < tintaver::testing::kTestColourSamples.size(); ++i) {
      const Lab colour = patch_lab(*out, kCell + i * kCell, Chart::kColourRow);
      table << fmt::format(" {:2.0f}/{:+3.0f}/{:+3.0f}", colour.l, colour.a, colour.b);
    }
    std::cout << table.str() << "\n";
  }
  EXPECT_EQ(slides, 4u);
}

}  // namespace
}  // namespace tintaver::render_core
