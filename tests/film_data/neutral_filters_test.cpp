/*
 * Exercises the table of neutral filter values, keyed by paper, illuminant and film, from its text
 * form to changes on disk. The first tests work on text and the built-in copy: parsing, exact
 * rewriting, lookup and the fallback. The rest use a private folder for each test, where a table
 * is written, changed through store or adjust, and read back. Writes have to leave a complete,
 * sorted table, and a failed one has to leave what was there unchanged.
 */
#include "film_data/neutral_filters.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "film_data/data_json.hpp"
#include "support/hostile_files.hpp"
#include "support/paths.hpp"

namespace tintaver::film_data {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for the comparisons. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const fs::path& p, std::string_view bytes) {
  // Opening truncates what was there, and the temporary stream closes at the end of this
  // statement, so the bytes can be read by the next one.
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class NeutralFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           fmt::format("tintaver_neutral_{}_{}", ::getpid(),
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // Just the path: no file exists until a test writes one, which the missing-file checks rely
    // on.
    file_ = dir_ / "enlarger_neutral_ymc_filters.json";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  fs::path file_;
};

// The reference table (filtration found for other profiles than the built-in ones):
// the writer reproduces it byte for byte.
std::string reference_table() {
  return slurp(fs::path(testing::kSourceDir) / "tests/film_data/reference_neutral_table.json");
}

TEST(NeutralTable, WriterReproducesTheReferenceTable) {
  const std::string reference = reference_table();
  // Catches a missing file early, since slurp would return empty text without an error.
  EXPECT_EQ(reference.size(), 11179u);
  auto root = parse_data_json(reference);
  ASSERT_TRUE(root) << root.message();
  // The conversion moves the tree out of root, so the table below is parsed from the text again.
  EXPECT_EQ(write_data_json(json::to_value(std::move(*root)), 2), reference);
  auto table = parse_neutral_table(reference);
  ASSERT_TRUE(table);
  // The [] operator adds an empty entry for a missing key, so a lost film shows up as a failed
  // comparison here, not as an exception.
  EXPECT_EQ((*table)["kodak_supra_endura"]["TH-KG3-L"]["kodak_portra_400"],
            (NeutralFilters{44.9348f, 50.2544f, 0.0f}));
  EXPECT_EQ((*table)["fujifilm_crystal_archive_typeii"]["TH-KG3-L"]["fujifilm_c200"],
            (NeutralFilters{103.2176f, 86.414f, 0.0f}));
}

// The built-in table is the calibration of the built-in profiles: every film and paper
// pair under the enlarger's lamp, in its own sorted pretty form, equal to the data file.
TEST(NeutralTable, BuiltInCopyIsItsOwnSortedPrettyForm) {
  const std::string_view builtin = builtin_neutral_table_text();
  auto root = parse_data_json(builtin);
  ASSERT_TRUE(root) << root.message();
  EXPECT_EQ(write_data_json(json::to_value(std::move(*root)), 2), builtin);
  EXPECT_EQ(slurp(fs::path(testing::kSourceDir) / kNeutralFiltersFile), builtin);

  auto table = parse_neutral_table(builtin);
  ASSERT_TRUE(table) << table.message();
  EXPECT_EQ(table->size(), 8u);
  std::size_t entries = 0;
  for (const auto& [paper, by_illuminant] : *table) {
    // Must hold before begin() is read below; it also shows that no paper has a second illuminant.
    ASSERT_EQ(by_illuminant.size(), 1u) << paper;
    EXPECT_EQ(by_illuminant.begin()->first, "TH-KG3-L");
    for (const auto& [film, ymc] : by_illuminant.begin()->second) {
      // The third value, C, is zero throughout; the calibration moves just the first two.
      EXPECT_EQ(ymc[2], 0.0f) << film;
      ++entries;
    }
  }
  // 128 entries over 8 papers comes to 16 films a paper.
  EXPECT_EQ(entries, 128u);
}

TEST(NeutralTable, LookupsAndTheFallback) {
  auto table = parse_neutral_table(builtin_neutral_table_text());
  ASSERT_TRUE(table);
  EXPECT_EQ(neutral_filters_for("kodak_supra_endura", "TH-KG3-L", "kodak_portra_400"),
            (*table)["kodak_supra_endura"]["TH-KG3-L"]["kodak_portra_400"]);
  struct Case {
    const char *paper, *illuminant, *film;
  };
  // Each case fails at a different level: an illuminant, a film and then a paper that the table
  // does not hold.
  const Case missing[] = {{"kodak_supra_endura", "D50", "kodak_portra_400"},
                          {"kodak_supra_endura", "TH-KG3-L", "kodak_ektachrome_100"},
                          {"kodak_gold_200", "TH-KG3-L", "kodak_portra_400"}};
  for (const Case& c : missing) {
    ::testing::internal::CaptureStderr();
    // A miss is no error: the caller gets the fallback values, and the warning on stderr is the
    // one sign of it, so its text is checked in full.
    EXPECT_EQ(neutral_filters_for(c.paper, c.illuminant, c.film), kFallbackNeutralFilters);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              fmt::format("Warning: No neutral filter values found for paper={}, illuminant={}, film={}\n"
                          "Using default neutral filters: Y=30.1, M=30.1, C=0 CC\n",
                          c.paper, c.illuminant, c.film));
  }
}

