// The files a drag carries over the window before they are dropped. GLFW answers the
// X11 drag-and-drop messages itself and reports only the drop; this follows the same
// messages as Xlib takes them off GLFW's connection, leaving GLFW's answers as they
// are, and asks the drag's source for its file list while the pointer hovers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct GLFWwindow;

namespace tintaver::app {

class XdndWatch {
 public:
  // How many requests for a drag's list are told apart by their answers.
  static constexpr std::size_t kRequestSlots = 4;

  // Follows the drags over `window`; follows nothing when it is not an X11 window.
  explicit XdndWatch(GLFWwindow* window);
  ~XdndWatch();
  XdndWatch(const XdndWatch&) = delete;
  XdndWatch& operator=(const XdndWatch&) = delete;

  // Takes what the last events brought: true when the hovered paths changed, which
  // `paths` then holds (empty once the drag left or dropped).
  bool take(std::vector<std::string>& paths);

 private:
  bool active_ = false;
  bool inside_ = false;     // a drag entered and has neither left nor dropped
  bool requested_ = false;  // its file list was asked for
  unsigned long source_ = 0;
  unsigned long drag_ = 0;                      // drags entered so far
  unsigned long asked_by_[kRequestSlots] = {};  // the drag that made each of the last requests
  unsigned long next_slot_ = 0;
  std::vector<std::string> paths_;
};

// The local paths of a text/uri-list: one "file:" address a line, comments and other
// schemes left out, the host part dropped and %-escapes decoded.
std::vector<std::string> paths_of_uri_list(std::string_view text);

}  // namespace tintaver::app
