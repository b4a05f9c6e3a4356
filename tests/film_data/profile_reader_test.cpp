/*
 * Runs read_profile_text over a sample JSON profile and over edited copies of it. Most tests swap
 * one fragment of the sample's text through with(), then look at the parsed fields or at the start
 * of the error message. The fragments are matched as text, so the cases depend on the sample's
 * exact spelling and spacing. Further tests read enumerations from an already parsed tree, and cut
 * or overwrite the sample at each byte.
 */
#include "film_data/profile_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/sample_profile.hpp"

namespace tintaver::film_data {
namespace {

using testing::sample_profile;
using testing::with;

// Gives the float's bit pattern, so that a NaN can be compared: NaN is unequal to itself, and
// EXPECT_EQ on the floats would fail. Copying the bytes avoids the aliasing violation of a pointer
// cast.
std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(ProfileReader, ReadsInfoArraysAndUnmeasuredValues) {
  auto p = read_profile_text(sample_profile());
  // ASSERT ends the test here on failure; the lines below dereference p and need a value.
  ASSERT_TRUE(p) << p.message();
  const ProfileInfo& info = p->info;
  EXPECT_EQ(info.stock, "test_stock");
  EXPECT_EQ(info.name, "Test Stock");
  EXPECT_EQ(info.antihalation, Antihalation::Weak);
  EXPECT_EQ(info.target_print, "test_paper");
  // Exact equality: the decimal text 0.2 must round to the same float as the literal 0.2f.
  EXPECT_EQ(info.log_sensitivity_density_over_min, 0.2f);
  EXPECT_EQ(info.viewing_illuminant, "D50");

  const ProfileData& d = p->data;
  // The sample writes 400, 405.0 and 410, so whole and fractional spellings must both read as
  // floats.
  EXPECT_EQ(d.wavelengths, (std::vector<float>{400.0f, 405.0f, 410.0f}));
  // The shape is asserted before the indexed reads, so a wrong one stops the test rather than
  // letting them run past the values.
  ASSERT_EQ(d.log_sensitivity.rows, 3u);
  ASSERT_EQ(d.log_sensitivity.cols, 3u);
  EXPECT_EQ(bits(d.log_sensitivity(1, 0)), 0x7FC00000u);  // null is a quiet NaN
  EXPECT_EQ(d.log_sensitivity(2, 1), 2.25f);
  EXPECT_TRUE(std::isnan(d.base_density[1]));
  EXPECT_TRUE(std::isnan(d.density_curves(1, 2)));
  ASSERT_EQ(d.density_curves_layers.entries, 2u);
  EXPECT_EQ(d.density_curves_layers(1, 2, 2), 0.0f);  // null in the layers is 0
  EXPECT_EQ(d.density_curves_layers(1, 1, 2), 0.8f);
  ASSERT_TRUE(d.adaptation);
  EXPECT_EQ(d.adaptation->window[3], 4.0f);
  // The last coefficient of the last row: a fitted surface has 3 rows of 15.
  EXPECT_EQ(d.adaptation->surface[2][14], 14.5f);
  EXPECT_EQ(d.density_curves_model.centers(2, 1), 1.2f);
  EXPECT_EQ(d.density_curves_model.sigmas.cols, 3u);
}

TEST(ProfileReader, MemberOrderAndUnknownMembersDoNotMatter) {
  const auto reference = read_profile_text(sample_profile());
  ASSERT_TRUE(reference);
  const std::string text = sample_profile();
  // The text is cut at the two quoted keys. This needs info to come before data in the sample, and
  // neither quoted key to occur earlier in the text.
  const auto info_at = text.find("\"info\"");
  const auto data_at = text.find("\"data\"");
  const std::string info = text.substr(info_at, data_at - info_at);  // ends with ",\n    "
  // Stops short of the last brace, which closes the root object; the reordered text adds its own.
  const std::string data = text.substr(data_at, text.rfind('}') - data_at);
  // Data now comes first, then an unknown member with nested values, then info. The comma that
  // followed info is cut off, since JSON allows none before a closing brace.
  const std::string reordered =
      "{" + data + ", \"extra\": [1, {\"x\": null}], " + info.substr(0, info.rfind(',')) + "}";
  auto p = read_profile_text(reordered);
  ASSERT_TRUE(p) << p.message();
  EXPECT_EQ(p->info, reference->info);
  EXPECT_EQ(p->data.channel_density.values.size(), reference->data.channel_density.values.size());
}

TEST(ProfileReader, AcceptedVariants) {
  struct Case {
    const char* from;
    const char* to;
  };
  // Each swap starts from a fresh sample. An enumeration may be a string or a one-key map holding
  // null, target_print and metadata may be left out, and a whole number serves for a float.
  const Case cases[] = {
      {R"("target_print": "test_paper",)", R"("target_print": null,)"},
      {R"("target_print": "test_paper",)", ""},
      {R"("type": "negative")", R"("type": {"negative": null})"},
      {R"("log_sensitivity_density_over_min": 0.2)", R"("log_sensitivity_density_over_min": 1)"},
      {R"("metadata": {"version": "1", "credits": "synthetic"},)", R"("metadata": {},)"},
      {R"("metadata": {"version": "1", "credits": "synthetic"},)", ""},
      {R"("wavelengths": [400, 405.0, 410])", R"("wavelengths": [400, 405])"},  // lengths are not compared
  };
  for (const Case& c : cases) {
    auto p = read_profile_text(with(sample_profile(), c.from, c.to));
    ASSERT_TRUE(p) << c.to << ": " << p.message();
    // Negative is the sample's own type, so the map spelling must give the same value as the
    // string it replaces.
    EXPECT_EQ(p->info.type, ProfileType::Negative);
  }
  EXPECT_FALSE(
      read_profile_text(with(sample_profile(), R"("target_print": "test_paper",)", ""))->info.target_print);
  EXPECT_EQ(read_profile_text(with(sample_profile(), "0.2", "1"))->info.log_sensitivity_density_over_min,
            1.0f);

  // Empties both halves of the adaptation. The window becomes [], and the surface key gets []
  // while its old rows move under the unknown key "unused", which the reader skips. Emptying only
  // one half is an error, as the next test shows.
  const std::string no_adaptation =
      with(with(sample_profile(), "[1, 2, 3, 4]", "[]"), R"("hanatos2025_adaptation_surface_params": [)",
           R"("hanatos2025_adaptation_surface_params": [], "unused": [)");
  auto p = read_profile_text(no_adaptation);
  ASSERT_TRUE(p) << p.message();
  EXPECT_FALSE(p->data.adaptation);
}

TEST(ProfileReader, RejectsWithTheReaderMessages) {
  const std::string s15 = testing::surface_row(15);
  struct Case {
    std::string from;
    std::string to;
    std::string message;
  };
  // To put a wrong value where an object stands, a case writes the value and hands the old object
  // to an unknown key, so the text stays well-formed: "info": {...} becomes "info": [...],
  // "unused": {...}. An array is accepted in place of a struct and read by position, which is why
  // three elements fail on length, 3 against 13, and not on type. Removing the last member takes
  // the comma before it too.
  const Case cases[] = {
      {R"("target_print": "test_paper")", R"("target_print": 5)",
       "invalid type: integer `5`, expected a string"},
      {R"("antihalation": "weak")", R"("antihalation": "Weak")",
       "unknown variant `Weak`, expected one of `strong`, `weak`, `no`"},
      {R"("model_type": "cdfs")", R"("model_type": "cdf")", "unknown variant `cdf`, expected `cdfs`"},
      {R"("use": "still")", R"("use": "motion")", "unknown variant `motion`, expected `still` or `cine`"},
      {R"("type": "negative")", R"("type": 1)", "expected value"},
      {R"("stock": "test_stock",)", R"("stock": "test_stock", "stock": "again",)", "duplicate field `stock`"},
      {R"(,
        "viewing_illuminant": "D50")",
       "", "missing field `viewing_illuminant`"},
      {R"("name": "Test Stock",)", R"("densitometer_x": 1,)", "missing field `name`"},
      {"[400, 405.0, 410]", "[400, null, 410]", "invalid type: null, expected f32"},
      {"[-3.0, 4.0]", "[-3.0, null]", "invalid type: null, expected f32"},
      {"[1, 2, 3, 4]", "[1, null, 3, 4]", "invalid type: null, expected f32"},
      {"[[0.0, 1.0, 2.0]", "[[0.0, null, 2.0]", "invalid type: null, expected f32"},
      {"[0.05, null, 0.07]", R"([0.05, "0.06", 0.07])", "invalid type: string \"0.06\", expected f32"},
      {R"("base_density": [0.05, null, 0.07])", R"("base_density": {})",
       "invalid type: map, expected a sequence"},
      {R"("info": {)", R"("info": [ "a", "b", "negative"], "unused": {)",
       "invalid length 3, expected struct ProfileInfo with 13 elements"},
      {R"("data": {)", R"("data": 7, "unused": {)",
       "invalid type: integer `7`, expected struct ProfileDataHelper"},
      {"[1, 2, 3, 4]",
       "[1, 2, 3, 4], \"hanatos2025_adaptation_surface_params\": [" + s15 + ", " + s15 + "], \"x\": 0",
       "duplicate field `hanatos2025_adaptation_surface_params`"},
      {R"("hanatos2025_adaptation_surface_params": [)",
       R"("hanatos2025_adaptation_surface_params": [], "unused": [)",
       "hanatos2025 adaptation is half fitted: 4 window params and 0 surface rows, expected 4 and 3, or none "
       "of "
       "either"},
      {"[1, 2, 3, 4]", "[]",
       "hanatos2025 adaptation is half fitted: 0 window params and 3 surface rows, expected 4 and 3, or none "
       "of "
       "either"},
      {s15 + ", " + s15 + ", " + s15, s15 + ", " + s15,
       "hanatos2025 adaptation is half fitted: 4 window params and 2 surface rows"},
      {s15 + ", " + s15 + ", " + s15, s15 + ", " + testing::surface_row(14) + ", " + s15,
       "adaptation surface channel 1 has 14 coefficients, expected 15"},
      {R"("centers": [[0.0, 1.0, 2.0], [0.1, 1.1, 2.1], [0.2, 1.2, 2.2]])", R"("centers": [])",
       "density_curves_model.centers is not rectangular"},
      {R"("amplitudes": [[1.0, 1.0, 1.0], [1.0, 1.0, 1.0],)",
       R"("amplitudes": [[1.0, 1.0, 1.0], [1.0, 1.0],)",
       "density_curves_model.amplitudes is not rectangular"},
      {R"("sigmas": [[0.5, 0.5, 0.5], [0.5, 0.5, 0.5], [0.5, 0.5, 0.5]])",
       R"("sigmas": [[0.5, 0.5], [0.5, 0.5], [0.5, 0.5]])",
       "density_curves_model shapes disagree: centers (3, 3), amplitudes (3, 3), sigmas (3, 2)"},
      {"[[1.0, 1.0, 1.0], [0.6, 0.7, 0.8], [0.5, 0.5, null]]", "[[1.0, 1.0, 1.0], [0.6, 0.7, 0.8]]",
       "density_curves_layers is not rectangular: "},
      {"[null, 2.5, 3.5]", "[null, 2.5]", "log_sensitivity is not rectangular"},
      {"[2.1, 2.2, null]", "[2.1, 2.2, null, 2.3]", "density_curves is not rectangular"},
  };
  for (const Case& c : cases) {
    auto p = read_profile_text(with(sample_profile(), c.from, c.to));
    ASSERT_FALSE(p) << c.message;
    // rfind from position 0 can match only at the start, so this is a prefix test. The position
    // that follows the message is checked for presence alone, and the cases need not count lines.
    EXPECT_EQ(p.message().rfind(c.message, 0), 0u) << p.message();
    EXPECT_NE(p.message().find(" at line "), std::string::npos) << p.message();
  }
}

TEST(ProfileReader, RaggedArraysWithTheRightTotalAreRecut) {
  // 3 rows of 3 written as rows of 3, 2 and 4 values: the total matches, so the values are re-cut in order.
  auto p = read_profile_text(
      with(sample_profile(), "[0.4, 0.5, 0.6], [null, null, null]", "[0.4, 0.5], [0.6, null, null, null]"));
  ASSERT_TRUE(p) << p.message();
  // Index (1, 2) is the sixth value in order: three from the first row, then 0.4, 0.5 and 0.6. As
  // written, the second row has only two values.
  EXPECT_EQ(p->data.channel_density(1, 2), 0.6f);
}

TEST(ProfileReader, DocumentLevelErrorsCarryTheirPosition) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string sample = sample_profile();
  // One more than the newlines is the number of the last line; the case that appends "\n x"
  // therefore has its x on line lines + 1, column 2.
  const auto lines = std::count(sample.begin(), sample.end(), '\n') + 1;
  // Columns count from 1 and here name the last character read: after two spaces, true ends at
  // column 6. In "[{}, {}, 3]" the first object closes at column 3, where stock is known to be
  // missing.
  const Case cases[] = {
      {"5", "invalid type: integer `5`, expected struct Profile at line 1 column 1"},
      {"{\"info\":\n  true}", "invalid type: boolean `true`, expected struct ProfileInfo at line 2 column 6"},
      {sample + "\n x", fmt::format("trailing characters at line {} column 2", lines + 1)},
      {"{\"info\": {\"stock\": \"a\"", "EOF while parsing an object at line 1 column 22"},
      {"[{}, {}, 3]", "missing field `stock` at line 1 column 3"},
  };
  for (const Case& c : cases) {
    auto p = read_profile_text(c.text);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.message(), c.message);
  }
  // The metadata value sits two levels deep: 125 more levels reach the limit of 127.
  const std::string deep_ok = std::string(125, '[') + std::string(125, ']');
  // One bracket more gives 2 + 126 = 128 levels, one past the limit.
  const std::string too_deep = std::string(126, '[') + std::string(126, ']');
  auto ok = read_profile_text(with(sample_profile(), R"("version": "1")", "\"version\": " + deep_ok));
  EXPECT_TRUE(ok) << ok.message();
  auto deep = read_profile_text(with(sample_profile(), R"("version": "1")", "\"version\": " + too_deep));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.message().rfind("recursion limit exceeded at line", 0), 0u) << deep.message();
}

