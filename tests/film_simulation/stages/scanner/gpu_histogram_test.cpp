// The device histogram against the scan analysis's host histograms: the same bins for
// every pixel of a small odd-sized frame, bin edges and out-of-range samples included.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "gpu/histogram.hpp"
#include "gpu/image.hpp"
#include "spectral/luminance.hpp"
#include "support/gpu_agreement.hpp"
#include "support/synthetic_stocks.hpp"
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
gpu::HistogramResult device_counts(gpu::GpuContext& ctx, const ImageFrame& frame, bool half, bool decode,
                                   bool rgb, float scale) {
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

// A pair is collected slot by slot and complete once both arrived; a second slot
// without channel counts keeps those the pair already held.
TEST(GpuHistogram, PairIsCompleteOnceBothSlotsArrived) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const ImageFrame frame = fixture();
  auto uploaded = gpu::upload_frame(*gpu, frame.samples(), frame.height(), frame.width(), 3, false);
  ASSERT_TRUE(uploaded);
  const auto tables = scan_histogram_tables();
  gpu::HistogramPair empty;
  EXPECT_FALSE(gpu::poll_histograms(empty)) << "a pair with nothing submitted never completes";

  gpu::HistogramPair pair;
  pair.slots[0].pending = gpu::histogram_gpu(*gpu, **uploaded, tables, false, false, 2.0f);
  pair.slots[1].pending = gpu::histogram_gpu(*gpu, **uploaded, tables, true, true, 1.0f);
  gpu->drain();
  const auto polled = gpu::poll_histograms(pair);
  ASSERT_TRUE(polled);
  const auto again = gpu::poll_histograms(pair);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->first, polled->first);
  EXPECT_EQ(again->rgb, polled->rgb);
  const auto host = scan_output_histogram(frame);
  EXPECT_EQ(*polled->second, host->luminance);
  ASSERT_TRUE(polled->rgb);
  EXPECT_EQ((*polled->rgb)[1], host->rgb.channels[1]);
  std::uint64_t first = 0;
  for (auto n : *polled->first) first += n;
  EXPECT_EQ(first, frame.pixels());

  gpu::HistogramPair luma_only;
  luma_only.rgb = polled->rgb;
  luma_only.slots[0].pending = gpu::histogram_gpu(*gpu, **uploaded, tables, false, false, 1.0f);
  luma_only.slots[1].pending = gpu::histogram_gpu(*gpu, **uploaded, tables, false, false, 1.0f);
  gpu->drain();
  const auto kept = gpu::poll_histograms(luma_only);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->rgb, polled->rgb);
}

// The scanner stage measures a device input and output on the device: the published
// counts, once taken in, are the host route's counts of the same frames.
TEST(GpuHistogram, ScannerMeasuresOnTheDeviceAsOnTheHost) {
  TINTAVER_GPU_OR_FAIL(gpu);
  RunContext ctx;
  ctx.profiles.film = testing::synthetic_stock("neg", false);
  ctx.profiles.paper = testing::synthetic_stock("paper", true);
  ctx.control.gpu = gpu;
  ctx.slots.scan_analysis = std::make_shared<ScanAnalysisRequest>();
  const ImageFrame densities =
      testing::agreement_fixture(kHeight, kWidth, [](std::size_t x, std::size_t y, std::size_t c) {
        return 0.05f + 2.5f * static_cast<float>((x * 5 + y * 11 + c * 17) % 61) / 60.0f;
      });
  auto uploaded = gpu::upload_frame(*gpu, densities.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(uploaded);
  ScannerStage stage(2);
  stage.settings().lut.resolution = LutResolution::Small;
  EXPECT_TRUE(stage.prepare(ctx));
  auto out = stage.process(ctx, StageFrame(*uploaded), 1, {});
  ASSERT_TRUE(out);
  ASSERT_EQ((*out)->kind(), StageFrame::Kind::Device);
  EXPECT_TRUE(ctx.slots.scan_analysis->pending());
  gpu->drain();
  const auto device = ctx.slots.scan_analysis->latest();
  EXPECT_FALSE(ctx.slots.scan_analysis->pending());
  ASSERT_TRUE(device.input && device.output_luminance && device.output_rgb);

  // The host route over the same input and the device's own output.
  auto output = frame_to_host(**out);
  ASSERT_TRUE(output);
  const auto host_output = scan_output_histogram(output->get());
  ASSERT_TRUE(host_output);
  EXPECT_EQ(*device.output_luminance, host_output->luminance);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(device.output_rgb->channels[c], host_output->rgb.channels[c]);
  RunContext host_ctx = ctx;
  host_ctx.control.gpu = nullptr;
  host_ctx.slots.scan_analysis = std::make_shared<ScanAnalysisRequest>();
  ASSERT_TRUE(stage.process(host_ctx, StageFrame(densities), 1, {}));
  const auto host = host_ctx.slots.scan_analysis->latest();
  ASSERT_TRUE(host.input);
  EXPECT_EQ(*device.input, *host.input);
}

// A pending pair stays in the slot until it is taken out: reading what was published
// does not collect it, even once it has arrived; taken out, the slot holds none, and
// counts taken in from outside become the published triple.
TEST(GpuHistogram, PairStaysInTheSlotUntilTakenOut) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const ImageFrame frame =
      testing::agreement_fixture(kHeight, kWidth, [](std::size_t x, std::size_t y, std::size_t c) {
        return static_cast<float>((x * 3 + y * 7 + c * 13) % 97) / 96.0f;
      });
  auto uploaded = gpu::upload_frame(*gpu, frame.samples(), frame.height(), frame.width(), 3, false);
  ASSERT_TRUE(uploaded);
  const gpu::HistogramTables tables = scan_histogram_tables();
  ScanAnalysisRequest slot;
  gpu::HistogramPair pair;
  pair.slots[0].pending = gpu::histogram_gpu(*gpu, **uploaded, tables, false, false, 1.0f);
  pair.slots[1].pending = gpu::histogram_gpu(*gpu, **uploaded, tables, true, true, 1.0f);
  slot.publish_pending(std::move(pair));
  gpu->drain();
  EXPECT_FALSE(slot.published().input);
  EXPECT_TRUE(slot.pending());
  std::optional<gpu::HistogramPair> taken = slot.take_pending();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(slot.pending());
  EXPECT_FALSE(slot.take_pending());
  const auto polled = gpu::poll_histograms(*taken);
  ASSERT_TRUE(polled && polled->first && polled->second && polled->rgb);
  slot.take_in({polled->first, polled->second, nullptr});
  EXPECT_EQ(slot.published().input, polled->first);
  EXPECT_EQ(slot.latest().output_luminance, polled->second);
}

}  // namespace
}  // namespace tintaver::film_simulation
