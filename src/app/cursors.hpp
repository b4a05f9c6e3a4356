// The pointer shapes GLFW 3.3 has no standard cursor for, made from small pictures
// drawn here: the open and the closing hand over what can be dragged, and the two
// diagonal resize arrows. Each frame the window shows one of them in place of the
// toolkit's shape when the panels asked for a hand to grab with or the toolkit for a
// diagonal resize.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sidebar/kit/widgets/interact.hpp"

struct GLFWcursor;
struct GLFWwindow;

namespace tintaver::app {

enum class CursorShape : std::uint8_t { Grab, Grabbing, ResizeNwse, ResizeNesw };

// A cursor's picture: white inside a one-pixel black outline, transparent around it,
// 8-bit RGBA, `kCursorSide` square, its hot spot at the centre.
inline constexpr int kCursorSide = 17;
std::vector<std::uint8_t> cursor_picture(CursorShape shape);

// The shape to show in place of the toolkit's: the hands while the panels asked for
// one and the toolkit shows its pointing hand, the diagonals for its diagonal resize.
std::optional<CursorShape> custom_shape(ImGuiMouseCursor shown, std::optional<sidebar::ui::Cursor> asked);

class CustomCursors {
 public:
  CustomCursors();
  ~CustomCursors();
  CustomCursors(const CustomCursors&) = delete;
  CustomCursors& operator=(const CustomCursors&) = delete;

  // After the frame's GUI: sets the custom shape on the window and keeps the toolkit
  // from changing it in the next frame, or hands the cursor back to the toolkit.
  void apply(GLFWwindow* window);

 private:
  std::array<GLFWcursor*, 4> cursors_{};
  std::optional<CursorShape> shown_;
};

}  // namespace tintaver::app
