// Runs the built executable's window under an X server of its own: each test starts
// Xvfb (screen 1920x1200x24, display number chosen by the server through -displayfd),
// gives the program a fresh settings folder and software OpenGL, reads back the PNGs
// it writes, and ends the server by its process id.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/cli_fixture.hpp"
#include "support/paths.hpp"

namespace tintaver {

// The log line of a finished context render ("context  812 ms   …"): the window shows the
// picture from then on. The source's own line, "context render at …", comes before it.
inline constexpr const char* kContextRendered = "context +[0-9]+ ms";

struct PngImage {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> rgba;  // always four channels

  const std::uint8_t* at(int x, int y) const {
    return &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
  }
};

inline PngImage read_png(const std::filesystem::path& path) {
  PngImage img;
  unsigned char* data = stbi_load(path.c_str(), &img.width, &img.height, &img.channels, 4);
  if (!data) return img;
  img.rgba.assign(data, data + std::size_t(img.width) * std::size_t(img.height) * 4);
  stbi_image_free(data);
  return img;
}

// The number of frames a window's debug log says it has drawn: the count of its last
// "frame N" line, 0 before the first. The clean renders' "frame  N ms ..." lines, which
// carry a round trip instead, are passed over.
inline int frames_drawn(const std::string& log) {
  for (std::size_t end = log.size(); end > 0;) {
    const std::size_t begin = log.rfind('\n', end - 1);
    const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
    const std::string_view line(log.data() + start, end - start);
    const std::size_t at = line.rfind("frame ");
    if (at != std::string_view::npos && at + 6 < line.size()) {
      const std::string_view count = line.substr(at + 6);
      if (count.find_first_not_of("0123456789\r") == std::string_view::npos && count.front() != '\r')
        return std::atoi(std::string(count).c_str());
    }
    if (begin == std::string::npos) break;
    end = begin;
  }
  return 0;
}

// Calls `f` with each line of a log, in order, until it returns false.
template <typename F>
void each_line(const std::string& log, F&& f) {
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    if (!f(log.substr(start, end - start))) return;
    start = end + 1;
  }
}

inline const std::regex& events_line() {
  static const std::regex line(R"(events taken ([0-9]+)\r?$)");
  return line;
}

// Whether a window's debug log shows two frames drawn after the first "events taken N"
// line with N above `taken`: the frame that took the input and the one that draws what
// it opened.
inline bool drew_after_events(const std::string& log, std::uint64_t taken) {
  static const std::regex frame(R"((^|[^0-9a-z])frame ([0-9]+)\r?$)");
  bool seen = false;
  int frames = 0;
  each_line(log, [&](const std::string& line) {
    std::smatch m;
    if (!seen)
      seen = std::regex_search(line, m, events_line()) && std::stoull(m[1]) > taken;
    else if (std::regex_search(line, frame))
      ++frames;
    return frames < 2;
  });
  return frames >= 2;
}

// The input events a window's debug log says it has taken: the count of its last
// "events taken N" line, 0 before the first.
inline std::uint64_t events_taken(const std::string& log) {
  std::uint64_t taken = 0;
  each_line(log, [&](const std::string& line) {
    if (std::smatch m; std::regex_search(line, m, events_line())) taken = std::stoull(m[1]);
    return true;
  });
  return taken;
}

// xdotool words that move the pointer to (x, y) of the window $w and give it a second.
inline std::string at(int x, int y) {
  return " mousemove --window $w " + std::to_string(x) + " " + std::to_string(y) + " sleep 1";
}

class XvfbFixture : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    server_ = ::fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start (is the xvfb package installed?)";
    display_ = ":" + number;
  }

  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    CliFixture::TearDown();
  }

  // Shell text that runs a command on this server with the fresh settings file.
  // Under the address sanitizer the leak check is off for the window: the software
  // GL driver leaves blocks behind from a module it has unloaded by the exit, where
  // no suppression can name them; every other sanitizer check stays on.
  std::string window_env() const {
#if defined(__SANITIZE_ADDRESS__)
    const std::string leak_check = " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
#else
    const std::string leak_check;
#endif
    return "DISPLAY=" + display_ + " LIBGL_ALWAYS_SOFTWARE=1" + leak_check +
           " TINTAVER_SETTINGS=" + shell_quote((dir_ / "config" / "settings.json").string());
  }

  CliRun run_window(const std::vector<std::string>& args, const std::string& extra_env = "") {
    return run(args, window_env() + " " + extra_env);
  }

  std::filesystem::path settings_file() const {
    return dir_ / "config" / "settings.json";
  }

  // The folder the window opens beside it: `raw` as d/shot.crw, and the settings file
  // it starts with.
  void place_shot(const std::filesystem::path& raw, const std::string& settings) const {
    std::filesystem::create_directories(dir_ / "d");
    std::filesystem::copy_file(raw, dir_ / "d" / "shot.crw");
    std::filesystem::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << settings;
  }

  // Starts the main window with `args` (shell words) and the app's debug lines on,
  // waits until its output (standard output and error) holds `ready`, focuses it, and
  // then for each step runs its xdotool words ($w is the window) and waits until the
  // output holds the step's pattern (extended regular expressions, five minutes each
  // at most: only a stuck window takes that long); ends it by PID and returns the
  // output.
  std::string drive_window(const std::string& args, const std::string& ready,
                           const std::vector<std::pair<std::string, std::string>>& steps) {
    const std::string log = shell_quote((dir_ / "driven.log").string());
    const auto wait_for = [&](const std::string& pattern) {
      return "for i in $(seq 6000); do grep -qsE " + shell_quote(pattern) + " " + log +
             " && break; sleep 0.05; done; ";
    };
    // Emptied first, so that the waits never read an earlier run's lines.
    std::string cmd = "cd " + shell_quote(dir_.string()) + "; : >" + log + "; " + window_env() +
                      " TINTAVER_LOG=info,tintaver::app=debug " + shell_quote(testing::kTintaverBinary) +
                      " " + args + " >" + log +
                      " 2>&1 & pid=$!; w=$(xdotool search --sync --name Tintaver | head -1); " +
                      wait_for(ready) + "sleep 2; xdotool windowfocus --sync $w; sleep 1; ";
    for (const auto& [actions, pattern] : steps) cmd += "xdotool " + actions + "; " + wait_for(pattern);
    cmd += "kill $pid; wait $pid";
    EXPECT_GE(std::system(("DISPLAY=" + display_ + " bash -c " + shell_quote(cmd)).c_str()), 0);
    return slurp(dir_ / "driven.log");
  }

  std::string display_;
  pid_t server_ = -1;
};

}  // namespace tintaver
