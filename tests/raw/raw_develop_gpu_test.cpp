// The raw develop path on the device against the CPU path: decode, chroma denoise,
// capture sharpening, the working-resolution reduction and metering.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <variant>

#include "film_simulation/blur_engine.hpp"
#include "gpu/capture.hpp"
#include "gpu/demosaic.hpp"
#include "gpu/denoise.hpp"
#include "gpu/image.hpp"
#include "gpu/resample.hpp"
#include "raw/capture_sharpen.hpp"
#include "raw/chroma_denoise.hpp"
#include "raw/imageload.hpp"
#include "raw/raw_decode.hpp"
#include "raw/raw_processing.hpp"
#include "support/gpu_context.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using gpu::HighlightHandling;
using testing::DngSpec;

// Tests hold largest to either a fixed bound or a fraction of range. Both fields stay 0 when
// compare gives up early.
struct Difference {
  float largest = 0;  // the largest |CPU - GPU|
  float range = 0;    // max - min of the CPU values
};

// Walks both spans once, index by index. A size mismatch is recorded as a test failure and returns
// zeros, so a caller's later bound on largest adds no second failure. Two empty spans also give
// zeros, without any failure.
Difference compare(std::span<const float> cpu, std::span<const float> gpu) {
  Difference d;
  EXPECT_EQ(cpu.size(), gpu.size());
  if (cpu.size() != gpu.size() || cpu.empty()) return d;
  float lo = cpu[0], hi = cpu[0];
  for (std::size_t i = 0; i < cpu.size(); ++i) {
    lo = std::min(lo, cpu[i]);
    hi = std::max(hi, cpu[i]);
    d.largest = std::max(d.largest, std::fabs(cpu[i] - gpu[i]));
  }
  d.range = hi - lo;
  return d;
}

// A failed read-back is recorded here and turned into an empty vector. Passing that to compare
// then reports a size mismatch too, instead of reading missing samples.
std::vector<float> host_of(const gpu::DeviceFrame& frame) {
  auto samples = gpu::read_back_frame(frame);
  EXPECT_TRUE(samples) << samples.message();
  return samples ? *samples : std::vector<float>{};
}

// A scene with smooth colour, fine detail, noise and a blown patch near the middle.
std::vector<std::uint16_t> scene(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  // The generator is seeded per call, so the same size and seed give the same scene again. The CPU
  // and the device are compared on identical input.
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 30.0f);
  std::vector<std::uint16_t> out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // The diagonal ramp runs from 400 to just under 2900, since x + y stays below w + h. The
      // ripple on the next line adds up to 600 either way, so a value can reach about -200 before
      // noise.
      float v = 400.0f + 2500.0f * (static_cast<float>(x + y) / static_cast<float>(w + h));
      v += 600.0f * std::sin(0.9f * static_cast<float>(x)) * std::cos(0.7f * static_cast<float>(y));
      const float dx = static_cast<float>(x) - 0.5f * static_cast<float>(w);
      const float dy = static_cast<float>(y) - 0.5f * static_cast<float>(h);
      // Inside a centred circle the ramp is replaced by diagonal stripes: one diagonal in three at
      // 4095, the others at 3195. For 100 x 60 the squared radius is 240, so the circle reaches
      // about 15 pixels from the centre.
      if (dx * dx + dy * dy < 0.04f * static_cast<float>(w * h))
        v = 4095.0f - ((x + y) % 3 == 0 ? 0.0f : 900.0f);
      // The clamp has to come before the cast, because converting a negative float to an unsigned
      // integer is undefined. It also pins upward noise on the 4095 stripes to exactly 4095, the
      // white level mosaic_of sets.
      out[std::size_t{y} * w + x] = static_cast<std::uint16_t>(std::clamp(v + noise(rng), 0.0f, 4095.0f));
    }
  return out;
}

// The three black levels differ, so subtracting the wrong channel's level changes the result.
// White is the ceiling that scene clamps to, which puts the bright stripes right at saturation.
cfa::RawMosaic mosaic_of(std::uint32_t w, std::uint32_t h, std::uint8_t pattern, std::uint32_t seed) {
  cfa::RawMosaic m;
  m.width = w;
  m.height = h;
  const auto samples = scene(w, h, seed);
  m.samples.assign(samples.begin(), samples.end());
  m.pattern = pattern;
  m.black = {64.0f, 60.0f, 66.0f};
  m.white = {4095.0f, 4095.0f, 4095.0f};
  return m;
}

// Each row of rgb_cam sums to 1, for example 1.2 - 0.15 - 0.05, so an equal triple passes through
// that matrix unchanged. The fourth column and the fourth multiplier are 0.
raw_decode::DecodeColour test_colour() {
  raw_decode::DecodeColour c;
  c.pre_mul = {2.1f, 1.0f, 1.6f, 0.0f};
  c.rgb_cam = {{{1.2f, -0.15f, -0.05f, 0.0f}, {-0.1f, 1.15f, -0.05f, 0.0f}, {0.0f, -0.2f, 1.2f, 0.0f}}};
  return c;
}

