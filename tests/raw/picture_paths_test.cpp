/*
 * Checks that paths are classed as still or raw by extension, and that a scratch folder, filled
 * step by step, lists its pictures in name order.
 */
#include "raw/picture_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace tintaver {
namespace {

namespace fs = std::filesystem;

TEST(PicturePaths, StillAndRawByExtensionInAnyCase) {
  struct Case {
    const char* path;
    bool still;
    bool raw;
  };
  // A leading dot starts a name, not an extension, so ".png" is neither kind; "photo.xraf" shows
  // that ending in "raf" is not enough.
  const Case cases[] = {
      {"a/b.JPG", true, false},    {"b.Jpg", true, false},      {"c.dng", false, true},
      {".png", false, false},      {"folder.d/", false, false}, {"x.tiff", true, false},
      {"photo.raf", false, true},  {"giraf", false, false},     {"nafraf.txt", false, false},
      {"shot.CR3", false, true},   {"..", false, false},        {"noext", false, false},
      {"x.TiFf", true, false},     {"shot.Cr2", false, true},   {"dir/..", false, false},
      {"photo.xraf", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_still_image(c.path), c.still) << c.path;
    EXPECT_EQ(is_raw_file(c.path), c.raw) << c.path;
  }
}

TEST(PicturePaths, PicturesOfAFolderRawAndStillInNameOrder) {
  const fs::path dir = fs::temp_directory_path() / ("tintaver-pics-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // A directory named like a picture must not be listed, so the folder still counts as empty here.
  fs::create_directories(dir / "sub.jpg");
  EXPECT_FALSE(first_picture_in(dir));
  EXPECT_TRUE(pictures_in(dir).empty());
  std::ofstream(dir / "a.txt") << "x";
  std::ofstream(dir / "z.jpg") << "x";
  std::ofstream(dir / "m.nef") << "x";
  std::ofstream(dir / "B.PNG") << "x";
  // The relative target resolves from the link's own folder, so n.dng reaches m.nef and is listed,
  // while dangling.png has no target and is left out.
  fs::create_symlink("m.nef", dir / "n.dng");
  fs::create_symlink("gone.png", dir / "dangling.png");
  EXPECT_EQ(pictures_in(dir),
            (std::vector<fs::path>{dir / "B.PNG", dir / "m.nef", dir / "n.dng", dir / "z.jpg"}));
  EXPECT_EQ(first_picture_in(dir), dir / "B.PNG");
  EXPECT_FALSE(first_picture_in(dir / "missing"));
  EXPECT_TRUE(pictures_in(dir / "missing").empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tintaver
