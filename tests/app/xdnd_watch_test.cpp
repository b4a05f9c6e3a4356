/*
 * Feeds URI lists to paths_of_uri_list and expects the decoded paths of their file entries, in
 * list order, with the host dropped and comments and web links skipped.
 */
#include "app/xdnd_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tintaver::app {
namespace {

TEST(UriList, LocalPathsAreDecodedAndEverythingElseLeftOut) {
  const struct {
    std::string text;
    // An escape cut short is kept as written, so a%2 stays a%2.
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///home/a/b%20c.png\r\n", {"/home/a/b c.png"}},
      {"# a comment\r\nfile://host/x.crw\r\nhttp://example.org/y.png\r\nfile:/z.dng", {"/x.crw", "/z.dng"}},
      {"file:///a%2\r\nfile:///%41%e2%82%ac\n", {"/a%2", "/A\xe2\x82\xac"}},
      {"file://nohost\r\n\r\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_of_uri_list(c.text), c.paths) << c.text;
}

}  // namespace
}  // namespace tintaver::app
