// Physical sanity of the built-in profiles the generator made, and the gray ramp of
// each negative printed on its target paper.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "film_data/profile_store.hpp"
#include "film_data/stock_catalogue.hpp"
#include "profile_generator/correction.hpp"

namespace tintaver::profile_generator {
namespace {

using film_data::Profile;

// Loads the catalogue's profiles and checks that their curves are finite and run one way and that
// their spectral peaks are in order, then solves a neutral filtration for each camera film with a
// target print and bounds the colour cast of a gray patch over five exposures. The peak checks
// compare row numbers from peak_row, which steps over NaN, keeps the lower row on a tie and gives
// 0 for a column that is all NaN. One running maximum covers the films, so a single assertion
// closes the ramp test.
std::size_t peak_row(const film_data::Array2& a, std::size_t col) {
  std::size_t best = 0;
  for (std::size_t r = 1; r < a.rows; ++r)
    if (!std::isnan(a(r, col)) && (std::isnan(a(best, col)) || a(r, col) > a(best, col))) best = r;
  return best;
}

TEST(BuiltinProfiles, CurvesSensitivitiesAndDyesArePhysical) {
  for (const auto& entry : film_data::stock_catalogue()) {
    auto p = film_data::load_profile(entry.id);
    ASSERT_TRUE(p.ok()) << p.message();
    const auto& d = p->data;
    const bool falling = film_data::is_slide_film(entry.id);
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t i = 1; i < d.density_curves.rows; ++i) {
        const float step = d.density_curves(i, c) - d.density_curves(i - 1, c);
        ASSERT_TRUE(std::isfinite(d.density_curves(i, c))) << entry.id;
        // The 1e-6 slack admits flat toes and shoulders and float rounding. Density falls with
        // exposure for slide film and rises for the rest.
        ASSERT_TRUE(falling ? step <= 1e-6f : step >= -1e-6f)
            << entry.id << " channel " << c << " sample " << i;
      }
      for (std::size_t w = 0; w < 81; ++w) ASSERT_TRUE(std::isfinite(d.log_sensitivity(w, c))) << entry.id;
    }
    const auto s_r = peak_row(d.log_sensitivity, 0), s_g = peak_row(d.log_sensitivity, 1),
               s_b = peak_row(d.log_sensitivity, 2);
    // Rows run from short to long wavelengths, so the blue-sensitive channel must peak at the
    // lowest row.
    EXPECT_TRUE(s_b < s_g && s_g < s_r) << entry.id;
    const auto c = peak_row(d.channel_density, 0), m = peak_row(d.channel_density, 1),
               y = peak_row(d.channel_density, 2);
    // The dyes follow the light they absorb: yellow takes blue, magenta green, cyan red.
    EXPECT_TRUE(y < m && m < c) << entry.id;
  }
}

TEST(BuiltinProfiles, GrayRampOfEachNegativePrintsNearNeutral) {
  float worst = 0;
  std::string worst_stock;
  for (const auto& entry : film_data::camera_films()) {
    auto film = film_data::load_profile(entry.id);
    ASSERT_TRUE(film.ok()) << film.message();
    // Without a target print there is no paper to balance against.
    if (!film->info.target_print) continue;
    auto paper = film_data::load_profile(*film->info.target_print);
    ASSERT_TRUE(paper.ok()) << paper.message();
    auto rig = build_print_rig(*film, *paper, {0, 0, 0});
    ASSERT_TRUE(rig.ok()) << rig.message();
    // The neutral filtration of the pair: Newton steps on yellow and magenta until the
    // normally exposed patch prints with red and blue equal to green.
    auto imbalance = [&](float fy, float fm) {
      // The third value stays fixed, which leaves two unknowns for the two log ratios; both are 0
      // when the channels agree.
      rig->filter_values = {fy, fm, 18.7f};
      const auto out = simulate_gray_print({0.184f, 0.184f, 0.184f}, *film, *paper, *rig, false, 0);
      return std::array<float, 2>{std::log(out[0] / out[1]), std::log(out[2] / out[1])};
    };
    float fy = 100, fm = 60;
    for (int iter = 0; iter < 12; ++iter) {
      const auto e = imbalance(fy, fm), ey = imbalance(fy + 1, fm), em = imbalance(fy, fm + 1);
      // One-unit forward differences form the 2x2 Jacobian: a and b are the change of red/green
      // with yellow and magenta, c and d that of blue/green.
      const float a = ey[0] - e[0], b = em[0] - e[0], c = ey[1] - e[1], d = em[1] - e[1];
      const float det = a * d - b * c;
      // A near-singular Jacobian would blow up the step, so the current filtration stands.
      if (std::abs(det) < 1e-12f) break;
      // Cramer's rule on the residuals in e; both steps use the same e, so the order of the two
      // updates does not matter.
      fy = std::clamp(fy - (d * e[0] - b * e[1]) / det, 0.0f, 200.0f);
      fm = std::clamp(fm - (a * e[1] - c * e[0]) / det, 0.0f, 200.0f);
    }
    // The last trial left its own filter values in the rig, so the solution has to be written back
    // before the ramp.
    rig->filter_values = {fy, fm, 18.7f};
    for (int stops = -1; stops <= 3; ++stops) {
      const auto out = simulate_gray_print({0.184f, 0.184f, 0.184f}, *film, *paper, *rig, false,
                                           static_cast<float>(stops));
      const float mean = (out[0] + out[1] + out[2]) / 3;
      for (float v : out) {
        // Channels of 0.19, 0.20 and 0.21 have mean 0.20 and deviate by 0.05. The 1e-3 floor keeps
        // a near-black print from dividing by almost zero.
        const float dev = std::abs(v - mean) / std::max(mean, 1e-3f);
        if (dev > worst) {
          worst = dev;
          worst_stock = entry.id;
        }
      }
    }
  }
  std::cout << "worst relative deviation from neutral over the ramp: " << worst << " (" << worst_stock
            << ")\n";
  // Relative spread of the three channels from one stop under to three over; the
  // synthetic stocks stay within about 8 %.
  EXPECT_LT(worst, 0.12f);
}

}  // namespace
}  // namespace tintaver::profile_generator