// width and height describe the mosaic before any halving or turning. The decoded picture can
// therefore be smaller, or have its sides swapped.
struct DecodeCase {
  std::uint32_t width, height;
  std::uint8_t pattern;
  bool half;
  int flip;
};

// Runs eleven mosaics through three highlight modes, 33 pairs of decodes, and holds the device to
// the CPU decoder's pixels. The mosaic, colour, scale, flip and boost are the same for both, so a
// difference comes from the decoders themselves.
TEST(GpuRawDevelop, DecodeMatchesTheCpuDecoder) {
  TINTAVER_GPU_OR_FAIL(ctx);
  // The list covers the four patterns, flips 0, 3, 5 and 6, full and half size, odd and even
  // sides, and mosaics as small as 3 x 3 and 2 x 5, where most neighbours lie outside the picture.
  const DecodeCase cases[] = {
      {24, 24, cfa::kRggb, false, 0},  {37, 29, cfa::kBggr, false, 3}, {41, 33, cfa::kGrbg, false, 5},
      {40, 26, cfa::kGbrg, false, 6},  {39, 27, cfa::kRggb, true, 5},  {27, 25, cfa::kGbrg, true, 0},
      {3, 3, cfa::kGrbg, false, 0},    {2, 5, cfa::kBggr, false, 6},   {5, 3, cfa::kRggb, true, 3},
      {100, 60, cfa::kGbrg, false, 0}, {120, 90, cfa::kBggr, true, 6},
  };
  // The worst differences are gathered over the whole run and recorded at the end, so a passing
  // run still shows how close it came to its bounds.
  float worst_inpaint = 0, worst_exact = 0;
  for (const auto& c : cases)
    for (HighlightHandling highlights :
         {HighlightHandling::Clip, HighlightHandling::Blend, HighlightHandling::Inpaint}) {
      SCOPED_TRACE(::testing::Message()
                   << c.width << "x" << c.height << " pattern " << int(c.pattern) << " half " << c.half
                   << " flip " << c.flip << " highlights " << static_cast<int>(highlights));
      // The seed depends on the size alone: 24 x 24 gives 24 * 7 + 24 = 192. The three highlight
      // modes of one case therefore decode the same mosaic.
      const auto mosaic = mosaic_of(c.width, c.height, c.pattern, c.width * 7 + c.height);
      // The boost applies only to the two modes that recover highlights. Clip takes 1.0, and both
      // decoders must be given the same value or their outputs would differ in scale.
      const float boost = highlights != HighlightHandling::Clip ? raw_decode::kRecoveryBoost : 1.0f;
      const unsigned scale = c.half ? 2 : 1;
      const auto cpu = raw_decode::decode_raw_cpu(mosaic, test_colour(), scale, highlights, c.flip, boost);
      auto device = raw_decode::decode_raw_gpu(*ctx, mosaic, test_colour(), scale, highlights, c.flip, boost);
      ASSERT_TRUE(device) << device.message();
      // compare checks only the number of samples, and 37 x 29 has as many as 29 x 37. Without
      // these two checks, swapped sides would show up merely as wrong pixels.
      ASSERT_EQ((*device)->width, cpu.width);
      ASSERT_EQ((*device)->height, cpu.height);
      const Difference d = compare(cpu.pixels, host_of(**device));
      if (highlights == HighlightHandling::Inpaint) {
        // The vote totals are 32-bit sums in fixed trees on the device, 64-bit row
        // sums on the CPU, and the cube root is a power of 1/3.
        worst_inpaint = std::max(worst_inpaint, d.largest);
        EXPECT_LE(d.largest, 1e-4f);
      } else {
        // Clip and Blend are held a hundred times tighter than Inpaint. 1e-6 is about eight float
        // steps just above 1.0.
        worst_exact = std::max(worst_exact, d.largest);
        EXPECT_LE(d.largest, 1e-6f);
      }
    }
  RecordProperty("inpaint_largest_difference", fmt::format("{:g}", worst_inpaint));
  RecordProperty("clip_blend_largest_difference", fmt::format("{:g}", worst_exact));
}

