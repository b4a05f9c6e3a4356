// Raw input on a 24-megapixel synthetic mosaic: the own Bayer decode (RCD) against
// LibRaw's full processing of the same DNG, and chroma denoise and capture
// sharpening at their default settings on the decoded picture; and the decode,
// denoise and sharpening of a 2- and a 24-megapixel mosaic on the device against the
// same on the CPU, with the device's pool bytes as its peak memory.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <variant>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/registry.hpp"
#include "raw/capture_sharpen.hpp"
#include "raw/chroma_denoise.hpp"
#include "raw/librawload.hpp"
#include "raw/raw_decode.hpp"

namespace tintaver {
namespace {

using gpu::HighlightHandling;

// Both sides are even, so the 2 x 2 colour pattern fits a whole number of times. `sized_mosaic`
// cuts its pictures out of this area, so it is also the largest size they can have.
constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

// A textured RGGB mosaic in 14-bit samples.
std::vector<std::uint16_t> bench_samples() {
  std::vector<std::uint16_t> s(static_cast<std::size_t>(kWidth) * kHeight);
  for (std::uint32_t r = 0; r < kHeight; ++r)
    for (std::uint32_t c = 0; c < kWidth; ++c) {
      // The waves give 0.15 to 0.75 and the modulo term adds at most 0.1 * 10 / 11, so v stays
      // within 0.15 to about 0.841. Stored, that is about 2762 to 13125, between the black level
      // 512 and the white level 16383, so no sample starts out clipped. The modulo term makes
      // neighbouring samples differ, which gives fine detail on top of the slow waves.
      const float v = 0.45f + 0.3f * std::sin(0.013f * c) * std::cos(0.021f * r) +
                      0.1f * ((r * 31 + c * 17) % 11) / 11.0f;
      s[static_cast<std::size_t>(r) * kWidth + c] = static_cast<std::uint16_t>(512 + v * 15000.0f);
    }
  return s;
}

// The mosaic as an uncompressed DNG held in memory.
const std::vector<std::uint8_t>& bench_dng() {
  // Built on the first call and kept for the rest of the process. The benchmarks fetch it before
  // their timed loops, so writing and reading back the file is not part of their times.
  static const std::vector<std::uint8_t> bytes = [] {
    const auto path = std::filesystem::temp_directory_path() / "tintaver-raw-bench.dng";
    const auto samples = bench_samples();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    // 4000 rows make 63 strips, the last one holding 32 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif, TIFFTAG_MAKE, "Tintaver");
    TIFFSetField(tif, TIFFTAG_MODEL, "Bench Mosaic");
    const std::uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    const std::uint16_t dims[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
    // The codes 0, 1 and 2 are red, green and blue, read row by row: RG over GB. This must agree
    // with the layout that the decode benchmarks assume for the bare samples.
    const std::uint8_t cfa[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, cfa);
    const float black = 512.0f;
    const std::uint32_t white = 16383;
    // These tags have a variable length, so libtiff takes a count and a pointer even for one
    // value. The levels equal those set on the mosaics built in memory; change them together or
    // the file and memory decodes no longer do the same work.
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &black);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    const float xyz_to_cam[9] = {1.2f, -0.3f, -0.1f, -0.4f, 1.3f, 0.1f, 0.0f, -0.2f, 0.9f};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyz_to_cam);
    // 21 is the EXIF light source code for D65, the light the matrix above is declared for.
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    // Rows go in from top to bottom, as strips are filled in order. The cast is there because
    // libtiff takes a non-const buffer; mode "w" writes in the machine's own byte order, so the
    // samples need no swapping in place.
    for (std::uint32_t r = 0; r < kHeight; ++r)
      TIFFWriteScanline(
          tif, const_cast<std::uint16_t*>(samples.data() + static_cast<std::size_t>(r) * kWidth), r, 0);
    // Closing writes out the last strip and the directory, so it has to come before the file is
    // read back.
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return out;
  }();
  return bytes;
}

// The own decode of the mosaic, as the develop operations receive it.
const raw_decode::RgbPicture& bench_picture() {
  static const raw_decode::RgbPicture picture = [] {
    auto decoded = raw_decode::decode_raw(bench_dng(), HighlightHandling::Clip, false, {});
    // std::get throws std::bad_variant_access if the decode returned anything but a DecodedRaw, so
    // a failed decode cannot pass on an empty picture to be timed.
    return std::get<raw_decode::DecodedRaw>(std::move(decoded)).picture;
  }();
  return picture;
}

// Times the decode alone: the samples are handed over in memory, without the DNG parsing that
// `BM_OwnBayerDecodeFile` includes. The benchmark argument is the numeric value of the highlight
// mode.
void BM_OwnBayerDecodeCpu(benchmark::State& state) {
  cfa::RawMosaic mosaic;
  const auto samples = bench_samples();
  mosaic.samples.assign(samples.begin(), samples.end());
  mosaic.width = kWidth;
  mosaic.height = kHeight;
  mosaic.black = {512, 512, 512};
  mosaic.white = {16383, 16383, 16383};
  raw_decode::DecodeColour colour;
  colour.pre_mul = {2.0f, 1.0f, 1.6f, 0.0f};
  for (int r = 0; r < 3; ++r) colour.rgb_cam[r][r] = 1.0f;
  const auto highlights = static_cast<HighlightHandling>(state.range(0));
  for (auto _ : state) {
    auto out = raw_decode::decode_raw_cpu(mosaic, colour, 1, highlights, 0,
                                          highlights != HighlightHandling::Clip ? 2.05f : 1.0f);
    benchmark::DoNotOptimize(out.pixels.data());
  }
}
// The fixed iteration count keeps the library from repeating such a long run until its timing
// settles. Wall-clock time is reported because the main thread's CPU time would miss work done on
// other threads.
BENCHMARK(BM_OwnBayerDecodeCpu)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OwnBayerDecodeFile(benchmark::State& state) {
  const auto& bytes = bench_dng();
  for (auto _ : state) {
    auto out = raw_decode::decode_raw(bytes, HighlightHandling::Clip, false, {});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OwnBayerDecodeFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Takes the same bytes, highlight mode and other shared arguments as `BM_OwnBayerDecodeFile`, so
// the two times can be set side by side.
void BM_LibRawDecodeFile(benchmark::State& state) {
  const auto& bytes = bench_dng();
  for (auto _ : state) {
    auto out =
        librawload::libraw_decode(bytes, HighlightHandling::Clip, false, {}, look::Interpolation::Draft);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_LibRawDecodeFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ChromaDenoiseDefaults(benchmark::State& state) {
  const auto& pic = bench_picture();
  look::ChromaDenoiseParams params;
  params.enabled = true;
  for (auto _ : state) {
    chroma_denoise::NoiseCell cell;  // the noise fit is part of a first denoise
    auto out = chroma_denoise::apply_chroma_denoise(pic.pixels, pic.width, pic.height, params, 1, cell);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ChromaDenoiseDefaults)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_CaptureSharpenDefaults(benchmark::State& state) {
  const auto& pic = bench_picture();
  const look::CaptureSharpenParams params;
  capture_sharpen::CaptureSharpenJob job;
  job.clip_level = 1.0f;
  // The job is filled from default-constructed parameters, so a change of the defaults changes
  // what is measured here.
  job.iterations = static_cast<std::uint64_t>(params.iterations);
  job.sigma = params.radius;
  job.contrast = params.contrast;
  for (auto _ : state) {
    auto out = capture_sharpen::apply_capture_sharpen(pic.pixels, pic.width, pic.height, job, nullptr);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CaptureSharpenDefaults)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A mosaic of the bench texture cut to width x height.
cfa::RawMosaic sized_mosaic(std::uint32_t width, std::uint32_t height) {
  static const auto samples = bench_samples();
  cfa::RawMosaic mosaic;
  mosaic.width = width;
  mosaic.height = height;
  mosaic.samples.resize(std::size_t{width} * height);
  for (std::uint32_t r = 0; r < height; ++r)
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(std::size_t{r} * kWidth), width,
                mosaic.samples.begin() + static_cast<std::ptrdiff_t>(std::size_t{r} * width));
  mosaic.black = {512, 512, 512};
  mosaic.white = {16383, 16383, 16383};
  return mosaic;
}

// The same gains and matrix diagonal as in `BM_OwnBayerDecodeCpu`.
raw_decode::DecodeColour bench_colour() {
  raw_decode::DecodeColour colour;
  colour.pre_mul = {2.0f, 1.0f, 1.6f, 0.0f};
  for (int r = 0; r < 3; ++r) colour.rgb_cam[r][r] = 1.0f;
  return colour;
}

// Arguments: width, height, and 1 for the device. The device's time includes waiting
// for its work; its bytes are those the buffer pool allocated. The device run also
// reports its largest difference from the CPU run of the same size before it.
void BM_DevelopSteps(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0)),
             height = static_cast<std::uint32_t>(state.range(1));
  const bool device = state.range(2) != 0;
  std::shared_ptr<gpu::GpuContext> ctx = device ? gpu::shared_gpu_context() : nullptr;
  if (device && !ctx) {
    state.SkipWithError("no GPU device (TINTAVER_GPU_SOFTWARE=1 allows a software one)");
    return;
  }
  const auto mosaic = sized_mosaic(width, height);
  look::ChromaDenoiseParams denoise;
  denoise.enabled = true;
  const look::CaptureSharpenParams sharpen;
  capture_sharpen::CaptureSharpenJob job;
  job.clip_level = 1.0f;
  job.iterations = static_cast<std::uint64_t>(sharpen.iterations);
  job.sigma = sharpen.radius;
  job.contrast = sharpen.contrast;
  // Outlives a single run so that a device run can be compared with the CPU run before it. The key
  // is the width alone, so sizes registered below need different widths.
  static std::map<std::uint32_t, std::vector<float>> cpu_results;
  double decode_ms = 0, denoise_ms = 0, sharpen_ms = 0;
  auto since = [](std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    // A fresh cell for each iteration, so the noise fit is done and timed each time.
    chroma_denoise::NoiseCell cell;
    auto t0 = std::chrono::steady_clock::now();
    if (device) {
      auto frame =
          raw_decode::decode_raw_gpu(*ctx, mosaic, bench_colour(), 1, HighlightHandling::Inpaint, 0, 2.05f);
      if (!frame) {
        state.SkipWithError(frame.message().c_str());
        return;
      }
      // Without this wait the clock would stop while the device is still working, and the rest of
      // the decode would be charged to the denoise. The later drains do the same for their steps.
      ctx->drain();
      decode_ms += since(t0);
      t0 = std::chrono::steady_clock::now();
      auto denoised = chroma_denoise::apply_chroma_denoise_gpu(*ctx, **frame, denoise, 1, cell);
      ctx->drain();
      denoise_ms += since(t0);
      t0 = std::chrono::steady_clock::now();
      auto sharpened = capture_sharpen::apply_capture_sharpen_gpu(*ctx, **denoised, job, nullptr);
      ctx->drain();
      sharpen_ms += since(t0);
      // The device fits its own noise model from 32-bit tile sums; a model that differs
      // from the CPU's fit moves the whole denoise, so both are reported.
      auto decoded = gpu::read_back_frame(**frame);
      if (decoded) {
        // The CPU fit runs on the pixels the device decoded, so a mismatch comes from the fit and
        // not from a difference between the two decodes.
        const auto cpu_model = chroma_denoise::estimate_noise_cpu(*decoded, width, height);
        const auto device_model = cell.get_or_make([] { return chroma_denoise::NoiseModel{}; });
        state.counters["same_noise_model"] = cpu_model == device_model ? 1 : 0;
      }
      // If no CPU run of this width came first, for example under a benchmark filter, this inserts
      // an empty vector. The size check below then fails and no difference is reported.
      const auto& cpu = cpu_results[width];
      auto host = gpu::read_back_frame(**sharpened);
      if (host && host->size() == cpu.size()) {
        float largest = 0;
        for (std::size_t i = 0; i < cpu.size(); ++i)
          largest = std::max(largest, std::fabs(cpu[i] - (*host)[i]));
        state.counters["largest_difference"] = largest;
      }
    } else {
      auto picture =
          raw_decode::decode_raw_cpu(mosaic, bench_colour(), 1, HighlightHandling::Inpaint, 0, 2.05f);
      decode_ms += since(t0);
      t0 = std::chrono::steady_clock::now();
      auto denoised = chroma_denoise::apply_chroma_denoise(picture.pixels, width, height, denoise, 1, cell);
      denoise_ms += since(t0);
      t0 = std::chrono::steady_clock::now();
      auto sharpened = capture_sharpen::apply_capture_sharpen(*denoised, width, height, job, nullptr);
      sharpen_ms += since(t0);
      // Kept after the clock has been read, so the copy is not counted in sharpen_ms.
      cpu_results[width].assign(sharpened->begin(), sharpened->end());
    }
  }
  // Turns the summed times into a mean per iteration.
  const auto runs = static_cast<double>(state.iterations());
  state.counters["decode_ms"] = decode_ms / runs;
  state.counters["denoise_ms"] = denoise_ms / runs;
  state.counters["sharpen_ms"] = sharpen_ms / runs;
  // Decimal megabytes, from the counter of the shared context, which nothing here resets between
  // runs.
  if (device) state.counters["device_MB"] = static_cast<double>(ctx->counters().bytes_allocated.load()) / 1e6;
}
// 1732 x 1155 is 2,000,460 pixels. Each size is registered for the CPU before the device, because
// the device run looks up the CPU result stored by the run before it.
BENCHMARK(BM_DevelopSteps)
    ->Args({1732, 1155, 0})
    ->Args({1732, 1155, 1})
    ->Args({6000, 4000, 0})
    ->Args({6000, 4000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace tintaver
