/*
 * Pins down how JSON data text is parsed, described and written back. A parse gives either an
 * error with an exact message and position or a tree of located items, which is read in place and
 * then converted to a plain value for the writer. Malformed text, the written form of numbers and
 * strings, and narrowing to float are each covered.
 */
#include "film_data/data_json.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tintaver::film_data {
namespace {

// Columns count from 1 and name the last character read, so empty text reports column 0 and "[01]"
// column 3, the digit after the zero. A raw newline inside a string is reported on the line it
// ends.
TEST(DataJson, SyntaxErrorsNameTheFaultAndPosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"[1, 2,]", "trailing comma at line 1 column 7"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[-x]", "invalid number at line 1 column 3"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[NaN]", "expected value at line 1 column 2"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{}\n\n  }", "trailing characters at line 3 column 3"},
  };
  for (const Case& c : cases) {
    auto v = parse_data_json(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.message(), c.message) << c.text;
  }
}

TEST(DataJson, ValuesAndTheirWrittenForm) {
  auto v = parse_data_json(
      " [0, -0, 5, -12, 1.5, 0.0, 86.414, 1e-7, 2.5E3, 1e-400, \"\\u00e9\\ud83d\\ude00\\n\", true, null, {}, "
      "[]] ");
  ASSERT_TRUE(v) << v.message();
  const auto& items = v->items;
  // Index 2 is the literal 5: a number without a fraction or exponent keeps an integer kind, which
  // is why it is written without ".0".
  EXPECT_EQ(items[2].kind(), json::Kind::Unsigned);
  EXPECT_EQ(items[3].value.as_number(), -12.0);
  EXPECT_EQ(items[10].value.as_string(), "\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(describe_data_value(items[3].value), "integer `-12`");
  EXPECT_EQ(describe_data_value(items[4].value), "floating point `1.5`");
  EXPECT_EQ(describe_data_value(items[10].value), "string \"\xC3\xA9\xF0\x9F\x98\x80\n\"");
  // Converting moves the tree out of v, so this comes after the last use of items. In the text, -0
  // becomes 0, and 1e-400 underflows to 0.0 although 1e400 is an error.
  EXPECT_EQ(write_data_json(json::to_value(std::move(*v)), 1),
            "[\n 0,\n 0,\n 5,\n -12,\n 1.5,\n 0.0,\n 86.414,\n 1e-7,\n 2500.0,\n 0.0,\n "
            "\"\xC3\xA9\xF0\x9F\x98\x80\\n\",\n"
            " true,\n null,\n {},\n []\n]");
  EXPECT_EQ(write_data_json(json::Value(0.0001), 1), "0.0001");
  EXPECT_EQ(write_data_json(json::Value(123456789012.25), 1), "123456789012.25");
  EXPECT_EQ(write_data_json(json::Value(1e300), 1), "1e300");
  // JSON has no infinity, so the writer puts null.
  EXPECT_EQ(write_data_json(json::Value(std::numeric_limits<double>::infinity()), 1), "null");
}

TEST(DataJson, NumbersNarrowToTheNearestFloat) {
  auto v = parse_data_json("[3.5e38, -1e39, 1e38, 16777217, 16777217.0, -3]");
  ASSERT_TRUE(v);
  const auto& items = v->items;
  // The largest finite float is about 3.4e38, so 3.5e38 becomes infinity instead of an error.
  EXPECT_EQ(items[0].value.as_f32(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(items[1].value.as_f32(), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(items[2].value.as_f32(), 1e38f);
  // 16777217 is 2^24 + 1, halfway between two floats, and the tie goes to the even one. The
  // integer and the decimal spelling must agree.
  EXPECT_EQ(items[3].value.as_f32(), 16777216.0f);
  EXPECT_EQ(items[4].value.as_f32(), 16777216.0f);
  EXPECT_EQ(items[5].value.as_f32(), -3.0f);
}

}  // namespace
}  // namespace tintaver::film_data