// Looks inside the device decode: which passes are recorded, how the parameters are derived, and
// the frame size. It builds the setup by hand, so each derived number can be checked without going
// through the raw_decode entry point.
TEST(GpuRawDevelop, DecodeRecordsThePartsPasses) {
  TINTAVER_GPU_OR_FAIL(ctx);
  // Gains and matrix come from the same raw_decode helpers that serve the expected values below,
  // so a mismatch points to the device passes and not to differing inputs.
  auto setup_of = [](const cfa::RawMosaic& m, bool half, HighlightHandling highlights, int flip) {
    gpu::DecodeSetup s;
    s.samples = m.samples;
    s.width = static_cast<std::uint32_t>(m.width);
    s.height = static_cast<std::uint32_t>(m.height);
    s.packed_pattern = cfa::kPackedColours[m.pattern];
    s.black = m.black;
    s.white = m.white;
    s.gain = raw_decode::white_gains(test_colour(), highlights);
    s.matrix = raw_decode::output_matrix(test_colour());
    s.half = half;
    s.highlights = highlights;
    s.flip = flip;
    return s;
  };
  // A 24 x 24 mosaic is bilinear throughout: populate and finish only, and equal to
  // bilinear_at everywhere.
  const auto small = mosaic_of(24, 24, cfa::kRggb, 1);
  const auto small_setup = setup_of(small, false, HighlightHandling::Clip, 0);
  // A border of 25 is wider than the whole 24-pixel side, so no interior is left for any other
  // interpolation.
  EXPECT_EQ(gpu::decode_params(small_setup).border, 25u);
  auto decoded = gpu::decode_raw_gpu(*ctx, small_setup);
  ASSERT_TRUE(decoded) << decoded.message();
  EXPECT_EQ(decoded->passes, (std::vector<std::string>{"demosaic populate", "demosaic finish"}));
  // The expected picture is rebuilt on the CPU step by step: balance the plane, interpolate one
  // pixel, apply the matrix, clamp. With no flip and no halving, row r and column c index both
  // pictures directly.
  const auto plane = raw_decode::balance_plane(small, test_colour(), HighlightHandling::Clip);
  const auto m = raw_decode::output_matrix(test_colour());
  const auto got = host_of(*decoded->frame);
  float largest = 0;
  for (std::size_t r = 0; r < 24; ++r)
    for (std::size_t c = 0; c < 24; ++c) {
      const auto rgb = raw_decode::bilinear_at(plane, 24, 24, small.pattern, r, c);
      for (int k = 0; k < 3; ++k) {
        // The clamp follows the matrix, because mixing the channels can push a result outside 0 to
        // 1. Clamping the interpolated values beforehand would give other numbers.
        const float want = std::clamp(m[k][0] * rgb[0] + m[k][1] * rgb[1] + m[k][2] * rgb[2], 0.0f, 1.0f);
        largest = std::max(largest, std::fabs(want - got[(r * 24 + c) * 3 + k]));
      }
    }
  EXPECT_LE(largest, 1e-6f);

  // Inpainting on 100 x 60: 13 x 8 vote groups of six partials.
  const auto wide = mosaic_of(100, 60, cfa::kGbrg, 2);
  const auto inpaint = setup_of(wide, false, HighlightHandling::Inpaint, 0);
  // 100 / 8 = 12.5 and 60 / 8 = 7.5 round up to the 13 and 8 above, and 13 * 8 = 104. Blend and
  // Clip must ask for no votes at all, as the next check shows for Blend.
  EXPECT_EQ(gpu::decode_params(inpaint).vote_groups, 104u);
  EXPECT_EQ(gpu::decode_params(setup_of(wide, false, HighlightHandling::Blend, 0)).vote_groups, 0u);
  EXPECT_EQ(gpu::decode_params(setup_of(wide, false, HighlightHandling::Clip, 0)).blend_clip, 1e30f);
  auto recovered = gpu::decode_raw_gpu(*ctx, inpaint);
  ASSERT_TRUE(recovered);
  // Six partials for each of the 104 groups make 624.
  EXPECT_EQ(recovered->partials, 624u);
  // Thirteen passes, against two for the small Clip decode. The other eleven come with the larger
  // size and the Inpaint mode.
  EXPECT_EQ(recovered->passes.size(), 1u + 4u + 7u + 1u);

  // Half size of 5 x 3 with flip 5 is 2 wide and 3 high.
  const auto tiny = mosaic_of(5, 3, cfa::kRggb, 3);
  // Halving rounds odd sides up, so 5 x 3 becomes 3 x 2, and flip 5 then swaps the sides to 2 x 3.
  // Rounding down would have given 1 x 2.
  auto half = gpu::decode_raw_gpu(*ctx, setup_of(tiny, true, HighlightHandling::Clip, 5));
  ASSERT_TRUE(half);
  EXPECT_EQ(half->frame->width, 2u);
  EXPECT_EQ(half->frame->height, 3u);

  // Two samples to a word; an odd count's last one in the low half of a final word.
  EXPECT_EQ(gpu::pack_samples(std::vector<std::uint16_t>{1, 2, 3}),
            (std::vector<std::uint32_t>{0x00020001u, 3u}));
}

