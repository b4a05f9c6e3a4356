#include "film_simulation/stages/density/density_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <random>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/stages/density/couplers.hpp"

namespace tintaver::film_simulation {
namespace {

std::shared_ptr<film_data::Profile> film(film_data::ProfileType type = film_data::ProfileType::Negative) {
  auto p = std::make_shared<film_data::Profile>();
  p->info.stock = "test_negative";
  p->info.type = type;
  const std::size_t n = 256;
  p->data.log_exposure.resize(n);
  p->data.density_curves = {n, 3, std::vector<float>(n * 3)};
  for (std::size_t i = 0; i < n; ++i) {
    const float x = -3.0f + 5.0f * static_cast<float>(i) / 255.0f;
    p->data.log_exposure[i] = x;
    for (std::size_t c = 0; c < 3; ++c) {
      const float s = 2.2f + 0.2f * static_cast<float>(c);
      const float rising = s / (1.0f + std::exp(-0.8f * (x + 0.5f)));  // a gamma near 0.5
      p->data.density_curves(i, c) = type == film_data::ProfileType::Positive ? s - rising : rising;
    }
  }
  return p;
}

ImageFrame exposures(std::size_t rows, std::size_t cols) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  ImageFrame f(rows, cols, 3);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c)
      for (std::size_t k = 0; k < 3; ++k)
        f.at(r, c, k) = ((r / 16 + c / 16) % 2 ? 0.5f : 0.02f) * (0.7f + 0.6f * u(rng));
  f.at(0, 0, 1) = 0.0f;
  f.at(0, 1, 2) = -1.0f;
  return f;
}

// log10 of every sample, a sample not above 0 at -inf: the exposures as the curves read them.
ImageFrame logs_of(const ImageFrame& in) {
  ImageFrame out = in;
  for (float& v : out.samples()) v = v > 0.0f ? std::log10(v) : -std::numeric_limits<float>::infinity();
  return out;
}

RunContext context(std::shared_ptr<film_data::Profile> p) {
  RunContext ctx;
  ctx.profiles.film = std::move(p);
  ctx.um_per_px = 10.0f;
  ctx.full_evaluation = true;
  return ctx;
}

TEST(FilmDensity, WithoutCouplersItIsTheCurves) {
  const RunContext ctx = context(film());
  DensitySettings off;
  off.enable_dir = false;
  const ImageFrame in = exposures(20, 24);
  const ImageFrame out = *film_density_on_cpu(ctx, off, in);
  EXPECT_EQ(out, apply_density_curves(logs_of(in), ctx.profiles.film->data.density_curves,
                                      ctx.profiles.film->data.log_exposure));
  // Exposures of 0 or below read the first sample of the curve.
  EXPECT_EQ(out.at(0, 0, 1), ctx.profiles.film->data.density_curves(0, 1));
  EXPECT_EQ(out.at(0, 1, 2), ctx.profiles.film->data.density_curves(0, 2));
}

TEST(FilmDensity, NoCouplerAmountEqualsCouplersOff) {
  const RunContext ctx = context(film());
  DensitySettings none;
  none.dir_amount = 0;
  DensitySettings off;
  off.enable_dir = false;
  const ImageFrame in = exposures(20, 24);
  EXPECT_EQ(*film_density_on_cpu(ctx, none, in), *film_density_on_cpu(ctx, off, in));
  const DirCouplerModel model = coupler_model_for(*ctx.profiles.film, none);
  EXPECT_EQ(
      apply_dir_couplers(ctx.profiles.film->data.density_curves, ctx.profiles.film->data.log_exposure, model)
          .values,
      ctx.profiles.film->data.density_curves.values);
}

TEST(FilmDensity, CouplersGiveBackTheCurvesOnAUniformField) {
  const RunContext ctx = context(film());
  const DensitySettings s;
  ImageFrame flat(8, 8, 3);
  std::fill(flat.samples().begin(), flat.samples().end(), 0.1f);
  const ImageFrame with = *film_density_on_cpu(ctx, s, flat);
  DensitySettings off;
  off.enable_dir = false;
  const ImageFrame without = *film_density_on_cpu(ctx, off, flat);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(with.at(4, 4, k), without.at(4, 4, k), 0.02f) << k;
  // Edges are where the couplers act: next to a bright patch a dark one develops less.
  ImageFrame edge = flat;
  for (std::size_t r = 0; r < 8; ++r)
    for (std::size_t c = 4; c < 8; ++c)
      for (std::size_t k = 0; k < 3; ++k) edge.at(r, c, k) = 2.0f;
  const ImageFrame e = *film_density_on_cpu(ctx, s, edge);
  EXPECT_LT(e.at(4, 3, 0), with.at(4, 3, 0));
}

