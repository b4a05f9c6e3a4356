#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace tintaver {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  lens \t\n", "lens"},
      {"\xC2\xA0"
       "EF 50mm\xE3\x80\x80",
       "EF 50mm"},                         // no-break space, ideographic space
      {"\xE2\x80\x83", ""},                // em space only
      {"a\xE2\x80\x8B", "a\xE2\x80\x8B"},  // zero-width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},      // bytes that are not UTF-8 stay
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out);
}

}  // namespace
}  // namespace tintaver
