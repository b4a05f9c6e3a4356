// The update offer in the real window under Xvfb: the test build of the program reads
// its release server from the environment and is pointed at a loopback server that
// publishes a signed manifest; the release key it trusts is the server's, given
// through the same configuration, so the signature check stays on.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"
#include "support/screen_grab.hpp"
#include "support/update_server.hpp"
#include "support/wait.hpp"
#include "support/xvfb_fixture.hpp"
#include "updater/signature.hpp"

namespace tintaver {
namespace {

class UpdateWindowTest : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    binary_ = testing::kEnvUpdatesBinary;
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
  server.publish("offer", testing::release_manifest(
                              "0.7.7", testing::linux_platform(archive, std::string(64, 'a'), 40'000'000)));
  server.publish("same", testing::release_manifest(
                             TINTAVER_VERSION, testing::linux_platform(archive, std::string(64, 'a'), 1)));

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

// The middle of the card's primary button in the 1280 x 800 window at the screen's
// corner: the largest connected patch, in the centred 600 x 500 region, of the dark
// theme's accent, rgb(240, 198, 48), or its neutral accent, rgb(229, 229, 229). The side
// panels reach into that region with small patches of their own (a selected tab or
// chip), which a box around every accent pixel would take in.
std::optional<std::pair<int, int>> primary_button(const PngImage& img) {
  constexpr int kX0 = 340, kY0 = 150, kW = 600, kH = 500;
  if (img.width < kX0 + kW || img.height < kY0 + kH) return std::nullopt;
  std::vector<char> seen(std::size_t(kW) * kH, 0);
  const auto accent = [&](int x, int y) {
    const std::uint8_t* p = img.at(kX0 + x, kY0 + y);
    return (p[0] == 240 && p[1] == 198 && p[2] == 48) || (p[0] == 229 && p[1] == 229 && p[2] == 229);
  };
  struct Box {
    int count = 0, x0 = kW, y0 = kH, x1 = -1, y1 = -1;
  };
  Box best;
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (seen[std::size_t(y) * kW + x] || !accent(x, y)) continue;
      Box box;
      seen[std::size_t(y) * kW + x] = 1;
      stack.assign(1, {x, y});
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++box.count;
        box.x0 = std::min(box.x0, px), box.y0 = std::min(box.y0, py), box.x1 = std::max(box.x1, px),
        box.y1 = std::max(box.y1, py);
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= kW || ny >= kH || seen[std::size_t(ny) * kW + nx] || !accent(nx, ny))
            continue;
          seen[std::size_t(ny) * kW + nx] = 1;
          stack.emplace_back(nx, ny);
        }
      }
      if (box.count > best.count) best = box;
    }
  if (best.x1 - best.x0 < 20 || best.y1 - best.y0 < 10) return std::nullopt;
  return std::pair{kX0 + (best.x0 + best.x1) / 2, kY0 + (best.y0 + best.y1) / 2};
}

