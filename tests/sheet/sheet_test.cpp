// The contact-sheet model: listing a folder, the scan thread against a real
// catalogue, and the filter, order and day groups of the shown sheet.
#include "sheet/sheet.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sheet/civil.hpp"
#include "sheet/scan.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace tintaver::sheet {
namespace {

namespace fs = std::filesystem;
using catalogue::FrameInfo;
using catalogue::Rating;
using profile_generator::TempDir;

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> names(const Sheet& s) {
  std::vector<std::string> out;
  for (const auto& e : s.entries) out.push_back(e.path.filename().string());
  return out;
}

// Upper and lower case extensions both count as raw, while c.jpg and notes are passed over. ".CR2"
// is a dot file without an extension and is left out, but ".hidden.CR2" has one and is listed. Of
// photo.Nef and photo.nef only the second appears.
TEST(SheetScan, ListsRawPicturesAndSummarisesSubfolders) {
  TempDir dir;
  for (const char* f : {"b.NEF", "A.dng", "c.jpg", "notes", ".CR2", ".hidden.CR2", "photo.Nef", "photo.nef"})
    dir.write(f, "x");
  // The summary of x keeps its own two pictures apart from the three in x/deep, which count as
  // nested.
  dir.write("x/one.dng", "x");
  dir.write("x/two.CR3", "x");
  dir.write("x/deep/1.raf", "x");
  dir.write("x/deep/2.raf", "x");
  dir.write("x/deep/3.raf", "x");
  fs::create_directories(dir.path() / "empty");
  auto sheet = scan_folder(dir.path());
  ASSERT_TRUE(sheet) << sheet.message();
  EXPECT_EQ(names(*sheet), (std::vector<std::string>{".hidden.CR2", "A.dng", "b.NEF", "photo.nef"}));
  ASSERT_EQ(sheet->subfolders.size(), 2u);
  EXPECT_EQ(sheet->subfolders[0].path.filename(), "empty");
  // The counts can't be negative, so a sum of zero means that all three are zero.
  EXPECT_EQ(
      sheet->subfolders[0].pictures + sheet->subfolders[0].folders + sheet->subfolders[0].nested_pictures,
      0u);
  EXPECT_FALSE(sheet->subfolders[0].newest);
  const auto& x = sheet->subfolders[1];
  EXPECT_EQ(x.pictures, 2u);
  EXPECT_EQ(x.folders, 1u);
  EXPECT_EQ(x.nested_pictures, 3u);
  EXPECT_TRUE(x.newest);

  EXPECT_FALSE(scan_folder(dir.path() / "missing"));
  // Names are compared by character, not by number: '1' sorts before '9', so 10 comes before 9.
  // Capitals come before small letters for the same reason.
  EXPECT_TRUE(path_less("IMG_10.NEF", "IMG_9.NEF"));
  EXPECT_TRUE(path_less("B.nef", "a.nef"));
}

TEST(SheetScan, IdentifiesEntriesOnItsThreadAndStopsWhenCancelled) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) dir.write(fmt::format("p{:02}.dng", i), fmt::format("picture {}", i));
  // The catalogue lies in the folder being listed. The count of 40 below relies on it not being
  // taken for a picture.
  auto cat = catalogue::Catalogue::open(dir.path() / "catalogue.mdb");
  ASSERT_TRUE(cat);
  auto sheet = scan_folder(dir.path());
  ASSERT_TRUE(sheet);
  // Only the receiving end is kept, so no message can ever arrive and applying must report no
  // change.
  ScanHandle idle{Channel<ScanMessage>::make().second, std::make_shared<std::atomic<bool>>(false)};
  EXPECT_FALSE(sheet->apply_scan_results(idle));

  auto handle = start_sheet_scan(*sheet, *cat);
  std::size_t applied = 0;
  testing::wait_until([&] {
    if (sheet->apply_scan_results(handle)) {
      // Counted afresh from the entries after each change, because one call may apply several
      // results at once.
      applied = 0;
      for (const auto& e : sheet->entries) applied += e.info ? 1 : 0;
    }
    return applied == 40;
  });
  // The wait is bounded and may give up, so the count is asserted separately.
  ASSERT_EQ(applied, 40u);
  EXPECT_NE(sheet->entries[0].info->id, sheet->entries[1].info->id);

  // The flag is read before each picture: a scan cancelled at once ends, closing its
  // channel, long before the last of many pictures. (How many it identified before the
  // flag was seen depends on the scheduler, so only that it stopped early is checked.)
  TempDir many;
  constexpr std::size_t kMany = 2000;
  for (std::size_t i = 0; i < kMany; ++i)
    many.write(fmt::format("p{:04}.dng", i), fmt::format("picture {}", i));
  auto many_sheet = scan_folder(many.path());
  ASSERT_TRUE(many_sheet);
  auto cancelled = start_sheet_scan(*many_sheet, *cat);
  cancelled.cancel->store(true);
  std::size_t sent = 0;
  while (cancelled.results.receive()) ++sent;
  // Half of 2000 leaves 1000 pictures of slack for a thread that sees the flag late. The loop
  // above ends only because the scan closes its channel.
  EXPECT_LT(sent, kMany / 2);
}

