// The update offer in the real window under Xvfb: the test build of the program reads
// its release server from the environment and is pointed at a loopback server that
// publishes a signed manifest; the release key it trusts is the server's, given
// through the same configuration, so the signature check stays on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/update_server.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

class UpdateWindowTest : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    binary_ = TINTAVER_ENV_UPDATES_BINARY;
  }

  // The environment that points the window at /<name>/updates of `server`.
  static std::string update_env(const testing::UpdateServer& server, const std::string& name) {
    return "TINTAVER_UPDATE_URL=" + shell_quote(server.address(name)) +
           " TINTAVER_UPDATE_CA=" + shell_quote(server.ca_file().string()) +
           " TINTAVER_UPDATE_KEY=" + server.public_key_hex();
  }
};

// Pixels of the centred 600 x 300 region whose colour differs by more than 24 in any
// channel between the two screenshots.
int centre_differences(const PngImage& a, const PngImage& b) {
  int differing = 0;
  for (int y = a.height / 2 - 150; y < a.height / 2 + 150; ++y)
    for (int x = a.width / 2 - 300; x < a.width / 2 + 300; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])) > 24) {
          ++differing;
          break;
        }
  return differing;
}

// A server offering 0.7.7 puts the offer card in the middle of the window; the same run
// with the server gone, or with one that offers the running version, shows none.
TEST_F(UpdateWindowTest, OfferCardShowsWhenTheServerOffersANewerVersion) {
  testing::UpdateServer server(dir_ / "server");
  ASSERT_TRUE(server.started());
  const std::string archive = server.base() + "/offer/update.tar.gz";
  server.publish("offer", testing::release_manifest("0.7.7", testing::linux_platform(archive, std::string(64, 'a'), 40'000'000)));
  server.publish("same", testing::release_manifest(TINTAVER_VERSION, testing::linux_platform(archive, std::string(64, 'a'), 1)));

  const auto shot = [&](const std::string& name, const std::string& file) {
    const CliRun r = run_window({"--screenshot", file, "--size", "1280x800"}, update_env(server, name));
    EXPECT_EQ(r.status, 0) << r.err;
    return read_png(dir_ / file);
  };
  const PngImage offered = shot("offer", "offer.png");
  const PngImage same = shot("same", "same.png");
  server.stop();
  const PngImage down = shot("offer", "down.png");
  ASSERT_EQ(offered.width, 1280);
  ASSERT_EQ(same.width, 1280);
  ASSERT_EQ(down.width, 1280);

  EXPECT_GT(centre_differences(offered, down), 5000);
  EXPECT_LT(centre_differences(same, down), 50);
}

}  // namespace
}  // namespace tintaver
