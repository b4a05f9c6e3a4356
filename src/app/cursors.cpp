/*
 * Draws the pointer pictures in memory, makes GLFW cursors of them and swaps them in over ImGui's
 * own choice. The constructor stores each cursor at the index of its enum value, and apply() looks
 * it up by that index, so the enum and the array must stay in step. GLFW has to be initialised
 * before construction and still be running at destruction.
 */
#include "app/cursors.hpp"

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <string_view>

namespace tintaver::app {
namespace {

// The inside of the hands, row by row: '.' is inside.
constexpr std::string_view kOpenHand[kCursorSide] = {
    "                 ", "       ..        ", "    .. .. ..     ", "    .. .. ..     ", "    .. .. .. ..  ",
    "    .. .. .. ..  ", "    .. .. .. ..  ", " .. ...........  ", " .............   ", "  ............   ",
    "   ...........   ", "   ..........    ", "    .........    ", "    .........    ", "     .......     ",
    "     .......     ", "                 "};
// Both hand tables are read as [y][x] and keep their outer rows and columns blank, which leaves
// room for the outline.
constexpr std::string_view kClosedHand[kCursorSide] = {
    "                 ", "                 ", "                 ", "                 ", "     .. .. ..    ",
    "    ...........  ", "    ...........  ", "   ............  ", "  .............  ", "  ............   ",
    "   ...........   ", "   ..........    ", "    .........    ", "    .........    ", "     .......     ",
    "     .......     ", "                 "};

// Points off the grid count as outside, so the caller may probe neighbours at -1 or kCursorSide.
bool inside(CursorShape shape, int x, int y) {
  if (x < 0 || y < 0 || x >= kCursorSide || y >= kCursorSide) return false;
  switch (shape) {
    case CursorShape::Grab:
      return kOpenHand[y][static_cast<std::size_t>(x)] == '.';
    case CursorShape::Grabbing:
      return kClosedHand[y][static_cast<std::size_t>(x)] == '.';
    case CursorShape::ResizeNesw:
      // Mirrors x onto the other diagonal: (15, 1) is tested as (1, 1), which lies in a head.
      return inside(CursorShape::ResizeNwse, kCursorSide - 1 - x, y);
    case CursorShape::ResizeNwse: {
      const int last = kCursorSide - 1;
      const bool shaft = std::abs(x - y) <= 1 && x >= 2 && x <= last - 2;
      // Two corner triangles: (1, 7) is in the first since 1 + 7 <= 8, and (15, 9) in the second
      // since 32 - 15 - 9 = 8.
      const bool head =
          (x >= 1 && y >= 1 && x + y <= 8) || (x <= last - 1 && y <= last - 1 && 2 * last - x - y <= 8);
      return shaft || head;
    }
  }
  return false;
}

}  // namespace

std::vector<std::uint8_t> cursor_picture(CursorShape shape) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kCursorSide * kCursorSide) * 4, 0);
  for (int y = 0; y < kCursorSide; ++y)
    for (int x = 0; x < kCursorSide; ++x) {
      // A pixel is painted when it or one of its eight neighbours is inside; those not inside
      // themselves become the black outline.
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) edge = inside(shape, x + dx, y + dy);
      if (!edge) continue;
      std::uint8_t* p = &rgba[static_cast<std::size_t>(y * kCursorSide + x) * 4];
      const std::uint8_t v = inside(shape, x, y) ? 255 : 0;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  return rgba;
}

std::optional<CursorShape> custom_shape(ImGuiMouseCursor shown, std::optional<sidebar::ui::Cursor> asked) {
  if (shown == ImGuiMouseCursor_ResizeNWSE) return CursorShape::ResizeNwse;
  if (shown == ImGuiMouseCursor_ResizeNESW) return CursorShape::ResizeNesw;
  // The panels' request counts only while ImGui shows its hand, so a stale one cannot override
  // another shape.
  if (shown != ImGuiMouseCursor_Hand || !asked) return std::nullopt;
  if (*asked == sidebar::ui::Cursor::Grab) return CursorShape::Grab;
  if (*asked == sidebar::ui::Cursor::Grabbing) return CursorShape::Grabbing;
  return std::nullopt;
}

CustomCursors::CustomCursors() {
  for (std::size_t i = 0; i < cursors_.size(); ++i) {
    // GLFW copies the pixels, so the buffer need not outlive this pass.
    std::vector<std::uint8_t> pixels = cursor_picture(static_cast<CursorShape>(i));
    const GLFWimage image{kCursorSide, kCursorSide, pixels.data()};
    cursors_[i] = glfwCreateCursor(&image, kCursorSide / 2, kCursorSide / 2);
  }
}

CustomCursors::~CustomCursors() {
  for (GLFWcursor* c : cursors_)
    if (c != nullptr) glfwDestroyCursor(c);
}

void CustomCursors::apply(GLFWwindow* window) {
  ImGuiIO& io = ImGui::GetIO();
  std::optional<CursorShape> shape = custom_shape(ImGui::GetMouseCursor(), sidebar::ui::current_cursor());
  // A cursor GLFW could not create is null; the toolkit's shape is used then.
  if (shape && cursors_[static_cast<std::size_t>(*shape)] == nullptr) shape.reset();
  if (shape) {
    if (shown_ != shape) glfwSetCursor(window, cursors_[static_cast<std::size_t>(*shape)]);
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  } else {
    io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
  }
  // Storing none as well makes the next custom shape be set again after the toolkit has had the
  // cursor.
  shown_ = shape;
}

}  // namespace tintaver::app
