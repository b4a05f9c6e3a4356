// The window's own pointer shapes: their pictures and when they stand in for the
// toolkit's.
#include "app/cursors.hpp"

#include <gtest/gtest.h>

namespace tintaver::app {
namespace {

// Checks the drawn pointer pictures pixel by pixel, then the rule that picks one of them from the
// toolkit's current cursor and the shape the interface last asked for. An empty result leaves the
// toolkit's own cursor in place.
TEST(Cursors, PicturesAreOutlinedShapesOnTransparency) {
  for (CursorShape shape :
       {CursorShape::Grab, CursorShape::Grabbing, CursorShape::ResizeNwse, CursorShape::ResizeNesw}) {
    const std::vector<std::uint8_t> rgba = cursor_picture(shape);
    ASSERT_EQ(rgba.size(), std::size_t(kCursorSide * kCursorSide * 4));
    std::size_t white = 0, black = 0, clear = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      // Alpha is tested first because the colour of a fully transparent pixel says nothing about
      // the shape.
      if (rgba[i + 3] == 0)
        ++clear;
      else
        (rgba[i] == 255 ? white : black) += 1;
    }
    EXPECT_GT(white, 20u) << int(shape);
    EXPECT_GT(black, white / 3) << int(shape) << " has its outline";
    EXPECT_GT(clear, 40u) << int(shape) << " stands on transparency";
  }
  // The two diagonals mirror each other.
  const auto nwse = cursor_picture(CursorShape::ResizeNwse), nesw = cursor_picture(CursorShape::ResizeNesw);
  // Only alpha is compared, column x against kCursorSide - 1 - x in the same row, so an outline
  // shifted by one pixel in either picture fails.
  for (int y = 0; y < kCursorSide; ++y)
    for (int x = 0; x < kCursorSide; ++x)
      EXPECT_EQ(nwse[std::size_t(y * kCursorSide + x) * 4 + 3],
                nesw[std::size_t(y * kCursorSide + kCursorSide - 1 - x) * 4 + 3]);
}

TEST(Cursors, StandInForTheToolkitsShape) {
  using sidebar::ui::Cursor;
  EXPECT_EQ(custom_shape(ImGuiMouseCursor_Hand, Cursor::Grab), CursorShape::Grab);
  EXPECT_EQ(custom_shape(ImGuiMouseCursor_Hand, Cursor::Grabbing), CursorShape::Grabbing);
  // A plain hand has no picture of its own, so the toolkit's stays.
  EXPECT_EQ(custom_shape(ImGuiMouseCursor_Hand, Cursor::Hand), std::nullopt);
  EXPECT_EQ(custom_shape(ImGuiMouseCursor_ResizeEW, Cursor::Grab), std::nullopt) << "a later shape wins";
  // The diagonal shapes follow from the toolkit's cursor alone, with no request from the
  // interface.
  EXPECT_EQ(custom_shape(ImGuiMouseCursor_ResizeNWSE, std::nullopt), CursorShape::ResizeNwse);
  EXPECT_EQ(custom_shape(ImGuiMouseCursor_ResizeNESW, std::nullopt), CursorShape::ResizeNesw);
}

}  // namespace
}  // namespace tintaver::app
