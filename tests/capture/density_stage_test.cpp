/*
 * Checks the step from exposure to film density: the logarithm, the reading of the profile's
 * curves, and the DIR couplers by which developing channels inhibit one another. Most tests send a
 * frame through develop and compare it with the same frame developed without couplers or with
 * curves read directly; others inspect the numbers of the coupler model itself. The region test
 * shows that a cut-out developed alone matches the whole frame when it carries the margin and grid
 * alignment the settings ask for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "../print/synthetic_stocks.hpp"
#include "film_data/profile_store.hpp"
#include "film_simulation/couplers.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/stages/density_stage.hpp"

namespace tintaver::film_simulation {
namespace {

using testing::synthetic_stock;

RunContext context_for(std::shared_ptr<const film_data::Profile> film, float um_per_px = 10.0f) {
  RunContext ctx;
  ctx.film = std::move(film);
  ctx.um_per_px = um_per_px;
  return ctx;
}

// Exposures with edges and gradients over two decades, and a few black pixels.
ImageFrame test_exposures(std::size_t rows, std::size_t cols) {
  ImageFrame f(rows, cols, 3);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c)
      for (std::size_t k = 0; k < 3; ++k) {
        // Blocks are 9 rows by 13 columns, and adding k flips the pattern in the middle channel,
        // so at each edge one channel rises while another falls.
        const bool block = ((r / 9) + (c / 13) + k) % 2 == 0;
        // Values run from 0.05 x 0.5 = 0.025 to 2 x (0.5 + 16/17), about 2.88.
        f.at(r, c, k) = (block ? 2.0f : 0.05f) * (0.5f + static_cast<float>((r * 7 + c * 3 + k * 11) % 17) / 17.0f);
      }
  // These two samples have no finite logarithm; the test without couplers looks them up again by
  // position.
  f.at(0, 0, 0) = 0.0f;
  f.at(3, 5, 2) = -1.0f;
  return f;
}

ImageFrame develop(const RunContext& ctx, const DensitySettings& s, const ImageFrame& input) {
  auto out = film_density_on_cpu(ctx, s, input);
  // ASSERT macros need a void function, so a failure is recorded here and an empty frame returned.
  if (!out) ADD_FAILURE() << out.message();
  return out ? std::move(*out) : ImageFrame();
}

TEST(FilmDensity, Log10ImageSendsNonPositiveSamplesToMinusInfinity) {
  const ImageFrame in(1, 5, 1, {100.0f, 1.0f, 0.0f, -2.0f, 0.001f});
  const ImageFrame out = log10_image(in);
  const float inf = std::numeric_limits<float>::infinity();
  const float expected[] = {2.0f, 0.0f, -inf, -inf, -3.0f};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out.samples()[i], expected[i]) << i;
}

TEST(FilmDensity, WithoutCouplersTheCurvesAreRead) {
  for (bool positive : {false, true}) {
    const auto film = synthetic_stock("neg", false, positive);
    const RunContext ctx = context_for(film);
    DensitySettings s;
    s.enable_dir = false;
    const ImageFrame input = test_exposures(12, 10);
    const ImageFrame out = develop(ctx, s, input);
    EXPECT_EQ(out, apply_density_curves(log10_image(input), film->data.density_curves, film->data.log_exposure));
    // A logarithm of minus infinity reads the first row of the curves, for the zero sample here
    // and the negative one below.
    EXPECT_EQ(out.at(0, 0, 0), film->data.density_curves(0, 0));
    EXPECT_EQ(out.at(3, 5, 2), film->data.density_curves(0, 2));
  }
}

TEST(FilmDensity, NoCouplerStrengthEqualsCouplersOff) {
  struct Case {
    float amount, ratio;
  };
  for (bool positive : {false, true})
    for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 0.0f}}) {
      const RunContext ctx = context_for(synthetic_stock("stock", false, positive));
      DensitySettings off;
      off.enable_dir = false;
      DensitySettings none;
      none.dir_amount = c.amount;
      none.dir_ratio_r = none.dir_ratio_g = none.dir_ratio_b = c.ratio;
      const ImageFrame input = test_exposures(20, 24);
      EXPECT_EQ(develop(ctx, none, input), develop(ctx, off, input)) << positive << " " << c.amount;
      DensitySettings on;
      // Couplers at their defaults must change the picture, or the equality above would prove
      // nothing.
      EXPECT_NE(develop(ctx, on, input), develop(ctx, off, input));
    }
}

// A uniform field receives the inhibition its curves were measured with: the pre-DIR
// curves give the profile's own densities back.
TEST(FilmDensity, UniformFieldsDevelopOnTheProfileCurves) {
  std::vector<std::shared_ptr<const film_data::Profile>> films{synthetic_stock("neg", false),
                                                               synthetic_stock("slide", false, true)};
  if (auto builtin = film_data::load_profile("kodak_portra_400"))
    films.push_back(std::make_shared<const film_data::Profile>(std::move(*builtin)));
  else
    std::fprintf(stderr, "built-in profile kodak_portra_400 not found; testing the synthetic stocks only\n");
  for (const auto& film : films) {
    const RunContext ctx = context_for(film);
    const DensitySettings s;
    for (float exposure : {0.01f, 0.18f, 1.0f, 4.0f}) {
      // The 192 samples are 8 x 8 pixels of 3 channels.
      const ImageFrame out = develop(ctx, s, ImageFrame(8, 8, 3, std::vector<float>(192, exposure)));
      const ImageFrame plain = apply_density_curves(log10_image(ImageFrame(1, 1, 3, {exposure, exposure, exposure})),
                                                    film->data.density_curves, film->data.log_exposure);
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(out.at(4, 4, k), plain.at(0, 0, k), 0.02f) << film->info.stock << " " << exposure << " " << k;
    }
  }
}

TEST(FilmDensity, CouplerModelFromTheCurves) {
  // Rows are exposures and columns are channels, so the highest densities are 2, 1 and 0.3.
  film_data::Array2 curves{2, 3, {0.1f, 0.2f, 0.3f, 2.0f, 1.0f, NAN}};
  const std::array<float, 9> m0{0.5f, 0.1f, 0.2f, 0.0f, 0.4f, 0.1f, 0.3f, 0.0f, 0.6f};
  // The arguments after the film type are the saturations, the ratios per donor row and the
  // overall amount.
  const auto negative = dir_coupler_model(m0, curves, false, {1.0f, 0.0f, 2.0f}, {1.0f, 2.0f, 1.0f}, 0.5f);
  ASSERT_TRUE(negative);
  const auto& donor = std::get<LangmuirDonor>(negative->release);
  EXPECT_FLOAT_EQ(donor.donor_knee[0], 0.5f);  // 1 / (d_max 2 x saturation 1)
  EXPECT_FLOAT_EQ(donor.donor_reference[0], 1.0f);
  EXPECT_EQ(donor.donor_knee[1], 0.0f);  // saturation 0: linear release
  EXPECT_EQ(donor.donor_reference[1], 0.0f);
  EXPECT_FLOAT_EQ(donor.donor_knee[2], 1.0f / 0.6f);  // NaN left out of d_max 0.3
  EXPECT_FLOAT_EQ(negative->matrix[1][2], 0.1f);       // row 1 x ratio 2 x amount 0.5
  EXPECT_FLOAT_EQ(negative->matrix[0][0], 0.25f);

  const auto positive = dir_coupler_model(m0, curves, true, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 0.0f);
  ASSERT_TRUE(positive);
  const auto& silver = std::get<SilverRelease>(positive->release);
  // The total is column 0 of M0 weighted by each donor's highest density: 1.0 + 0 + 0.09 = 1.09,
  // which gives a knee of about 0.917 and a reference of 0.545.
  const float total0 = 2.0f * 0.5f + 1.0f * 0.0f + 0.3f * 0.3f;  // from M0, before ratio and amount
  EXPECT_FLOAT_EQ(silver.receiver_knee[0], 1.0f / total0);
  EXPECT_FLOAT_EQ(silver.receiver_reference[0], 0.5f * total0);
  // Amount 0 clears the matrix but leaves the knees and references above intact.
  EXPECT_EQ(positive->matrix[0][0], 0.0f);
  // Curves with two columns lack a channel, so no model is made.
  EXPECT_FALSE(dir_coupler_model(m0, film_data::Array2{2, 2, {0, 0, 0, 0}}, false, {}, {}, 1.0f));
}

TEST(FilmDensity, PositiveFilmReleasesLessAtHigherDensity) {
  film_data::Array2 curves{2, 3, {0.1f, 0.1f, 0.1f, 3.0f, 3.0f, 3.0f}};
  const std::array<float, 9> m0{0.2f, 0.1f, 0.1f, 0.0f, 0.2f, 0.1f, 0.1f, 0.1f, 0.2f};
  // Equal saturations, ratios and curve maxima leave the density as the only thing that differs
  // between the two responses below.
  const auto model = dir_coupler_model(m0, curves, true, {1, 1, 1}, {1, 1, 1}, 1.0f);
  ASSERT_TRUE(model);
  const auto thin = dir_inhibitor_response(*model, {0.5f, 0.5f, 0.5f});
  const auto dense = dir_inhibitor_response(*model, {2.5f, 2.5f, 2.5f});
  for (std::size_t m = 0; m < 3; ++m) EXPECT_GT(thin[m], dense[m]);
  // The receivers saturate: the reference is a fixed point.
  const auto& silver = std::get<SilverRelease>(model->release);
  const auto received = receive_inhibitor(*model, silver.receiver_reference);
  for (std::size_t m = 0; m < 3; ++m) EXPECT_FLOAT_EQ(received[m], silver.receiver_reference[m]);
}

TEST(FilmDensity, RegionAloneEqualsItsPartOfTheWholeFrame) {
  const RunContext ctx = context_for(synthetic_stock("neg", false), 10.0f);
  DensitySettings s;
  s.dir_diffusion_tail_um = 60.0f;
  const RoiContext roi{ctx.film, ctx.um_per_px, 150, ctx.full_evaluation};
  // The margin is how many pixels around a region can influence it; the grid is the step its
  // origin must keep to.
  const float margin = s.roi_margin(roi);
  const std::uint32_t grid = s.roi_grid(roi);
  ASSERT_GT(margin, 10.0f);
  ASSERT_GT(grid, 1u);
  const ImageFrame whole = test_exposures(150, 150);
  const std::size_t lo = 66, hi = 84;
  const auto m = static_cast<std::size_t>(std::ceil(margin));
  // The start is rounded down and the end up to whole grid steps. With a margin of 20 and a grid
  // of 4, start would be 46 / 4 * 4 = 44 and end 107 / 4 * 4 = 104.
  const std::size_t start = (lo - m) / grid * grid, end = (hi + m + grid - 1) / grid * grid;
  // This also guards the unsigned subtraction above: end is at least 84 + m, so an end within 150
  // means m is at most 66 and lo - m cannot have wrapped.
  ASSERT_LE(end, 150u);
  ImageFrame part(end - start, end - start, 3);
  for (std::size_t r = start; r < end; ++r)
    for (std::size_t c = start; c < end; ++c)
      for (std::size_t k = 0; k < 3; ++k) part.at(r - start, c - start, k) = whole.at(r, c, k);
  const ImageFrame full = develop(ctx, s, whole);
  const ImageFrame alone = develop(ctx, s, part);
  DensitySettings off;
  off.enable_dir = false;
  const ImageFrame plain = develop(ctx, off, whole);
  float largest_effect = 0.0f;
  for (std::size_t r = lo; r < hi; ++r)
    for (std::size_t c = lo; c < hi; ++c)
      for (std::size_t k = 0; k < 3; ++k) {
        // Only the inner region is compared, because pixels in the margin lack some of their own
        // surroundings in the cut-out.
        EXPECT_NEAR(alone.at(r - start, c - start, k), full.at(r, c, k), 1e-3f) << r << " " << c << " " << k;
        largest_effect = std::max(largest_effect, std::fabs(full.at(r, c, k) - plain.at(r, c, k)));
      }
  EXPECT_GT(largest_effect, 0.05f);  // the couplers do act inside the region
}

TEST(FilmDensity, UnusableInputIsAnError) {
  const auto film = synthetic_stock("neg", false);
  RunContext ctx = context_for(film);
  DensityStage stage(1);
  EXPECT_FALSE(stage.process(ctx, StageFrame(ImageFrame(2, 2, 1)), 1, Carry{}).ok());
  // The film is shared as const, so a copy is made before it is damaged.
  auto odd = std::make_shared<film_data::Profile>(*film);
  // Dropping one entry leaves 255 exposures for 256 curve rows, which the message below reports.
  odd->data.log_exposure.pop_back();
  ctx.film = odd;
  auto out = stage.process(ctx, StageFrame(ImageFrame(2, 2, 3)), 2, Carry{});
  ASSERT_FALSE(out.ok());
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(out.message().rfind("'neg' has density curves of 256x3 over 255 log exposures", 0), 0u) << out.message();
  // An unusable pixel scale leaves the inhibitor undiffused instead of dividing by 0.
  for (float scale : {0.0f, -1.0f, NAN}) {
    const RunContext flat = context_for(film, scale);
    // The height tells a real result from the empty frame that develop returns on an error.
    EXPECT_EQ(develop(flat, DensitySettings{}, test_exposures(6, 6)).height(), 6u);
  }
}

}  // namespace
}  // namespace tintaver::film_simulation
