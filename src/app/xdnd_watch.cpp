#include "app/xdnd_watch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>

#include "util/log.hpp"

// After the project's headers: Xlib defines macros (Status, None, Bool) that would
// clash with their names.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Xlib's hook on the conversion of wire events, declared here rather than through
// Xlibint.h, whose macros (min, max) would break the standard library; the wire event
// is only handed through.
extern "C" {
struct _xEvent;
using WireToEvent = Bool (*)(Display*, XEvent*, _xEvent*);
WireToEvent XESetWireToEvent(Display* display, int event_number, WireToEvent proc);
}

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app::platform";

enum class Kind { Enter, Position, Leave, Drop, Data };

constexpr std::size_t kRequestSlots = XdndWatch::kRequestSlots;

struct Message {
  Kind kind;
  unsigned long source;  // the drag source's window
  unsigned long value;   // XdndPosition's time stamp; the property of an answer (0: none)
};

// What the converters share with the watch: one window a process. The converters run
// inside Xlib with the connection locked, so they only compare and record.
struct Watched {
  Display* display = nullptr;
  ::Window window = 0;
  Atom enter = 0, position = 0, leave = 0, drop = 0, selection = 0, uri_list = 0;
  // The properties the lists are asked into, one for each of the last few requests,
  // so that an answer tells which request it belongs to.
  std::array<Atom, kRequestSlots> properties{};
  WireToEvent client_message = nullptr, selection_notify = nullptr;
  std::mutex mutex;
  std::vector<Message> messages;
};

Watched watched;

void record(Kind kind, unsigned long source, unsigned long time) {
  const std::lock_guard lock(watched.mutex);
  watched.messages.push_back({kind, source, time});
}

void note_client_message(const XEvent& e) {
  const XClientMessageEvent& m = e.xclient;
  if (e.type != ClientMessage || m.window != watched.window || m.format != 32) return;
  const auto source = static_cast<unsigned long>(m.data.l[0]);
  if (m.message_type == watched.enter)
    record(Kind::Enter, source, 0);
  else if (m.message_type == watched.position)
    record(Kind::Position, source, static_cast<unsigned long>(m.data.l[3]));
  else if (m.message_type == watched.leave)
    record(Kind::Leave, source, 0);
  else if (m.message_type == watched.drop)
    record(Kind::Drop, source, 0);
}

Bool on_client_message(Display* d, XEvent* re, _xEvent* wire) {
  const Bool kept = watched.client_message(d, re, wire);
  if (kept) note_client_message(*re);
  return kept;
}

// Looks at an event already queued and leaves it there.
Bool note_queued(Display*, XEvent* e, XPointer) {
  note_client_message(*e);
  return False;
}

Bool on_selection_notify(Display* d, XEvent* re, _xEvent* wire) {
  const Bool kept = watched.selection_notify(d, re, wire);
  const XSelectionEvent& s = re->xselection;
  if (kept && re->type == SelectionNotify && s.requestor == watched.window &&
      s.selection == watched.selection && s.target == watched.uri_list)
    record(Kind::Data, 0, s.property);
  return kept;
}

using ErrorHandler = int (*)(Display*, XErrorEvent*);
ErrorHandler previous_error_handler = nullptr;

// A drag's source may go away while GLFW still answers it: the message sent to the
// window that is gone fails, which Xlib's own handler would end the program for.
// That one failure is noted and passed over; every other goes to the handler before.
int on_x_error(Display* d, XErrorEvent* e) {
  constexpr unsigned char kSendEvent = 25;
  if (e->error_code == BadWindow && e->request_code == kSendEvent) {
    log::debug(kLog, "a message to window {:#x}, which is gone, was not delivered", e->resourceid);
    return 0;
  }
  return previous_error_handler ? previous_error_handler(d, e) : 0;
}

// The list the source wrote on the window in `property`, taken off it.
std::string take_property(Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(watched.display, watched.window, property, 0, LONG_MAX, True, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::string> paths_of_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || !line.starts_with("file:")) continue;
    line.remove_prefix(5);
    if (line.starts_with("//")) {
      line.remove_prefix(2);
      const std::size_t slash = line.find('/');
      if (slash == std::string_view::npos) continue;
      line.remove_prefix(slash);
    }
    std::string path;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '%' && i + 2 < line.size() && hex(line[i + 1]) >= 0 && hex(line[i + 2]) >= 0) {
        path += static_cast<char>(hex(line[i + 1]) * 16 + hex(line[i + 2]));
        i += 2;
      } else {
        path += line[i];
      }
    }
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

