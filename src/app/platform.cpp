#include "app/platform.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "app/cursors.hpp"
#include "app/xdnd_watch.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "util/log.hpp"

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app::platform";
// Inner size in points when neither the command line nor the settings give one.
constexpr std::array<float, 2> kDefaultSize{1280, 800};
// Frames drawn after an input event, so that hover and release states settle.
constexpr int kFramesAfterInput = 2;
// After a frame that left the screen as it was, the next waits this long for an event
// (input, a worker's reply) before it runs: a frame asked for while a render is in
// flight then polls at about the display's rate instead of spinning.
constexpr double kUnchangedFrameWait = 1.0 / 120.0;
// The most boxes a frame's changes are drawn and copied in: each is a scissored pass
// over the frame's commands.
constexpr std::size_t kMostParts = 4;
// The drawn window buttons: radius and spacing in points.
constexpr float kButtonRadius = 6.0f;
constexpr float kButtonSpacing = 20.0f;

std::string last_glfw_error;

// The changes of the window's textures so far, and the last change of each texture name.
std::mutex texture_changes_lock;
std::uint64_t texture_changes = 0;
std::unordered_map<unsigned, std::uint64_t> texture_generations;

std::uint64_t texture_generation(ImTextureID id) {
  const std::lock_guard lock(texture_changes_lock);
  const auto found = texture_generations.find(unsigned(reinterpret_cast<std::uintptr_t>(id)));
  return found == texture_generations.end() ? 0 : found->second;
}

// A running 64-bit key over words.
struct KeyMix {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  void add(std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  void add_bits(float v) {
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    add(b);
  }
};

// The framebuffer pixels the OpenGL 3 renderer lets a command touch for its clip
// rectangle (its scissor, with the renderer's own rounding), top row first.
PixelBox scissor_of(const ImVec4& clip, const ImDrawData& data) {
  const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
  const int fb_height = int(data.DisplaySize.y * scale.y);
  const ImVec2 lo((clip.x - off.x) * scale.x, (clip.y - off.y) * scale.y);
  const ImVec2 hi((clip.z - off.x) * scale.x, (clip.w - off.y) * scale.y);
  if (hi.x <= lo.x || hi.y <= lo.y) return {};
  const int x = int(lo.x), w = int(hi.x - lo.x);
  const int gl_y = int(float(fb_height) - hi.y), h = int(hi.y - lo.y);
  return {x, fb_height - gl_y - h, x + w, fb_height - gl_y};
}

// ---- SIGTERM and SIGINT as a close request ----

// Set by the handler; the frame loop closes the window when it sees it.
std::atomic<bool> close_signalled{false};
// The handler's end of the pipe that wakes the loop; -1 while nobody listens.
std::atomic<int> wake_fd{-1};

void on_close_signal(int) {
  close_signalled.store(true);
  const int saved = errno;
  const int fd = wake_fd.load();
  if (fd >= 0) {
    const char c = 's';
    [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
  }
  errno = saved;
}

// While it lives, SIGTERM and SIGINT ask the window to close: the frame loop ends as
// if the window's close button was pressed, and the application is released in its
// order (the catalogue writer writes what is queued) instead of the process ending
// by the signal. A handler may not call into GLFW, so a small thread turns the
// handler's byte on a pipe into an empty event that wakes the loop.
class CloseOnSignal {
 public:
  CloseOnSignal() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) return;
    waker_ = std::thread([fd = fds_[0]] {
      char c = 0;
      for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || c != 's') return;
        glfwPostEmptyEvent();
      }
    });
    wake_fd.store(fds_[1]);
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      installed_[i] = sigaction(kSignals[i], &action, &old_[i]) == 0;
  }
  ~CloseOnSignal() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      if (installed_[i]) sigaction(kSignals[i], &old_[i], nullptr);
    wake_fd.store(-1);
    if (waker_.joinable()) {
      const char c = 'q';
      [[maybe_unused]] const ssize_t n = ::write(fds_[1], &c, 1);
      waker_.join();
    }
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT};
  int fds_[2] = {-1, -1};
  std::thread waker_;
  struct sigaction old_[2]{};
  bool installed_[2] = {false, false};
};

// State the GLFW callbacks reach through the window's user pointer.
struct CallbackState {
  Window* window = nullptr;
  bool input_seen = false;
  KeyTaps taps;
  XdndWatch* drags = nullptr;
  bool exposed = false;  // the window's contents were lost or resized: the next frame is drawn
  // The pointer, button, wheel and key events taken so far; the debug log gives the
  // count after each poll that took some, so that a driver knows its input arrived.
  std::uint64_t events = 0;
};

