// Bounded mutation fuzzing of the still and raw readers: damaged copies of small
// valid files must give an error or a picture, never a crash or a runaway allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "raw/imageload.hpp"
#include "raw/librawload.hpp"
#include "raw/raw_decode.hpp"
#include "support/fuzz_corpus.hpp"
#include "support/raw_fixtures.hpp"

#define TINTAVER_STILL_FUZZ_NO_ENTRY
#include "fuzz/still_fuzz.cpp"

namespace tintaver {
namespace {

using gpu::HighlightHandling;

// Applies one to eight random edits to its own copy of the bytes, so the caller's seed stays whole
// for the next round. All randomness comes from the caller's generator, which makes a run
// repeatable for a given starting seed.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = rng() % bytes.size();
    switch (kind(rng)) {
      case 0:
        bytes[at] = static_cast<std::uint8_t>(byte(rng));
        break;
      case 1:
        bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 2:
        // The position is below the current size, so this always shortens the data. A cut at 0
        // empties it, and the loop condition then stops before the next remainder by size would
        // divide by zero.
        bytes.resize(at);
        break;
      default:
        // Jumps to the farther extreme: 127 becomes 255 and 128 becomes 0, which pushes sizes and
        // counts in headers to large or zero values.
        bytes[at] = bytes[at] < 128 ? 0xff : 0x00;
        break;
    }
  }
  return bytes;
}

std::vector<std::vector<std::uint8_t>> still_seeds() {
  const auto dir = testing::scratch_dir("fuzz-stills");
  std::vector<float> values(6 * 5 * 3);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 7) / 7.0f;
  testing::write_png(dir / "s.png", 6, 5, 16, 3, std::vector<std::uint16_t>(values.size(), 4000));
  testing::write_tiff(dir / "s8.tif", 6, 5, 8, values);
  // Set only after the 8-bit TIFF is written, so NaN, infinity and a huge negative reach the
  // 32-bit float file alone.
  values[0] = std::nanf("");
  values[1] = std::numeric_limits<float>::infinity();
  values[2] = -1e30f;
  testing::write_tiff(dir / "s32.tif", 6, 5, 32, values);
  return {testing::read_bytes(dir / "s.png"), testing::read_bytes(dir / "s8.tif"),
          testing::read_bytes(dir / "s32.tif"), testing::flat_jpeg(16, 8, {10, 200, 30})};
}

TEST(ReaderFuzz, DamagedStillsNeverCrash) {
  std::mt19937 rng(1234);
  // One generator runs on through all the seeds, so adding or reordering seeds changes the damage
  // done to the later ones. Nothing is asserted on the result: an error is as good as a picture.
  for (const auto& seed : still_seeds())
    for (int i = 0; i < 600; ++i) {
      const auto bytes = mutate(seed, rng);
      fuzz::decode_still_bytes(bytes.data(), bytes.size());
    }
}

TEST(ReaderFuzz, TheStillTargetsSeedsDecode) {
  const std::map<std::string, bool> expected = {
      {"float32.tif", true}, {"rgb.jpg", true}, {"rgb16.png", true}, {"rgb8.png", true}, {"rgb8.tif", true},
  };
  testing::expect_seed_outcomes("still_fuzz", expected, fuzz::decode_still_bytes);
}

TEST(ReaderFuzz, DamagedRawFilesNeverCrash) {
  const auto dir = testing::scratch_dir("fuzz-raw");
  testing::DngSpec spec;
  spec.preview_jpeg = testing::flat_jpeg(8, 8, {1, 2, 3});
  spec.preview_width = 8;
  spec.preview_height = 8;
  testing::write_dng(dir / "seed.dng", spec);
  const auto seed = testing::read_bytes(dir / "seed.dng");
  std::mt19937 rng(99);
  // The remainders by 3 and by 2 pair every highlight value with both settings of the flag once in
  // each six rounds.
  for (int i = 0; i < 400; ++i) {
    const auto bytes = mutate(seed, rng);
    auto own = raw_decode::decode_raw(bytes, static_cast<HighlightHandling>(i % 3), i % 2 == 0, {});
    if (auto* d = std::get_if<raw_decode::DecodedRaw>(&own)) {
      // Widened before multiplying, so that the expected sample count is worked out in size_t
      // whatever dimensions a damaged header gives.
      EXPECT_EQ(d->picture.pixels.size(), static_cast<std::size_t>(d->picture.width) * d->picture.height * 3);
    } else {
      auto lib =
          librawload::libraw_decode(bytes, HighlightHandling::Clip, true, {}, look::Interpolation::Draft);
      // A refusal passes; only a picture that claims success must hold three samples for each
      // pixel.
      if (lib) {
        EXPECT_EQ(lib->pixels.size(), static_cast<std::size_t>(lib->width) * lib->height * 3);
      }
    }
    (void)librawload::libraw_thumbnail(bytes);
  }
}

}  // namespace
}  // namespace tintaver