// "Update now" installs the offered release over the running executable (a copy of
// the test build in a folder of the test's own); "Restart now" then closes the window,
// which exits 0 with the look it stored for the open picture written to the catalogue,
// and starts the installed file without arguments.
TEST_F(UpdateWindowTest, RestartNowStartsTheInstalledExecutableWithoutArguments) {
  // The server outlives the slowest run; its destructor ends it by its process id.
  testing::UpdateServer server(dir_ / "server", 300);
  ASSERT_TRUE(server.started());
  const std::filesystem::path ran = dir_ / "ran";
  const std::string stub = "#!/bin/sh\necho \"$#\" > " + shell_quote(ran.string()) + "\n";
  testing::write_file_text(dir_ / "staging" / "tintaver", stub);
  std::filesystem::permissions(dir_ / "staging" / "tintaver", std::filesystem::perms(0755));
  const std::filesystem::path archive = server.www() / "relaunch" / "update.tar.gz";
  std::filesystem::create_directories(archive.parent_path());
  ASSERT_EQ(std::system(("tar -C " + shell_quote((dir_ / "staging").string()) + " -czf " +
                         shell_quote(archive.string()) + " tintaver")
                            .c_str()),
            0);
  const std::string bytes = testing::file_text(archive);
  updater::Sha256 sha;
  sha.update(bytes);
  server.publish("relaunch", testing::release_manifest(
                                 "0.7.7", testing::linux_platform(server.base() + "/relaunch/update.tar.gz",
                                                                  sha.finish_hex(), bytes.size())));

  // A dark uniform raw picture, so that nothing of it is taken for the card's button,
  // opened with grain on: the window stores that look for it in the catalogue.
  const std::filesystem::path picture = dir_ / "p" / "dark.dng";
  testing::DngSpec dark;
  dark.fill = 600;
  std::filesystem::create_directories(picture.parent_path());
  testing::write_dng(picture, dark);

  const std::filesystem::path app = dir_ / "app" / "tintaver";
  std::filesystem::create_directories(app.parent_path());
  std::filesystem::copy_file(testing::kEnvUpdatesBinary, app);
  std::filesystem::permissions(app, std::filesystem::perms(0755));
  const std::filesystem::path status = dir_ / "status", log = dir_ / "log", pid = dir_ / "pid";
  // The subshell lets go of the test's own streams, so that a window left running
  // cannot hold the test's output open; the guard ends such a window by its PID.
  const std::string start = "cd " + shell_quote(dir_.string()) + " && (" + window_env() + " " +
                            update_env(server, "relaunch") + " TINTAVER_LOG=info,tintaver::app=debug " +
                            shell_quote(app.string()) + " --open " + shell_quote(picture.string()) +
                            " --set grain_enabled=1 >" + shell_quote(log.string()) + " 2>&1" +
                            " & echo $! > " + shell_quote(pid.string()) + "; wait $!; echo $? > " +
                            shell_quote(status.string()) + ") >/dev/null 2>&1 &";
  struct EndWindow {
    const std::filesystem::path &pid, &status;
    ~EndWindow() {
      const std::string text = testing::file_text(pid);
      if (!text.empty() && !std::filesystem::exists(status)) ::kill(std::stoi(text), SIGKILL);
    }
  } end_window{pid, status};
  ASSERT_EQ(std::system(start.c_str()), 0);

  const auto xdotool = [&](const std::string& args) {
    return std::system(("DISPLAY=" + display_ + " timeout 300 xdotool " + args + " >/dev/null 2>&1").c_str());
  };
  // Clicks the primary button of the card on the screen once one shows.
  const auto click_primary = [&]() {
    std::optional<std::pair<int, int>> at;
    if (!testing::wait_until([&] { return (at = primary_button(grab_screen(display_))).has_value(); },
                             std::chrono::milliseconds(500)))
      return false;
    xdotool("mousemove " + std::to_string(at->first) + " " + std::to_string(at->second));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    xdotool("click 1");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    xdotool("mousemove 640 120");
    return true;
  };
  const auto wait_for = [](const auto& done) {
    return testing::wait_until(done, std::chrono::milliseconds(100));
  };
  // A file the shell writes with `echo ... >`: complete once its line has ended.
  const auto written = [](const std::filesystem::path& p) {
    const std::string text = testing::file_text(p);
    return !text.empty() && text.back() == '\n';
  };

  ASSERT_EQ(xdotool("search --sync --name Tintaver"), 0);
  ASSERT_TRUE(click_primary()) << "no offer card\n" << testing::file_text(log);
  // The copy of the test build is large: its content is read only once its size is the stub's.
  const auto installed = [&] {
    std::error_code ec;
    return std::filesystem::file_size(app, ec) == stub.size() && testing::file_text(app) == stub;
  };
  ASSERT_TRUE(wait_for(installed)) << "not installed\n" << testing::file_text(log);
  // The look of the developed picture is handed to the catalogue writer before the restart.
  ASSERT_TRUE(wait_for([&] { return testing::file_text(log).find("look saved for") != std::string::npos; }))
      << testing::file_text(log);
  ASSERT_TRUE(wait_for([&] {
    return testing::file_text(log).find("installed version 0.7.7") != std::string::npos;
  })) << testing::file_text(log);
  // The progress card's primary button (its percentage) does nothing, so a click that
  // lands on it before the window has drawn the installed card is made again, once
  // the window has had a while to show the relaunch instead; the window ending (its
  // status written) ends the clicking.
  const auto ended = [&] { return std::filesystem::exists(status); };
  while (!ended()) {
    std::optional<std::pair<int, int>> at;
    ASSERT_TRUE(testing::wait_until(
        [&] { return ended() || (at = primary_button(grab_screen(display_))).has_value(); },
        std::chrono::milliseconds(500)))
        << "no restart card\n"
        << testing::file_text(log);
    if (ended()) break;
    xdotool("mousemove " + std::to_string(at->first) + " " + std::to_string(at->second));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    xdotool("click 1");
    const auto retry_at = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended() && std::chrono::steady_clock::now() < retry_at)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(wait_for([&] { return written(status) && written(ran); })) << testing::file_text(log);
  EXPECT_EQ(testing::file_text(status), "0\n");
  EXPECT_EQ(testing::file_text(ran), "0\n");
  EXPECT_EQ(std::filesystem::status(app).permissions(), std::filesystem::perms(0755));

  auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
  ASSERT_TRUE(cat) << cat.message();
  auto info = (*cat)->identify(picture);
  ASSERT_TRUE(info) << info.message();
  EXPECT_TRUE(info->frame.look.has_value());
}

}  // namespace
}  // namespace tintaver