TEST(ProfileEnumerations, ReadFromAParsedTree) {
  auto tree =
      parse_data_json(R"([{"printing": null}, "filming", "cdfs", {"positive": 1}, 3, {"dump": null}])");
  ASSERT_TRUE(tree);
  // A reference into tree, which must outlive the lookups below.
  const auto& v = tree->items;
  EXPECT_EQ(*enum_from_json<ProfileStage>(v[0]), ProfileStage::Printing);
  EXPECT_EQ(*enum_from_json<ProfileStage>(v[1]), ProfileStage::Filming);
  EXPECT_EQ(*enum_from_json<DensityCurvesModelType>(v[2]), DensityCurvesModelType::Cdfs);
  // A map's key and its value are both checked: "positive" is a known variant but 1 is not null,
  // while "dump" holds null but is no variant. A bare number is neither string nor map and gets
  // the general message.
  EXPECT_EQ(enum_from_json<ProfileType>(v[3]).message(), "invalid type: integer `1`, expected unit variant");
  EXPECT_EQ(enum_from_json<ProfileType>(v[4]).message(), "expected value");
  EXPECT_EQ(enum_from_json<ProfileType>(v[5]).message(),
            "unknown variant `dump`, expected `negative` or `positive`");
  // The two directions without JSON: text to enumerator, then enumerator to text.
  EXPECT_EQ(*enum_from_text<Antihalation>("no"), Antihalation::No);
  EXPECT_EQ(spelling(ProfileSupport::Paper), "paper");
}

}  // namespace
}  // namespace tintaver::film_data