TEST(NeutralTable, EveryEntryMustBeThreeNumbers) {
  EXPECT_TRUE(parse_neutral_table(R"({"p": {"i": {"f": [1, 2, 3.5]}}})"));
  // Too few numbers, a string among them, a number or a list where a nested level belongs, a list
  // at the top, and text after the end.
  const char* bad[] = {R"({"p": {"i": {"f": [1, 2]}}})",
                       R"({"p": {"i": {"f": [1, 2, "3"]}}})",
                       R"({"p": {"i": {"f": 3}}})",
                       R"({"p": {"i": []}})",
                       R"([])",
                       R"({"p": {}} x)"};
  for (const char* text : bad) EXPECT_FALSE(parse_neutral_table(text)) << text;
  // Column 24 is the closing bracket of the short list, the point where the length is known.
  EXPECT_EQ(parse_neutral_table(R"({"p": {"i": {"f": [1, 2]}}})").message(),
            "invalid length 2, expected an array of 3 numbers at line 1 column 24");
}

TEST_F(NeutralFile, StoreRoundsAndSortsEverything) {
  spill(file_, R"({"zz": {"I": {"f": [1, 2, 3]}}, "aa": {"I": {"z": [5, 6, 7], "b": [1.5, 2.5, 3.5]}}})");
  // The new film "m" goes between "b" and "z", and "aa" before "zz", although the input has both
  // pairs the other way round. The file gets 12.3457, rounded to four decimals, while existing
  // integers such as 5 keep their form.
  auto stored = store_neutral_filters("aa", "I", "m", {12.34567f, 0.0f, 200.0f}, file_);
  ASSERT_TRUE(stored) << stored.message();
  EXPECT_EQ((*stored)[0], 12.34567f);  // the values given, unrounded
  EXPECT_EQ(slurp(file_), R"({
  "aa": {
    "I": {
      "b": [
        1.5,
        2.5,
        3.5
      ],
      "m": [
        12.3457,
        0.0,
        200.0
      ],
      "z": [
        5,
        6,
        7
      ]
    }
  },
  "zz": {
    "I": {
      "f": [
        1,
        2,
        3
      ]
    }
  }
})");
  // Neither the paper nor the illuminant exists yet, so store has to create both levels. It works
  // on the file the first store left.
  ASSERT_TRUE(store_neutral_filters("new_paper", "TH-KG3-L", "film", {1.0f, 2.0f, 3.0f}, file_));
  auto table = parse_neutral_table(slurp(file_));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->at("new_paper").at("TH-KG3-L").at("film"), (NeutralFilters{1.0f, 2.0f, 3.0f}));
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path(), file_);  // no temporary left
}