CallbackState& state_of(GLFWwindow* w) {
  return *static_cast<CallbackState*>(glfwGetWindowUserPointer(w));
}
void note_input(GLFWwindow* w) {
  state_of(w).input_seen = true;
}
void note_event(GLFWwindow* w) {
  CallbackState& s = state_of(w);
  s.input_seen = true;
  ++s.events;
}

void install_activity_callbacks(GLFWwindow* w) {
  glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int) {
    state_of(win).taps.on_key(key, action);
    note_event(win);
  });
  glfwSetCharCallback(w, [](GLFWwindow* win, unsigned) { note_event(win); });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int, int, int) { note_event(win); });
  glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { note_event(win); });
  glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { note_event(win); });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { note_input(win); });
  glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int) { note_input(win); });
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) {
    state_of(win).exposed = true;
    note_input(win);
  });
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) {
    state_of(win).exposed = true;
    note_input(win);
  });
}

void update_modifier_keys(ImGuiIO& io) {
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

// Reads the back buffer just drawn, bottom row first in GL, into top-first rows.
CapturedImage read_back_frame(int width, int height) {
  CapturedImage img{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  const std::size_t row = std::size_t(width) * 4;
  std::vector<std::uint8_t> gl_rows(row * std::size_t(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, gl_rows.data());
  img.rgba.resize(gl_rows.size());
  for (int y = 0; y < height; ++y)
    std::memcpy(&img.rgba[std::size_t(y) * row], &gl_rows[std::size_t(height - 1 - y) * row], row);
  return img;
}

// The three window buttons in the foreground, and their clicks.
void draw_window_buttons(Window& window) {
  const WindowChrome& chrome = window.chrome();
  constexpr std::array<ImU32, 3> kColours{IM_COL32(255, 95, 87, 255), IM_COL32(254, 188, 46, 255),
                                          IM_COL32(40, 200, 64, 255)};
  constexpr ImU32 kGrey = IM_COL32(120, 120, 120, 255);
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  for (int i = 0; i < 3; ++i) {
    const ImVec2 c(chrome.first_button_centre[0] + kButtonSpacing * float(i), chrome.first_button_centre[1]);
    draw->AddCircleFilled(c, kButtonRadius, chrome.desaturated ? kGrey : kColours[std::size_t(i)], 16);
    const float dx = mouse.x - c.x, dy = mouse.y - c.y;
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left) || dx * dx + dy * dy > kButtonRadius * kButtonRadius)
      continue;
    GLFWwindow* w = window.native();
    if (i == 0)
      window.close();
    else if (i == 1)
      glfwIconifyWindow(w);
    else
      toggle_maximised(window);
  }
}

// Points on screen: the backend reports window pixels, which on X11 are device pixels.
void scale_display_to_points(float ppp) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(io.DisplaySize.x / ppp, io.DisplaySize.y / ppp);
  io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * ppp, io.DisplayFramebufferScale.y * ppp);
  if (io.MousePos.x > -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x / ppp, io.MousePos.y / ppp);
}

}  // namespace

void KeyTaps::on_key(int key, int action) {
  const auto has = [](const std::vector<int>& keys, int k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
  };
  if (action == GLFW_PRESS) {
    if (batch_.empty() || has(batch_.back().pressed, key)) batch_.emplace_back();
    batch_.back().pressed.push_back(key);
  }
  if (action == GLFW_RELEASE && !batch_.empty()) batch_.back().released.push_back(key);
}

bool KeyTaps::after_events(bool* down, int count) {
  for (Stroke& stroke : batch_)
    if (!stroke.released.empty()) strokes_.push_back(std::move(stroke.released));
  batch_.clear();
  // A keystroke that shares a key with the one just let go waits a frame, so that the
  // key is seen coming up before it goes down again.
  const auto shares = [&](const std::vector<int>& keys) {
    return std::any_of(keys.begin(), keys.end(), [&](int k) {
      return std::find(just_released_.begin(), just_released_.end(), k) != just_released_.end();
    });
  };
  if (!strokes_.empty() && !shares(strokes_.front())) {
    for (const int key : strokes_.front()) {
      if (key < 0 || key >= count || down[key]) continue;
      down[key] = true;
      held_.push_back(key);
    }
    strokes_.pop_front();
  }
  just_released_.clear();
  return !held_.empty() || !strokes_.empty();
}

