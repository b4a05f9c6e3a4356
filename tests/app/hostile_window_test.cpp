// The real window under Xvfb against hostile files around it: stored window sizes
// no screen can show, a running window squeezed to nothing, a pipe beside the opened
// picture or opened itself, and the desktop's request to quit right after an edit.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "app/app.hpp"
#include "catalogue/catalogue.hpp"
#include "support/hostile_files.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;

class HostileWindowTest : public XvfbFixture {
 protected:
  // Shell text that waits (a minute at most) until the log holds `pattern` or the
  // program ended.
  std::string wait_for(const std::string& pattern) const {
    return "for i in $(seq 1200); do grep -qsE " + shell_quote(pattern) + " " + log_path() +
           " && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done; ";
  }

  // Starts the main window with `args` and the platform's frame lines on, waits for
  // its first drawn frame, runs `then` ($pid is the program, $w its window), ends it
  // with SIGTERM and returns its exit status (or 128 + the signal) and its output.
  std::pair<int, std::string> run_to_first_frame(const std::string& args, const std::string& then = "") {
    const std::string status = shell_quote((dir_ / "status").string());
    // The log is emptied before the program starts: the program's own redirection
    // happens in its process, after the wait below may already have read the log of
    // the previous run.
    std::string cmd = "cd " + shell_quote(dir_.string()) + "; : >" + log_path() + "; " + window_env() +
                      " TINTAVER_LOG=info,tintaver::app::platform=debug,tintaver::app=debug " +
                      shell_quote(testing::kTintaverBinary) + " " + args + " >" + log_path() +
                      " 2>&1 & pid=$!; " + wait_for("frame 1$") +
                      "w=$(xdotool search --name Tintaver | head -1); " + then +
                      "kill -TERM $pid 2>/dev/null; wait $pid; echo $? >" + status;
    EXPECT_GE(std::system(("DISPLAY=" + display_ + " bash -c " + shell_quote(cmd)).c_str()), 0);
    return {std::stoi("0" + slurp(dir_ / "status")), slurp(dir_ / "driven.log")};
  }

  std::string log_path() const { return shell_quote((dir_ / "driven.log").string()); }
};

// Stored sizes the window cannot take open it at the nearest size it can: never
// smaller than its minimum, never larger than the screen (1920x1200 here).
TEST_F(HostileWindowTest, StoredSizesAreHeldBetweenTheMinimumAndTheScreen) {
  const std::array<float, 2> least = app::main_window_min_size();
  const std::string smallest = fmt::format("{}x{}", least[0], least[1]);
  const std::pair<std::string, std::string> cases[] = {
      {"[0, 0]", smallest},
      {"[1, 1]", smallest},
      {"[-100, -100]", smallest},
      {"[1e38, 1e38]", "1920x1200"},
      {"[100000, 100000]", "1920x1200"},
      {"[1100, 100]", fmt::format("1100x{}", least[1])},
  };
  for (const auto& [stored, geometry] : cases) {
    SCOPED_TRACE(stored);
    fs::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << "{\"window_size\": " << stored << "}";
    const auto [status, out] = run_to_first_frame(
        "", "xdotool getwindowgeometry $w >" + shell_quote((dir_ / "geometry").string()) + "; ");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("frame 1"), std::string::npos) << out;
    EXPECT_NE(slurp(dir_ / "geometry").find("Geometry: " + geometry), std::string::npos)
        << slurp(dir_ / "geometry");
  }
}

// A running window squeezed below its title bar, or to one row, keeps drawing.
TEST_F(HostileWindowTest, ARunningWindowSqueezedToNothingKeepsDrawing) {
  const auto squeeze = [&](const std::string& size) {
    return "n=$(grep -c 'frame ' " + log_path() + "); xdotool windowsize $w " + size +
           "; for i in $(seq 1200); do [ $(grep -c 'frame ' " + log_path() +
           ") -gt $n ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done; ";
  };
  const auto [status, out] = run_to_first_frame("", squeeze("30 30") + squeeze("800 1") + squeeze("1 1"));
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("Assertion"), std::string::npos) << out;
}