TEST(FilmDensity, CouplersTakeLinearExposuresAsTheirLogs) {
  const RunContext ctx = context(film());
  const DensitySettings s;
  const DirCouplerModel model = coupler_model_for(*ctx.profiles.film, s);
  const ImageFrame in = exposures(40, 48);
  BufferPool pool(in.height(), in.width());
  std::mutex lock;
  BlurScratch scratch(pool, lock, false);
  const DirDiffusion diffusion{s.dir_diffusion_um / ctx.um_per_px, s.dir_diffusion_tail_um / ctx.um_per_px,
                               s.dir_diffusion_tail_weight, TailShape::ThreeTerm};
  const ImageFrame linear =
      develop_with_couplers(in, ExposureScale::Linear, *ctx.profiles.film, model, diffusion, scratch);
  EXPECT_EQ(linear, develop_with_couplers(logs_of(in), ExposureScale::Log10, *ctx.profiles.film, model,
                                          diffusion, scratch));
  EXPECT_EQ(linear, *film_density_on_cpu(ctx, s, in));
}

// Without diffusion every pixel develops as the single pixel's arithmetic: its first
// densities through the film's curves, the inhibitor they release (and, for a
// positive film, receive), and its log exposures less that through the pre-coupler
// curves; on rows of every width up to past two groups of sixteen pixels, for a
// negative and a positive film.
TEST(FilmDensity, CouplersWithoutDiffusionDevelopEachPixelAsTheSingleOne) {
  const DensitySettings s;
  for (const auto type : {film_data::ProfileType::Negative, film_data::ProfileType::Positive}) {
    const auto stock = film(type);
    const DirCouplerModel model = coupler_model_for(*stock, s);
    const std::array<Sampled, 3> first = sampled_curves(stock->data.density_curves, stock->data.log_exposure);
    const std::array<Sampled, 3> pre =
        sampled_curves(apply_dir_couplers(stock->data.density_curves, stock->data.log_exposure, model),
                       stock->data.log_exposure);
    for (std::size_t width = 1; width <= 37; ++width) {
      ImageFrame in = exposures(3, width);
      in.at(2, width - 1, 0) = 1e6f;  // beyond the curves' far end
      BufferPool pool(in.height(), in.width());
      std::mutex lock;
      BlurScratch scratch(pool, lock, true);
      const ImageFrame out =
          develop_with_couplers(in, ExposureScale::Linear, *stock, model, std::nullopt, scratch);
      for (std::size_t r = 0; r < in.height(); ++r)
        for (std::size_t c = 0; c < width; ++c) {
          std::array<float, 3> e, d;
          for (std::size_t k = 0; k < 3; ++k) {
            e[k] = log10_exposure(in.at(r, c, k));
            d[k] = floor_density(first[k].at(e[k]));
          }
          const std::array<float, 3> inhibitor = uniform_field_inhibitor(model, d);
          for (std::size_t k = 0; k < 3; ++k)
            ASSERT_EQ(out.at(r, c, k), floor_density(pre[k].at(e[k] - inhibitor[k])))
                << static_cast<int>(type) << " " << width << " " << r << " " << c << " " << k;
        }
    }
  }
}