bool KeyTaps::release_held(bool* down) {
  for (const int key : held_) down[key] = false;
  const bool any = !held_.empty();
  just_released_ = std::move(held_);
  held_.clear();
  return any;
}

void note_texture_change(unsigned id) {
  const std::lock_guard lock(texture_changes_lock);
  texture_generations[id] = ++texture_changes;
}

PixelBox PixelBox::united(const PixelBox& other) const {
  if (empty()) return other;
  if (other.empty()) return *this;
  return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1), std::max(y1, other.y1)};
}

PixelBox PixelBox::clipped(int width, int height) const {
  const PixelBox box{std::max(x0, 0), std::max(y0, 0), std::min(x1, width), std::min(y1, height)};
  return box.empty() ? PixelBox{} : box;
}

// Each command is kept as a key over what it draws (its texture and that texture's last
// change, its clip, its triangles' vertices, and the draw callbacks before it, which set
// the state it draws in) and the pixels it can touch. Two frames with the same number of
// draw lists differ only in the pixels of the commands whose keys differ at the same
// place of a list, and of the commands one list has past the other's end: every pixel
// outside those is drawn by the same commands in the same order.
bool ShownFrame::shows(const ImDrawData& data, int fb_w, int fb_h) {
  KeyMix header;
  header.add(std::uint64_t(std::uint32_t(fb_w)) << 32 | std::uint32_t(fb_h));
  for (const float v : {data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x, data.DisplaySize.y,
                        data.FramebufferScale.x, data.FramebufferScale.y})
    header.add_bits(v);
  next_.clear();
  next_sizes_.clear();
  KeyMix state;  // the draw callbacks so far
  const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    next_sizes_.push_back(list.CmdBuffer.Size);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {
        state.add(reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
        state.add(reinterpret_cast<std::uintptr_t>(cmd.UserCallbackData));
        next_.push_back({state.h, {}});
        continue;
      }
      KeyMix key = state;
      key.add(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
      key.add(texture_generation(cmd.TextureId));
      for (const float v : {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w}) key.add_bits(v);
      key.add(cmd.ElemCount);
      ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const std::size_t at = cmd.IdxOffset + i;
        if (at >= std::size_t(list.IdxBuffer.Size)) break;
        const std::size_t v = cmd.VtxOffset + list.IdxBuffer[int(at)];
        if (v >= std::size_t(list.VtxBuffer.Size)) continue;
        const ImDrawVert& vert = list.VtxBuffer[int(v)];
        std::uint64_t words[3] = {};
        std::memcpy(words, &vert, std::min(sizeof words, sizeof vert));
        for (const std::uint64_t w : words) key.add(w);
        lo = ImVec2(std::min(lo.x, vert.pos.x), std::min(lo.y, vert.pos.y));
        hi = ImVec2(std::max(hi.x, vert.pos.x), std::max(hi.y, vert.pos.y));
      }
      PixelBox box;
      if (lo.x <= hi.x) {
        // The triangles' extent, a pixel wider on each side, within the command's scissor.
        const PixelBox extent{
            int(std::floor((lo.x - off.x) * scale.x)) - 1, int(std::floor((lo.y - off.y) * scale.y)) - 1,
            int(std::ceil((hi.x - off.x) * scale.x)) + 2, int(std::ceil((hi.y - off.y) * scale.y)) + 2};
        const PixelBox scissor = scissor_of(cmd.ClipRect, data);
        box = PixelBox{std::max(extent.x0, scissor.x0), std::max(extent.y0, scissor.y0),
                       std::min(extent.x1, scissor.x1), std::min(extent.y1, scissor.y1)}
                  .clipped(fb_w, fb_h);
      }
      next_.push_back({key.h, box});
    }
  }
  const PixelBox whole{0, 0, fb_w, fb_h};
  PixelBox changed;
  std::vector<PixelBox> parts;
  const auto note = [&](const PixelBox& box) {
    if (box.empty()) return;
    changed = changed.united(box);
    parts.push_back(box);
  };
  if (!known_ || header.h != header_ || next_sizes_.size() != list_sizes_.size()) {
    note(whole);
  } else {
    std::size_t a = 0, b = 0;  // the first command of the list in the shown and the next frame
    for (std::size_t l = 0; l < next_sizes_.size(); ++l) {
      const std::size_t n_old = std::size_t(list_sizes_[l]), n_new = std::size_t(next_sizes_[l]);
      for (std::size_t i = 0; i < std::max(n_old, n_new); ++i) {
        const Drawn* was = i < n_old ? &drawn_[a + i] : nullptr;
        const Drawn* is = i < n_new ? &next_[b + i] : nullptr;
        if (was && is && was->key == is->key) continue;
        // A changed draw callback changes how everything after it draws: the keys after
        // it differ too, so its own pixels need not be known.
        if (was) note(was->box);
        if (is) note(is->box);
      }
      a += n_old;
      b += n_new;
    }
    if (changed.empty()) return true;
  }
  known_ = true;
  header_ = header.h;
  width_ = fb_w;
  height_ = fb_h;
  std::swap(next_, drawn_);
  std::swap(next_sizes_, list_sizes_);
  changes_.push_back(changed);
  parts_.push_back(join_boxes(parts, kMostParts));
  constexpr std::size_t kChangesKept = 4;
  while (changes_.size() > kChangesKept) changes_.pop_front();
  while (parts_.size() > kChangesKept) parts_.pop_front();
  return false;
}

