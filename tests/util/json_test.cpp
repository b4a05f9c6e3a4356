/*
 * Runs the JSON reader and writer over tables of texts and values. Accepted text is parsed,
 * written and parsed again, so the two directions check each other, while refused text must give
 * its exact message with line and column. Further tests cover the shortest decimal form of floats,
 * the separate reading of an object's root members with their positions, and the UTF-8 check that
 * tells a fault by byte offset.
 */
#include "util/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "util/utf8.hpp"

namespace tintaver::json {
namespace {

TEST(Json, ParsesIntoAKeyOrderedTreeAndWritesItBack) {
  struct Case {
    const char* text;
    const char* compact;
  };
  // Integers stay exact as far as 64 bits reach: 18446744073709551615 is 2^64-1 and is kept, one
  // more becomes a float; -9223372036854775808 is -2^63 and is kept, one less becomes a float. A
  // number too small, such as 1e-400, becomes 0.0 without an error. Keys sort by their bytes, so
  // "Z" (0x5A) comes before "z" (0x7A), and both before the two-byte key that starts with 0xC3.
  const Case cases[] = {
      {R"({"b": 1, "a": {"z": [], "y": {}}})", R"({"a":{"y":{},"z":[]},"b":1})"},
      {R"({"tint": 1, "tint": 2})", R"({"tint":2})"},
      {R"([1, -2, 2.5, true, false, null, "x"])", R"([1,-2,2.5,true,false,null,"x"])"},
      {"-0", "-0.0"},
      {"5.0", "5.0"},
      {"1E2", "100.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"1e-400", "0.0"},
      {R"("\u00e9\ud83d\ude00 \"q\" \\ \/ \n\t")", "\"\xC3\xA9\xF0\x9F\x98\x80 \\\"q\\\" \\\\ / \\n\\t\""},
      {"\"\\u0001\"", "\"\\u0001\""},
      {R"({"\u00ff": 0, "z": 0, "Z": 0})", "{\"Z\":0,\"z\":0,\"\xC3\xBF\":0}"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.message();
    EXPECT_EQ(write_compact(*v), c.compact) << c.text;
    auto again = parse(write_compact(*v));
    ASSERT_TRUE(again) << c.text;
    EXPECT_EQ(*again, *v) << c.text;
  }
}

TEST(Json, KeepsTheThreeNumberKinds) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // The spelling decides the kind, not the value: a fraction or an exponent makes 5 a Float. "-0"
  // is a Float as well, since an integer cannot keep the sign of zero.
  const Case cases[] = {{"5", Kind::Unsigned}, {"0", Kind::Unsigned}, {"-5", Kind::Negative},
                        {"5.0", Kind::Float},  {"5e0", Kind::Float},  {"-0", Kind::Float}};
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
}

TEST(Json, ReportsMalformedTextWithItsPosition) {
  struct Case {
    // This is a std::string because the last case holds a NUL byte: it passes its length of 3,
    // where a plain C string would end after the bracket.
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1,\n 2 x]", "expected `,` or `]` at line 2 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 6"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"[1", "EOF while parsing a list at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"trux", "expected ident at line 1 column 4"},
      {"[1] 2", "trailing characters at line 1 column 5"},
      {"01", "trailing characters at line 1 column 2"},
      {"-", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 3"},
      {"1e+", "invalid number at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {"\n\n  1e400", "number out of range at line 3 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 8"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {std::string(200, '['), "recursion limit exceeded at line 1 column 129"},
      {std::string("[\0]", 3), "expected value at line 1 column 2"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.message(), c.message) << c.text;
  }
}

TEST(Json, ManyKeysAreSortedAndRepeatsKeepTheLast) {
  std::string text = "{";
  // The keys go in from highest to lowest, the reverse of the order expected back. Padding to five
  // digits makes byte order agree with numeric order; without it "k10" would sort before "k9".
  for (int i = 20000; i > 0; --i) text += fmt::format("\"k{:05}\":{},", i, i);
  text += "\"k00007\":-1}";
  auto v = parse(text);
  ASSERT_TRUE(v);
  const Object& o = v->as_object();
  // The repeated k00007 replaces the earlier value instead of adding a member, so the count stays
  // at 20000.
  ASSERT_EQ(o.size(), 20000u);
  EXPECT_EQ(o.begin()->key, "k00001");
  EXPECT_EQ(*o.find("k00007"), Value::integer(-1));
  EXPECT_EQ(*o.find("k20000"), Value(std::uint64_t{20000}));
}

TEST(Json, NestingUpToTheLimitIsRead) {
  // Exactly kMaxDepth arrays, one inside the other, must still be accepted.
  const std::string deep = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(deep));
}

TEST(Json, PrintsTheShortestRoundTripDecimal) {
  struct DoubleCase {
    double x;
    const char* text;
  };
  // A float widened to double needs the digits that single out that double, so 0.1f prints as
  // 0.10000000149011612 here but as 0.1 from format_float. The cases also pin where the notation
  // changes: 0.0001 and 1e15 are written out in full, while 0.00001 and 1e16 take an exponent.
  // Infinity comes out as "inf" from this function, though the JSON writers put null for a value
  // that is not finite.
  const DoubleCase doubles[] = {
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {5003.0, "5003.0"},
      {0.75, "0.75"},
      {0.05f, "0.05000000074505806"},
      {5.34f, "5.340000152587891"},
      {-0.0, "-0.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const DoubleCase& c : doubles) EXPECT_EQ(format_double(c.x), c.text);
  struct FloatCase {
    float x;
    const char* text;
  };
  const FloatCase floats[] = {{0.1f, "0.1"},
                              {3.0f, "3.0"},
                              {5.34f, "5.34"},
                              {std::numeric_limits<float>::max(), "3.4028235e38"},
                              {1e-45f, "1e-45"}};
  for (const FloatCase& c : floats) EXPECT_EQ(format_float(c.x), c.text);
}

TEST(Json, FloatTextReadsBackToTheSameBits) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // Raw random bits reach the whole range of exponents, which random values from an ordinary
    // interval would hardly touch.
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Infinities and NaNs have no JSON number to read back, so the round is skipped, its float
    // half included.
    if (!std::isfinite(d)) continue;
    const std::string text = write_compact(Value(d));
    auto back = parse(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->as_number(), d) << text;
    // The low 32 bits of the same draw serve as the float pattern.
    const auto fbits = static_cast<std::uint32_t>(bits);
    float f;
    std::memcpy(&f, &fbits, sizeof f);
    if (!std::isfinite(f)) continue;
    const std::string ftext = format_float(f);
    float fback = 0;
    // Reading straight into a float avoids rounding twice, first to double and then to float,
    // which could land on a neighbouring value.
    std::from_chars(ftext.data(), ftext.data() + ftext.size(), fback);
    EXPECT_EQ(fback, f) << ftext;
  }
}

TEST(Json, WritesPrettyTextAndNonFiniteFloatsAsNull) {
  Object inner;
  inner.insert_or_assign("x", Value(std::numeric_limits<double>::quiet_NaN()));
  Object root;
  root.insert_or_assign("list", Value(Array{Value(std::uint64_t{1}), Value(Object{}), Value(Array{})}));
  root.insert_or_assign("inner", Value(std::move(inner)));
  root.insert_or_assign("name", Value("a\"b"));
  const Value v(std::move(root));
  // Members come out in key order, not in the order inserted above. Empty objects and arrays stay
  // on one line, and no newline follows the closing brace.
  EXPECT_EQ(write_pretty(v),
            "{\n  \"inner\": {\n    \"x\": null\n  },\n  \"list\": [\n    1,\n    {},\n    []\n  ],\n"
            "  \"name\": \"a\\\"b\"\n}");
  EXPECT_EQ(write_compact(v), R"({"inner":{"x":null},"list":[1,{},[]],"name":"a\"b"})");
}

TEST(Json, RootMembersKeepTextOrderRepeatsAndPositions) {
  auto members = parse_members("{\n  \"gpu\": true,\n  \"a\": {\"k\": 1, \"k\": 2},\n  \"gpu\": false\n}");
  ASSERT_TRUE(members) << members.message();
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].key, "gpu");
  EXPECT_EQ((*members)[0].key_position, (Position{2, 3}));
  EXPECT_EQ((*members)[0].value_position, (Position{2, 10}));
  EXPECT_EQ(write_compact((*members)[1].value), R"({"k":2})");
  EXPECT_EQ((*members)[2].key, "gpu");
  EXPECT_EQ((*members)[2].value_position, (Position{4, 10}));

  auto not_object = parse_members("[1]");
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.message(), "invalid type: sequence, expected a map at line 1 column 1");
  EXPECT_EQ(parse_members("{\"a\":1} x").message(), "trailing characters at line 1 column 9");
}