// Writes four DNG files, reads them back as bytes and decodes each one with and without the
// context. Passing the context as the last argument is what selects the device.
TEST(GpuRawDevelop, DngFilesTakeTheDevicePathWithTheGpuContext) {
  TINTAVER_GPU_OR_FAIL(ctx);
  // The camera's orientation codes 1, 3, 8 and 6 are LibRaw's flips 0, 3, 5 and 6.
  const std::pair<std::uint16_t, int> orientations[] = {{1, 0}, {3, 3}, {8, 5}, {6, 6}};
  const char* patterns[] = {"RGGB", "BGGR", "GRBG", "GBRG"};
  // File k pairs the k-th pattern with the k-th orientation: k = 2 is a 40 x 27 GRBG file with
  // code 8, expected to come out as flip 5. Widths run from 38 to 41, so both odd and even ones
  // occur.
  for (int k = 0; k < 4; ++k) {
    DngSpec spec;
    spec.width = 38 + static_cast<std::uint32_t>(k);
    spec.height = 27;
    spec.pattern = patterns[k];
    spec.orientation = orientations[k].first;
    spec.sensitivity = {0.6f, 1.0f, 0.8f};
    spec.samples = scene(spec.width, spec.height, 11 + k);
    const auto path = testing::scratch_dir("gpu-dng") / fmt::format("case{}.dng", k);
    testing::write_dng(path, spec);
    const auto bytes = testing::read_bytes(path);
    for (bool half : {false, true}) {
      SCOPED_TRACE(::testing::Message() << patterns[k] << " half " << half);
      auto cpu = raw_decode::decode_raw(bytes, HighlightHandling::Inpaint, half, look::DemosaicParams{});
      auto device =
          raw_decode::decode_raw(bytes, HighlightHandling::Inpaint, half, look::DemosaicParams{}, ctx.get());
      // decode_raw returns either a decoded picture or a string. The kind must be asserted first,
      // since std::get throws when the variant holds the other one.
      ASSERT_TRUE(std::holds_alternative<raw_decode::DecodedRaw>(cpu));
      ASSERT_TRUE(std::holds_alternative<raw_decode::DecodedRaw>(device));
      const auto& on_host = std::get<raw_decode::DecodedRaw>(cpu);
      const auto& resident = std::get<raw_decode::DecodedRaw>(device);
      ASSERT_TRUE(resident.device);
      EXPECT_EQ(resident.facts.flip, orientations[k].second);
      // A device decode leaves the host pixels empty but still fills in the width. Code that needs
      // the samples has to read them back from the device frame.
      EXPECT_TRUE(resident.picture.pixels.empty());
      EXPECT_EQ(resident.picture.width, on_host.picture.width);
      // The bound is the one used for Inpaint in the direct decoder test. With equal widths, the
      // sample count checked in compare also fixes the height.
      EXPECT_LE(compare(on_host.picture.pixels, host_of(*resident.device)).largest, 1e-4f);
    }
  }
  // A declined file is never handed to the device.
  auto declined = raw_decode::decode_raw(std::vector<std::uint8_t>{1, 2, 3}, HighlightHandling::Inpaint,
                                         false, look::DemosaicParams{}, ctx.get());
  // Three bytes are no raw file, so the answer is the string alternative even though a context was
  // passed.
  EXPECT_TRUE(std::holds_alternative<std::string>(declined));
}

std::vector<float> picture_samples(std::size_t w, std::size_t h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> out(w * h * 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        // The ramp is shifted by 7 columns per channel, so the channels differ at every pixel. x +
        // c * 7 is at most w + 13, which keeps the ramp below 0.7, and the nine-row sawtooth adds
        // less than 0.18.
        const float base = 0.1f + 0.6f * static_cast<float>(x + c * 7) / static_cast<float>(w + 21) +
                           0.2f * static_cast<float>(y % 9) / 9.0f;
        out[(y * w + x) * 3 + c] = std::max(base + noise(rng), 0.0f);
      }
  return out;
}

// upload_frame takes the height before the width, the reverse of this helper's own order. Swapping
// them would keep the sample count and silently change the row length.
std::shared_ptr<gpu::DeviceFrame> upload(gpu::GpuContext& ctx, std::span<const float> samples, std::size_t w,
                                         std::size_t h) {
  auto frame = gpu::upload_frame(ctx, samples, h, w, 3, false);
  EXPECT_TRUE(frame) << frame.message();
  return *frame;
}

