// The window's contact-sheet state: listing a folder, finding an entry by path, a
// folder that cannot be listed, and closing.
#include "app/sheet_session.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tintaver::app {
namespace {

namespace fs = std::filesystem;
using profile_generator::TempDir;

// The paths need not exist on disk, so a match has to come from how they are written. Letter case
// counts: a.NEF and a.nef are two pictures.
TEST(SheetSessionTest, SamePathIgnoresDoubledSeparatorsAndDots) {
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"/p/a.NEF", "/p/a.NEF", true},  {"/p//a.NEF", "/p/a.NEF", true}, {"/p/./a.NEF", "/p/a.NEF", true},
      {"/p/a.NEF", "/p/b.NEF", false}, {"/p/a.NEF", "/p/a.nef", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " " << c.b;
}

// A sheet listed above where the open picture's relative path starts names its pictures
// from the root.
TEST(SheetSessionTest, SamePathComparesARelativePathWithOneFromTheRootFromTheRoot) {
  const fs::path here = fs::current_path();
  EXPECT_TRUE(same_path("d/a.NEF", here / "d" / "a.NEF"));
  EXPECT_TRUE(same_path(here / "d" / "." / "a.NEF", "d/a.NEF"));
  EXPECT_FALSE(same_path("d/a.NEF", here / "d" / "b.NEF"));
  // With both paths relative, the same file name in different folders still does not match.
  EXPECT_FALSE(same_path("d/a.NEF", "e/a.NEF"));
}

// A trailing separator is not a level of its own: "/a/b/" gives "/a", where std::filesystem's
// parent_path would give "/a/b". A bare "d" has an empty parent_path, so the working folder is
// expected instead. "d/.." is the working folder itself, so its parent lies one level up, and that
// of ".." two.
TEST(SheetSessionTest, TheParentFolderOfARelativeTopFolderIsNamedFromTheRoot) {
  const fs::path here = fs::current_path();
  const struct {
    fs::path folder;
    std::optional<fs::path> parent;
  } cases[] = {
      {"/a/b", fs::path("/a")},
      {"/a/b/", fs::path("/a")},
      {"/a", fs::path("/")},
      {"/", std::nullopt},
      {"d/sub", fs::path("d")},
      {"d/sub/", fs::path("d")},
      {"d", here},
      {".", here.parent_path()},
      {"d/..", here.parent_path()},
      {"..", here.parent_path().parent_path()},
  };
  for (const auto& c : cases) EXPECT_EQ(parent_folder(c.folder), c.parent) << c.folder;
}

TEST(SheetSessionTest, ListsAFolderFindsItsEntriesAndKeepsItWhenAnotherCannotBeListed) {
  TempDir dir;
  dir.write("b.NEF", "x");
  dir.write("a.dng", "x");
  auto cat = catalogue::Catalogue::open(dir.path() / "catalogue.mdb");
  ASSERT_TRUE(cat) << cat.message();
  SheetSession sheet;
  EXPECT_FALSE(sheet.entry_of(dir.path() / "a.dng"));

  sheet.rescan(dir.path(), *cat, false, nullptr);
  ASSERT_TRUE(sheet.listed().sheet);
  ASSERT_TRUE(sheet.thumbs());
  // Joined as text to get the doubled separator, which the path's / operator would not produce.
  const auto a = sheet.entry_of(fs::path(dir.path().string() + "//a.dng"));
  ASSERT_TRUE(a);
  // The index is checked through the entry's name, so the test does not depend on the listing's
  // order.
  EXPECT_EQ(sheet.listed().sheet->entries[*a].path.filename(), "a.dng");
  EXPECT_FALSE(sheet.entry_of(dir.path() / "c.dng"));

  // A failed rescan must leave the earlier listing in place, still naming the first folder.
  sheet.rescan(dir.path() / "missing", *cat, false, nullptr);
  ASSERT_TRUE(sheet.listed().sheet);
  EXPECT_EQ(sheet.listed().sheet->folder, dir.path());

  // After closing, lookups find nothing, as before the first rescan.
  sheet.close();
  EXPECT_FALSE(sheet.listed().sheet);
  EXPECT_FALSE(sheet.listed().scan);
  EXPECT_FALSE(sheet.thumbs());
  EXPECT_FALSE(sheet.entry_of(dir.path() / "a.dng"));
}

}  // namespace
}  // namespace tintaver::app
