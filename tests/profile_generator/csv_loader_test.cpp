// Source curve files: the CSV reader's messages, the two interpolations and the
// densitometer loader on small files written per test.
#include "profile_generator/csv_loader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace tintaver::profile_generator {
namespace {

namespace fs = std::filesystem;

// Writes small source files into a temporary folder, reads them back through the loaders, and
// checks the values or the exact error text. The record reader comes first, then the two
// interpolations on their own, and last the loaders that put measured points onto the fixed
// wavelength and exposure grids. On those grids a gap in the measurements shows as NaN, which the
// later tests tell apart from a true zero.
TEST(ReadXyCsv, ReportsTheFaultyRecord) {
  TempDir dir;
  // A header row is not skipped but fails as a bad x value. The number in the tail is the line of
  // the faulty record; a file of blank lines has none to name.
  struct Case {
    const char* text;
    const char* message_tail;
  } cases[] = {
      {"wavelength,value\n400,1\n", ":1: invalid x value: invalid float literal"},
      {"400,1\n410,\n", ":2: invalid y value: cannot parse float from empty string"},
      {"400\n410\n", ":1: expected 2 columns, got 1"},
      {"400,1\n410,2,3\n", ":2: found record with 3 fields, but the previous record has 2 fields"},
      {"\n\n", ": empty CSV file"},
  };
  for (const auto& c : cases) {
    const fs::path p = dir.write("c.csv", c.text);
    auto r = read_xy_csv(p);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), p.string() + c.message_tail);
  }
  auto missing = read_xy_csv(dir.path() / "none.csv");
  // Searching backwards from position 0 makes this a starts-with check.
  EXPECT_EQ(missing.message().rfind("Failed to read ", 0), 0u);
}

TEST(ReadXyCsv, AcceptsQuotesCrLfThirdFieldsAndSpecialValues) {
  TempDir dir;
  // One text packs several forms: a quoted number, padding blanks, CRLF ends, a blank line and a
  // last record without a line end. The third field is present in all three records, because a
  // changing field count is an error.
  auto r = read_xy_csv(dir.write("c.csv", "\"400\", 1.5 ,x\r\n 410 ,-inf,y\r\n\r\n420,NaN,z"));
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(r->xs.size(), 3u);
  EXPECT_EQ(r->xs[0], 400.0);
  EXPECT_EQ(r->ys[0], 1.5);
  EXPECT_TRUE(std::isinf(r->ys[1]) && r->ys[1] < 0);
  EXPECT_TRUE(std::isnan(r->ys[2]));
}

TEST(Interpolation, AkimaSortsDeduplicatesAndLeavesNaNOutside) {
  const std::vector<double> xs = {400, 420, 440, 460, 480}, ys = {0, 1, 4, 2, 1};
  const std::vector<double> q = {380, 400, 410, 440, 470, 480, 500};
  const auto asc = akima_interpolate(xs, ys, q);
  const auto desc = akima_interpolate({480, 460, 440, 420, 400}, {1, 2, 4, 1, 0}, q);
  // 420 occurs with 1 and then 9; matching the plain result shows that the first value is kept.
  const auto dup = akima_interpolate({400, 420, 420, 440, 460, 480}, {0, 1, 9, 4, 2, 1}, q);
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (q[i] < 400 || q[i] > 480) {
      EXPECT_TRUE(std::isnan(asc[i]));
      continue;
    }
    EXPECT_DOUBLE_EQ(asc[i], desc[i]);
    EXPECT_DOUBLE_EQ(asc[i], dup[i]);
  }
  EXPECT_DOUBLE_EQ(asc[1], 0.0);
  EXPECT_DOUBLE_EQ(asc[3], 4.0);
  // Two points in descending order are used as they stand.
  const auto two = akima_interpolate({500, 400}, {1, 2}, {450, 600});
  // 450 lies below the first x, 500, and takes the first y; 600 lies past the last x, 400, and
  // takes the last y. With two points the outside is held, not NaN.
  EXPECT_EQ(two[0], 1.0);
  EXPECT_EQ(two[1], 2.0);
}

TEST(Interpolation, LinearHoldsTheEnds) {
  EXPECT_EQ(interp_linear({1, 2}, {10, 20}, 0.0), 10.0);
  EXPECT_EQ(interp_linear({1, 2}, {10, 20}, 3.0), 20.0);
  // 3 is halfway between 2 and 4, so the result is halfway between 20 and 0.
  EXPECT_DOUBLE_EQ(interp_linear({1, 2, 4}, {10, 20, 0}, 3.0), 10.0);
  EXPECT_EQ(interp_linear({5}, {7}, -1.0), 7.0);
}