XdndWatch::XdndWatch(GLFWwindow* window) {
  Display* d = glfwGetX11Display();
  const ::Window w = d ? glfwGetX11Window(window) : 0;
  if (!d || !w || watched.display) return;
  watched.display = d;
  watched.window = w;
  watched.enter = XInternAtom(d, "XdndEnter", False);
  watched.position = XInternAtom(d, "XdndPosition", False);
  watched.leave = XInternAtom(d, "XdndLeave", False);
  watched.drop = XInternAtom(d, "XdndDrop", False);
  watched.selection = XInternAtom(d, "XdndSelection", False);
  watched.uri_list = XInternAtom(d, "text/uri-list", False);
  // Properties of its own, so that GLFW, which reads the drop's list from the
  // property named XdndSelection, leaves the hover's answers alone.
  for (std::size_t i = 0; i < kRequestSlots; ++i)
    watched.properties[i] = XInternAtom(d, fmt::format("TINTAVER_DRAG_HOVER_{}", i).c_str(), False);
  // Holding the connection, the messages already queued are read first and the
  // converters installed for all that follow, so that none is missed or seen twice.
  previous_error_handler = XSetErrorHandler(on_x_error);
  XLockDisplay(d);
  XEvent unused;
  XCheckIfEvent(d, &unused, note_queued, nullptr);
  watched.client_message = XESetWireToEvent(d, ClientMessage, on_client_message);
  watched.selection_notify = XESetWireToEvent(d, SelectionNotify, on_selection_notify);
  XUnlockDisplay(d);
  active_ = true;
}

XdndWatch::~XdndWatch() {
  if (!active_) return;
  Display* d = watched.display;
  XLockDisplay(d);
  XESetWireToEvent(d, ClientMessage, watched.client_message);
  XESetWireToEvent(d, SelectionNotify, watched.selection_notify);
  XUnlockDisplay(d);
  XSetErrorHandler(previous_error_handler);
  const std::lock_guard lock(watched.mutex);
  watched.messages.clear();
  watched.display = nullptr;
  watched.window = 0;
}

bool XdndWatch::take(std::vector<std::string>& paths) {
  if (!active_) return false;
  // GLFW puts Xlib's own handler back whenever it was holding the errors of a call.
  if (const ErrorHandler current = XSetErrorHandler(on_x_error); current != on_x_error)
    previous_error_handler = current;
  std::vector<Message> messages;
  {
    const std::lock_guard lock(watched.mutex);
    messages.swap(watched.messages);
  }
  bool changed = false;
  for (const Message& m : messages) {
    switch (m.kind) {
      case Kind::Enter:
        changed |= !paths_.empty();
        paths_.clear();
        inside_ = true;
        requested_ = false;
        source_ = m.source;
        ++drag_;
        break;
      case Kind::Position: {
        // The list is asked for once a drag, with the time stamp of its first position.
        if (!inside_ || requested_ || m.source != source_) break;
        const std::size_t slot = next_slot_++ % kRequestSlots;
        asked_by_[slot] = drag_;
        XConvertSelection(watched.display, watched.selection, watched.uri_list, watched.properties[slot],
                          watched.window, m.value);
        XFlush(watched.display);
        requested_ = true;
        break;
      }
      case Kind::Leave:
      case Kind::Drop:
        if (!inside_ || m.source != source_) break;
        changed |= !paths_.empty();
        paths_.clear();
        inside_ = false;
        log::debug(kLog, "the drag {} the window", m.kind == Kind::Drop ? "dropped on" : "left");
        break;
      case Kind::Data: {
        // A refused request names no property; an answer to an earlier drag is dropped.
        const auto slot = std::find(watched.properties.begin(), watched.properties.end(), m.value);
        if (m.value == 0 || slot == watched.properties.end()) break;
        const std::string text = take_property(*slot);
        if (!inside_ || asked_by_[std::size_t(slot - watched.properties.begin())] != drag_) break;
        paths_ = paths_of_uri_list(text);
        changed = true;
        log::debug(kLog, "a drag over the window carries {} paths", paths_.size());
        break;
      }
    }
  }
  if (changed) paths = paths_;
  return changed;
}

}  // namespace tintaver::app