PixelBox ShownFrame::to_draw(int age) const {
  const PixelBox whole{0, 0, width_, height_};
  if (age < 1 || std::size_t(age) > changes_.size()) return whole;
  PixelBox box;
  for (std::size_t i = changes_.size() - std::size_t(age); i < changes_.size(); ++i)
    box = box.united(changes_[i]);
  return box.clipped(width_, height_);
}

std::vector<PixelBox> ShownFrame::parts_to_draw(int age) const {
  const PixelBox whole{0, 0, width_, height_};
  if (age < 1 || std::size_t(age) > parts_.size()) return {whole};
  std::vector<PixelBox> boxes;
  for (std::size_t i = parts_.size() - std::size_t(age); i < parts_.size(); ++i)
    for (const PixelBox& box : parts_[i])
      if (const PixelBox in = box.clipped(width_, height_); !in.empty()) boxes.push_back(in);
  return join_boxes(boxes, kMostParts);
}

namespace {

std::int64_t area(const PixelBox& b) {
  return b.empty() ? 0 : std::int64_t(b.x1 - b.x0) * (b.y1 - b.y0);
}

// Pixels a joint box may add to the two it joins and still be taken: drawing a few
// pixels more costs less than another scissored pass over the frame's commands.
constexpr std::int64_t kJoinSlack = 64 * 64;

}  // namespace

std::vector<PixelBox> join_boxes(std::span<const PixelBox> boxes, std::size_t most) {
  most = std::max<std::size_t>(most, 1);
  std::vector<PixelBox> out;
  const auto absorb = [&](PixelBox box) {
    // Joins the box with every kept box that it lies cheaply with, again after each join.
    for (bool joined = true; joined;) {
      joined = false;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const PixelBox both = out[i].united(box);
        if (area(both) <= area(out[i]) + area(box) + kJoinSlack) {
          box = both;
          out.erase(out.begin() + std::ptrdiff_t(i));
          joined = true;
          break;
        }
      }
    }
    out.push_back(box);
  };
  for (const PixelBox& box : boxes) {
    if (box.empty()) continue;
    absorb(box);
    while (out.size() > most) {
      std::size_t a = 0, b = 1;
      std::int64_t least = INT64_MAX;
      for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t j = i + 1; j < out.size(); ++j) {
          const std::int64_t added = area(out[i].united(out[j])) - area(out[i]) - area(out[j]);
          if (added < least) least = added, a = i, b = j;
        }
      const PixelBox both = out[a].united(out[b]);
      out.erase(out.begin() + std::ptrdiff_t(b));
      out.erase(out.begin() + std::ptrdiff_t(a));
      absorb(both);
    }
  }
  return out;
}

std::vector<PixelBox> boxes_around(const PixelBox& box, const PixelBox& hole) {
  const PixelBox in{std::max(box.x0, hole.x0), std::max(box.y0, hole.y0), std::min(box.x1, hole.x1),
                    std::min(box.y1, hole.y1)};
  if (box.empty()) return {};
  if (in.empty()) return {box};
  std::vector<PixelBox> out;
  for (const PixelBox& part :
       {PixelBox{box.x0, box.y0, box.x1, in.y0}, PixelBox{box.x0, in.y1, box.x1, box.y1},
        PixelBox{box.x0, in.y0, in.x0, in.y1}, PixelBox{in.x1, in.y0, box.x1, in.y1}})
    if (!part.empty()) out.push_back(part);
  return out;
}