// Compares the denoiser in three parts: the filtered picture with a fixed noise model, the tile
// statistics from which a model is estimated, and the last column and row of a picture that does
// not divide evenly.
TEST(GpuRawDevelop, ChromaDenoiseMatchesTheCpuWithTheSameModelAndPlan) {
  TINTAVER_GPU_OR_FAIL(ctx);
  struct Case {
    std::size_t w, h;
    float radius;
  };
  for (const Case c : {Case{67, 45, 32.0f}, Case{101, 37, 9.0f}, Case{1001, 667, 64.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radius " << c.radius);
    const auto samples = picture_samples(c.w, c.h, static_cast<std::uint32_t>(c.w));
    auto frame = upload(*ctx, samples, c.w, c.h);
    look::ChromaDenoiseParams params;
    params.enabled = true;
    params.radius = c.radius;
    const chroma_denoise::NoiseModel model{2e-4f, 1e-6f};
    chroma_denoise::NoiseCell cpu_cell, gpu_cell;
    // Both cells are filled with one model before the denoisers run. Otherwise each side would fit
    // its own, and the comparison would mix fitting differences with filtering ones.
    cpu_cell.get_or_make([&] { return model; });
    gpu_cell.get_or_make([&] { return model; });
    const auto cpu = chroma_denoise::apply_chroma_denoise(samples, c.w, c.h, params, 1, cpu_cell);
    auto device = chroma_denoise::apply_chroma_denoise_gpu(*ctx, *frame, params, 1, gpu_cell);
    ASSERT_TRUE(cpu && device);
    const Difference d = compare(*cpu, host_of(**device));
    // The bound scales with the spread of the CPU result: a range of 0.8 allows 8e-6.
    EXPECT_LE(d.largest, 1e-5f * d.range);
    RecordProperty(fmt::format("denoise_relative_{}", c.w), fmt::format("{:g}", d.largest / d.range));
    // The device's tile statistics: 32-bit tree sums against the CPU's 64-bit ones.
    const auto cpu_tiles = chroma_denoise::measure_noise_tiles(samples, c.w, c.h);
    auto gpu_tiles = gpu::noise_tiles_gpu(*ctx, *frame);
    ASSERT_TRUE(gpu_tiles);
    ASSERT_EQ(gpu_tiles->size(), cpu_tiles.size());
    for (std::size_t t = 0; t < cpu_tiles.size(); ++t) {
      // A tile holds mean, variance and count at indices 0, 1 and 2. The count is a whole number
      // and must match exactly, while the other two carry rounding from the sums.
      EXPECT_EQ((*gpu_tiles)[t][2], cpu_tiles[t].count);
      EXPECT_NEAR((*gpu_tiles)[t][0], cpu_tiles[t].mean, 1e-5f);
      // The tolerance is relative, with 1e-9 added so that a tile with almost no variance is not
      // held to an exact match.
      EXPECT_NEAR((*gpu_tiles)[t][1], cpu_tiles[t].variance, 1e-4f * cpu_tiles[t].variance + 1e-9f);
    }
  }
  // Radius 64 reduces by 8, and neither 1001 nor 667 is a multiple of 8: the device's
  // grid ends in a column and a row of partial cells, whose pixels are denoised like
  // the others (a grid one cell short would leave them as they came).
  look::ChromaDenoiseParams wide;
  wide.enabled = true;
  wide.radius = 64.0f;
  // With a subsample of 8, 1001 = 125 * 8 + 1 and 667 = 83 * 8 + 3. The last grid column covers
  // one pixel and the last grid row three, which needs a grid of 126 x 84.
  EXPECT_EQ(chroma_denoise::make_plan(wide, 1).subsample, 8u);
  const std::size_t w = 1001, h = 667;
  const auto samples = picture_samples(w, h, 1001);
  auto frame = upload(*ctx, samples, w, h);
  chroma_denoise::NoiseCell cell;
  cell.get_or_make([] { return chroma_denoise::NoiseModel{2e-4f, 1e-6f}; });
  auto device = chroma_denoise::apply_chroma_denoise_gpu(*ctx, *frame, wide, 1, cell);
  ASSERT_TRUE(device);
  const std::vector<float> out = host_of(**device);
  ASSERT_EQ(out.size(), samples.size());
  double all = 0, edge = 0;
  std::size_t edge_count = 0;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t i = (y * w + x) * 3 + c;
        const double change = std::abs(double(out[i]) - double(samples[i]));
        all += change;
        // The edge is the last column and the last row, with their shared corner counted once:
        // 1001 + 667 - 1 = 1667 pixels, or 5001 samples.
        if (x + 1 == w || y + 1 == h) edge += change, ++edge_count;
      }
  const double mean_all = all / double(samples.size()), mean_edge = edge / double(edge_count);
  EXPECT_GT(mean_all, 0.0);
  // Undenoised edge pixels would show no change at all, so asking for half the average change
  // tells the cases apart without expecting the edge to behave exactly like the interior.
  EXPECT_GT(mean_edge, 0.5 * mean_all) << "edge " << mean_edge << ", whole picture " << mean_all;
}

TEST(GpuRawDevelop, NoiseEstimateOfAnUnmeasurablePictureFallsBack) {
  TINTAVER_GPU_OR_FAIL(ctx);
  // One pixel wide: no pixel has four neighbours, every count is 0.
  const auto samples = picture_samples(1, 70, 5);
  auto frame = upload(*ctx, samples, 1, 70);
  auto tiles = gpu::noise_tiles_gpu(*ctx, *frame);
  ASSERT_TRUE(tiles);
  for (const auto& t : *tiles) EXPECT_EQ(t[2], 0.0f);
  // With no usable tile there is nothing to fit, and the estimate must be exactly the fallback
  // model rather than a division by a zero count.
  EXPECT_EQ(chroma_denoise::estimate_noise_gpu(*ctx, *frame), chroma_denoise::kFallbackModel);
  // A read-back that does not fit the tile grid.
  auto wrong = gpu::tiles_from_readback(std::vector<float>(12), 2, 2);
  // Twelve floats would be three for each tile of a 2 x 2 grid, and they are still refused. The
  // mismatch comes back as an error with a message.
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.message().find("field shape: "), std::string::npos);
}

