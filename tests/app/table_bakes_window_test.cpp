// The tables of a look baked once in the running window under Xvfb: opening a raw
// renders it as a draft, as the clean picture and as its contact-sheet tile, three
// pipelines that read the same spectral, enlarger and scanner tables, and each table
// is announced once in the window's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/live_window.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

class TableBakesWindowTest : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    place_shot(testing::camera_raw_file(), R"({"window_size": [1600, 1000]})");
  }
};

std::size_t count(const std::string& said, const std::string& line) {
  std::size_t n = 0;
  for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++n;
  return n;
}

TEST_F(TableBakesWindowTest, OpeningARawBakesEachTableOfItsLookOnce) {
  LiveWindow live(display_, dir_, window_env(), "--open d/shot.crw");
  // The draft (the context render), the clean picture delivered, and the sheet's tile
  // rendered, after which its threads stop for want of work.
  ASSERT_TRUE(live.wait_for(kContextRendered)) << live.output();
  ASSERT_TRUE(live.wait_for("clean +[0-9]+x[0-9]+")) << live.output();
  ASSERT_TRUE(live.wait_for("frame +[0-9]+ ms +worker")) << live.output();
  ASSERT_TRUE(live.wait_for("tile threads stopped: idle")) << live.output();
  const std::string out = live.output();
  EXPECT_EQ(count(out, "baking Stage 2's 64³ table"), 1u) << out;
  EXPECT_EQ(count(out, "[Stage 8 LUT] Generating 36³ LUT"), 1u) << out;
  EXPECT_EQ(count(out, "baking Stage 10's 36³ table"), 1u) << out;
  EXPECT_EQ(count(out, "linear-scan LUT"), 1u) << out;
}

}  // namespace
}  // namespace tintaver