TEST(LoadDensitometer, ClampsNegativesAndNormalisesEachChannel) {
  TempDir dir;
  // Red starts negative to exercise the clamp, green is zero throughout, and blue is a constant 2
  // that must become 1/81 in each of the 81 rows.
  dir.write("densitometer/d/responsivity_r.csv", "380,-1\n600,1\n780,1\n");
  dir.write("densitometer/d/responsivity_g.csv", "380,0\n780,0\n");
  dir.write("densitometer/d/responsivity_b.csv", "380,2\n780,2\n");
  auto r = load_densitometer(dir.path(), "d");
  ASSERT_TRUE(r.ok()) << r.message();
  double sums[3] = {0, 0, 0};
  for (std::size_t w = 0; w < 81; ++w)
    for (std::size_t c = 0; c < 3; ++c) {
      // A NaN fails this comparison too, so it also rules out gaps in the table.
      EXPECT_GE((*r)(w, c), 0.0);
      sums[c] += (*r)(w, c);
    }
  EXPECT_NEAR(sums[0], 1.0, 1e-12);
  // A channel that sums to zero must stay zero; dividing by its sum would give NaN.
  EXPECT_EQ(sums[1], 0.0);
  EXPECT_NEAR(sums[2], 1.0, 1e-12);
  EXPECT_FALSE(load_densitometer(dir.path(), "../d").ok());
}

TEST(LoadStockCurves, CentresOnGreenAndBorrowsFromDonors) {
  TempDir dir;
  // The same text serves as sensitivity and dye curve. It covers 400 to 700 nm, so the grid's ends
  // have no data.
  const std::string spectral = "400,0.5\n500,1\n700,0.5\n";
  // Stock b gets sensitivities but no dye files, which the donor check below relies on.
  for (const char* s : {"a", "b"})
    for (const char* l : {"r", "g", "b"})
      dir.write(fmt::format("paper/{}/log_sensitivity_{}.csv", s, l), spectral);
  for (const char* l : {"c", "m", "y"}) dir.write(fmt::format("paper/a/dye_density_{}.csv", l), spectral);
  for (const char* l : {"r", "g", "b"})
    dir.write(fmt::format("paper/a/density_curve_{}.csv", l), "0.5,0\n2,1\n3.5,2\n");
  StockManifest m;
  m.type = "paper";
  auto d = load_stock_curves(dir.path(), "a", m);
  ASSERT_TRUE(d.ok()) << d.message();
  EXPECT_TRUE(std::isnan(d->log_sensitivity(0, 0)));  // 380 nm lies outside 400..700
  // The grid starts at 380 nm in 5 nm steps, so row 4 is 400 nm.
  EXPECT_DOUBLE_EQ(d->log_sensitivity(4, 1), 0.5);    // 400 nm is a measured point
  // Grid value 0 sits at the green curve's middle (2.0), 1.5 decades below lies its start.
  const auto grid = log_exposure_grid();
  for (std::size_t i = 0; i < grid.size(); ++i) {
    // The green densities 0, 1, 2 have their middle, 1, at exposure 2.0. Adding it back turns a
    // grid value into the file's own exposure, so the data cover grid values from -1.5 to 1.5.
    const double x = grid[i] + 2.0;
    EXPECT_EQ(std::isnan(d->density_curves(i, 1)), x < 0.5 || x > 3.5) << grid[i];
  }
  // No file was written for column 3, and it reads as zero rather than NaN.
  EXPECT_EQ(d->dye_density(40, 3), 0.0);

  m.dye_density_cmy_donor = "b";
  auto missing = load_stock_curves(dir.path(), "a", m);
  ASSERT_FALSE(missing.ok());
  // The message must name the donor's file, as stock a does have its own dye curves.
  EXPECT_NE(missing.message().find("paper/b/dye_density_c.csv"), std::string::npos);
  m.dye_density_cmy_donor = "../../etc";
  auto escape = load_stock_curves(dir.path(), "a", m);
  ASSERT_FALSE(escape.ok());
  // The distinct wording shows that the donor name itself is refused, not that a file failed to
  // open.
  EXPECT_NE(escape.message().find("plain folder name"), std::string::npos);
}

}  // namespace
}  // namespace tintaver::profile_generator