TEST_F(NeutralFile, AdjustClampsAndReports) {
  // The fourth item tests that adjusting reads the first three values and drops the rest when it
  // writes.
  spill(file_, R"({"p": {"i": {"f": [195, 10, 1, "extra"]}}})");
  struct Case {
    const char* film;
    NeutralFilters delta;
    NeutralFilters expected;
  };
  // A film not in the table starts from the fallback: 30.1 + 5 = 35.1 and 30.1 - 3 = 27.1. The
  // other starts from its entry and is clamped to 0 to 200: 195 + 35 = 230 becomes 200, and 1 - 2
  // = -1 becomes 0.
  const Case cases[] = {
      {"missing", {5.0f, -3.0f, 0.0f}, {35.1f, 27.1f, 0.0f}},
      {"f", {35.0f, 1.0f, -2.0f}, {200.0f, 11.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    auto next = adjust_neutral_filters("p", "i", c.film, c.delta, file_);
    // Read before the assertion below, which could leave the test with stderr still captured.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(next) << next.message();
    EXPECT_EQ(*next, c.expected);
    auto root = parse_data_json(slurp(file_));
    ASSERT_TRUE(root);
    // Refers into root, which must outlive it.
    const json::Located& entry = *root->find("p")->find("i")->find(c.film);
    ASSERT_EQ(entry.items.size(), 3u);  // an adjusted entry holds exactly three numbers
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(static_cast<float>(entry.items[k].value.as_number()), c.expected[k]);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // The message shows the signed change, such as +5.0, not the resulting value.
    EXPECT_EQ(
        err.rfind(fmt::format("Saved filter adjustments for p/i/{}: [{:+.1f}, ", c.film, c.delta[0]), 0), 0u)
        << err;
  }
  // The entry from the first round survives the second, and rounding writes 35.1 without the stray
  // digits of a float.
  EXPECT_NE(slurp(file_).find("35.1,\n        27.1,\n        0.0"), std::string::npos);
}

TEST_F(NeutralFile, FailuresLeaveTheFileAlone) {
  auto missing = store_neutral_filters("p", "i", "f", {1, 2, 3}, file_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message().rfind("Failed to read filter database: ", 0), 0u);
  // Storing does not start a new table when there is none.
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_FALSE(adjust_neutral_filters("p", "i", "f", {1, 2, 3}, file_));

  // Text cut short, a list in place of a paper's object, and a list at the top: a wrong shape
  // counts as a parse failure just as broken syntax does.
  const std::string texts[] = {R"({"p": {"i": )", R"({"p": [1, 2]})", R"([1])"};
  for (const std::string& text : texts) {
    spill(file_, text);
    auto r = store_neutral_filters("p", "i", "f", {1, 2, 3}, file_);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.message().rfind("Failed to parse filter database: ", 0), 0u) << r.message();
    EXPECT_EQ(slurp(file_), text);
  }
}

// What stands in the table's place is refused at once, as a read or a parse failure,
// and left as it was; a link to a table is followed, as the user laid it.
TEST_F(NeutralFile, HostileFilesInTheTablesPlaceAreRefusedAtOnce) {
  using testing::Hostile;
  // The table that the link case points to, kept outside file_ so that a write through the link
  // can be told from one that replaces it.
  const fs::path outside = dir_ / "elsewhere.json";
  spill(outside, R"({"p": {"i": {"f": [1, 2, 3]}}})");
  struct Case {
    Hostile kind;
    std::string message;  // the start of the error; empty for a write that succeeds
  };
  const Case cases[] = {
      {Hostile::Folder, "Failed to read filter database: Is a directory"},
      {Hostile::Pipe, "Failed to read filter database: not a regular file"},
      {Hostile::HugeSparse, "Failed to read filter database: the file is larger than 16777216 bytes"},
      {Hostile::Empty, "Failed to parse filter database: "},
      {Hostile::RandomBytes, "Failed to parse filter database: "},
      {Hostile::Link, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testing::hostile_name(c.kind)));
    ASSERT_TRUE(testing::make_hostile(file_, c.kind, outside));
    // symlink_status looks at the link itself; plain status would report the type of its target.
    const auto before = fs::symlink_status(file_).type();
    // The size is taken for regular files alone, as file_size throws for a folder or a pipe.
    const std::uintmax_t size = fs::is_regular_file(fs::symlink_status(file_)) ? fs::file_size(file_) : 0;
    auto stored = store_neutral_filters("p", "i", "g", {4, 5, 6}, file_);
    if (c.message.empty()) {
      ASSERT_TRUE(stored) << stored.message();
      // The link has to survive, with the new entry in its target; renaming a new file over the
      // link would have turned file_ into a regular file.
      EXPECT_TRUE(fs::is_symlink(file_));
      EXPECT_NE(slurp(outside).find("\"g\""), std::string::npos);
      continue;
    }
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.message().rfind(c.message, 0), 0u) << stored.message();
    EXPECT_EQ(fs::symlink_status(file_).type(), before);
    // Comparing sizes avoids reading the huge sparse file.
    if (before == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(file_), size);
    }
  }
}

// The table is written through a fresh temporary: a link planted at the name a fixed
// temporary would take is neither written through nor moved over the table.
TEST_F(NeutralFile, ALinkPlantedBesideTheTableIsNotWrittenThrough) {
  spill(file_, R"({"p": {"i": {"f": [1, 2, 3]}}})");
  const fs::path victim = dir_ / "victim.txt";
  spill(victim, "keep me");
  for (const char* planted : {".tmp", ".tmp~"}) {
    fs::path link = file_;
    link += planted;
    fs::create_symlink(victim, link);
  }
  ASSERT_TRUE(store_neutral_filters("p", "i", "g", {4, 5, 6}, file_));
  EXPECT_EQ(slurp(victim), "keep me");
  // Tested without following links, because a link moved over the table would still lead to a
  // regular file and pass a plain check.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
  EXPECT_NE(slurp(file_).find("\"g\""), std::string::npos);
}

}  // namespace
}  // namespace tintaver::film_data
