/*
 * Checks the .cube text, its titles and file names, and the writing of the file, then has
 * OpenColorIO read a table back as an independent judge. identity_nodes supplies the lattice for
 * the tests that need one, either as it is or passed through a known map. The tests that write use
 * paths with the process id in them, so that runs side by side do not share files.
 */
#include "export/cube.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tintaver::lut_export {
namespace {

namespace fs = std::filesystem;

// Red varies fastest, so node (r, g, b) is at index r + n * g + n * n * b. n must be at least 2,
// because the spacing divides by n - 1; for 17 it is 0.0625.
std::vector<Rgb> identity_nodes(std::uint32_t n) {
  std::vector<Rgb> nodes;
  const float s = 1.0f / static_cast<float>(n - 1);
  for (std::uint32_t b = 0; b < n; ++b)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t r = 0; r < n; ++r) nodes.push_back({r * s, g * s, b * s});
  return nodes;
}

TEST(Cube, WritesHeaderAndOneSixDecimalLinePerNodeRedFastest) {
  const std::string text = cube_text("kodak_gold_200 kodak_supra_endura 17 0000beef", 17, identity_nodes(17));
  EXPECT_EQ(text.rfind("TITLE \"kodak_gold_200 kodak_supra_endura 17 0000beef\"\nLUT_3D_SIZE 17\n"
                       "DOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n0.000000 0.000000 0.000000\n"
                       "0.062500 0.000000 0.000000\n",
                       0),
            0u);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 4u + 4913u);
  EXPECT_TRUE(text.ends_with("1.000000 1.000000 1.000000\n"));
  // Node 17 is (0, 1/16, 0).
  const std::size_t line17 = [&] {
    std::size_t at = 0;
    // Each pass moves to the start of the next line, so the loop skips the four header lines and
    // nodes 0 to 16.
    for (int i = 0; i < 4 + 17; ++i) at = text.find('\n', at) + 1;
    return at;
  }();
  EXPECT_EQ(text.substr(line17, 26), "0.000000 0.062500 0.000000");
}

TEST(Cube, TitlesLoseQuotesAndControlsAndNamesKeepOnlyAlphanumerics) {
  // The literal is split because a hex escape takes in every hex digit after it, and d and e are
  // such digits. C2 85 is a control character in UTF-8 and goes; C3 A9 is a letter and stays.
  EXPECT_EQ(sanitise_cube_title("a\"b\tc\x7f"
                                "d\xc2\x85"
                                "e\xc3\xa9"),
            "abcde\xc3\xa9");
  // Replacement is per character, not per byte: the space, the two-byte letter and the dot give
  // three underscores.
  EXPECT_EQ(lut_file_name("a\"b\tc \xc3\xa9.x"), "a_b_c___x.cube");
  EXPECT_EQ(lut_title("fujifilm_provia_100f", "slide", 33, 0xabc), "fujifilm_provia_100f slide 33 00000abc");
}

TEST(Cube, CreatesMissingFoldersAndFailsWhereAFileBlocksThem) {
  const fs::path dir = fs::temp_directory_path() / ("tintaver-cube-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto ok = write_cube(dir / "a" / "b" / "look.cube", "t", 2, identity_nodes(2));
  ASSERT_TRUE(ok) << ok.message();
  EXPECT_TRUE(fs::exists(dir / "a" / "b" / "look.cube"));
  std::ofstream(dir / "blocker") << "x";
  auto blocked = write_cube(dir / "blocker" / "look.cube", "t", 2, identity_nodes(2));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.message().rfind("cannot create " + (dir / "blocker").string() + ": ", 0), 0u);
  // The message names the whole folder that was asked for, not the file in its path that blocks
  // it.
  auto deeper = write_cube(dir / "blocker" / "sub" / "look.cube", "t", 2, identity_nodes(2));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.message().rfind("cannot create " + (dir / "blocker" / "sub").string() + ": ", 0), 0u)
      << deeper.message();
  fs::remove_all(dir);
}

// An affine table: every interpolation between its nodes gives the affine map itself,
// so the value OpenColorIO returns between nodes is known exactly.
TEST(Cube, OpenColorIoReadsTheValuesWritten) {
  ASSERT_TRUE(fs::exists("/usr/bin/ociochecklut"))
      << "ociochecklut (opencolorio-tools) is installed by install-deps";
  const auto map = [](float r, float g, float b) -> Rgb {
    // The results stay between 0.05 and 0.95, so clamping to 0..1 could not hide an error. The
    // point queried below gives (0.34, 0.625, 0.57) and lies between nodes on all three axes,
    // which are 0.25 apart.
    return {0.1f + 0.5f * r + 0.2f * b, 0.8f * g - 0.1f * b + 0.15f, 0.3f + 0.6f * b};
  };
  std::vector<Rgb> nodes;
  for (const Rgb& n : identity_nodes(5)) nodes.push_back(map(n[0], n[1], n[2]));
  const fs::path path = fs::temp_directory_path() / ("tintaver-ocio-" + std::to_string(::getpid()) + ".cube");
  ASSERT_TRUE(write_cube(path, "affine", 5, nodes));
  const std::string cmd = "/usr/bin/ociochecklut '" + path.string() + "' 0.3 0.65 0.45 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // -1 is outside the table's range, so a value that was not read fails the comparison as well.
  float r = -1, g = -1, b = -1;
  EXPECT_EQ(std::fscanf(p, "%f %f %f", &r, &g, &b), 3);
  EXPECT_EQ(pclose(p), 0);
  const Rgb want = map(0.3f, 0.65f, 0.45f);
  EXPECT_NEAR(r, want[0], 1e-5f);  // the file's six decimals
  EXPECT_NEAR(g, want[1], 1e-5f);
  EXPECT_NEAR(b, want[2], 1e-5f);
  fs::remove(path);
}

TEST(CubeDeathTest, ANodeCountThatIsNotACubeIsAProgrammingError) {
  // This style starts the test program afresh for the death test instead of carrying on in a
  // forked child, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(cube_text("t", 3, identity_nodes(2)), "a 3-point cube wants 27 nodes");
}

}  // namespace
}  // namespace tintaver::lut_export