namespace tintaver::film_data {
namespace {

TEST(ProfileReader, DamagedTextsFailCleanly) {
  const std::string sample = testing::sample_profile();
  // cut stays below the full size, so each prefix lacks at least the last byte. This needs the
  // sample to end with its closing brace: with a newline after it, the longest prefix would be a
  // complete document and would parse.
  for (std::size_t cut = 0; cut < sample.size(); ++cut) {
    auto p = read_profile_text(std::string_view(sample).substr(0, cut));
    ASSERT_FALSE(p) << cut;
    EXPECT_NE(p.message().find(" at line "), std::string::npos) << p.message();
  }
  // Every byte in turn replaced by characters that break structure or values.
  std::size_t failures = 0;
  // A replacement can leave a valid text, such as a quote over a quote or a 9 over a digit, so
  // failures are counted rather than demanded of each one.
  for (std::size_t at = 0; at < sample.size(); ++at)
    for (char c : {'"', '}', '\x01', '9'}) {
      // A fresh copy each time, so only one byte differs from the sample.
      std::string damaged = sample;
      damaged[at] = c;
      if (!read_profile_text(damaged)) ++failures;
    }
  // Four texts are tried for each byte, so more than a quarter of them must be rejected.
  EXPECT_GT(failures, sample.size());
}

}  // namespace
}  // namespace tintaver::film_data
