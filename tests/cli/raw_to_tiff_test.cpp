/*
 * Tests the RAW to TIFF command, mostly by running the real binary and reading back its exit
 * status, its output text and the TIFF it wrote. Pixels are compared with the project's own
 * loader, sample by sample, and with LibRaw's dcraw_emu, by channel means. The statistics
 * functions are also called directly, since their handling of NaN and of long sums is easier to
 * pin down on plain vectors. Every test that runs the binary works in a scratch folder, which also
 * receives the captured output.
 */
#include "cli/raw_to_tiff.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>

#include "raw/raw_processing.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

struct CommandRun {
  int status;
  std::string out, err;
};

// Runs the binary through the shell, so one args string can carry several arguments. Both streams
// go to files in dir, which must exist beforehand and whose stdout.txt and stderr.txt each run
// overwrites. Colour and logging are switched off because the tests compare the text exactly.
CommandRun run_binary(const std::string& args, const std::filesystem::path& dir) {
  const auto out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string cmd = std::string("NO_COLOR=1 TINTAVER_LOG=off ") + testing::kTintaverBinary + " " +
                          args + " >" + out.string() + " 2>" + err.string();
  const int rc = std::system(cmd.c_str());
  auto text = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  // std::system returns a wait status, from which the exit code has to be extracted.
  return {WEXITSTATUS(rc), text(out), text(err)};
}

