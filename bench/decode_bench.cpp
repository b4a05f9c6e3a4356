// Picture input from file to the linear frame in the look's still space, as a render
// loads it: a 24-megapixel PNG (8 and 16 bits), JPEG and float TIFF written once into
// a scratch folder, and the test raw beside the checkout when there is one. Each
// reports the process's peak resident memory. Beside each PNG, the peer: libdeflate
// alone inflating the same stream (its data chunks joined) into fresh memory on one
// thread, the floor a PNG decode can approach. A photograph's PNG (bench/make_photo.py),
// which inflates several times slower than the synthetic pictures, is read from the
// path in TINTAVER_BENCH_PHOTO, and a 12-megapixel DNG (bench/make_dng.py) from the
// path in TINTAVER_BENCH_DNG. Beside each raw, the decode of the same file on one
// thread, the raw decoders' floor on a machine whose other cores are taken
// (bench/decode_load.sh runs these with and without such a load).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <sys/resource.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/raw_to_tiff.hpp"
#include "export/export.hpp"
#include "look/develop_state.hpp"
#include "raw/raw_processing.hpp"
#include "support/paths.hpp"

namespace tintaver {
namespace {

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

// Sample k of pixel (r, c) of the bench picture, in [0, 1]: ramps and fine rings.
float sample(std::uint32_t r, std::uint32_t c, std::uint32_t k) {
  const float u = static_cast<float>(c) / kWidth, v = static_cast<float>(r) / kHeight;
  if (k == 0) return u;
  if (k == 1) return v;
  return 0.5f + 0.45f * std::sin(std::hypot(u - 0.5f, v - 0.5f) * 180.0f);
}

std::filesystem::path scratch_folder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / "tintaver-decode-bench";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::vector<std::uint8_t> bytes8() {
  std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
  for (std::uint32_t r = 0; r < kHeight; ++r)
    for (std::uint32_t c = 0; c < kWidth; ++c)
      for (std::uint32_t k = 0; k < 3; ++k)
        rgb[(std::size_t{r} * kWidth + c) * 3 + k] =
            static_cast<std::uint8_t>(sample(r, c, k) * 255.0f + 0.5f);
  return rgb;
}

bool write_png16(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(std::size_t{kWidth} * 6);
  for (std::uint32_t r = 0; r < kHeight; ++r) {
    for (std::uint32_t c = 0; c < kWidth; ++c)
      for (std::uint32_t k = 0; k < 3; ++k) {
        const auto v = static_cast<std::uint16_t>(sample(r, c, k) * 65535.0f + 0.5f);
        row[(c * 3 + k) * 2] = static_cast<std::uint8_t>(v >> 8);
        row[(c * 3 + k) * 2 + 1] = static_cast<std::uint8_t>(v & 0xff);
      }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

bool write_tiff(const std::filesystem::path& path) {
  std::vector<float> rgb(std::size_t{kWidth} * kHeight * 3);
  for (std::uint32_t r = 0; r < kHeight; ++r)
    for (std::uint32_t c = 0; c < kWidth; ++c)
      for (std::uint32_t k = 0; k < 3; ++k) rgb[(std::size_t{r} * kWidth + c) * 3 + k] = sample(r, c, k);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = static_cast<bool>(cli::write_float_tiff(file, rgb, kWidth, kHeight));
  return std::fclose(file) == 0 && written;
}

// The bench file of a kind, written on first use; empty when it cannot be had.
std::filesystem::path picture_file(std::string_view kind) {
  const std::filesystem::path dir = scratch_folder();
  if (kind == "photo" || kind == "dng") {
    const char* given = std::getenv(kind == "photo" ? "TINTAVER_BENCH_PHOTO" : "TINTAVER_BENCH_DNG");
    return given && std::filesystem::exists(given) ? std::filesystem::path(given) : std::filesystem::path{};
  }
  if (kind == "raw") {
    const std::filesystem::path p =
        std::filesystem::path(testing::kSourceDir) / "tests" / "data" / "CanonEOSD30.CRW";
    return std::filesystem::exists(p) ? p : std::filesystem::path{};
  }
  const std::filesystem::path path = dir / (std::string(kind) + (kind == "tiff"   ? ".tif"
                                                                 : kind == "jpeg" ? ".jpg"
                                                                                  : ".png"));
  if (std::filesystem::exists(path)) return path;
  bool written = false;
  if (kind == "png16") written = write_png16(path);
  if (kind == "tiff") written = write_tiff(path);
  if (kind == "png8") written = static_cast<bool>(write_png(path, bytes8(), kWidth, kHeight));
  if (kind == "jpeg") written = static_cast<bool>(write_jpeg(path, bytes8(), kWidth, kHeight, 92));
  return written ? path : std::filesystem::path{};
}

void decode(benchmark::State& state, std::string_view kind, bool one_thread = false) {
  const std::filesystem::path path = picture_file(kind);
  if (path.empty()) {
    state.SkipWithError("no such picture here");
    return;
  }
  const look::DevelopState look = look::default_settings_snapshot();
  const raw_processing::LoadOptions options = raw_processing::load_options(look.modules.input);
  const raw_processing::DevelopParams params{look.modules.denoise, look.modules.capture_sharpen};
  tbb::task_arena arena(one_thread ? 1 : tbb::task_arena::automatic);
  for (auto _ : state) {
    auto loaded =
        arena.execute([&] { return raw_processing::load_picture(path, options, params, std::nullopt); });
    if (!loaded) {
      state.SkipWithError(loaded.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The picture data of a PNG file, its data chunks joined, and the size of the rows
// it inflates to; empty where the file is not a plain PNG.
struct PngStream {
  std::vector<std::uint8_t> zlib;
  std::size_t inflated_bytes = 0;
};

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

PngStream png_stream(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
  const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  PngStream stream;
  if (!read || bytes.size() < 8) return {};
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = be32(&bytes[at]);
    if (at + 12 + length > bytes.size()) return {};
    const std::uint8_t* type = &bytes[at + 4];
    const std::uint8_t* data = &bytes[at + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      const std::size_t channels = data[9] == 6 ? 4 : 3, sample_bytes = data[8] / 8u;
      stream.inflated_bytes = std::size_t{be32(data + 4)} * (be32(data) * channels * sample_bytes + 1);
    }
    if (std::memcmp(type, "IDAT", 4) == 0) stream.zlib.insert(stream.zlib.end(), data, data + length);
    at += 12 + length;
  }
  return stream;
}

void inflate_only(benchmark::State& state, std::string_view kind) {
  const std::filesystem::path path = picture_file(kind);
  const PngStream stream = path.empty() ? PngStream{} : png_stream(path);
  if (stream.zlib.empty()) {
    state.SkipWithError("no such picture here");
    return;
  }
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    // Fresh, unwritten memory each time, as a decode of a new file has.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[stream.inflated_bytes]);
    std::size_t got = 0;
    if (libdeflate_zlib_decompress(inflater, stream.zlib.data(), stream.zlib.size(), out.get(),
                                   stream.inflated_bytes, &got) != LIBDEFLATE_SUCCESS) {
      state.SkipWithError("the stream does not inflate");
      break;
    }
    benchmark::DoNotOptimize(out.get());
  }
  libdeflate_free_decompressor(inflater);
}

BENCHMARK_CAPTURE(decode, photo_png16, "photo")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(inflate_only, photo_png16, "photo")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(inflate_only, png16_24mp, "png16")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(decode, png16_24mp, "png16")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(decode, png8_24mp, "png8")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(decode, jpeg_24mp, "jpeg")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(decode, float_tiff_24mp, "tiff")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(decode, test_raw, "raw")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(decode, test_raw_one_thread, "raw", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(decode, dng12, "dng")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(decode, dng12_one_thread, "dng", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
}  // namespace tintaver
