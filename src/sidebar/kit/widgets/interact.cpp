/*
 * Turns a rectangle and an id into one frame's input response, and keeps the small state that has
 * to outlive a frame. `allocate` takes its rectangle from the layout cursor and hands it to
 * `interact`, which registers the item with ImGui and then reads hover, click and drag from it.
 * Drag flags and animation values live in the `Memory` that `memory()` returns for the current
 * ImGui context. Cursor and frame requests are thread-local, so everything here expects to run on
 * the GUI thread with a context current.
 */
#include "sidebar/kit/widgets/interact.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::ui {
namespace {

struct DragState {
  bool dragging = false;
};

// `frame` is the frame in which `value` last moved, so several calls in one frame advance it once.
struct AnimatedBool {
  float value = 0.0f;
  int frame = 0;
};

struct AutoIds {
  int frame = -1;
  int count = 0;
};

}  // namespace

ImGuiID id_of(std::string_view key) {
  return key.empty() ? ImGui::GetID("") : ImGui::GetID(key.data(), key.data() + key.size());
}

// ImHashStr reads a zero length as a terminated string, so an empty key hashes as no bytes.
ImGuiID id_of(ImGuiID parent, std::string_view key) {
  return key.empty() ? ImHashData(key.data(), 0, parent) : ImHashStr(key.data(), key.size(), parent);
}

// The index is hashed over the id of parent and key, so rows sharing a key still get distinct ids.
ImGuiID id_of(ImGuiID parent, std::string_view key, int index) {
  return ImHashData(&index, sizeof index, id_of(parent, key));
}

ImGuiID next_auto_id() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  thread_local std::unordered_map<ImGuiID, AutoIds> counters;
  AutoIds& ids = counters[window->ID];
  // The first call of a frame restarts the window's count, so widgets drawn in the same order get
  // the same ids again. A widget that appears or vanishes shifts the automatic ids of those after
  // it in that window.
  if (ids.frame != ImGui::GetFrameCount()) ids = AutoIds{ImGui::GetFrameCount(), 0};
  return window->GetID(ids.count++);
}

Response interact(ImGuiID id, const ImRect& rect, std::uint8_t sense, bool live) {
  Response r;
  r.id = id;
  r.rect = rect;
  r.visible = ImGui::ItemAdd(rect, id);
  // A held item stays active even when its rectangle is clipped away this frame.
  ImGui::KeepAliveID(id);
  if (!r.visible) return r;
  const bool overlap = (sense & kOverlap) != 0;
  if (paint::disabled() && !live) {
    // An inert widget sees the pointer without claiming it, so an area laid over it
    // (the curation overlay) takes the clicks.
    r.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                ImGui::IsMouseHoveringRect(rect.Min, rect.Max);
    return r;
  }
  // Without a click or drag bit the item only reports hover and is never made active, so it cannot
  // hold the pointer.
  if ((sense & (kClick | kDrag)) == 0) {
    r.hovered = ImGui::ItemHoverable(rect, id);
    r.secondary_clicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    if (overlap) ImGui::SetItemAllowOverlap();
    return r;
  }
  bool held = false;
  ImGuiButtonFlags flags = ImGuiButtonFlags_MouseButtonLeft;
  flags |= ImGuiButtonFlags_PressedOnClickRelease;
  if (overlap) flags |= ImGuiButtonFlags_AllowItemOverlap;
  r.clicked = ImGui::ButtonBehavior(rect, id, &r.hovered, &held, flags);
  if (overlap) ImGui::SetItemAllowOverlap();
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  r.activated = r.clicked && g.NavActivateId == id;
  // `held` can also come from keyboard activation, hence the separate check of the mouse button.
  r.pressed = held && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (held) r.press_origin = g.IO.MouseClickedPos[ImGuiMouseButton_Left];
  r.secondary_clicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  r.double_clicked = (r.hovered || held) && g.IO.MouseDoubleClicked[ImGuiMouseButton_Left];
  if ((sense & kDrag) != 0) {
    Memory& m = memory();
    DragState* drag = m.find<DragState>(id);
    // ImGui reports dragging only past its movement threshold, so a press with a slight wobble
    // remains a plain click.
    const bool dragging_now = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (dragging_now && (drag == nullptr || !drag->dragging)) {
      r.drag_started = true;
      m.get_or(id, DragState{}).dragging = true;
    } else if (!held && drag != nullptr && drag->dragging) {
      r.drag_stopped = true;
      m.remove(id);
    }
    // The order of tests matters. On the starting frame `drag` may still be null, and
    // `drag_started` answers first; on the stopping frame the entry behind `drag` has been erased,
    // and `held` being false keeps it from being read.
    r.dragged = held && (r.drag_started || (drag != nullptr && drag->dragging));
  }
  return r;
}

