// A photographer's edits in the real window under Xvfb, with the real catalogue and the
// camera raw file: the stored look is part of opening (the picture first develops and
// renders in it, with the command line's controls on top, and a Control+Z right after
// opening changes and saves nothing), a batch export renders each picture in its own
// stored look and writes no record, the "Applied" mark follows the look, two
// byte-identical pictures settle, presets written by another program reach the panel
// without input, and a second window on the same catalogue stores no look.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "catalogue/catalogue.hpp"
#include "look/look.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"
#include "support/screen_grab.hpp"
#include "support/xdnd_source.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

class EditsWindowTest : public XvfbFixture {
 protected:
  // The camera raw copied into the folder "d" under `name`; `distinct` changes the
  // first byte after the file's header, which still decodes, so that the copy is a
  // picture of its own for the catalogue.
  void raw(const std::string& name, bool distinct = false) {
    const std::filesystem::path camera = testing::camera_raw_file();
    std::filesystem::create_directories(dir_ / "d");
    std::filesystem::copy_file(camera, dir_ / "d" / name, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(dir_ / "d" / name, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    if (distinct) {
      std::fstream file(dir_ / "d" / name, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(26);
      file.put('\x55');
    }
  }

  // The look the catalogue stores for a picture of "d", as text; "none" without one.
  std::string stored_look(const std::string& name) {
    auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
    if (!cat) return "no catalogue: " + cat.message();
    auto info = (*cat)->identify(dir_ / "d" / name);
    if (!info) return "not identified: " + info.message();
    return info->frame.look ? look::write_look(*info->frame.look) : "none";
  }

  // Opens the picture with `--set` values and lets the window store them as its look.
  void edit(const std::string& name, const std::string& set) {
    const CliRun r =
        run_window({"--open", "d/" + name, "--set", set, "--screenshot", "edit.png", "--size", "900x700"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Runs the window with `args` and the app's debug lines on; once the output holds
  // `ready` it runs `script` (shell text with $pid the program, $w its window, $log
  // its output, opened for appending so that the script may add lines, and `wait_for
  // PATTERN`, which waits two minutes at most), then ends the program and returns the
  // output.
  std::string drive(const std::string& args, const std::string& ready, const std::string& script) {
    const std::string log = shell_quote((dir_ / "driven.log").string());
    std::string cmd =
        "cd " + shell_quote(dir_.string()) + "; log=" + log + "; : >$log" +
        "; wait_for() { for i in $(seq 2400); do grep -qsE \"$1\" $log && return 0; sleep 0.05; done; "
        "return 1; }; " +
        window_env() + " NO_COLOR=1 TINTAVER_LOG=info,tintaver::app=debug " +
        shell_quote(testing::kTintaverBinary) + " " + args +
        " >>$log 2>&1 & pid=$!; w=$(xdotool search --sync --name Tintaver | head -1); wait_for " +
        shell_quote(ready) + "; " + script + "; kill $pid; wait $pid";
    EXPECT_GE(std::system(("DISPLAY=" + display_ + " bash -c " + shell_quote(cmd)).c_str()), 0);
    return slurp(dir_ / "driven.log");
  }

  // Stores a look for a.crw that sharpens hard, so that developing it again takes
  // seconds, and checks that the record holds it.
  void sharpened_look() {
    const CliRun r = run_window({"--open", "d/a.crw", "--set", "capture_enabled=1", "--set",
                                 "capture_iterations=100", "--set", "capture_auto_radius=0", "--set",
                                 "capture_radius=2", "--screenshot", "edit.png", "--size", "900x700"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stored = stored_look("a.crw");
    ASSERT_NE(stored.find("capture"), std::string::npos) << stored;
  }

  // The text of `out` after the first line matching `marker`; empty without one.
  static std::string after(const std::string& out, const std::string& marker) {
    const std::size_t at = out.find(marker);
    return at == std::string::npos ? std::string() : out.substr(at);
  }

  // The render jobs' look keys, in the order they were sent.
  static std::vector<std::string> job_looks(const std::string& out) {
    const std::regex line(R"((draft|clean)  .*look ([0-9a-f]{16}))");
    std::vector<std::string> keys;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
      keys.push_back((*it)[2]);
    return keys;
  }
};

// The stored look is the history's base: after a restart a Control+Z right after the
// picture opened finds nothing to undo, saves nothing, and the record keeps the look.
TEST_F(EditsWindowTest, UndoRightAfterOpeningKeepsTheStoredLook) {
  raw("a.crw");
  edit("a.crw", "input_ev=1");
  const std::string stored = stored_look("a.crw");
  ASSERT_NE(stored.find("exposure"), std::string::npos) << stored;
  const std::string out = drive("--open d/a.crw --size 1280x800", kContextRendered,
                                "xdotool windowfocus --sync $w key ctrl+z; sleep 1; xdotool mousemove "
                                "--window $w 640 400 sleep 1 key z; wait_for 'view   zoomed'");
  ASSERT_NE(out.find("view   zoomed"), std::string::npos) << out;
  EXPECT_EQ(out.find("look saved for"), std::string::npos) << out;
  EXPECT_EQ(stored_look("a.crw"), stored);
}

// Opened from the contact sheet, a picture takes its entry's look as part of opening:
// a Control+Z then does not bring the previous picture's look onto it.
TEST_F(EditsWindowTest, UndoAfterOpeningFromTheSheetKeepsThePicturesLook) {
  raw("a.crw");
  raw("b.crw", true);
  edit("a.crw", "input_ev=1");
  const std::string a = stored_look("a.crw");
  ASSERT_NE(a.find("exposure"), std::string::npos) << a;
  ASSERT_EQ(stored_look("b.crw"), "none");
  // b is open with a look of its own; a is then opened from the sheet.
  const std::string out = drive(
      "--open d/b.crw --set input_ev=-1 --sheet-select 0 --sheet-open --size 1280x800", kContextRendered,
      "wait_for 'load .*a.crw'; xdotool windowfocus --sync $w key ctrl+z; sleep 1; "
      "xdotool mousemove --window $w 640 400 sleep 1 key z; wait_for 'view   zoomed'");
  ASSERT_NE(out.find("view   zoomed"), std::string::npos) << out;
  EXPECT_EQ(out.find("look saved for d/a.crw"), std::string::npos) << out;
  EXPECT_EQ(stored_look("a.crw"), a);
}

// The first render of a picture is in its own stored look: every render job after the
// load carries one look key, the one the picture keeps.
TEST_F(EditsWindowTest, FirstRenderOfAPictureIsInItsStoredLook) {
  raw("a.crw");
  edit("a.crw", "input_ev=1");
  const CliRun r = run_window({"--open", "d/a.crw", "--screenshot", "s.png", "--size", "900x700"},
                              "TINTAVER_LOG=info,tintaver::app=debug");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> keys = job_looks(r.out + r.err);
  ASSERT_FALSE(keys.empty()) << r.out;
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u) << r.out;
}

// How often `pattern` occurs in `text`.
std::ptrdiff_t occurrences(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}

// A picture develops once, in its own look: a.crw's stored look sharpens and b.crw's
// denoises, and neither is developed with the other's values. Opened at start, a's
// first develop sharpens; b, dropped on the window next, denoises and does not
// sharpen; no develop runs again.
TEST_F(EditsWindowTest, FirstDevelopOfEachPictureIsInItsOwnLook) {
  raw("a.crw");
  raw("b.crw", true);
  edit("a.crw", "capture_enabled=1");
  edit("b.crw", "denoise_enabled=1");
  ASSERT_NE(stored_look("a.crw").find("capture"), std::string::npos) << stored_look("a.crw");
  ASSERT_NE(stored_look("b.crw").find("denoise"), std::string::npos) << stored_look("b.crw");
  const std::filesystem::path mark = dir_ / "a-loaded";
  std::string out;
  std::thread window([&] {
    out = drive(
        "--open d/a.crw --size 1280x800", "load .*a[.]crw",
        "touch " + shell_quote(mark.string()) +
            "; wait_for 'load .*b[.]crw'; n=$(wc -l <$log); for i in $(seq 2400); do tail -n +$n $log | "
            "grep -qE '(context|frame) ' && break; sleep 0.05; done");
  });
  while (!std::filesystem::exists(mark)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string dropped = xdnd_drop(display_, "Tintaver", {(dir_ / "d" / "b.crw").string()});
  window.join();
  EXPECT_EQ(dropped, "");
  std::smatch a_load, b_load;
  ASSERT_TRUE(std::regex_search(out, a_load, std::regex(R"(load   [0-9]+x[0-9]+   a\.crw)"))) << out;
  const std::string opening_a = a_load.prefix().str(), after_a = a_load.suffix().str();
  ASSERT_TRUE(std::regex_search(after_a, b_load, std::regex(R"(load   [0-9]+x[0-9]+   b\.crw)"))) << out;
  const std::string opening_b = b_load.prefix().str();
  EXPECT_EQ(occurrences(opening_a, "capture sharpen: "), 1) << opening_a;
  EXPECT_EQ(occurrences(opening_a, "chroma denoise: "), 0) << opening_a;
  EXPECT_EQ(occurrences(opening_b, "chroma denoise: "), 1) << opening_b;
  EXPECT_EQ(occurrences(opening_b, "capture sharpen: "), 0) << opening_b;
  EXPECT_EQ(out.find("develop again"), std::string::npos) << out;
}

// The command line's controls go on top of the stored look before the picture first
// develops: b.crw's stored denoise and the sharpening --set turns on both run in its
// one develop.
TEST_F(EditsWindowTest, CommandLineControlsGoIntoTheFirstDevelop) {
  raw("b.crw", true);
  edit("b.crw", "denoise_enabled=1");
  ASSERT_NE(stored_look("b.crw").find("denoise"), std::string::npos) << stored_look("b.crw");
  const CliRun r = run_window(
      {"--open", "d/b.crw", "--set", "capture_enabled=1", "--screenshot", "s.png", "--size", "900x700"},
      "TINTAVER_LOG=info,tintaver::app=debug");
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch load;
  ASSERT_TRUE(std::regex_search(r.out, load, std::regex(R"(load   [0-9]+x[0-9]+   b\.crw)"))) << r.out;
  const std::string opening = load.prefix().str();
  EXPECT_EQ(occurrences(opening, "chroma denoise: "), 1) << opening;
  EXPECT_EQ(occurrences(opening, "capture sharpen: "), 1) << opening;
  EXPECT_EQ(r.out.find("develop again"), std::string::npos) << r.out;
}

// A batch export renders each picture from the defaults with its own stored look and
// leaves the view and every record as they were.
TEST_F(EditsWindowTest, BatchExportUsesEachPicturesOwnLook) {
  raw("a.crw");
  raw("b.crw", true);
  edit("a.crw", "input_ev=2");
  const std::string a = stored_look("a.crw");
  ASSERT_NE(a.find("exposure"), std::string::npos) << a;
  ASSERT_EQ(stored_look("b.crw"), "none");
  const CliRun batch = run_window({"--open", "d/a.crw", "--sheet-select", "0,1", "--sheet-export",
                                   "--screenshot", "s.png", "--size", "900x700"},
                                  "TINTAVER_LOG=info,tintaver::app=debug");
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.out.find("look saved for"), std::string::npos) << batch.out;
  EXPECT_EQ(stored_look("a.crw"), a);
  EXPECT_EQ(stored_look("b.crw"), "none");
  std::map<std::string, std::filesystem::path> written;
  const std::regex wrote(R"(\[Export\] wrote (.*))");
  for (std::sregex_iterator it(batch.err.begin(), batch.err.end(), wrote), end; it != end; ++it) {
    const std::filesystem::path path = (*it)[1].str();
    written[path.stem().string().substr(0, 1)] = path;
  }
  ASSERT_EQ(written.size(), 2u) << batch.err;
  const auto render = [&](const std::string& name, const std::vector<std::string>& set) {
    std::vector<std::string> args{"--render", "d/" + name, name + ".png"};
    for (const std::string& s : set) args.insert(args.end(), {"--set", s});
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_png(dir_ / (name + ".png"));
  };
  // Mean absolute difference of the green channel over the whole picture.
  const auto difference = [](const PngImage& x, const PngImage& y) {
    if (x.width != y.width || x.height != y.height || x.rgba.empty()) return 255.0;
    double sum = 0;
    for (std::size_t i = 1; i < x.rgba.size(); i += 4) sum += std::abs(int(x.rgba[i]) - int(y.rgba[i]));
    return sum / double(x.rgba.size() / 4);
  };
  const PngImage a_export = read_png(dir_ / written["a"]), b_export = read_png(dir_ / written["b"]);
  const PngImage a_look = render("a.crw", {"input_ev=2"}), b_plain = render("b.crw", {}),
                 b_lifted = render("b.crw", {"input_ev=2"});
  // Equal to the command's renders within what a compressed export format would change,
  // and far from the other look.
  RecordProperty("a_export_vs_render_with_its_look", std::to_string(difference(a_export, a_look)));
  RecordProperty("b_export_vs_plain_render", std::to_string(difference(b_export, b_plain)));
  RecordProperty("b_export_vs_render_with_a_look", std::to_string(difference(b_export, b_lifted)));
  EXPECT_LT(difference(a_export, a_look), 2.0);
  EXPECT_LT(difference(b_export, b_plain), 2.0);
  EXPECT_GT(difference(b_export, b_lifted), 10.0);
}

// Two windows on one settings folder: the first holds the catalogue, and the second,
// started meanwhile, says the catalogue is locked by another process and stores no look
// of its own, so that its edit neither overwrites the first window's look nor is lost
// unseen under the first window's next one.
TEST_F(EditsWindowTest, ASecondWindowOnTheSameCatalogueStoresNoLook) {
  raw("a.crw");
  const std::filesystem::path mark = dir_ / "first-saved", done = dir_ / "second-ended";
  std::string first;
  std::thread window([&] {
    first = drive("--open d/a.crw --set grain_amount=0.2 --size 1280x800", "look saved for",
                  "touch " + shell_quote(mark.string()) + "; while [ ! -e " + shell_quote(done.string()) +
                      " ]; do sleep 0.1; done");
  });
  while (!std::filesystem::exists(mark)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const CliRun second = run_window(
      {"--open", "d/a.crw", "--set", "grain_amount=0.9", "--screenshot", "second.png", "--size", "900x700"},
      "TINTAVER_LOG=info,tintaver::app=debug");
  std::ofstream(done).flush();
  window.join();
  EXPECT_EQ(second.status, 0) << second.err;
  const std::string said = second.out + second.err;
  EXPECT_NE(said.find("the catalogue at " + (dir_ / "config" / catalogue::kCatalogueFileName).string() +
                      " could not be opened: locked by another process"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("look saved for"), std::string::npos) << said;
  EXPECT_NE(first.find("look saved for d/a.crw"), std::string::npos) << first;
  const std::string stored = stored_look("a.crw");
  EXPECT_NE(stored.find(R"("grain_amount":0.2000000)"), std::string::npos)
      << stored;  // 0.2f written as a double
}

// The "Applied" pill of a preset row goes once the look is no longer what applying the
// preset made: here after Control+Z takes the preset back.
TEST_F(EditsWindowTest, AppliedMarkClearsWhenTheLookChanges) {
  raw("a.crw");
  std::filesystem::create_directories(dir_ / "config" / "presets");
  std::ofstream(dir_ / "config" / "presets" / "bright.json")
      << R"({"name":"Bright","colour":{"palette":1},"created":5,"mode":"layered","modules":{"exposure":{"input_ev":1}}})";
  // The pill's light fill (dark theme: #f0f0f0) in the left column, whose presets card
  // holds the row: pixels in runs of at least 12 across, which the fill has above and
  // below its word and a row's name, drawn in the same grey once the pill is gone, has
  // nowhere. The viewer's picture, which may hold that grey too, is left out.
  const int left_column = int(sidebar::left::clamp_to_token_bounds(
      std::nullopt, sidebar::theme::metric(&sidebar::theme::Metrics::min_left_w)));
  const auto pill_pixels = [&] {
    const PngImage screen = grab_screen(display_);
    int n = 0;
    for (int y = 0; y < screen.height; ++y) {
      int run = 0;
      for (int x = 0; x <= left_column; ++x) {
        const bool fill = x < left_column && screen.at(x, y)[0] == 240 && screen.at(x, y)[1] == 240 &&
                          screen.at(x, y)[2] == 240;
        if (fill) {
          ++run;
          continue;
        }
        if (run >= 12) n += run;
        run = 0;
      }
    }
    return n;
  };
  const std::filesystem::path mark = dir_ / "mark";
  const auto touch = [](const std::filesystem::path& p) { std::ofstream(p).flush(); };
  const auto await = [](const std::filesystem::path& p) {
    while (!std::filesystem::exists(p)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  std::string out;
  std::thread window([&] {
    const std::string m = shell_quote(mark.string());
    out = drive("--open d/a.crw --preset-apply Bright --size 1280x1100", kContextRendered,
                "wait_for 'context +[0-9]+ ms'; sleep 2; touch " + m + ".applied; while [ ! -e " + m +
                    ".seen ]; do sleep 0.1; done; xdotool windowfocus --sync $w key ctrl+z; sleep 1; xdotool "
                    "mousemove --window $w 640 400 sleep 1 key z; "
                    "wait_for 'view   zoomed'; sleep 2; touch " +
                    m + ".undone; while [ ! -e " + m + ".checked ]; do sleep 0.1; done");
  });
  await(mark.string() + ".applied");
  const int applied = pill_pixels();
  touch(mark.string() + ".seen");
  await(mark.string() + ".undone");
  const int undone = pill_pixels();
  touch(mark.string() + ".checked");
  window.join();
  ASSERT_NE(out.find("view   zoomed"), std::string::npos) << out;
  // The pill's fill above and below its word is some 150 pixels at one pixel a point;
  // the rest of the column (the sheet's selected filter chip) stays as it was.
  EXPECT_GT(applied - undone, 100) << applied << " " << undone;
}

// Two byte-identical pictures share one record: after one of them is edited their tiles
// settle like any others and the window at rest uses (almost) no processor time.
TEST_F(EditsWindowTest, IdenticalPicturesOneEditedSettle) {
  raw("a.crw");
  raw("b.crw");
  const std::string out = drive("--open d/a.crw --set input_ev=1 --size 1280x800", "look saved for",
                                "sleep 40; t0=$(awk '{print $14+$15}' /proc/$pid/stat); sleep 5; t1=$(awk "
                                "'{print $14+$15}' /proc/$pid/stat); "
                                "echo \"cpu ticks $((t1-t0)) of $(getconf CLK_TCK)\" >>$log");
  std::smatch m;
  const std::regex cpu(R"(cpu ticks (-?[0-9]+) of ([0-9]+))");
  ASSERT_TRUE(std::regex_search(out, m, cpu)) << out;
  RecordProperty("cpu_seconds_in_5_s_after_40_s", std::to_string(std::stod(m[1]) / std::stod(m[2])));
  EXPECT_LT(std::stod(m[1]) / std::stod(m[2]), 0.3) << out;
}

// Opened with sharpening off, a.crw gets its stored sharpening back with a Control+Z,
// which develops it again for seconds; another picture dropped meanwhile stops that
// re-run: the view loads only the new picture and the re-run sharpens no further.
TEST_F(EditsWindowTest, OpeningAnotherPictureStopsTheDevelopRerun) {
  raw("a.crw");
  raw("b.crw", true);
  sharpened_look();
  const std::filesystem::path mark = dir_ / "rerun-started";
  std::string out;
  std::thread window([&] {
    out =
        drive("--open d/a.crw --set capture_enabled=0 --size 1280x800", kContextRendered,
              "xdotool windowfocus --sync $w key ctrl+z; wait_for 'develop again'; touch " +
                  shell_quote(mark.string()) +
                  "; wait_for 'load .*b.crw'; n=$(wc -l <$log); for i in $(seq 2400); do tail -n +$n $log | "
                  "grep -qE '(context|frame) ' && break; sleep 0.05; done");
  });
  while (!std::filesystem::exists(mark)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string dropped = xdnd_drop(display_, "Tintaver", {(dir_ / "d" / "b.crw").string()});
  window.join();
  EXPECT_EQ(dropped, "");
  const std::string rerun = after(out, "develop again");
  ASSERT_FALSE(rerun.empty()) << out;
  EXPECT_NE(rerun.find("develop stopped"), std::string::npos) << rerun;
  std::vector<std::string> loads;
  const std::regex load(R"(load   [0-9]+x[0-9]+   (\S+))");
  for (std::sregex_iterator it(rerun.begin(), rerun.end(), load), end; it != end; ++it)
    loads.push_back((*it)[1]);
  EXPECT_EQ(loads, std::vector<std::string>{"b.crw"}) << rerun;
  // The one sharpening that ends is b's own load's.
  const std::regex sharpened("capture sharpen: ");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(rerun.begin(), rerun.end(), sharpened), std::sregex_iterator()), 1)
      << rerun;
}

// Closing the window while a re-run develops ends the program at once, with status 0,
// before the re-run's sharpening could end.
TEST_F(EditsWindowTest, ClosingTheWindowStopsTheDevelopRerun) {
  raw("a.crw");
  sharpened_look();
  const std::string out =
      drive("--open d/a.crw --set capture_enabled=0 --size 1280x800", kContextRendered,
            "xdotool windowfocus --sync $w key ctrl+z; wait_for 'develop again'; kill $pid; "
            "wait $pid; echo \"ended with $?\" >>$log");
  const std::string rerun = after(out, "develop again");
  ASSERT_FALSE(rerun.empty()) << out;
  EXPECT_NE(rerun.find("ended with 0"), std::string::npos) << rerun;
  EXPECT_EQ(rerun.find("capture sharpen: "), std::string::npos) << rerun;
}

// The sheet's tile threads end after their idle time and come back with the next job
// (their start and stop are logged: the threads the data-parallel pool starts from a
// tile thread carry its name and outlive it); the open picture's tiles are rendered
// from the picture in memory, so its file is not decoded for them, neither while the
// picture still loads nor for the edited look.
TEST_F(EditsWindowTest, TileThreadsStopWhenIdleAndTheOpenTileComesFromMemory) {
  raw("a.crw");
  const std::string out = drive("--open d/a.crw --set input_ev=1 --size 1280x800", "look saved for",
                                "wait_for 'tile threads stopped'; xdotool windowfocus --sync $w key ctrl+z; "
                                "n=$(wc -l <$log); for i in $(seq 2400); do tail -n +$n $log | "
                                "grep -q 'tile threads started' && break; sleep 0.05; done");
  const std::string edited = after(out, "look saved for");
  const std::size_t stopped = edited.find("tile threads stopped");
  ASSERT_NE(stopped, std::string::npos) << out;
  EXPECT_NE(edited.find("tile threads started", stopped), std::string::npos) << out;
  // No tile of the folder's one picture decoded its file, neither before the edited
  // look was saved nor after (the window's own read of it is logged apart).
  EXPECT_EQ(out.find("load: decode "), std::string::npos) << out;
}

// A preset written by another program reaches the panel with the pointer still: the
// store's change wakes the frame.
TEST_F(EditsWindowTest, PresetWrittenElsewhereIsListedWithoutInput) {
  raw("a.crw");
  const std::string presets = shell_quote((dir_ / "config" / "presets").string());
  const std::string out = drive("--open d/a.crw --size 1280x800", kContextRendered,
                                "wait_for 'presets 0 listed'; sleep 2; mkdir -p " + presets +
                                    "; printf '%s' '{\"name\":\"Late\",\"colour\":"
                                    "{\"palette\":1},\"created\":5,\"mode\":\"layered\",\"modules\":{}}' > " +
                                    presets + "/late.json; wait_for 'presets 1 listed'");
  EXPECT_NE(out.find("presets 1 listed"), std::string::npos) << out;
}

}  // namespace
}  // namespace tintaver