// A pipe named like a raw picture beside the opened one neither blocks the sheet's
// scan nor keeps the screenshot from coming: its identification fails at once, with
// a warning naming it, and a failed identification is a settled state.
TEST_F(HostileWindowTest, APipeBesideThePictureFailsItsIdentificationAndTheScreenshotComes) {
  fs::create_directories(dir_ / "d");
  testing::write_dng(dir_ / "d" / "good.dng", testing::DngSpec{});
  ASSERT_EQ(::mkfifo((dir_ / "d" / "bad.dng").c_str(), 0644), 0);
  const CliRun r = run_window({"--open", "d/good.dng", "--screenshot", "s.png", "--size", "900x600"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(fs::exists(dir_ / "s.png"));
  EXPECT_NE(
      (r.out + r.err)
          .find("bad.dng: reading " + fs::canonical(dir_ / "d").string() + "/bad.dng: not a regular file"),
      std::string::npos)
      << r.out << r.err;
}

// Opening a pipe is a failure with a clear text, not a window that waits for a writer.
TEST_F(HostileWindowTest, OpeningAPipeFailsWithAClearError) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0644), 0);
  const CliRun r = run_window({"--open", "pipe.png", "--screenshot", "s.png", "--size", "800x500"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("ERROR: Failed to read image 'pipe.png': not a regular file"), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "s.png"));
}

// A pipe named as the screenshot is refused with a clear error and the window
// closes, instead of waiting for a reader for ever.
TEST_F(HostileWindowTest, APipeNamedAsTheScreenshotIsRefused) {
  ASSERT_EQ(::mkfifo((dir_ / "shot.png").c_str(), 0644), 0);
  const CliRun r = run_window({"--screenshot", "shot.png", "--size", "800x500"}, "timeout -s KILL 600 env");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Failed to write screenshot: shot.png could not be written: a named pipe, not a file"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_fifo(dir_ / "shot.png"));
}