Response allocate(ImGuiID id, ImVec2 size, std::uint8_t sense) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The rectangle is taken before `ItemSize`, which moves the layout cursor on to the next item.
  const ImRect rect(window->DC.CursorPos,
                    ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
  ImGui::ItemSize(size, 0.0f);
  return interact(id, rect, sense);
}

namespace {

struct AskedCursor {
  Cursor cursor = Cursor::Arrow;
  int frame = -1;
};
AskedCursor& asked_cursor() {
  static thread_local AskedCursor asked;
  return asked;
}

}  // namespace

std::optional<Cursor> current_cursor() {
  const AskedCursor& asked = asked_cursor();
  // A request counts only in the frame that made it; the initial -1 matches no frame.
  if (asked.frame != ImGui::GetFrameCount()) return std::nullopt;
  return asked.cursor;
}

void set_cursor(Cursor cursor) {
  asked_cursor() = {cursor, ImGui::GetFrameCount()};
  switch (cursor) {
    case Cursor::Grab:
    case Cursor::Grabbing:
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      break;
    case Cursor::Arrow:
      ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
      break;
    case Cursor::Hand:
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      break;
    case Cursor::ResizeHorizontal:
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      break;
    case Cursor::ResizeVertical:
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      break;
  }
}

bool fine_modifier() {
  return ImGui::GetIO().KeyShift;
}
bool snap_modifier() {
  return ImGui::GetIO().KeyCtrl;
}

int Memory::frame() {
  return ImGui::GetFrameCount();
}

// Looking an entry up also renews it, so a plain `find` in each frame is enough to keep a value
// alive.
Memory::Entry* Memory::touch(ImGuiID id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return nullptr;
  it->second.frame = frame();
  return &it->second;
}

void Memory::sweep() {
  const int now = frame();
  // In frame 10 this keeps entries touched in 9 or 10 and drops those from 8. The previous frame
  // has to count because the sweep runs at the first use in a frame, before widgets have touched
  // their entries again.
  std::erase_if(entries_, [now](const auto& kv) { return kv.second.frame < now - 1; });
}

Memory& memory() {
  struct PerContext {
    Memory memory;
    int swept = -1;
  };
  thread_local std::unordered_map<ImGuiContext*, PerContext> stores;
  PerContext& store = stores[ImGui::GetCurrentContext()];
  // A context made at the address of a destroyed one starts its frames again from 0:
  // the old context's entries must not outlive it there.
  if (ImGui::GetFrameCount() < store.swept) store = PerContext{};
  if (store.swept != ImGui::GetFrameCount()) {
    store.memory.sweep();
    store.swept = ImGui::GetFrameCount();
  }
  return store.memory;
}

namespace {
// The frame loop and the widgets share the GUI thread.
thread_local bool frame_requested = false;
}  // namespace

void request_frame() {
  frame_requested = true;
}

bool take_frame_request() {
  return std::exchange(frame_requested, false);
}

float animate_bool(ImGuiID id, bool target, float seconds) {
  const float goal = target ? 1.0f : 0.0f;
  const int now = ImGui::GetFrameCount();
  // A new entry is stamped with this frame and the goal, so a widget's first appearance shows no
  // motion.
  AnimatedBool& a = memory().get_or(id, AnimatedBool{goal, now});
  if (a.frame != now) {
    // With a frame time of 1/60 s and 1/12 s for the whole way, a step is 0.2, about five frames.
    // A duration of zero or less jumps straight to the goal.
    const float step = seconds > 0.0f ? ImGui::GetIO().DeltaTime / seconds : 1.0f;
    a.value = a.value < goal ? std::min(a.value + step, goal) : std::max(a.value - step, goal);
    a.frame = now;
  }
  // The exact comparison is enough, since the min and max above land on `goal` itself.
  if (a.value != goal) request_frame();
  return a.value;
}

float ease_out_cubic(float x) {
  const float u = 1.0f - x;
  return 1.0f - u * u * u;
}

float safe_clamp(float v, float lo, float hi) {
  // The lower bound is applied last and so wins: v = 5 with lo = 10 and hi = 2 gives 10.
  // `std::clamp` is undefined for such bounds. A NaN `v` gives `lo`.
  return std::max(lo, std::min(v, hi));
}

}  // namespace tintaver::sidebar::ui
