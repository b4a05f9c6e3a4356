// The main window driven live by a window test: started on the test's X server with
// its debug lines in a log, fed real input through xdotool, and read back from the
// screen once the frames an input causes are drawn; with the helpers such tests read
// the screen with (a card's plain fill, the fills of the dark theme's cards).
#pragma once

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sidebar/panels/dialog.hpp"
#include "support/paths.hpp"
#include "support/screen_grab.hpp"
#include "support/wait.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {

// Whether the pixels from x0 to x1 on the rows from y0 to y1 are all the grey `grey`,
// give or take 2: the fill of a card where no text lies.
bool all_grey(const PngImage& png, int x0, int x1, int y0, int y1, int grey);

// The dark theme's fill of the floating menu cards, #131313, and of the panels' cards
// and the modal cards.
inline constexpr int kMenuCard = 0x13;
inline constexpr int kCard = 0x17;
// How far right of its menu card's left edge the point a test clicks on a row lies.
inline constexpr float kMenuRowInset = 60.0f;

// A modal card as the window shows it, and the centre of the button a test presses.
struct CardButton {
  ImRect card;
  ImVec2 button;
};

// A modal card as the window shows it at 1600 × 1000, laid out with the window's faces,
// and the centre of its button `index`.
CardButton card_button(const sidebar::dialog::DialogCard& card, std::size_t index);

// The main window running on the test's X server while the test drives it: its output
// in a log, real input through xdotool at screen points (the window opens at the
// screen's origin), and the screen read back once the frames an input causes are drawn.
class LiveWindow {
 public:
  LiveWindow(std::string display, std::filesystem::path dir, const std::string& env, const std::string& args)
      : display_(std::move(display)), dir_(std::move(dir)) {
    // A window started before in the same folder leaves its log and its process id:
    // neither may be read for this one's.
    std::filesystem::remove(log());
    std::filesystem::remove(dir_ / "live.pid");
    const std::string cmd = "cd " + shell_quote(dir_.string()) + "; " + env +
                            " NO_COLOR=1 TINTAVER_LOG=info,tintaver::app=debug " +
                            shell_quote(testing::kTintaverBinary) + " " + args + " >" +
                            shell_quote(log().string()) + " 2>&1 & echo $! >" +
                            shell_quote((dir_ / "live.pid").string());
    EXPECT_EQ(std::system(("bash -c " + shell_quote(cmd)).c_str()), 0);
    EXPECT_TRUE(
        testing::wait_until([&] { return slurp(dir_ / "live.pid").find('\n') != std::string::npos; }));
    pid_ = std::stoi(slurp(dir_ / "live.pid"));
    focus();
  }
  ~LiveWindow() { close(); }