// Developed a band of rows at a time, over the exposures' own frame or into a frame
// apart, the densities are byte for byte those of the inhibitor's frame: without
// diffusion, with a diffusion whose fast blur is one FIR term and coarser rungs, with
// one whose finest rung holds two FIR terms, and with one whose tail stays on the
// finest rung; negative and positive films; linear and log exposures; frames of one
// band and of several with a short last one, barely taller than the taps, and wider
// than the block of columns the column passes sum at a time, with a short last one,
// and so wide that the ring passes the cache and a piece sums more rows, a short last
// piece among them.
// Where the blur is not of that form (a full evaluation, a recursive core) or the frame
// too short, nothing is written.
TEST(FilmDensity, CouplersDevelopInPlaceAsInAFrameApart) {
  struct Case {
    std::size_t rows, cols;
    std::optional<DirDiffusion> diffusion;
    bool fast, in_place;
  };
  const DirDiffusion fir_and_coarse{2.0f, 60.0f, 0.05f, TailShape::ThreeTerm};
  const Case cases[] = {{40, 37, std::nullopt, false, true},
                        {300, 29, fir_and_coarse, true, true},
                        {131, 18, fir_and_coarse, true, true},
                        {17, 20, fir_and_coarse, true, true},
                        {150, 1100, fir_and_coarse, true, true},
                        {1100, 40, fir_and_coarse, true, true},
                        {60, 9000, fir_and_coarse, true, true},
                        {700, 30, DirDiffusion{1.2f, 12.0f, 0.05f, TailShape::ThreeTerm}, true, true},
                        {140, 21, DirDiffusion{1.2f, 1.5f, 0.3f, TailShape::TwoTerm}, true, true},
                        {140, 21, DirDiffusion{1.2f, 30.0f, 0.0f, TailShape::ThreeTerm}, true, true},
                        {60, 21, fir_and_coarse, false, false},
                        {60, 21, DirDiffusion{9.0f, 30.0f, 0.1f, TailShape::ThreeTerm}, true, false},
                        {16, 21, fir_and_coarse, true, false}};
  const DensitySettings s;
  for (const auto type : {film_data::ProfileType::Negative, film_data::ProfileType::Positive})
    for (const Case& c : cases)
      for (const ExposureScale scale : {ExposureScale::Linear, ExposureScale::Log10}) {
        const auto stock = film(type);
        const DirCouplerModel model = coupler_model_for(*stock, s);
        ImageFrame in = exposures(c.rows, c.cols);
        if (scale == ExposureScale::Log10) in = logs_of(in);
        BufferPool pool(c.rows, c.cols);
        std::mutex lock;
        BlurScratch scratch(pool, lock, c.fast);
        const ImageFrame want = develop_with_couplers(in, scale, *stock, model, c.diffusion, scratch);
        const std::optional<ImageFrame> apart =
            develop_with_couplers_in_bands(in, scale, *stock, model, c.diffusion, c.fast);
        EXPECT_EQ(apart.has_value(), c.in_place) << c.rows;
        if (apart) {
          EXPECT_EQ(*apart, want) << static_cast<int>(type) << " " << c.rows << "x" << c.cols;
        }
        ImageFrame got = in;
        EXPECT_EQ(couplers_develop_in_place(got, c.diffusion, c.fast), c.in_place) << c.rows;
        EXPECT_EQ(develop_with_couplers_in_place(got, scale, *stock, model, c.diffusion, c.fast), c.in_place)
            << c.rows;
        EXPECT_EQ(got, c.in_place ? want : in)
            << static_cast<int>(type) << " " << c.rows << "x" << c.cols << " " << static_cast<int>(scale);
      }
}

// The stage develops over an input nothing else holds where it can, as into a frame apart.
TEST(FilmDensity, TheStageDevelopsAnOwnedInputInPlace) {
  RunContext ctx = context(film());
  ctx.full_evaluation = false;
  DensityStage stage(1);
  stage.set_caching(false);
  ASSERT_TRUE(stage.prepare(ctx));
  const ImageFrame in = exposures(150, 40);
  const ImageFrame want = *film_density_on_cpu(ctx, stage.settings(), in);
  StageOutput owned = share_host(ImageFrame(in));
  const StageFrame* held = owned.get();
  auto out = stage.process_owned(ctx, std::move(owned), 0, Carry{});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->get(), held);  // the input's own frame is the answer
  EXPECT_EQ((*out)->host(), want);
}

TEST(FilmDensity, BaseMatrixFollowsTheStock) {
  DensitySettings s;
  auto p = film();
  struct Case {
    std::string stock;
    film_data::ProfileType type;
    film_data::ProfileUse use;
    std::string light;
    float m01;
  };
  const Case cases[] = {
      {"fujifilm_provia_100f", film_data::ProfileType::Positive, film_data::ProfileUse::Still, "", 0.1448f},
      {"fujifilm_velvia_100", film_data::ProfileType::Positive, film_data::ProfileUse::Still, "", 0.0707f},
      {"kodak_kodachrome_64", film_data::ProfileType::Positive, film_data::ProfileUse::Still, "", 0.1699f},
      {"other_slide", film_data::ProfileType::Positive, film_data::ProfileUse::Still, "", 0.1449f},
      {"still_negative", film_data::ProfileType::Negative, film_data::ProfileUse::Still, "T", 0.4032f},
      {"cine_tungsten", film_data::ProfileType::Negative, film_data::ProfileUse::Cine, "t3200", 0.4313f},
      {"cine_daylight", film_data::ProfileType::Negative, film_data::ProfileUse::Cine, "D55", 0.4263f},
  };
  s.dir_inhibition_interlayer = 2;
  for (const Case& c : cases) {
    p->info.stock = c.stock;
    p->info.type = c.type;
    p->info.use = c.use;
    p->info.reference_illuminant = c.light;
    EXPECT_FLOAT_EQ(scaled_base_matrix(*p, s)[0][1], 2 * c.m01) << c.stock;
  }
}