// A damaged catalogue does not keep the window from starting: it is kept beside as
// ".bad" with a warning naming it, and the window starts with a fresh one.
TEST_F(HostileWindowTest, ACutCatalogueIsKeptAsideAndTheWindowStarts) {
  const fs::path file = dir_ / "config" / catalogue::kCatalogueFileName;
  fs::create_directories(file.parent_path());
  {
    auto cat = catalogue::Catalogue::open(file);
    ASSERT_TRUE(cat) << cat.message();
    for (std::uint64_t n = 0; n < 300; ++n)
      ASSERT_TRUE((*cat)->store_preview(catalogue::FrameId{n, n}, std::vector<std::uint8_t>(3000, 7)));
  }
  fs::resize_file(file, 8192);
  fs::create_directories(dir_ / "d");
  testing::write_dng(dir_ / "d" / "good.dng", testing::DngSpec{});
  const CliRun r = run_window({"--open", "d/good.dng", "--screenshot", "s.png", "--size", "900x600"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(fs::exists(dir_ / "s.png"));
  EXPECT_EQ(fs::file_size(file.string() + ".bad"), 8192u);
  EXPECT_NE((r.out + r.err).find("kept the damaged catalogue as " + file.string() + ".bad"),
            std::string::npos)
      << r.out << r.err;
  auto fresh = catalogue::Catalogue::open(file);
  ASSERT_TRUE(fresh) << fresh.message();
  EXPECT_TRUE((*fresh)->identify(dir_ / "d" / "good.dng"));
}

// SIGTERM right after an edit closes the window in order: the process ends with
// status 0, and the look the catalogue writer had queued is in the catalogue.
TEST_F(HostileWindowTest, SigtermAfterAnEditClosesInOrderAndKeepsTheLook) {
  fs::create_directories(dir_ / "d");
  testing::write_dng(dir_ / "d" / "f.dng", testing::DngSpec{});
  const auto [status, out] = run_to_first_frame(
      "--open d/f.dng --set grain_enabled=1 --set grain_amount=0.35", wait_for("look saved for"));
  EXPECT_NE(out.find("look saved for"), std::string::npos) << out;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("a signal asked the window to close"), std::string::npos) << out;
  auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
  ASSERT_TRUE(cat) << cat.message();
  auto info = (*cat)->identify(dir_ / "d" / "f.dng");
  ASSERT_TRUE(info) << info.message();
  ASSERT_TRUE(info->frame.look.has_value());
  EXPECT_TRUE(info->frame.look->contains(look::ModuleId::Grain));
}

// The shader cache of the device's kernels damaged as a full disk, a crash or a
// hostile hand leaves it: a folder, three entries cut to 3 GiB, a pipe and a planted
// link in place of SPIR-V entries, a pipe for the driver's pipeline data. The window
// starts on the device, shows the picture as it does with a sound cache, warns once
// for each entry it set aside, and stores the entries afresh.
TEST_F(HostileWindowTest, ADamagedShaderCacheIsSetAsideAndThePictureShows) {
  const fs::path cache = dir_ / "cache", gpu = cache / "tintaver" / "gpu";
  EXPECT_TRUE(write_png(dir_ / "p.png", small_rgb(320, 200), 320, 200));
  // A hang on today's pipe would end only by this bound; a start takes seconds.
  const std::string env = "TINTAVER_GPU_SOFTWARE=1 XDG_CACHE_HOME=" + shell_quote(cache.string()) +
                          " TINTAVER_LOG=info,tintaver::gpu=warn timeout -s KILL 600 env";
  const std::vector<std::string> args = {"--open", "p.png", "--screenshot", "sound.png", "--size", "900x600"};
  const CliRun sound = run_window(args, env);
  ASSERT_EQ(sound.status, 0) << sound.err << sound.out;

  std::vector<fs::path> spirv;
  fs::path pipelines;
  for (const auto& e : fs::directory_iterator(gpu)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("spirv-")) spirv.push_back(e.path());
    if (name.starts_with("pipelines-")) pipelines = e.path();
  }
  std::sort(spirv.begin(), spirv.end());
  ASSERT_GE(spirv.size(), 6u);
  ASSERT_FALSE(pipelines.empty());
  const fs::path outside = dir_ / "outside.bin";
  fs::copy_file(spirv[5], outside);
  using testing::Hostile;
  const std::pair<fs::path, Hostile> damage[] = {
      {spirv[0], Hostile::Folder},     {spirv[1], Hostile::HugeSparse}, {spirv[2], Hostile::HugeSparse},
      {spirv[3], Hostile::HugeSparse}, {spirv[4], Hostile::Pipe},       {spirv[5], Hostile::Link},
      {pipelines, Hostile::Pipe}};
  for (const auto& [path, kind] : damage) ASSERT_TRUE(testing::make_hostile(path, kind, outside));

  std::vector<std::string> damaged_args = args;
  damaged_args[3] = "damaged.png";
  const CliRun damaged = run_window(damaged_args, env);
  const std::string log = damaged.out + damaged.err;
  EXPECT_EQ(damaged.status, 0) << log;
  const std::regex aside(
      "the GPU cache entry [^\n]* was set aside as [^\n]*\\.bin\\.bad and is built afresh");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), aside), std::sregex_iterator()), 7)
      << log;
  for (const auto& [path, kind] : damage) {
    SCOPED_TRACE(path.string());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_LT(fs::file_size(path), std::uintmax_t{1} << 20);
    EXPECT_TRUE(fs::exists(fs::symlink_status(path.string() + ".bad")));
  }

  // The picture is on the screen as with the sound cache: the same pixels, and the
  // colour bars among them.
  const PngImage want = read_png(dir_ / "sound.png"), got = read_png(dir_ / "damaged.png");
  ASSERT_EQ(want.width, 900);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  std::size_t differ = 0, coloured = 0;
  for (std::size_t i = 0; i < got.rgba.size(); i += 4) {
    int spread = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      spread = std::max(spread, std::abs(int(got.rgba[i + k]) - int(got.rgba[i + (k + 1) % 3])));
      if (std::abs(int(got.rgba[i + k]) - int(want.rgba[i + k])) > 8) ++differ;
    }
    if (spread > 80) ++coloured;
  }
  EXPECT_LT(differ, got.rgba.size() / 4 / 100) << "more than 1% of the screen changed";
  EXPECT_GT(coloured, 5000u) << "the colour bars of the picture are on the screen";
}

}  // namespace
}  // namespace tintaver