// Keeps the order given, so the tests can refer to entries by their position. A nullopt stands for
// a picture not scanned yet.
Sheet sheet_of(std::vector<std::pair<std::string, std::optional<FrameInfo>>> entries) {
  Sheet s;
  for (auto& [name, info] : entries) s.entries.push_back(SheetEntry{info, name});
  return s;
}

// With look set, the frame holds a default Look. That still differs from having none, which is
// what the look filter goes by.
FrameInfo info(std::optional<std::int64_t> captured, Rating r = Rating::Unrated,
               std::optional<std::string> lens = std::nullopt, bool look = false) {
  FrameInfo i;
  i.facts.captured = captured;
  i.facts.lens = std::move(lens);
  i.frame.rating = r;
  if (look) i.frame.look = look::Look{};
  return i;
}

TEST(SheetOrder, FiltersSortsAndGroupsByDay) {
  const std::int64_t y2020 = 1'590'000'000, y2021 = 1'620'000'000;
  // The undated entries come first and the dated ones newest first, so the expected orders can't
  // arise by leaving the sheet as it is.
  const Sheet s =
      sheet_of({{"a", std::nullopt}, {"b", info(std::nullopt)}, {"c", info(y2021)}, {"d", info(y2020)}});
  auto order = [&](bool descending) {
    std::vector<std::string> out;
    for (const auto& g : group_sheet_by_day(s, SheetFilter{}, SortKey::CaptureTime, descending, false))
      for (auto i : g.indices) out.push_back(s.entries[i].path.string());
    return out;
  };
  EXPECT_EQ(order(false), (std::vector<std::string>{"d", "c", "a", "b"}));
  // Descending swaps the dated entries only: "a" and "b" stay at the end and in their own order.
  EXPECT_EQ(order(true), (std::vector<std::string>{"c", "d", "a", "b"}));

  const Sheet by_path = sheet_of({{"A.dng", std::nullopt}, {"b.NEF", std::nullopt}});
  // Asks whether entry 1 comes before entry 0. With paths descending, "b.NEF" goes ahead of
  // "A.dng".
  EXPECT_TRUE(sheet_order(by_path, SheetSort{SortKey::Path, true}, 1, 0));

  SheetFilter rated;
  rated.rating_low = 1;
  EXPECT_FALSE(rated.accepts(s, 0)) << "unscanned entries only pass the neutral filter";
  EXPECT_TRUE(SheetFilter{}.accepts(s, 0));
  const Sheet lenses =
      sheet_of({{"x", info(1, Rating::Two, "50mm")}, {"y", info(1, Rating::Two)}, {"z", std::nullopt}});
  SheetFilter unknown;
  unknown.lens = LensFilterKind::Unknown;
  // An unknown lens means scanned without a lens name, which is entry 1. Entry 2 has no scan
  // result and does not match.
  EXPECT_EQ(filtered_indices(lenses, unknown), (std::vector<std::size_t>{1}));
  SheetFilter named;
  named.lens = LensFilterKind::Named;
  named.lens_name = "50mm";
  EXPECT_EQ(filtered_indices(lenses, named), (std::vector<std::size_t>{0}));
  SheetFilter below_two;
  below_two.rating_high = 2;
  below_two.rating_high_exclusive = true;
  EXPECT_FALSE(below_two.neutral());
  EXPECT_TRUE(filtered_indices(lenses, below_two).empty()) << "both scanned entries are rated two";
  // The upper bound is exclusive: a rating of two fails "below 2" but passes "below 3". The
  // unscanned entry stays out both times.
  below_two.rating_high = 3;
  EXPECT_EQ(filtered_indices(lenses, below_two), (std::vector<std::size_t>{0, 1}));
  SheetFilter with_look;
  with_look.kind = LookFilter::WithLook;
  // No entry has a look. The result must then hold no groups at all, rather than one empty group,
  // with day grouping on or off.
  EXPECT_TRUE(group_sheet_by_day(lenses, with_look, SortKey::CaptureTime, false, true).empty());
  EXPECT_TRUE(group_sheet_by_day(lenses, with_look, SortKey::CaptureTime, false, false).empty());

  // 23:30 and 00:30 UTC of the next day are two days; no date comes last either way.
  const std::int64_t evening = 951'780'600, morning = evening + 3600;
  const Sheet days = sheet_of({{"n", info(std::nullopt)}, {"e", info(evening)}, {"m", info(morning)}});
  for (bool descending : {false, true}) {
    const auto groups = group_sheet_by_day(days, SheetFilter{}, SortKey::CaptureTime, descending, true);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_FALSE(groups[2].date);
    // Element 2 of the date is the day of the month. The 28th is group 0 when ascending and group
    // 1 when descending.
    EXPECT_EQ((*groups[descending ? 1 : 0].date)[2], 28);
  }
}

