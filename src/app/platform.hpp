// The window through GLFW 3.3 with Dear ImGui's OpenGL 3 renderer: one undecorated
// window whose size is in points, drawn at a pixels-per-point scale; a frame loop
// that sleeps in the event queue until input arrives or someone asks for a repaint;
// dropped files; and a capture of the drawn frame read back from the framebuffer.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct GLFWwindow;
struct ImDrawData;

namespace tintaver::app {

// The pixels of one drawn frame, top row first.
struct CapturedImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// A repaint asked for from any thread: a flag the loop takes, and an empty event
// that wakes it from its wait.
class RepaintSignal {
 public:
  void request();
  bool take() { return flag_.exchange(false); }

 private:
  std::atomic<bool> flag_{false};
};

// Marks a change of the window's texture `id` (one made or let go under that name). A
// frame that draws the same triangles from the same texture names as the frame on screen
// draws the same pixels unless one of those textures changed since: a name let go may
// come back for other pixels.
void note_texture_change(unsigned id);

// A rectangle of framebuffer pixels, top row first: columns [x0, x1), rows [y0, y1).
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  // The smallest box that holds both.
  PixelBox united(const PixelBox& other) const;
  PixelBox clipped(int width, int height) const;
  bool operator==(const PixelBox&) const = default;
};

// What the screen shows: the draw data of the frame drawn last, with the framebuffer's
// size and the textures its commands draw from. A frame that would draw the same is
// neither drawn nor swapped: the pixels on screen are already its own, and with a
// software OpenGL the drawing and the swap take most of a frame's time, on the cores the
// view's renders run on. A frame that changes the screen is drawn only where it changes
// it, when the back buffer still holds an earlier frame: during a slider drag that is the
// slider's row and the picture, not the panels around them.
class ShownFrame {
 public:
  // Whether `data` at `fb_w` x `fb_h` draws what is on the screen; when it does not, it
  // is what the screen shows from now on.
  bool shows(const ImDrawData& data, int fb_w, int fb_h);
  // The framebuffer's pixels that the frame last taken by `shows` draws otherwise than the
  // frame before it: the whole framebuffer when that one was not known, or the size or
  // the number of draw lists changed.
  const PixelBox& changed() const { return changes_.back(); }
  // The pixels to draw of the frame last taken into a back buffer that holds the frame
  // drawn `age` frames before it (its changes and those of the frames between); the
  // whole framebuffer when the age is 0 (not known) or older than the changes kept.
  PixelBox to_draw(int age) const;
  // The same pixels as a few boxes, so that changes far apart (the picture, the
  // histogram, a slider's row, the title bar's progress) are drawn and copied without
  // the pixels between them: each command's changed pixels lie in one of them.
  std::vector<PixelBox> parts_to_draw(int age) const;
  // The screen's pixels are not known (a capture, lost contents): the next frame is drawn.
  void forget() { known_ = false; }

 private:
  struct Drawn {
    std::uint64_t key;  // what the command draws
    PixelBox box;       // where it can touch the framebuffer
  };
  bool known_ = false;
  std::uint64_t header_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<int> list_sizes_, next_sizes_;
  std::vector<Drawn> drawn_, next_;
  std::deque<PixelBox> changes_{PixelBox{}};
  std::deque<std::vector<PixelBox>> parts_{std::vector<PixelBox>{}};
};

// Boxes that hold every pixel of `boxes`, at most `most` of them: boxes are joined where
// their joint box costs few pixels more than the two apart, and then, while there are
// too many, the two whose joint box adds the fewest pixels.
std::vector<PixelBox> join_boxes(std::span<const PixelBox> boxes, std::size_t most);

// The parts of `box` outside `hole`, as at most four boxes (the rows above and below
// the hole across the box's width, then the two sides beside it).
std::vector<PixelBox> boxes_around(const PixelBox& box, const PixelBox& hole);

// The framebuffer pixels that lie wholly inside the rectangle `min`-`max` (points), a
// pixel more inside on each side: pixels that a quad over that rectangle surely covers
// whatever the rasteriser's rounding.
PixelBox pixels_inside(std::array<float, 2> min, std::array<float, 2> max, std::array<float, 2> scale,
                       int fb_width, int fb_height);