PixelBox pixels_inside(std::array<float, 2> min, std::array<float, 2> max, std::array<float, 2> scale,
                       int fb_width, int fb_height) {
  if (!(max[0] > min[0]) || !(max[1] > min[1])) return {};
  const auto inner = [](float lo, float hi, float s, int& a, int& b) {
    const double from = std::ceil(double(lo) * s) + 1, to = std::floor(double(hi) * s) - 1;
    a = int(std::clamp(from, -1.0, 1e9));
    b = int(std::clamp(to, -1.0, 1e9));
  };
  PixelBox box;
  inner(min[0], max[0], scale[0], box.x0, box.x1);
  inner(min[1], max[1], scale[1], box.y0, box.y1);
  return box.clipped(fb_width, fb_height);
}

void clip_draw_data(ImDrawData& data, const PixelBox& box) {
  const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
  const int fb_height = int(data.DisplaySize.y * scale.y);
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
      if (cmd.UserCallback) continue;
      const PixelBox s = scissor_of(cmd.ClipRect, data);
      const PixelBox in{std::max(s.x0, box.x0), std::max(s.y0, box.y0), std::min(s.x1, box.x1),
                        std::min(s.y1, box.y1)};
      if (in.empty()) {
        cmd.ClipRect = ImVec4(0, 0, 0, 0);
        continue;
      }
      // A clip whose renderer rounding gives exactly these pixels: a quarter of a pixel
      // inside each edge the renderer truncates towards.
      const float gl_top = float(fb_height - in.y0), gl_bottom = float(fb_height - in.y1);
      const float min_x = float(in.x0) + 0.25f, max_x = float(in.x1) + 0.5f;
      const float max_y = float(fb_height) - (gl_bottom + 0.25f);
      const float min_y = max_y - (gl_top - gl_bottom) - 0.25f;
      cmd.ClipRect = ImVec4(min_x / scale.x + off.x, min_y / scale.y + off.y, max_x / scale.x + off.x,
                            max_y / scale.y + off.y);
    }
}

void RepaintSignal::request() {
  flag_.store(true);
  glfwPostEmptyEvent();
}

Window::Window(GLFWwindow* window, float pixels_per_point)
    : window_(window), pixels_per_point_(pixels_per_point) {}

void Window::set_pixels_per_point(float ppp) {
  if (!(ppp > 0) || !std::isfinite(ppp)) return;
  pixels_per_point_ = ppp;
  ImGui::GetIO().FontGlobalScale = 1.0f / ppp;
}

std::array<float, 2> Window::inner_size() const {
  int w = 0, h = 0;
  glfwGetWindowSize(window_, &w, &h);
  return {float(w) / pixels_per_point_, float(h) / pixels_per_point_};
}

void Window::close() {
  glfwSetWindowShouldClose(window_, GLFW_TRUE);
}

std::optional<CapturedImage> Window::take_capture() {
  std::optional<CapturedImage> c = std::move(capture_);
  capture_.reset();
  return c;
}

void Window::drag_by(float dx, float dy) {
  if (!chrome_.movable || (dx == 0 && dy == 0)) return;
  int x = 0, y = 0;
  glfwGetWindowPos(window_, &x, &y);
  glfwSetWindowPos(window_, x + int(std::lround(dx * pixels_per_point_)),
                   y + int(std::lround(dy * pixels_per_point_)));
}

void place_window_buttons(Window& window, float x, float y) {
  window.chrome().first_button_centre = {x, y};
}
void tint_window_buttons(Window& window, bool desaturate) {
  window.chrome().desaturated = desaturate;
}
void set_window_movable(Window& window, bool movable) {
  window.chrome().movable = movable;
}
void style_window_layer(Window&, float, std::uint32_t) {}
void refresh_window_shadow(Window&) {}

void ChromeSettings::apply(Window& window, bool desaturate, std::pair<float, std::uint32_t> layer_style) {
  if (desaturate != buttons_tinted_) {
    tint_window_buttons(window, desaturate);
    buttons_tinted_ = desaturate;
  }
  if (layer_style_ != layer_style) {
    layer_style_ = layer_style;
    style_window_layer(window, layer_style.first, layer_style.second);
    refresh_window_shadow(window);
  }
  if (movable_ != true) {
    set_window_movable(window, true);
    movable_ = true;
  }
}

