// The window's look under Xvfb: the painter's colours through the window's own
// renderer (swatches painted with the look the window installs into a real GL window
// and read back pixel by pixel), and the design tokens of the program's window: the
// token editor that --tune opens and the row height that --tune-scale sets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "app/app.hpp"
#include "app/platform.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "support/wait.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver::app {
namespace {

namespace paint = sidebar::paint;
using paint::argb;
using PaintFn = std::function<void(ImDrawList*)>;

// Paints `fn` into the background of every frame and writes the third frame's capture
// to `out` as its width, height and RGBA bytes; then the window closes.
class PaintApp : public WindowApp {
 public:
  PaintApp(PaintFn fn, std::filesystem::path out) : fn_(std::move(fn)), out_(std::move(out)) {}

  void update(Window& window) override {
    fn_(ImGui::GetBackgroundDrawList());
    if (auto shot = window.take_capture()) {
      std::ofstream file(out_, std::ios::binary);
      file.write(reinterpret_cast<const char*>(&shot->width), sizeof shot->width);
      file.write(reinterpret_cast<const char*>(&shot->height), sizeof shot->height);
      file.write(reinterpret_cast<const char*>(shot->rgba.data()), std::streamsize(shot->rgba.size()));
      window.close();
    }
    if (++frame_ == 3) window.request_capture();
    window.request_repaint();
  }

 private:
  PaintFn fn_;
  std::filesystem::path out_;
  int frame_ = 0;
};

class PaintWindowTest : public XvfbFixture {
 protected:
  // The frame `fn` paints in a 600 x 300 window at one pixel a point. The window runs
  // in a child process, as the program's own window does, so that what the software GL
  // driver keeps until the exit stays out of this process.
  PngImage painted(const PaintFn& fn) {
    const std::filesystem::path out = dir_ / "painted.rgba";
    std::filesystem::remove(out);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("DISPLAY", display_.c_str(), 1);
      ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      const WindowConfig config{"paint", std::array<float, 2>{600, 300}, 1.0f, {}};
      const int status = app::run_window(config, [&](Window& window) -> std::unique_ptr<WindowApp> {
        install_look(window);
        return std::make_unique<PaintApp>(fn, out);
      });
      ::_exit(status);
    }
    PngImage img;
    if (child < 0) return img;
    int status = -1;
    bool ended = testing::wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                     std::chrono::milliseconds(50));
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    std::ifstream file(out, std::ios::binary);
    std::uint32_t w = 0, h = 0;
    file.read(reinterpret_cast<char*>(&w), sizeof w);
    file.read(reinterpret_cast<char*>(&h), sizeof h);
    img.rgba.resize(std::size_t(w) * h * 4);
    file.read(reinterpret_cast<char*>(img.rgba.data()), std::streamsize(img.rgba.size()));
    if (file) img.width = int(w), img.height = int(h), img.channels = 4;
    return img;
  }
};