TEST(Civil, DatesOfUnixTimes) {
  EXPECT_EQ(civil_from_unix(0), (CivilTime{1970, 1, 1, 0, 0, 0}));
  // One second before the epoch must round down to the previous day. Division that rounds towards
  // zero would stay on 1 January with a negative time.
  EXPECT_EQ(civil_from_unix(-1), (CivilTime{1969, 12, 31, 23, 59, 59}));
  // 2000 is a leap year although it ends a century, because it divides by 400.
  EXPECT_EQ(civil_from_unix(951782400), (CivilTime{2000, 2, 29, 0, 0, 0}));
  EXPECT_EQ(civil_from_unix(1720051200), (CivilTime{2024, 7, 4, 0, 0, 0}));
}

TEST(SheetScan, DemoLoaderListsAndScansOrReportsWhyNot) {
  TempDir dir;
  auto cat = catalogue::Catalogue::open(dir.path() / "catalogue.mdb");
  ASSERT_TRUE(cat);
  ListedSheet state;
  fs::create_directories(dir.path() / "empty");
  ::testing::internal::CaptureStderr();
  load_sheet_for_demo(state, dir.path() / "empty", *cat);
  load_sheet_for_demo(state, dir.path() / "missing", *cat);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find((dir.path() / "empty").string() + ": nothing to draw a sheet of\n"), std::string::npos);
  EXPECT_NE(said.find((dir.path() / "missing").string() + ": "), std::string::npos);
  // Neither failed load may leave a half-filled sheet behind in the state.
  EXPECT_FALSE(state.sheet);

  dir.write("pics/a.dng", "a");
  load_sheet_for_demo(state, dir.path() / "pics", *cat);
  ASSERT_TRUE(state.sheet && state.scan);
  // Keeps the first scan's flag alive, since the second load replaces the handle. The old scan
  // must be told to stop, and the new one must have a flag of its own that is still clear.
  const auto first = state.scan->cancel;
  load_sheet_for_demo(state, dir.path() / "pics", *cat);
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(state.scan->cancel->load());
}

}  // namespace
}  // namespace tintaver::sheet
