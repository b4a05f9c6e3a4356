// The whole chain of twelve stages on a small synthetic picture (a grey ramp above
// colour patches) with the default stocks: finite, in range, a ramp printing monotone
// from black to white and near neutral in its mid-tones, and a region render equal to
// the full render over it.
#include <gtest/gtest.h>

#include <cmath>

#include "support/chain_context.hpp"
#include "film_data/profile_store.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::uint32_t kWidth = 24, kHeight = 8;

// Rows 0-3: a grey ramp from 1/64 to 4 (linear, 8 stops); rows 4-7: colour patches.
ImageFrame test_picture() {
  ImageFrame f(kHeight, kWidth, 3);
  const float patches[4][3] = {{0.4f, 0.1f, 0.05f}, {0.1f, 0.35f, 0.08f}, {0.06f, 0.1f, 0.4f}, {0.5f, 0.4f, 0.1f}};
  for (std::uint32_t r = 0; r < kHeight; ++r)
    for (std::uint32_t c = 0; c < kWidth; ++c)
      for (int k = 0; k < 3; ++k)
        f.at(r, c, k) = r < 4 ? std::exp2(-6.0f + 8.0f * static_cast<float>(c) / (kWidth - 1)) : patches[c / 6][k];
  return f;
}

// One pipeline renders both pictures, so its baked tables serve the second.
ImageFrame render(Pipeline& p, const film_data::SharedProfile& film, const film_data::SharedProfile& paper,
                  const ImageFrame& in) {
  RunContext ctx = testing::chain_context(p, film, paper, kWidth, kHeight);
  auto run = p.run_stages(ctx, share_host(copy_frame(in)), FinishMode::Float);
  EXPECT_TRUE(run) << run.message();
  return std::get<FrameOutcome>(*run).frame->host();
}

TEST(PrintChain, DefaultStocksPrintTheSyntheticPicture) {
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  const ImageFrame in = test_picture();
  auto p = create_pipeline(2);
  const ImageFrame out = render(*p, film, paper, in);
  ASSERT_EQ(out.height(), kHeight);
  for (float v : out.samples()) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << v;

  // Each channel rises along the ramp, never dropping.
  for (int k = 0; k < 3; ++k) {
    for (std::uint32_t c = 1; c < kWidth; ++c) EXPECT_GE(out.at(1, c, k), out.at(1, c - 1, k)) << c;
    EXPECT_GT(out.at(1, kWidth - 1, k) - out.at(1, 0, k), 0.5f);
  }

  // With the calibrated neutral filtration the ramp's mid-tones print near neutral.
  for (std::uint32_t c = 0; c < kWidth; ++c) {
    const float exposure = in.at(1, c, 1);
    if (exposure < 0.05f || exposure > 1.0f) continue;
    const float g = out.at(1, c, 1);
    EXPECT_LT(std::max(std::fabs(out.at(1, c, 0) - g), std::fabs(out.at(1, c, 2) - g)), 0.04f) << "column " << c;
  }

  // A region of the picture rendered alone, at the whole picture's scale. The region has
  // no margin, so the couplers' inhibitor diffusion (a small fraction of a pixel at this
  // scale) reads other neighbours at its border: equal within 1e-4.
  const std::uint32_t x0 = 5, y0 = 2, w = 12, h = 5;
  ImageFrame crop(h, w, 3);
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) crop.at(r, c, k) = in.at(y0 + r, x0 + c, k);
  const ImageFrame part = render(*p, film, paper, crop);
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(part.at(r, c, k), out.at(y0 + r, x0 + c, k), 1e-4f);
}

}  // namespace
}  // namespace tintaver::film_simulation
