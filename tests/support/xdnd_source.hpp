// A small XDND drag source for window tests: drops a list of paths on a window of
// the given X server the way a file manager does (enter, position, status, drop,
// the selection answered as text/uri-list, finished).
#pragma once

#include <string>
#include <vector>

namespace tintaver {

// Drops `paths` onto the first window whose name contains `window_name`, waiting up to
// `timeout_ms` for the window to appear and to finish the drop; the reason on failure.
std::string xdnd_drop(const std::string& display, const std::string& window_name,
                      const std::vector<std::string>& paths, int timeout_ms = 300000);

}  // namespace tintaver
