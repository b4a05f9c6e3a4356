// The interaction layer the sidebar widgets sense input through, over ImGui's item
// registration and button behaviour: a rectangle with a sense gives one response per
// frame (hover, clicks, double clicks, drags with their press origin, keyboard
// activation). Beside it: typed per-widget memory that lapses when a widget is not
// drawn for a frame, an eased animated bool, cursors, modifiers and a clamp that is
// defined for any bounds.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <any>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace tintaver::sidebar::ui {

// What a rectangle senses; a combination of the bits.
// kOverlap lets widgets registered later over the rectangle (a row's switch or
// cells) take the pointer from it.
enum Sense : std::uint8_t {
  kHover = 0,
  kClick = 1,
  kDrag = 2,
  kFocus = 4,
  kOverlap = 8,
  kClickDrag = kClick | kDrag | kFocus
};

struct Response {
  ImGuiID id = 0;
  ImRect rect;
  bool hovered = false;
  bool pressed = false;            // the primary button went down on it and is held
  bool clicked = false;            // a primary click released over it, or keyboard activation
  bool activated = false;          // the click came from the keyboard (a simulated click)
  bool secondary_clicked = false;  // a secondary click
  bool double_clicked = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  ImVec2 press_origin{};  // where the primary button went down, while pressed or dragged
  bool changed = false;   // set by the widget when this frame changed its value
  bool visible = false;   // the rectangle meets the clip rectangle
};

// The widget id of `key` under the current id stack, or under `parent`.
ImGuiID id_of(std::string_view key);
ImGuiID id_of(ImGuiID parent, std::string_view key);
ImGuiID id_of(ImGuiID parent, std::string_view key, int index);
// The next automatic id of the current window: its position among the window's widgets.
ImGuiID next_auto_id();

// Registers `rect` (clipped) under `id` with `sense` and reads this frame's response.
// Inside a disabled scope (paint::DisabledScope) it senses hover only unless `live`.
Response interact(ImGuiID id, const ImRect& rect, std::uint8_t sense, bool live = false);
// The same, taking the next layout rectangle of `size` at the cursor.
Response allocate(ImGuiID id, ImVec2 size, std::uint8_t sense);

// Grab and Grabbing are the open and the closing hand over something that can be
// dragged; the toolkit has no such shapes, so it is told the pointing hand and the
// window shows its own hands when it has them (`current_cursor`).
enum class Cursor : std::uint8_t { Arrow, Hand, ResizeHorizontal, ResizeVertical, Grab, Grabbing };
void set_cursor(Cursor cursor);
// The shape asked for in this frame: the last `set_cursor` since the frame began, or
// none.
std::optional<Cursor> current_cursor();

// Shift asks for a fine drag; Control stands for Command, which snaps.
bool fine_modifier();
bool snap_modifier();

// Typed per-widget memory: a value kept by id, dropped once a frame passes in which
// nobody touched it.
class Memory {
 public:
  template <typename T>
  T* find(ImGuiID id) {
    Entry* e = touch(id);
    return e != nullptr ? std::any_cast<T>(&e->value) : nullptr;
  }
  template <typename T>
  T& get_or(ImGuiID id, T initial) {
    if (T* v = find<T>(id)) return *v;
    Entry& e = entries_[id];
    e = Entry{std::any(std::move(initial)), frame()};
    return *std::any_cast<T>(&e.value);
  }
  void remove(ImGuiID id) { entries_.erase(id); }
  // Drops every entry not touched in this frame or the one before.
  void sweep();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::any value;
    int frame = 0;
  };
  static int frame();
  Entry* touch(ImGuiID id);
  std::unordered_map<ImGuiID, Entry> entries_;
};

// The memory of the current GUI context on this thread, swept once per frame on use.
Memory& memory();

// Asks the toolkit for another frame even when no input comes: whatever moves on its
// own (a switch's knob, a click's flash, a fading ring) calls it in every frame it
// draws until it has come to rest, so that it ends without the pointer moving and an
// idle window draws nothing. The window's frame loop takes the request after each
// frame (`take_frame_request`).
void request_frame();
// Whether a frame was asked for since the last call; clears the request.
bool take_frame_request();

// The toolkit's animation time of a switch, seconds.
inline constexpr float kAnimationTime = 1.0f / 12.0f;
// A value moving linearly from 0 to 1 (or back) over `seconds` towards `target`,
// kept under `id`; the first call starts at the target. While it moves it asks for
// the next frame.
float animate_bool(ImGuiID id, bool target, float seconds = kAnimationTime);
// Cubic ease-out: 1 − (1 − x)³.
float ease_out_cubic(float x);

// `v` held to lo..hi; when the bounds are crossed (lo > hi) the result is lo.
float safe_clamp(float v, float lo, float hi);

}  // namespace tintaver::sidebar::ui