TEST(RawToTiff, WritesTheDecodedPixelsAsAFloatTiff) {
  const auto dir = testing::scratch_dir("rawtotiff");
  testing::DngSpec spec;
  spec.width = 60;
  spec.height = 40;
  spec.samples.resize(60 * 40);
  // A ramp that wraps below 4000: sample 108 is 3996 and sample 109 is 33. Neighbours differ, so a
  // shifted or turned picture would not match.
  for (std::size_t i = 0; i < spec.samples.size(); ++i)
    spec.samples[i] = static_cast<std::uint16_t>((i * 37) % 4000);
  // Orientation 6 is a quarter turn, so the 60x40 sensor picture must come out 40 wide and 60
  // high.
  spec.orientation = 6;
  testing::write_dng(dir / "in.dng", spec);
  const CommandRun run =
      run_binary("--raw-to-tiff " + (dir / "in.dng").string() + " " + (dir / "out.tif").string(), dir);
  ASSERT_EQ(run.status, 0) << run.err;

  look::InputParams input;
  // The expected picture has to be loaded with the settings the command uses, because the samples
  // are compared for exact equality below.
  input.highlight_recovery = false;
  auto expected =
      raw_processing::load_picture(dir / "in.dng", raw_processing::load_options(input), {}, std::nullopt);
  ASSERT_TRUE(expected) << expected.message();
  // The span taken from this picture owns nothing, so expected must stay alive until the last row
  // is compared.
  const auto& pic = *expected->image;
  // The file holds what the loader delivers, unchanged: linear ProPhoto RGB.
  const std::span<const float> prophoto = pic.host();
  const std::string transcript = "Converting RAW to TIFF:\n  Input:  " + (dir / "in.dng").string() +
                                 "\n  Output: " + (dir / "out.tif").string() + "\n\nLoading RAW file...\n" +
                                 "  Dimensions: 40x60\n\n" + cli::stats_lines(cli::sample_stats(prophoto)) +
                                 "\nSaving TIFF...\n✓ Done!\n";
  // Only the start of the output is fixed word for word; the lines after it are searched for one
  // at a time.
  EXPECT_EQ(run.out.substr(0, transcript.size()), transcript);
  EXPECT_NE(run.out.find("  Color space: ProPhoto RGB (linear)\n"), std::string::npos);
  // The samples carry the daylight multipliers, not the file's as-shot white.
  EXPECT_NE(run.out.find("  White balance: Daylight (the camera's daylight multipliers; the as-shot white is "
                         "not applied)\n"),
            std::string::npos)
      << run.out;

  TIFF* tif = TIFFOpen((dir / "out.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  // libtiff writes through these pointers without knowing their types: width and length need 32
  // bits, the other three tags 16.
  std::uint32_t w = 0, h = 0;
  std::uint16_t spp = 0, bits = 0, format = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(h, 60u);
  EXPECT_EQ(spp, 3);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
  std::vector<float> row(w * 3);
  for (std::uint32_t r = 0; r < h; ++r) {
    ASSERT_GE(TIFFReadScanline(tif, row.data(), r, 0), 0);
    // Rows lie end to end in the loader's buffer: with w = 40, row 2 and i = 5 is sample 2 * 120 +
    // 5 = 245. Float samples are stored without rounding, so equality is exact.
    for (std::uint32_t i = 0; i < w * 3; ++i) ASSERT_EQ(row[i], prophoto[r * w * 3 + i]) << r << "," << i;
  }
  TIFFClose(tif);
}

// Averages each channel of an RGB TIFF, bringing 16-bit codes to the 0 to 1 scale and taking
// 32-bit floats as they are, so that both programs' files can be compared. A file that cannot be
// opened, or has other than three samples per pixel, gives zeros.
std::array<double, 3> tiff_channel_means(const std::filesystem::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return {};
  std::uint32_t w = 0, h = 0;
  std::uint16_t spp = 0, bits = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  std::array<double, 3> sum{};
  // The sample width is known only at run time, so the row is held as bytes and reinterpreted by
  // bit depth.
  std::vector<std::uint8_t> row(TIFFScanlineSize(tif));
  for (std::uint32_t r = 0; r < h && spp == 3; ++r) {
    if (TIFFReadScanline(tif, row.data(), r, 0) < 0) break;
    for (std::uint32_t i = 0; i < w * 3; ++i) {
      double v = 0;
      if (bits == 16)
        v = reinterpret_cast<const std::uint16_t*>(row.data())[i] / 65535.0;
      else if (bits == 32)
        v = reinterpret_cast<const float*>(row.data())[i];
      sum[i % 3] += v;
    }
  }
  TIFFClose(tif);
  // The lower bound of 1 keeps an empty picture from dividing zero by zero.
  for (double& v : sum) v /= std::max<double>(static_cast<double>(w) * h, 1);
  return sum;
}

// The camera file converts as LibRaw develops it: linear 16-bit ProPhoto RGB with the
// daylight multipliers. Channel means agree within 3 % (the demosaics differ, and
// LibRaw cuts what falls outside ProPhoto at 0).
TEST(RawToTiff, CameraFileMatchesLibRawsOwnDevelopment) {
  const std::filesystem::path raw = testing::camera_raw_file();
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/dcraw_emu"))
      << "dcraw_emu (Debian's libraw-bin, installed by scripts/install-deps.sh) is absent";
  const auto dir = testing::scratch_dir("rawtotiff-libraw");
  const auto ours = dir / "ours.tif", theirs = dir / "theirs.tif";
  const CommandRun run = run_binary("--raw-to-tiff " + raw.string() + " " + ours.string(), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  // The options ask for linear 16-bit samples (-4), a TIFF (-T), ProPhoto (-o 4) and a named
  // output file (-Z). No white balance option is given, which leaves LibRaw on its daylight
  // multipliers.
  const std::string cmd = "/usr/bin/dcraw_emu -4 -T -o 4 -Z " + theirs.string() + " " + raw.string() + " >" +
                          (dir / "dcraw.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto a = tiff_channel_means(ours), b = tiff_channel_means(theirs);
  for (int c = 0; c < 3; ++c) {
    // Guards the division below and also stops on an unreadable reference file, whose means are
    // zero.
    ASSERT_GT(b[c], 0.01) << c;
    // The ratio is what counts: 0.200 against 0.205 gives 0.976 and passes, 0.200 against 0.210
    // gives 0.952 and fails.
    EXPECT_NEAR(a[c] / b[c], 1.0, 0.03) << "channel " << c << ": ours " << a[c] << ", LibRaw's " << b[c];
  }
}

// The completion message names the white balance of what was written: a raw file
// that states no as-shot white, and a still picture, which has no white balance.
TEST(RawToTiff, TheMessageNamesTheWhiteBalanceWritten) {
  const auto dir = testing::scratch_dir("rawtotiff-white");
  testing::DngSpec spec;
  // Without this the note would be the one for a file whose as-shot white is left unapplied, as in
  // the first test.
  spec.as_shot_neutral.reset();
  testing::write_dng(dir / "plain.dng", spec);
  testing::write_png(dir / "still.png", 4, 2, 8, 3, std::vector<std::uint16_t>(4 * 2 * 3, 128));
  struct Case {
    const char* input;
    const char* note;
  };
  for (const Case& c :
       {Case{"plain.dng", "Daylight (the camera's daylight multipliers; the file states no as-shot white)"},
        Case{"still.png", "none (the picture's own colours)"}}) {
    SCOPED_TRACE(c.input);
    const CommandRun run =
        run_binary("--raw-to-tiff " + (dir / c.input).string() + " " + (dir / "out.tif").string(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("  White balance: ") + c.note + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("White balance: Camera"), std::string::npos);
  }
}

// Covers three stages of failure: an input that is absent, an output that cannot be created, and a
// raw file that cannot be decoded.
TEST(RawToTiff, FailuresEndWithStatusOne) {
  const auto dir = testing::scratch_dir("rawtotiff-fail");
  const CommandRun missing =
      run_binary("--raw-to-tiff " + (dir / "none.dng").string() + " " + (dir / "o.tif").string(), dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "ERROR: Input file does not exist: " + (dir / "none.dng").string() + "\n");
  testing::write_png(dir / "in.png", 4, 4, 16, 3, std::vector<std::uint16_t>(48, 30000));
  // The folder "no" is never created, so the picture loads and only opening the output fails.
  const CommandRun nodir =
      run_binary("--raw-to-tiff " + (dir / "in.png").string() + " " + (dir / "no" / "o.tif").string(), dir);
  EXPECT_EQ(nodir.status, 1);
  EXPECT_EQ(nodir.err, "ERROR: Failed to create output file: No such file or directory (os error 2)\n");
  EXPECT_NE(nodir.out.find("Image statistics:"), std::string::npos);  // printed before the failure
  testing::write_bytes(dir / "bad.nef", std::vector<std::uint8_t>(64, 1));
  const CommandRun bad =
      run_binary("--raw-to-tiff " + (dir / "bad.nef").string() + " " + (dir / "o.tif").string(), dir);
  EXPECT_EQ(bad.status, 1);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the rest of the sentence is left open.
  EXPECT_EQ(bad.err.rfind("ERROR: Failed to process RAW file '", 0), 0u) << bad.err;
}

TEST(RawToTiff, StatisticsIgnoreNaNInTheRangeOnly) {
  // The range comes from the three real numbers, while the NaN carries through to the mean;
  // skipping it there would have given 2.25 / 3 = 0.75.
  const std::vector<float> v{0.5f, std::nanf(""), -0.25f, 2.0f};
  const auto s = cli::sample_stats(v);
  EXPECT_EQ(cli::stats_lines(s), "Image statistics:\n  Range: [-0.250000, 2.000000]\n  Mean:  NaN\n");
}

TEST(RawToTiff, TheMeanOfAFourMegapixelPictureIsExact) {
  // 12 million samples cycling through 0.05 ... 0.21 in steps of 0.01 (mean 0.13): a
  // single-precision running sum drifts to 0.130371 here and to 0.1165 at 12 MP.
  std::vector<float> samples(2000 * 2000 * 3);
  // The last cycle is cut short, as 12,000,000 leaves 6 over when divided by 17, but six samples
  // shift the mean far less than the tolerance.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.05f + 0.01f * static_cast<float>(i % 17);
  const auto s = cli::sample_stats(samples);
  EXPECT_NEAR(s.mean, 0.13f, 1e-6f);
  EXPECT_EQ(cli::stats_lines(s), "Image statistics:\n  Range: [0.050000, 0.210000]\n  Mean:  0.130000\n");
}

}  // namespace
}  // namespace tintaver