TEST(Json, Utf8Check) {
  EXPECT_FALSE(utf8_error("plain \xC3\xA9 text"));
  // In turn: a lead byte without its continuation, an overlong form of "/", an encoded surrogate,
  // a sequence cut short, and a byte that never occurs in UTF-8.
  for (const char* bad : {"\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98", "\xFF"})
    EXPECT_TRUE(utf8_error(bad));
  // Long runs of plain bytes before, between and after other sequences: a fault is
  // told at its own offset wherever the run before it ends.
  for (std::size_t before = 0; before < 20; ++before) {
    const std::string run(before, 'a');
    EXPECT_FALSE(utf8_error(run + "\xC3\xA9" + std::string(before, 'b') + "\xF0\x9F\x98\x80" + run));
    EXPECT_EQ(utf8_error(run + "\xFF" + "bbbbbbbbbb"), fmt::format("invalid byte 0xFF at offset {}", before));
    // The cut sequence starts after two runs and one two-byte character: with runs of 3 bytes that
    // is offset 3 + 2 + 3 = 8.
    EXPECT_EQ(utf8_error(run + "\xC3\xA9" + run + "\xE2\x82"),
              fmt::format("incomplete sequence of 3 bytes at offset {}", 2 * before + 2));
  }
}

}  // namespace
}  // namespace tintaver::json