// First compares whole results with the CPU for three blur widths, contrasts and clip settings. It
// then runs the device pass directly with a setup whose exact result is known beforehand.
TEST(GpuRawDevelop, CaptureSharpeningMatchesTheCpu) {
  TINTAVER_GPU_OR_FAIL(ctx);
  struct Case {
    std::size_t w, h;
    float sigma, contrast;
    std::optional<float> clip;
  };
  for (const Case c : {Case{61, 43, 0.8f, 10.0f, std::nullopt}, Case{38, 29, 1.3f, 0.0f, 0.9f},
                       Case{45, 31, 0.6f, 25.0f, 1.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " sigma " << c.sigma);
    const auto samples = picture_samples(c.w, c.h, 9);
    auto frame = upload(*ctx, samples, c.w, c.h);
    capture_sharpen::CaptureSharpenJob job{c.clip, 10, c.sigma, c.contrast};
    const auto cpu = capture_sharpen::apply_capture_sharpen(samples, c.w, c.h, job, {});
    std::vector<float> seen;
    auto device =
        capture_sharpen::apply_capture_sharpen_gpu(*ctx, *frame, job, [&](float f) { seen.push_back(f); });
    ASSERT_TRUE(cpu && device);
    // Progress is reported only at the start and at the end, with nothing in between.
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 1.0f}));
    const Difference d = compare(*cpu, host_of(**device));
    EXPECT_LE(d.largest, 1e-5f * d.range);
    RecordProperty(fmt::format("sharpen_relative_{}", c.w), fmt::format("{:g}", d.largest / d.range));
  }
  // A zero mask (every pixel near a clipped one) leaves max(source, 0); twenty
  // iterations are 83 passes in one submission.
  auto samples = picture_samples(33, 21, 4);
  // Index 5 is the third channel of the second pixel. picture_samples never returns a negative
  // value, so without this one the max with 0 would go unexercised.
  samples[5] = -0.25f;
  auto frame = upload(*ctx, samples, 33, 21);
  gpu::CaptureSetup setup{capture_sharpen::normalised_taps(1.0f, 33, 21), 0.0f, 10.0f, 20};
  // The counters are running totals of the context, so the test takes the difference around the
  // call instead of the absolute value.
  const auto before = ctx->counters().submissions.load();
  auto sharpened = gpu::capture_sharpen_gpu(*ctx, *frame, setup);
  EXPECT_EQ(ctx->counters().submissions.load() - before, 1u);
  EXPECT_EQ(sharpened.passes, 83u);
  const auto got = host_of(*sharpened.frame);
  // Equality is exact: a zero mask must hand back the source itself, with no trace of the
  // sharpened picture mixed in.
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(got[i], std::max(samples[i], 0.0f)) << i;
}

TEST(GpuRawDevelop, DecimationAndMeteringMatchTheirCpuTwins) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const std::size_t w = 37, h = 23;
  auto samples = picture_samples(w, h, 8);
  // Every fifth sample is scaled, and as 5 and 3 share no factor this reaches all three channels.
  // Brighter samples end up above 1.0, which gives the clamping variant something to clamp.
  for (std::size_t i = 0; i < samples.size(); i += 5) samples[i] *= 2.05f;
  auto frame = upload(*ctx, samples, w, h);
  // 37 and 23 are multiples of neither 2 nor 4, so both reductions meet incomplete cells at the
  // right and bottom. Factor 1 checks the case without any reduction.
  for (std::uint32_t factor : {1u, 2u, 4u}) {
    auto reduced = host_of(*gpu::resample_gpu(*ctx, *frame, factor, false));
    auto clamped = host_of(*gpu::resample_gpu(*ctx, *frame, factor, true));
    for (int c = 0; c < 3; ++c) {
      std::vector<float> plane(w * h);
      // The CPU reduction works on one plane at a time, so each channel is pulled out of the
      // interleaved samples before the call.
      for (std::size_t i = 0; i < w * h; ++i) plane[i] = samples[i * 3 + c];
      const auto cpu =
          film_simulation::decimate(film_simulation::PlaneView{plane.data(), h, w, w, 1}, factor);
      ASSERT_EQ(cpu.data.size() * 3, reduced.size());
      for (std::size_t i = 0; i < cpu.data.size(); ++i) {
        EXPECT_NEAR(reduced[i * 3 + c], cpu.data[i], 1e-6f);
        // The clamp applies to the reduced value, not to its inputs. In a plain mean, 1.8 and 0.4
        // give 1.1 and then 1.0, whereas clamping first would give 0.7.
        EXPECT_EQ(clamped[i * 3 + c], std::clamp(reduced[i * 3 + c], 0.0f, 1.0f));
      }
    }
  }
  // Metering by nearest neighbour: the same source pixels as the CPU's resampler.
  const std::size_t mw = 300, mh = 100;
  auto big = picture_samples(mw, mh, 3);
  for (std::size_t i = 0; i < big.size(); i += 3) big[i] *= 2.0f;
  auto big_frame = upload(*ctx, big, mw, mh);
  auto thumb = gpu::meter_thumbnail_gpu(*ctx, *big_frame, 255, 85);
  ASSERT_TRUE(thumb);
  // Nearest neighbour copies samples without arithmetic, so the match is exact. Picking a
  // neighbouring source pixel even once would show.
  EXPECT_EQ(*thumb, imageload::resize_nearest(big, mw, mh, 255, 85));
}

