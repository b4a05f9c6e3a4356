/*
 * A drag runs on a worker thread with its own X connection, while the owning XdndDrag steers it
 * through one atomic command and receives the outcome through a future. The worker finds the
 * window, announces the drag, then loops over the command, the deadline and incoming X events
 * until the drag ends. drop(), leave() and the destructor all go through finish(), which stores
 * the command and joins the thread, so a drag can be ended once.
 */
#include "support/xdnd_source.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace tintaver {
namespace {

// Sent in the top byte of the enter message's second long, as 0x05000000; the low bit stays clear
// because the single offered type fits in the message itself.
constexpr long kXdndVersion = 5;

// The first window below `w` whose name contains `name`, depth first.
Window find_named(Display* d, Window w, const std::string& name) {
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    const bool match = std::strstr(title, name.c_str()) != nullptr;
    XFree(title);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = find_named(d, children[i], name);
  if (children) XFree(children);
  return found;
}

// With an empty event mask the server delivers the event to the client that created `target`,
// whatever events that client selected.
void send_client(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

std::string uri_list(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += "file://" + p + "\r\n";
  return out;
}

// The drag from start to end on a connection of its own: `command` says when to drop
// or leave.
std::string run_drag(const std::string& display, const std::string& window_name,
                     const std::vector<std::string>& paths, int timeout_ms, const std::atomic<int>& command) {
  // These must equal Drop and Leave in XdndDrag::Command, which is private to the class; 0 is Hold
  // and matches neither test below.
  constexpr int kDrop = 1, kLeave = 2;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "cannot open display " + display;
  // One deadline covers both the search for the window and the whole exchange after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto expired = [&] { return std::chrono::steady_clock::now() > deadline; };
  const Window root = DefaultRootWindow(d);
  Window target = 0;
  // The command is not read during this search, so a leave() called now waits until the window
  // appears or the deadline passes.
  while (!(target = find_named(d, root, window_name))) {
    if (expired()) {
      XCloseDisplay(d);
      return "no window named " + window_name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const Atom enter = XInternAtom(d, "XdndEnter", False), position = XInternAtom(d, "XdndPosition", False);
  const Atom status = XInternAtom(d, "XdndStatus", False), drop = XInternAtom(d, "XdndDrop", False);
  const Atom finished = XInternAtom(d, "XdndFinished", False), leave = XInternAtom(d, "XdndLeave", False);
  const Atom selection = XInternAtom(d, "XdndSelection", False),
             copy = XInternAtom(d, "XdndActionCopy", False);
  const Atom uri_type = XInternAtom(d, "text/uri-list", False);
  const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  // Ownership is taken before the enter message, so the target can ask for the paths as soon as it
  // hears of the drag.
  XSetSelectionOwner(d, selection, source, CurrentTime);

  int x = 0, y = 0;
  Window child = 0;
  XWindowAttributes attributes;
  XGetWindowAttributes(d, target, &attributes);
  // The position message carries root coordinates, packed as x in the high 16 bits and y in the
  // low: an 800x600 window at (100, 50) has its middle at (500, 350), sent as 32768350.
  XTranslateCoordinates(d, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);
  send_client(d, target, enter, long(source), kXdndVersion << 24, long(uri_type), 0, 0);
  send_client(d, target, position, long(source), 0, (long(x) << 16) | long(y), CurrentTime, long(copy));

  std::string failure;
  bool answered = false, accepted = false, dropped = false;
  while (true) {
    if (expired()) {
      failure = dropped ? "the window never finished the drop" : "the window never answered the drag";
      break;
    }
    // Leaving needs no answer from the window, but once the drop has been sent it is no longer
    // possible.
    if (!dropped && command.load() == kLeave) {
      send_client(d, target, leave, long(source), 0, 0, 0, 0);
      break;
    }
    // A drop command waits here until a status has arrived; if the latest status refused, the drag
    // leaves instead and reports a failure.
    if (!dropped && answered && command.load() == kDrop) {
      if (!accepted) {
        send_client(d, target, leave, long(source), 0, 0, 0, 0);
        failure = "the window refused the drag";
        break;
      }
      send_client(d, target, drop, long(source), 0, CurrentTime, 0, 0);
      dropped = true;
    }
    // XNextEvent blocks on an empty queue, which would keep the loop from noticing a new command
    // or the deadline.
    if (!XPending(d)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
      answered = true;
      accepted = (e.xclient.data.l[1] & 1) != 0;
    } else if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = d;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      // None tells the requestor that the conversion failed; it stands for any target other than
      // text/uri-list, so every request still gets a reply.
      reply.xselection.property = None;
      if (r.target == uri_type) {
        const std::string list = uri_list(paths);
        // The data must be in the property before the notify event goes out, since the requestor
        // reads it on receiving that event.
        XChangeProperty(d, r.requestor, r.property, uri_type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        reply.xselection.property = r.property;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      // The loop ends with `failure` still empty, which callers read as success.
      break;
    }
  }
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return failure;
}

}  // namespace

XdndDrag::XdndDrag(const std::string& display, const std::string& window_name,
                   const std::vector<std::string>& paths, int timeout_ms) {
  // The strings and paths are captured by copy because the thread can outlive the constructor's
  // arguments. `this` is captured for command_, which stays valid because the destructor joins the
  // thread.
  std::packaged_task<std::string()> task([this, display, window_name, paths, timeout_ms] {
    return run_drag(display, window_name, paths, timeout_ms, command_);
  });
  result_ = task.get_future();
  thread_ = std::thread(std::move(task));
}

XdndDrag::~XdndDrag() {
  // A thread that is still joinable means neither drop() nor leave() was called; destroying it
  // unjoined would terminate the program.
  if (thread_.joinable()) finish(Leave);
}

std::string XdndDrag::finish(Command command) {
  // The future's result can be taken only once, so a second call stops here.
  if (!thread_.joinable()) return "the drag has ended already";
  command_.store(command);
  thread_.join();
  return result_.get();
}

std::string XdndDrag::drop() {
  return finish(Drop);
}

std::string XdndDrag::leave() {
  return finish(Leave);
}

std::string xdnd_drop(const std::string& display, const std::string& window_name,
                      const std::vector<std::string>& paths, int timeout_ms) {
  // The temporary lives until drop() has returned, and its destructor then finds the thread
  // already joined.
  return XdndDrag(display, window_name, paths, timeout_ms).drop();
}

}  // namespace tintaver