// Limits the draw commands of `data` to the framebuffer pixels of `box`, drawing inside
// it exactly the pixels the whole frame would draw there.
void clip_draw_data(ImDrawData& data, const PixelBox& box);

// The age of the window's back buffer: 1 when it holds the frame swapped last, 2 the one
// before, 0 when that is not known (the default of a GL without the buffer-age query).
int back_buffer_age(GLFWwindow* window);
// Whether the window's GL can copy a part of the back buffer to the screen, leaving the
// back buffer as it is; and that copy, of `box` in a framebuffer `fb_height` pixels high.
bool can_copy_to_screen(GLFWwindow* window);
void copy_to_screen(GLFWwindow* window, const PixelBox& box, int fb_height);

// The drawn stand-ins of the system's window buttons (close, minimise, zoom), which
// an undecorated X11 window lacks, and whether dragging the title bar moves it.
struct WindowChrome {
  std::array<float, 2> first_button_centre{20, 20};  // points from the top left
  bool desaturated = false;
  bool movable = true;
};

// The native window as the frame sees it.
class Window {
 public:
  Window(GLFWwindow* window, float pixels_per_point);

  float pixels_per_point() const { return pixels_per_point_; }
  void set_pixels_per_point(float ppp);
  // Inner size in points.
  std::array<float, 2> inner_size() const;
  void request_repaint() { repaint_requested_ = true; }
  // A frame no later than `at` even without input; the earliest of a frame's asks counts.
  void request_repaint_at(std::chrono::steady_clock::time_point at) {
    if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
  }
  void request_capture() { capture_requested_ = true; }
  void close();
  // The capture asked for in an earlier frame, delivered once among this frame's events.
  std::optional<CapturedImage> take_capture();
  // Paths dropped on the window since the last frame.
  const std::vector<std::string>& dropped_paths() const { return dropped_; }
  // Paths dragged over the window and not dropped yet, as the drag's source lists
  // them (the frame loop follows the drag-and-drop messages, GLFW reports only drops).
  const std::vector<std::string>& hovered_paths() const { return hovered_; }
  void set_hovered_paths(std::vector<std::string> paths) { hovered_ = std::move(paths); }
  const std::shared_ptr<RepaintSignal>& repaint_signal() const { return signal_; }
  WindowChrome& chrome() { return chrome_; }
  // Moves the window by a pointer drag of (dx, dy) points, when it is movable.
  void drag_by(float dx, float dy);
  GLFWwindow* native() const { return window_; }
  // This frame paints every pixel of the rectangle `min`-`max` (points) with an opaque
  // picture that does not blend with what lies under it: a frame drawn in parts does not
  // clear the back buffer there first. Asked anew in each frame.
  void note_opaque_area(std::array<float, 2> min, std::array<float, 2> max) { opaque_area_ = {min, max}; }
  // Runs on every frame's draw data between the GUI's render and the renderer.
  void set_draw_data_hook(std::function<void(ImDrawData&)> hook) { draw_data_hook_ = std::move(hook); }

 private:
  friend class FrameLoop;
  GLFWwindow* window_;
  float pixels_per_point_;
  bool repaint_requested_ = false;
  std::optional<std::chrono::steady_clock::time_point> repaint_at_;
  bool capture_requested_ = false;
  std::optional<CapturedImage> capture_;
  std::vector<std::string> dropped_;
  std::vector<std::string> hovered_;
  std::shared_ptr<RepaintSignal> signal_ = std::make_shared<RepaintSignal>();
  WindowChrome chrome_;
  std::function<void(ImDrawData&)> draw_data_hook_;
  std::optional<std::pair<std::array<float, 2>, std::array<float, 2>>> opaque_area_;
};