// Checks a picture that lives on the device: when it is copied to the host, how it is metered, and
// how it is reduced to a working resolution.
TEST(GpuRawDevelop, ResidentPicturesComeHomeOnceAndReduceAsTheCpuDoes) {
  TINTAVER_GPU_OR_FAIL(ctx);
  auto samples = picture_samples(40, 30, 6);
  for (std::size_t i = 0; i < samples.size(); i += 4) samples[i] = 2.05f;
  const raw_processing::PictureImage picture(upload(*ctx, samples, 40, 30));
  ASSERT_TRUE(picture.gpu());
  EXPECT_EQ(picture.width(), 40u);
  const auto downloads = ctx->counters().downloads.load();
  EXPECT_TRUE(std::ranges::equal(picture.host(), samples));
  EXPECT_TRUE(std::ranges::equal(picture.host(), samples));
  // Two calls to host() cost one download, so the first result must be kept for the second.
  EXPECT_EQ(ctx->counters().downloads.load() - downloads, 1u);
  // At most 256 px: metered with its values, above 1.0 kept, as on the CPU.
  EXPECT_EQ(picture.metering()->samples, samples);
  // The working resolution on the device clamps as the CPU's reduction does.
  const auto quarter =
      raw_processing::frame_at_resolution(picture, look::ResolutionMode::Full, look::ResolutionMode::Quarter);
  ASSERT_TRUE(quarter->gpu());
  EXPECT_EQ(quarter->width(), 10u);
  for (float v : quarter->host()) EXPECT_LE(v, 1.0f);
  const auto same = raw_processing::frame_at_resolution(*quarter, look::ResolutionMode::Quarter,
                                                        look::ResolutionMode::Full);
  // Going from Quarter to Full does not enlarge anything. The same device frame comes back, which
  // comparing the pointers proves.
  EXPECT_EQ(same->gpu(), quarter->gpu());
  // A larger resident picture is metered on the device, as the CPU meters it.
  auto large = picture_samples(300, 100, 2);
  const raw_processing::PictureImage resident(upload(*ctx, large, 300, 100));
  // The same samples held on the host serve as the reference. 300 x 100 is over the metering
  // limit, so both pictures are reduced to 255 wide.
  const raw_processing::PictureImage on_host(300, 100, to_frame_samples(large));
  EXPECT_EQ(resident.metering()->width, 255u);
  EXPECT_EQ(resident.metering()->samples, on_host.metering()->samples);
}

TEST(GpuRawDevelop, TheCameraFileDevelopsOnTheDeviceAsOnTheCpu) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const std::filesystem::path file = testing::camera_raw_file();
  raw_processing::LoadOptions options;
  raw_processing::DevelopParams params;
  params.denoise.enabled = true;
  params.sharpen.enabled = true;
  params.sharpen.iterations = 3.0f;
  auto cpu = raw_processing::load_picture(file, options, params, std::nullopt);
  // The flag is set in both structures, one for loading and one for developing. Everything else
  // stays as it was for the CPU run.
  options.gpu = params.gpu = true;
  auto device = raw_processing::load_picture(file, options, params, std::nullopt);
  ASSERT_TRUE(cpu && device);
  // Without these two checks a fallback to the CPU would compare the CPU with itself and pass.
  ASSERT_TRUE(device->image->gpu());
  ASSERT_FALSE(cpu->image->gpu());
  // Each road fits its own noise model (the device from 32-bit tile sums), so the
  // bound leaves room for two fits that differ in their last bits.
  const Difference d = compare(cpu->image->host(), device->image->host());
  RecordProperty("camera_largest_difference", fmt::format("{:g}", d.largest));
  RecordProperty("camera_range", fmt::format("{:g}", d.range));
  EXPECT_LE(d.largest, 1e-3f * d.range);
}

