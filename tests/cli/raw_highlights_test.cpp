// The blown highlights of the test raw, rendered through the default look under the
// warm white of its lamps and candles: where every channel of the developed picture
// sits at the sensor ceiling, the print is white, not tinted by the white balance.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "look/develop_state.hpp"
#include "raw/imageload.hpp"
#include "raw/raw_processing.hpp"
#include "support/cielab.hpp"
#include "support/cli_fixture.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

// The value that a share `q` of `v` stays at or below.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

using RawHighlights = CliFixture;

TEST_F(RawHighlights, BlownLightOfTheTestRawPrintsWhiteUnderItsWarmWhite) {
  const std::filesystem::path raw = testing::camera_raw_file();
  const look::DevelopState look = look::default_settings_snapshot();
  const auto loaded = raw_processing::load_picture(
      raw, raw_processing::load_options(look.modules.input),
      raw_processing::DevelopParams{look.modules.denoise, look.modules.capture_sharpen}, std::nullopt);
  ASSERT_TRUE(loaded) << loaded.message();
  const auto& picture = *loaded->image;
  ASSERT_TRUE(picture.clip_white());
  const auto white = *picture.clip_white();

  // The file keeps no as-shot white; the white LibRaw's automatic balance finds for
  // this picture, 2258 K with a tint of -17.8, is given as the look's.
  const CliRun r = run({"--render", raw.string(), "raw.png", "--set", "white_balance_temperature=2258",
                        "--set", "white_balance_tint=-17.8"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto print = imageload::read_still(dir_ / "raw.png");
  ASSERT_TRUE(print) << print.message();
  ASSERT_EQ(print->width, picture.width());
  ASSERT_EQ(print->height, picture.height());

  // The print's chroma where the developed picture is at its clip white in every
  // channel, and where only some channels reach it (before the blend to neutral, both
  // printed cyan, C*ab about 16).
  std::vector<double> full, partial;
  const auto& in = picture.host();
  for (std::size_t p = 0; p < std::size_t(picture.width()) * picture.height(); ++p) {
    const std::array<float, 3> share{in[3 * p] / white[0], in[3 * p + 1] / white[1],
                                     in[3 * p + 2] / white[2]};
    const float lo = std::min({share[0], share[1], share[2]});
    const float hi = std::max({share[0], share[1], share[2]});
    if (hi < 0.95f) continue;
    const auto lab = testing::lab_from_srgb_code(
        {print->samples[3 * p], print->samples[3 * p + 1], print->samples[3 * p + 2]});
    (lo >= 0.95f ? full : partial).push_back(lab.chroma());
  }
  ASSERT_GT(full.size(), 1000u) << "the test raw has blown windows and lamps";
  ASSERT_GT(partial.size(), 1000u);
  EXPECT_LE(quantile(full, 0.9), 3.0) << full.size() << " fully clipped pixels";
  EXPECT_LE(quantile(partial, 0.9), 8.0) << partial.size() << " partly clipped pixels";
}

}  // namespace
}  // namespace tintaver