  // Raises this program's window over any other on the screen and gives it the keyboard.
  void focus() const {
    EXPECT_EQ(std::system(("DISPLAY=" + display_ +
                           " bash -c 'w=$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid_) +
                           " --name Tintaver | head -1); xdotool windowraise $w windowfocus --sync $w'")
                              .c_str()),
              0);
  }
  // Whether the pointer moved to (x, y) gives the window a motion event: the point is
  // not where the pointer is, and lies on the window.
  bool moves_pointer_on_window(int x, int y) const {
    const std::string command = "DISPLAY=" + display_ +
                                " bash -c 'xdotool getmouselocation --shell; w=$(xdotool search " +
                                "--onlyvisible --pid " + std::to_string(pid_) +
                                " --name Tintaver | head -1); xdotool getwindowgeometry --shell $w'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
      ::pclose(pipe);
    }
    // The pointer's X and Y come first, then the window's, then its WIDTH and HEIGHT.
    std::vector<int> xs, ys;
    int width = 0, height = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X")
        xs.push_back(value);
      else if (key == "Y")
        ys.push_back(value);
      else if (key == "WIDTH")
        width = value;
      else if (key == "HEIGHT")
        height = value;
    }
    if (xs.size() < 2 || ys.size() < 2) return false;
    const bool on_window = x >= xs[1] && y >= ys[1] && x < xs[1] + width && y < ys[1] + height;
    return on_window && (x != xs[0] || y != ys[0]);
  }
  // Ends the program as a window manager's close does and waits until it has gone.
  void close() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    testing::wait_until([&] { return ::kill(pid_, 0) != 0; }, std::chrono::milliseconds(50));
    pid_ = -1;
  }

  std::filesystem::path log() const { return dir_ / "live.log"; }
  std::string output() const { return slurp(log()); }
  bool wait_for(const std::string& pattern) const {
    const std::regex re(pattern);
    return testing::wait_until([&] { return std::regex_search(output(), re); },
                               std::chrono::milliseconds(50));
  }
  // The frames the window has drawn.
  int frames() const { return frames_drawn(output()); }
  // Runs the xdotool words and waits for the second frame drawn after the window took
  // them: what the frame that took the input opened (a menu, a card) is then on the
  // screen, before the next input comes. The window draws two frames after every input,
  // and says in its log how many input events it has taken: frames it draws for other
  // reasons (a render landing) while the events are on their way do not count. Words
  // that give the window no event (a move to where the pointer is, or off the window)
  // wait for two frames only.
  void input(const std::string& words, bool gives_event = true) const {
    const int before = frames();
    const std::uint64_t taken = events_taken(output());
    EXPECT_EQ(std::system(("DISPLAY=" + display_ + " xdotool " + words).c_str()), 0);
    EXPECT_TRUE(testing::wait_until(
        [&] { return frames() >= before + 2 && (!gives_event || drew_after_events(output(), taken)); },
        std::chrono::milliseconds(20)))
        << words << "\n"
        << output();
  }
  void move(float x, float y) const {
    input(fmt::format("mousemove {} {}", int(x), int(y)), moves_pointer_on_window(int(x), int(y)));
  }
  void click(int button) const { input(fmt::format("click {}", button)); }
  void key(const std::string& keys) const { input("key " + keys); }
  void type(const std::string& text) const { input("type " + shell_quote(text)); }
  void press(ImVec2 at) const {
    move(at.x, at.y);
    click(1);
  }
  // A walk through a context menu: a secondary click at `on` opens the menu of what lies
  // there, and once its card shows beside `row` (a point kMenuRowInset inside the card's
  // left edge) a click there chooses that row; the walk ends once the card has gone from
  // the screen. The card is told by its fill left of the row, which no tile or panel
  // shares. Waiting for it to go matters: the toolkit finds the window under the pointer
  // from the frame before, so a click in the frame after the one that closed the menu
  // still lands on the menu's window, not on what lies under it.
  void choose(ImVec2 on, ImVec2 row) const {
    const int left = int(row.x - kMenuRowInset);
    const auto card = [&](const PngImage& png) {
      return all_grey(png, left + 2, left + 5, int(row.y) - 8, int(row.y) + 8, kMenuCard);
    };
    move(on.x, on.y);
    click(3);
    EXPECT_TRUE(until(card)) << "a menu beside " << row.x << ", " << row.y << "\n" << output();
    press(row);
    EXPECT_TRUE(until([&](const PngImage& png) { return !card(png); })) << "the menu closed\n" << output();
  }
  // Presses the button of a modal card once the card shows: its fill along its left edge,
  // where neither its text nor the viewer's picture lies; the answer ends once the card
  // has gone from the screen (as a menu's walk does, for the same reason).
  void answer(const CardButton& at) const {
    const ImRect& c = at.card;
    const auto card = [&](const PngImage& png) {
      return all_grey(png, int(c.Min.x) + 3, int(c.Min.x) + 6, int(c.Min.y + 0.3f * c.GetHeight()),
                      int(c.Min.y + 0.7f * c.GetHeight()), kCard);
    };
    EXPECT_TRUE(until(card)) << "a card at " << c.Min.x << ", " << c.Min.y << "\n" << output();
    press(at.button);
    EXPECT_TRUE(until([&](const PngImage& png) { return !card(png); })) << "the card closed\n" << output();
  }
  PngImage screen() const { return grab_screen(display_); }
  // Whether the screen comes to show what `shows` looks for.
  template <typename F>
  bool until(F&& shows) const {
    return testing::wait_until([&] { return shows(screen()); }, std::chrono::milliseconds(50));
  }

 private:
  std::string display_;
  std::filesystem::path dir_;
  int pid_ = -1;
};

// The screen kept beside the test binary's folder for looking at.
void keep(const PngImage& png, const std::string& name);

}  // namespace tintaver