TEST(FilmDensity, ReleaseForms) {
  DensitySettings s;
  s.dir_saturation_r = 0;  // linear release of layer 0
  const DirCouplerModel negative = coupler_model_for(*film(), s);
  const auto& donor = std::get<LangmuirDonor>(negative.release);
  EXPECT_EQ(donor.donor_knee[0], 0.0f);
  EXPECT_GT(donor.donor_knee[1], 0.0f);
  const DirCouplerModel positive =
      coupler_model_for(*film(film_data::ProfileType::Positive), DensitySettings{});
  // A positive film releases less inhibitor where it is denser.
  EXPECT_GT(uniform_field_inhibitor(positive, {0.5f, 0.5f, 0.5f})[1],
            uniform_field_inhibitor(positive, {2.0f, 2.0f, 2.0f})[1]);
}

TEST(FilmDensity, CouplersTreatTopAndBottomAlike) {
  // 6 um of film a pixel, as a 6000 x 4000 picture on 36 mm has: the diffusion's core
  // is wider than 3 pixels and runs through the recursive Gaussian, and its tail spans
  // three decimated rungs. The frame is as tall as such a picture (and narrow, to stay
  // quick); developed upside down and turned back it is the same film, to the float
  // rounding of the blur, at its top and bottom rows as inside.
  for (bool full : {true, false}) {
    RunContext ctx = context(film());
    ctx.um_per_px = 6.0f;
    ctx.full_evaluation = full;
    const DensitySettings s;
    const std::size_t rows = 4000, cols = 24;
    ImageFrame frame(rows, cols, 3);
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t k = 0; k < 3; ++k)  // a bright sky falling to a dark foreground
          frame.at(r, c, k) = 0.02f + 0.9f * std::exp(-static_cast<float>(r) / (300.0f + 100.0f * k)) +
                              0.01f * static_cast<float>(c % 5);
    ImageFrame upside_down(rows, cols, 3);
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t k = 0; k < 3; ++k) upside_down.at(r, c, k) = frame.at(rows - 1 - r, c, k);
    const ImageFrame straight = *film_density_on_cpu(ctx, s, frame);
    const ImageFrame turned = *film_density_on_cpu(ctx, s, upside_down);
    float worst = 0;
    std::size_t worst_row = 0;
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t k = 0; k < 3; ++k) {
          const float d = std::fabs(straight.at(r, c, k) - turned.at(rows - 1 - r, c, k));
          if (d > worst) worst = d, worst_row = r;
        }
    EXPECT_LT(worst, 1e-4f) << (full ? "full" : "fast") << ", worst at row " << worst_row;
  }
}

TEST(FilmDensity, RegionRendersLikeTheFullFrameInside) {
  for (bool full : {true, false}) {
    RunContext ctx = context(film());
    ctx.um_per_px = 40.0f;  // a tail of 5 px: the margin fits inside the frame
    ctx.full_evaluation = full;
    const DensitySettings s;
    RoiContext roi;
    roi.um_per_px = ctx.um_per_px;
    const std::size_t margin = static_cast<std::size_t>(std::ceil(s.roi_margin(roi)));
    const std::size_t grid = s.roi_grid(roi);
    const ImageFrame frame = exposures(192, 256);
    const ImageFrame whole = *film_density_on_cpu(ctx, s, frame);
    // The region (100, 90) 20 x 20, grown by the margin and aligned to the grid.
    ASSERT_LT(margin, 90u);
    const std::size_t x0 = (100 - margin) / grid * grid, y0 = (90 - margin) / grid * grid;
    const std::size_t w = ((100 + 20 + margin - x0) + grid - 1) / grid * grid;
    const std::size_t h = ((90 + 20 + margin - y0) + grid - 1) / grid * grid;
    ImageFrame part(h, w, 3);
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t c = 0; c < w; ++c)
        for (std::size_t k = 0; k < 3; ++k) part.at(r, c, k) = frame.at(y0 + r, x0 + c, k);
    const ImageFrame alone = *film_density_on_cpu(ctx, s, part);
    float worst = 0;
    for (std::size_t r = 90; r < 110; ++r)
      for (std::size_t c = 100; c < 120; ++c)
        for (std::size_t k = 0; k < 3; ++k)
          worst = std::max(worst, std::fabs(alone.at(r - y0, c - x0, k) - whole.at(r, c, k)));
    EXPECT_LT(worst, 2e-3f) << (full ? "full" : "fast");
  }
}

}  // namespace
}  // namespace tintaver::film_simulation
