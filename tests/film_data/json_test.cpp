/*
 * Holds the json namespace's own parser and writer to fixed error texts and output. Parsed nodes
 * carry their kind and text themselves, so they are described, read as numbers and written
 * directly, with no conversion in between. Number formatting and the UTF-8 check are also called
 * on their own, without a document around them.
 */
#include "film_data/json.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tintaver::film_data::json {
namespace {

TEST(FilmDataJson, SyntaxErrorsNameTheFaultAndPosition) {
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
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.message(), c.message) << c.text;
  }
}

TEST(FilmDataJson, ValuesAndTheirWrittenForm) {
  auto v = parse(
      " [0, -0, 5, -12, 1.5, 0.0, 86.414, 1e-7, 2.5E3, 1e-400, \"\\u00e9\\ud83d\\ude00\\n\", true, null, {}, "
      "[]] ");
  ASSERT_TRUE(v) << v.message();
  const auto& items = v->items;
  EXPECT_EQ(items[2].kind, Kind::Integer);
  EXPECT_EQ(items[3].as_double(), -12.0);
  EXPECT_EQ(items[10].text, "\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(describe(items[3]), "integer `-12`");
  EXPECT_EQ(describe(items[4]), "floating point `1.5`");
  EXPECT_EQ(describe(items[10]), "string \"\xC3\xA9\xF0\x9F\x98\x80\n\"");
  // The second argument is the indent for each level. Empty objects and arrays stay on one line,
  // and 2.5E3 comes out as 2500.0, so a float still reads as a float.
  EXPECT_EQ(write_sorted_pretty(*v, 1),
            "[\n 0,\n 0,\n 5,\n -12,\n 1.5,\n 0.0,\n 86.414,\n 1e-7,\n 2500.0,\n 0.0,\n "
            "\"\xC3\xA9\xF0\x9F\x98\x80\\n\",\n"
            " true,\n null,\n {},\n []\n]");
  // Numbers use the shortest digits that give the same double; 0.0001 stays plain while 1e300
  // keeps its exponent.
  EXPECT_EQ(number_text(float_value(0.0001)), "0.0001");
  EXPECT_EQ(number_text(float_value(123456789012.25)), "123456789012.25");
  EXPECT_EQ(number_text(float_value(1e300)), "1e300");
  EXPECT_EQ(number_text(float_value(std::numeric_limits<double>::infinity())), "null");
}

TEST(FilmDataJson, NumbersNarrowToTheNearestFloat) {
  auto v = parse("[3.5e38, -1e39, 1e38, 16777217, 16777217.0, -3]");
  ASSERT_TRUE(v);
  const auto& items = v->items;
  EXPECT_EQ(items[0].as_f32(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(items[1].as_f32(), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(items[2].as_f32(), 1e38f);
  // Above 2^24 a float cannot hold every integer, so 16777217 rounds to its even neighbour.
  EXPECT_EQ(items[3].as_f32(), 16777216.0f);
  EXPECT_EQ(items[4].as_f32(), 16777216.0f);
  EXPECT_EQ(items[5].as_f32(), -3.0f);
}

TEST(FilmDataJson, Utf8Check) {
  EXPECT_FALSE(utf8_error("plain \xC3\xA9 text"));
  // In order: a lead byte without its continuation, an overlong form, an encoded surrogate, a
  // sequence cut short, and a byte that UTF-8 never uses.
  for (const char* bad : {"\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98", "\xFF"})
    EXPECT_TRUE(utf8_error(bad));
}

}  // namespace
}  // namespace tintaver::film_data::json