// Premultiplied blending over the panel fill: the dark theme's row line, rgba(6, 6, 6, 6),
// adds 6 to the 11 it covers by 6/255 and reads 17 (straight alpha would give 11);
// white at 40 % over black reads 102; a colour of alpha 0 adds its light and darkens
// nothing, in every primitive that can carry one.
TEST_F(PaintWindowTest, PremultipliedColoursBlendAsTheyAdd) {
  const ImRect hairline(ImVec2(100, 100), ImVec2(200, 160)), white(ImVec2(250, 100), ImVec2(350, 160)),
      additive(ImVec2(400, 100), ImVec2(500, 160));
  const PngImage img = painted([&](ImDrawList* list) {
    paint::fill_rect(list, ImRect(ImVec2(0, 0), ImVec2(600, 300)), {}, argb(255, 11, 11, 11));
    paint::hairline_rect(list, hairline, {}, argb(6, 6, 6, 6));
    paint::fill_rect(list, white, {}, argb(255, 0, 0, 0));
    paint::fill_rect(list, white, {}, argb(102, 102, 102, 102));
    paint::fill_rect(list, additive, {}, argb(0, 80, 0, 0));
    paint::fill_rect(list, ImRect(ImVec2(100, 200), ImVec2(200, 260)), paint::Corners::all(8),
                     argb(0, 0, 80, 0));
    paint::fill_circle(list, ImVec2(300, 230), 25, argb(0, 0, 0, 80));
    paint::dashed_line(list, ImVec2(400, 230), ImVec2(500, 230), argb(0, 80, 80, 0), 3, 200);
  });
  ASSERT_EQ(img.width, 600);
  ASSERT_EQ(img.height, 300);
  struct Probe {
    const char* what;
    int x, y;
    std::array<int, 3> rgb;
  };
  const Probe probes[] = {
      {"hairline, top edge", 150, 100, {17, 17, 17}},       {"hairline, left edge", 100, 130, {17, 17, 17}},
      {"inside the hairline", 150, 130, {11, 11, 11}},      {"outside the hairline", 150, 98, {11, 11, 11}},
      {"white 40 % over black", 300, 130, {102, 102, 102}}, {"alpha 0 red", 450, 130, {91, 11, 11}},
      {"alpha 0 green, rounded", 150, 230, {11, 91, 11}},   {"alpha 0 blue, circle", 300, 230, {11, 11, 91}},
      {"alpha 0 yellow, line", 450, 230, {91, 91, 11}},
  };
  for (const Probe& p : probes) {
    const std::uint8_t* px = img.at(p.x, p.y);
    EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), p.rgb) << p.what;
  }
}

using TokensWindowTest = XvfbFixture;

// The heights of the dark theme's row grounds that a column of the screenshot crosses:
// runs of the ground #262626 between two pixels of its inner line, rgba(6, 6, 6, 6)
// premultiplied over the ground (43), the lines counted in.
std::vector<int> row_heights(const PngImage& img, int x) {
  std::vector<int> heights;
  int top = -1;
  for (int y = 0; y < img.height; ++y) {
    const int g = img.at(x, y)[1];
    if (g == 43 && top >= 0 && y - top > 2) {
      heights.push_back(y - top + 1);
      top = -1;
    } else if (g == 43) {
      top = y;
    } else if (g != 38) {
      top = -1;
    }
  }
  return heights;
}

// Body rows are 32 points high at the design values and 40 at --tune-scale 1.25; a
// factor that is no usable number keeps the design.
TEST_F(TokensWindowTest, TuneScaleSizesTheRows) {
  struct Case {
    std::vector<std::string> args;
    int row;
  };
  const std::vector<Case> cases{
      {{}, 32}, {{"--tune-scale", "1.25"}, 40}, {{"--tune-scale", "abc"}, 32}, {{"--tune-scale", "0"}, 32}};
  for (const Case& c : cases) {
    std::vector<std::string> args{"--screenshot", "rows.png", "--size", "1280x800"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = run_window(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const PngImage img = read_png(dir_ / "rows.png");
    ASSERT_EQ(img.width, 1280);
    const std::vector<int> heights = row_heights(img, img.width - 220);
    ASSERT_GE(heights.size(), 3u) << c.row;
    for (int h : heights) EXPECT_EQ(h, c.row);
  }
}

// Pixels of the editor's place (340 x 420 at 40, 80) in the toolkit's blue, which
// only the editor's title bar, buttons and frames use: the panels are grey.
int blue_in_editor_place(const PngImage& img) {
  int blue = 0;
  for (int y = 80; y < 500; ++y)
    for (int x = 40; x < 380; ++x)
      if (int(img.at(x, y)[2]) - int(img.at(x, y)[0]) > 40) ++blue;
  return blue;
}

TEST_F(TokensWindowTest, TuneOpensTheTokenEditorInTheScreenshot) {
  for (const bool tune : {false, true}) {
    std::vector<std::string> args{"--screenshot", "tune.png", "--size", "1280x800"};
    if (tune) args.push_back("--tune");
    const CliRun r = run_window(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const PngImage img = read_png(dir_ / "tune.png");
    ASSERT_EQ(img.width, 1280);
    if (tune) {
      EXPECT_GT(blue_in_editor_place(img), 3000);
    } else {
      EXPECT_EQ(blue_in_editor_place(img), 0);
    }
  }
}

}  // namespace
}  // namespace tintaver::app