void toggle_maximised(Window& window) {
  GLFWwindow* w = window.native();
  if (glfwGetWindowAttrib(w, GLFW_MAXIMIZED))
    glfwRestoreWindow(w);
  else
    glfwMaximizeWindow(w);
}

// The clip rectangles of every command of `data`, in order, and putting them back.
std::vector<ImVec4> clip_rects(const ImDrawData& data) {
  std::vector<ImVec4> clips;
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) clips.push_back(cmd.ClipRect);
  return clips;
}

void restore_clip_rects(ImDrawData& data, const std::vector<ImVec4>& clips) {
  std::size_t i = 0;
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) cmd.ClipRect = clips[i++];
}

// How drawn frames reach the screen. A swap shows the whole back buffer; where the GL
// tells the back buffer's age, a frame draws only what changed since the frame that
// buffer holds. Where it does not (a software GL under X) but can copy a part of the
// back buffer to the screen, frames are copied there instead of swapped: the back buffer
// then always holds the frame drawn last, and each frame draws and copies only what
// changed. The way is chosen once, after the first swap, when the age can be asked.
class Presenter {
 public:
  // The framebuffer pixels to draw of the frame `shown` took last, as a few boxes.
  std::vector<PixelBox> to_draw(GLFWwindow* w, const ShownFrame& shown, int fb_w, int fb_h) {
    const std::vector<PixelBox> whole{PixelBox{0, 0, fb_w, fb_h}};
    if (way_ == Way::Unknown && swapped_) {
      way_ = back_buffer_age(w) >= 1 ? Way::Age : can_copy_to_screen(w) ? Way::Copy : Way::Whole;
      log::debug(kLog, "frames reach the screen by {}",
                 way_ == Way::Age    ? "swaps of their changes"
                 : way_ == Way::Copy ? "copies of their changes"
                                     : "whole swaps");
    }
    switch (way_) {
      case Way::Age:
        return shown.parts_to_draw(back_buffer_age(w));
      case Way::Copy:
        return copied_ ? shown.parts_to_draw(1) : whole;
      default:
        return whole;
    }
  }
  void present(GLFWwindow* w, std::span<const PixelBox> boxes, int fb_h) {
    if (way_ == Way::Copy) {
      for (const PixelBox& box : boxes) copy_to_screen(w, box, fb_h);
      copied_ = true;
      copied_at_ = std::chrono::steady_clock::now();
    } else {
      glfwSwapBuffers(w);
      swapped_ = true;
    }
  }
  // Seconds the next frame waits for an event after one that changed the screen: a copy
  // waits for no display, so copies are kept to the display's rate as swaps are.
  double pace() const {
    if (way_ != Way::Copy || !copied_) return 0.0;
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - copied_at_).count();
    return std::max(0.0, kCopyInterval - since);
  }

 private:
  static constexpr double kCopyInterval = 1.0 / 60.0;
  enum class Way { Unknown, Age, Copy, Whole };
  Way way_ = Way::Unknown;
  bool swapped_ = false, copied_ = false;
  std::chrono::steady_clock::time_point copied_at_;
};

// The loop over one open window.
class FrameLoop {
 public:
  static void on_drop(GLFWwindow* win, int count, const char** paths) {
    CallbackState& s = state_of(win);
    for (int i = 0; i < count; ++i) s.window->dropped_.emplace_back(paths[i]);
    s.input_seen = true;
  }

