// A small XDND drag source for window tests: drags a list of paths onto a window of
// the given X server the way a file manager does (enter, position, status, the
// selection answered as text/uri-list whenever it is asked for), and then drops them
// (drop, finished) or leaves the window.
#pragma once

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tintaver {

// A drag held over the middle of the first window whose name contains `window_name`,
// from a thread of its own, until it is dropped or leaves (at the latest when the
// drag ends with the object); `timeout_ms` bounds the whole drag.
class XdndDrag {
 public:
  XdndDrag(const std::string& display, const std::string& window_name, const std::vector<std::string>& paths,
           int timeout_ms = 300000);
  ~XdndDrag();
  XdndDrag(const XdndDrag&) = delete;
  XdndDrag& operator=(const XdndDrag&) = delete;

  // Drops once the window answered the drag and waits until it finished the drop; the
  // reason on failure, "" on success.
  std::string drop();
  // Leaves the window; the reason on failure, "" on success.
  std::string leave();

 private:
  enum Command : int { Hold, Drop, Leave };
  std::string finish(Command command);

  std::atomic<int> command_{Hold};
  std::future<std::string> result_;
  std::thread thread_;
};

// Drops `paths` onto the first window whose name contains `window_name`, waiting up to
// `timeout_ms` for the window to appear and to finish the drop; the reason on failure.
std::string xdnd_drop(const std::string& display, const std::string& window_name,
                      const std::vector<std::string>& paths, int timeout_ms = 300000);

}  // namespace tintaver