// Key taps that a slow frame would miss. The toolkit's backend writes key states
// straight from the events, so a key pressed and released within one batch of events
// (a quick tap while a frame was drawn) would reach no frame, and neither would a
// modifier let go just after the key it modifies. Every key released in a batch after
// some key was pressed in it stays down for the next frame and is released after it:
// Control, then a quick Z and Control's release, reads as Control+Z, and so does
// Control, Z, Control's release and then Z's. A key released before any press of the
// batch is released at once (Control let go, then Z, is a plain Z).
// A key pressed again in the same batch starts a new keystroke, and each keystroke gets
// frames of its own, oldest first, with a frame between two that share a key: Control+Z
// and then Z typed while one slow frame was drawn read as Control+Z and then a plain Z.
class KeyTaps {
 public:
  // One key event of the batch being read (GLFW's key code and action).
  void on_key(int key, int action);
  // After the batch: holds down in `down` (indexed by key code) the keys of the oldest
  // keystroke still to be shown that were released after their press.
  // Returns whether any key is held over or a keystroke still waits.
  bool after_events(bool* down, int count);
  // Before the next batch: releases what was held over. Returns whether any was.
  bool release_held(bool* down);
  // Whether keystrokes of an earlier batch still wait for a frame.
  bool pending() const { return !strokes_.empty(); }

 private:
  struct Stroke {
    std::vector<int> pressed, released;
  };
  std::vector<Stroke> batch_;             // this batch's keystrokes, in order
  std::deque<std::vector<int>> strokes_;  // released keys of the keystrokes still to show
  std::vector<int> held_, just_released_;
};

// The window-button helpers the frame calls. X11 has no transparent system title bar,
// so the buttons are drawn by the window itself: placed with the first button's
// centre at (x, y) points from the top left, greyed out or in colour, and the title
// bar's drag moving the window or not. The window layer's rounded, bordered style and
// its shadow are the compositor's on X11: those two do nothing.
void place_window_buttons(Window& window, float x, float y);
void tint_window_buttons(Window& window, bool desaturate);
void set_window_movable(Window& window, bool movable);
void style_window_layer(Window& window, float corner_radius, std::uint32_t border_colour);
void refresh_window_shadow(Window& window);

// What the window chrome was last told: the buttons' tint, the layer's style (with the
// shadow recomputed for it) and whether the title bar moves the window, each handed
// over only when it changes.
class ChromeSettings {
 public:
  void apply(Window& window, bool desaturate, std::pair<float, std::uint32_t> layer_style);

 private:
  bool buttons_tinted_ = false;
  std::optional<bool> movable_;
  std::optional<std::pair<float, std::uint32_t>> layer_style_;
};

// Flips the window between maximised and restored.
void toggle_maximised(Window& window);

// The application a window drives: one update per displayed frame, inside an ImGui frame.
class WindowApp {
 public:
  virtual ~WindowApp() = default;
  virtual void update(Window& window) = 0;
  // The process's exit status once the window has closed; 0 unless the app set another.
  virtual int exit_status() const { return 0; }
};

struct WindowConfig {
  std::string title;
  std::optional<std::array<float, 2>> size;  // inner size in points; none: GLFW's default
  std::optional<float> pixels_per_point;     // none: the monitor's content scale
  std::vector<std::uint8_t> icon_rgba;       // 256 x 256, or empty
  // The size was stored by an earlier run (or edited by hand): it is held between the
  // window's smallest size and the screen's work area before the window opens.
  bool stored_size = false;
  // The smallest inner size in points the window may be resized to; none: any size.
  std::optional<std::array<float, 2>> min_size{};
};

// Called once after the window and its renderer exist, before the first frame.
using AppCreator = std::function<std::unique_ptr<WindowApp>(Window&)>;

// The smallest inner size, in points, a stored size opens a window without a
// minimum size of its own at.
inline constexpr std::array<float, 2> kMinimumStoredSize{480, 320};

// A stored size held between `minimum` and the screen's `screen` points (none when the
// screen is not known); a size that is not finite gives none (the default size).
std::optional<std::array<float, 2>> clamp_stored_size(std::array<float, 2> size,
                                                      std::optional<std::array<float, 2>> screen,
                                                      std::array<float, 2> minimum = kMinimumStoredSize);

// Opens the window, runs the frame loop until it closes and returns the exit status:
// 0, or 1 with a message on standard error when no window can be opened.
int run_window(const WindowConfig& config, const AppCreator& create);

}  // namespace tintaver::app