  static void run(Window& window, WindowApp& app, CallbackState& callbacks) {
    GLFWwindow* w = window.native();
    int frames_left = kFramesAfterInput;
    std::uint64_t frame = 0;
    std::uint64_t events_logged = 0;
    CustomCursors cursors;
    ShownFrame shown;
    Presenter presenter;
    bool unchanged = false;  // the last frame left the screen as it was
    while (!glfwWindowShouldClose(w)) {
      const bool repaint = window.repaint_requested_ || window.signal_->take() || window.capture_ ||
                           frames_left > 0 || callbacks.taps.pending();
      ImGuiIO& io = ImGui::GetIO();
      if (callbacks.taps.release_held(io.KeysDown)) {
        update_modifier_keys(io);
        callbacks.input_seen = true;
      }
      // Seconds to wait for an event before the frame; none: until one comes.
      std::optional<double> wait;
      if (repaint) wait = unchanged ? kUnchangedFrameWait : presenter.pace();
      if (window.repaint_at_) {
        const double left =
            std::chrono::duration<double>(*window.repaint_at_ - std::chrono::steady_clock::now()).count();
        wait = std::min(wait.value_or(left), left);
      }
      if (!wait)
        glfwWaitEvents();
      else if (*wait > 0)
        glfwWaitEventsTimeout(*wait);
      else
        glfwPollEvents();
      window.repaint_at_.reset();
      if (callbacks.events != events_logged)
        log::debug(kLog, "events taken {}", events_logged = callbacks.events);
      if (callbacks.taps.after_events(io.KeysDown, IM_ARRAYSIZE(io.KeysDown))) {
        update_modifier_keys(io);
        callbacks.input_seen = true;
      }
      if (std::vector<std::string> hovered; callbacks.drags && callbacks.drags->take(hovered)) {
        window.set_hovered_paths(std::move(hovered));
        callbacks.input_seen = true;
      }
      if (callbacks.input_seen)
        frames_left = kFramesAfterInput;
      else if (frames_left > 0)
        --frames_left;
      callbacks.input_seen = false;
      window.signal_->take();
      window.repaint_requested_ = false;
      if (close_signalled.exchange(false)) {
        log::info(kLog, "a signal asked the window to close");
        glfwSetWindowShouldClose(w, GLFW_TRUE);
      }
      if (glfwWindowShouldClose(w)) break;

      window.opaque_area_.reset();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      scale_display_to_points(window.pixels_per_point_);
      ImGui::NewFrame();
      app.update(window);
      // What the widgets animate asks for the next frame through the toolkit.
      if (sidebar::ui::take_frame_request()) window.request_repaint();
      cursors.apply(w);
      draw_window_buttons(window);
      ImGui::Render();
      if (window.draw_data_hook_) window.draw_data_hook_(*ImGui::GetDrawData());
      window.dropped_.clear();

      int fb_w = 0, fb_h = 0;
      glfwGetFramebufferSize(w, &fb_w, &fb_h);
      if (std::exchange(callbacks.exposed, false) || window.capture_requested_) shown.forget();
      unchanged = shown.shows(*ImGui::GetDrawData(), fb_w, fb_h);
      if (!unchanged) {
        glViewport(0, 0, fb_w, fb_h);
        // Only the pixels that changed since the frame the back buffer holds are drawn:
        // the clear and every command are cut to them, box by box.
        const std::vector<PixelBox> boxes = presenter.to_draw(w, shown, fb_w, fb_h);
        ImDrawData& data = *ImGui::GetDrawData();
        // The toolkit's clear colour: grey 12 at alpha 180, premultiplied.
        constexpr float kAlpha = 180.0f / 255.0f;
        glClearColor(12.0f / 255.0f * kAlpha, 12.0f / 255.0f * kAlpha, 12.0f / 255.0f * kAlpha, kAlpha);
        if (boxes.size() == 1 && boxes[0] == PixelBox{0, 0, fb_w, fb_h}) {
          glDisable(GL_SCISSOR_TEST);
          glClear(GL_COLOR_BUFFER_BIT);
          ImGui_ImplOpenGL3_RenderDrawData(&data);
        } else {
          const std::vector<ImVec4> clips = clip_rects(data);
          const PixelBox opaque =
              window.opaque_area_
                  ? pixels_inside({window.opaque_area_->first[0] - data.DisplayPos.x,
                                   window.opaque_area_->first[1] - data.DisplayPos.y},
                                  {window.opaque_area_->second[0] - data.DisplayPos.x,
                                   window.opaque_area_->second[1] - data.DisplayPos.y},
                                  {data.FramebufferScale.x, data.FramebufferScale.y}, fb_w, fb_h)
                  : PixelBox{};
          for (std::size_t i = 0; i < boxes.size(); ++i) {
            const PixelBox& box = boxes[i];
            if (i > 0) restore_clip_rects(data, clips);
            clip_draw_data(data, box);
            glEnable(GL_SCISSOR_TEST);
            // A software GL clears a part of the buffer with a drawn quad, at the cost of
            // a layer of the picture: the pixels an opaque picture paints are left as
            // they are, since it overwrites them whatever they hold.
            for (const PixelBox& part : boxes_around(box, opaque)) {
              glScissor(part.x0, fb_h - part.y1, part.x1 - part.x0, part.y1 - part.y0);
              glClear(GL_COLOR_BUFFER_BIT);
            }
            glScissor(box.x0, fb_h - box.y1, box.x1 - box.x0, box.y1 - box.y0);
            ImGui_ImplOpenGL3_RenderDrawData(&data);
          }
        }
        glDisable(GL_SCISSOR_TEST);
        if (window.capture_requested_ && fb_w > 0 && fb_h > 0) {
          window.capture_ = read_back_frame(fb_w, fb_h);
          window.capture_requested_ = false;
        }
        presenter.present(w, boxes, fb_h);
      }
      log::debug(kLog, "frame {}", ++frame);
    }
  }
};