// With the device on, a still developed without denoise and capture sharpening is
// not uploaded (no device pass would read it) and stays on the host; each of the two
// steps on its own brings it to the device once.
TEST(GpuRawDevelop, OnlyAPassThatReadsThePictureUploadsIt) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const auto dir = testing::scratch_dir("uploads");
  std::vector<std::uint16_t> pixels(48 * 32 * 3);
  // The values stay within 8 bits, and since 37 is odd, each run of 256 samples takes every value
  // from 0 to 255 once.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>((i * 37) % 256);
  testing::write_png(dir / "still.png", 48, 32, 8, 3, pixels);
  raw_processing::LoadOptions options;
  options.gpu = true;
  auto decoded = raw_processing::read_picture(dir / "still.png", options, std::nullopt);
  ASSERT_TRUE(decoded) << decoded.message();
  // The decoded still must start on the host. Otherwise the upload counts below would begin from a
  // picture already on the device.
  ASSERT_FALSE((*decoded)->image->gpu());
  struct Case {
    const char* what;
    bool denoise, sharpen;
    std::uint64_t uploads;
  };
  for (const Case& c : {Case{"neither", false, false, 0}, Case{"denoise", true, false, 1},
                        Case{"capture sharpening", false, true, 1}}) {
    SCOPED_TRACE(c.what);
    raw_processing::DevelopParams params;
    params.gpu = true;
    params.denoise.enabled = c.denoise;
    params.sharpen.enabled = c.sharpen;
    params.sharpen.iterations = 2.0f;
    // Read afresh for each case, because the three cases share both the context and the decoded
    // picture.
    const auto before = ctx->counters().uploads.load();
    const auto developed =
        raw_processing::develop_raw(*decoded, params, look::ResolutionMode::Full, std::nullopt, std::nullopt);
    EXPECT_EQ(ctx->counters().uploads.load() - before, c.uploads);
    EXPECT_EQ(developed.image->gpu() != nullptr, c.uploads > 0);
    if (c.uploads == 0) {
      // With nothing to do, the result is the very same image object and not an equal copy.
      EXPECT_EQ(developed.image, (*decoded)->image);
    }
  }
}

// GoogleTest runs suites named DeathTest before the others. The threadsafe style starts the test
// again in a new process, so the context and the upload are made anew there instead of being
// inherited through a fork.
TEST(GpuRawDevelopDeathTest, SixteenBitFramesAreRefusedByTheDevelopSteps) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  TINTAVER_GPU_OR_FAIL(ctx);
  auto frame = upload(*ctx, picture_samples(8, 8, 1), 8, 8);
  // Wraps the 32-bit buffer in a frame merely marked as 16-bit. The steps must stop on that flag
  // before they interpret any samples.
  const gpu::DeviceFrame half{frame->buffer, 8, 8, true};
  EXPECT_DEATH(gpu::chroma_denoise_gpu(*ctx, half, {}), "the denoiser reads the decode itself, which is f32");
  EXPECT_DEATH(gpu::capture_sharpen_gpu(*ctx, half, {{1.0f}, std::nullopt, 0.0f, 1}),
               "capture sharpening reads the decode itself, which is f32");
}

TEST(RawDevelopRoutes, ADecodeTooLargeForTheDeviceIsRefusedBeforeAnyBuffer) {
  // A 24-megapixel decode holds a 288 MB rgb plane: above a 128 MiB binding limit it
  // needs device addresses, and above the largest allocation it goes to the CPU.
  gpu::DecodeSetup setup;
  setup.width = 6000;
  setup.height = 4000;
  // 6000 * 4000 pixels with three 4-byte floats each make 288,000,000 bytes.
  EXPECT_EQ(gpu::decode_largest_buffer(setup), 288'000'000u);
  gpu::Limits limits;
  limits.max_binding_bytes = 128u << 20;
  limits.max_allocation_bytes = 1u << 30;
  // An empty result means the buffer is accepted. The last argument says device addresses are
  // available, which lifts the binding limit of 134,217,728 bytes but not the allocation limit of
  // 1 GiB.
  EXPECT_FALSE(gpu::buffer_refusal(288'000'000u, limits, true));
  const auto unbound = gpu::buffer_refusal(288'000'000u, limits, false);
  ASSERT_TRUE(unbound);
  EXPECT_NE(unbound->find("288000000 bytes exceeds the device's 134217728 byte binding limit"),
            std::string::npos);
  // 256 MiB is 268,435,456 bytes, less than the plane needs, so device addresses no longer help.
  limits.max_allocation_bytes = 256u << 20;
  const auto too_large = gpu::buffer_refusal(288'000'000u, limits, true);
  ASSERT_TRUE(too_large);
  EXPECT_NE(too_large->find("allocation limit"), std::string::npos);
}

}  // namespace
}  // namespace tintaver
