// The device histogram against the scan analysis's host histograms: the same bins for
// every pixel of a small odd-sized frame, bin edges and out-of-range samples included.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "film_simulation/scan_analysis.hpp"
#include "gpu/histogram.hpp"
#include "gpu/image.hpp"
#include "spectral/luminance.hpp"
#include "support/gpu_agreement.hpp"
#include "util/half.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::size_t kHeight = 23, kWidth = 37;

// A ramp across the bins, the bin edges themselves, 1.0, negatives, values above 1
// and a NaN.
ImageFrame fixture() {
  const BinAxis& axis = BinAxis::get();
  ImageFrame f = testing::agreement_fixture(kHeight, kWidth, [](std::size_t x, std::size_t y, std::size_t c) {
    return -0.05f + 1.1f * static_cast<float>((x * 7 + y * 13 + c * 29) % 257) / 256.0f;
  });
  for (std::size_t k = 0; k < 256; ++k) f.at(k / kWidth, k % kWidth, k % 3) = axis.edge(k);
  for (std::size_t c = 0; c < 3; ++c) f.at(kHeight - 1, kWidth - 1, c) = 1.0f;
  f.at(kHeight - 1, 0, 1) = NAN;
  return f;
}

// The counts of the frame on the device, waited for.
gpu::HistogramResult device_counts(gpu::GpuContext& ctx, const ImageFrame& frame, bool half, bool decode, bool rgb,
                                   float scale) {
  auto uploaded = gpu::upload_frame(ctx, frame.samples(), frame.height(), frame.width(), 3, half);
  EXPECT_TRUE(uploaded);
  auto pending = gpu::histogram_gpu(ctx, **uploaded, scan_histogram_tables(), decode, rgb, scale);
  ctx.drain();
  auto result = gpu::take_histogram(pending);
  EXPECT_TRUE(result);
  EXPECT_FALSE(gpu::take_histogram(pending)) << "the counts are taken once";
  return result.value_or(gpu::HistogramResult{});
}

TEST(GpuHistogram, OutputCountsMatchTheHost) {
  TINTAVER_GPU_OR_FAIL(gpu);
  for (const bool half : {false, true}) {
    if (half && !gpu->half_precision()) continue;
    SCOPED_TRACE(half ? "f16" : "f32");
    ImageFrame frame = fixture();
    if (half) round_through_f16(frame.samples());
    const auto host = scan_output_histogram(frame);
    ASSERT_TRUE(host);
    const auto device = device_counts(*gpu, frame, half, true, true, 1.0f);
    EXPECT_EQ(device.luma, host->luminance);
    ASSERT_TRUE(device.rgb);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ((*device.rgb)[c], host->rgb.channels[c]) << "channel " << c;
  }
}

// Without decoding, the luminance of the samples as given, scaled, in the bins of the
// axis by their definition.
TEST(GpuHistogram, ScaledLinearLuminanceUsesTheBinAxis) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const ImageFrame frame = fixture();
  for (const float scale : {1.0f, 0.5f, 3.0f}) {
    Histogram expected{};
    for (std::size_t i = 0; i < frame.pixels(); ++i) {
      const float* p = frame.samples().data() + 3 * i;
      const float y = scale * spectral::luminance_rec709(p[0], p[1], p[2]);
      ++expected[BinAxis::bin(std::isnan(y) ? 0.0f : y)];
    }
    const auto device = device_counts(*gpu, frame, false, false, false, scale);
    EXPECT_EQ(device.luma, expected) << "scale " << scale;
    EXPECT_FALSE(device.rgb);
  }
}

// Two threads asking for the tables at once get the same two buffers.
TEST(GpuHistogram, TablesAreMadeOnce) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const auto tables = scan_histogram_tables();
  std::pair<std::shared_ptr<gpu::GpuBuffer>, std::shared_ptr<gpu::GpuBuffer>> a, b;
  std::thread t1([&] { a = gpu->histogram_tables(tables.edges, tables.decoded); });
  std::thread t2([&] { b = gpu->histogram_tables(tables.edges, tables.decoded); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a.first && a.second);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
}

}  // namespace
}  // namespace tintaver::film_simulation