std::optional<std::array<float, 2>> clamp_stored_size(std::array<float, 2> size,
                                                      std::optional<std::array<float, 2>> screen,
                                                      std::array<float, 2> minimum) {
  if (!std::isfinite(size[0]) || !std::isfinite(size[1])) return std::nullopt;
  std::array<float, 2> out{};
  for (int i = 0; i < 2; ++i) {
    const float largest = screen ? std::max((*screen)[i], minimum[i]) : std::max(size[i], minimum[i]);
    out[i] = std::clamp(size[i], minimum[i], largest);
  }
  return out;
}

namespace {

// The primary monitor's work area in points; none without a monitor.
std::optional<std::array<float, 2>> screen_points(float ppp) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return std::nullopt;
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetMonitorWorkarea(monitor, &x, &y, &w, &h);
  if (w <= 0 || h <= 0) {
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (!mode) return std::nullopt;
    w = mode->width;
    h = mode->height;
  }
  return std::array<float, 2>{float(w) / ppp, float(h) / ppp};
}

}  // namespace

int run_window(const WindowConfig& config, const AppCreator& create) {
  glfwSetErrorCallback([](int, const char* text) { last_glfw_error = text ? text : ""; });
  if (!glfwInit()) {
    fmt::print(stderr, "ERROR: the window cannot open: {}\n", last_glfw_error);
    return 1;
  }
  float ppp = 1.0f;
  if (config.pixels_per_point) {
    ppp = std::max(*config.pixels_per_point, FLT_MIN);
  } else if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    float sx = 1, sy = 1;
    glfwGetMonitorContentScale(monitor, &sx, &sy);
    if (sx > 0 && std::isfinite(sx)) ppp = sx;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  std::optional<std::array<float, 2>> size = config.size;
  if (size && config.stored_size)
    size = clamp_stored_size(*size, screen_points(ppp), config.min_size.value_or(kMinimumStoredSize));
  const std::array<float, 2> points = size.value_or(kDefaultSize);
  const int width = std::max(1, int(std::lround(points[0] * ppp)));
  const int height = std::max(1, int(std::lround(points[1] * ppp)));
  GLFWwindow* w = glfwCreateWindow(width, height, config.title.c_str(), nullptr, nullptr);
  if (!w) {
    fmt::print(stderr, "ERROR: the window cannot open: {}\n", last_glfw_error);
    glfwTerminate();
    return 1;
  }
  // From the window's first moment: a drag's messages that arrive before the loop
  // runs are followed too.
  std::optional<XdndWatch> drags(std::in_place, w);
  if (config.icon_rgba.size() == 256u * 256u * 4u) {
    GLFWimage icon{256, 256, const_cast<unsigned char*>(config.icon_rgba.data())};
    glfwSetWindowIcon(w, 1, &icon);
  }
  if (config.min_size)
    glfwSetWindowSizeLimits(w, std::max(1, int(std::lround((*config.min_size)[0] * ppp))),
                            std::max(1, int(std::lround((*config.min_size)[1] * ppp))), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
  glfwMakeContextCurrent(w);
  glfwSwapInterval(1);

  Window window(w, ppp);
  CallbackState callbacks{&window, false, {}, &*drags};
  glfwSetWindowUserPointer(w, &callbacks);
  install_activity_callbacks(w);
  glfwSetDropCallback(w, &FrameLoop::on_drop);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().FontGlobalScale = 1.0f / ppp;
  ImGui_ImplGlfw_InitForOpenGL(w, true);
  ImGui_ImplOpenGL3_Init("#version 150");
  int status = 0;
  {
    const CloseOnSignal close_on_signal;
    std::unique_ptr<WindowApp> app = create(window);
    if (app) {
      FrameLoop::run(window, *app, callbacks);
      status = app->exit_status();
    }
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  drags.reset();
  glfwDestroyWindow(w);
  glfwTerminate();
  return status;
}

}  // namespace tintaver::app
