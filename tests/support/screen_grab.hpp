// The pixels an X server shows: its root window read back through Xlib, for window
// tests that look at a window while it runs (a --screenshot run closes after one).
#pragma once

#include <string>

#include "support/xvfb_fixture.hpp"

namespace tintaver {

// The root window of `display` as RGBA, top row first; empty when the display does
// not open.
PngImage grab_screen(const std::string& display);
// The rectangle of `display`'s root window from (x, y), `width` by `height` pixels, as
// RGBA; empty when the display does not open or the rectangle leaves the screen. Quick
// enough to read a window many times a second.
PngImage grab_screen(const std::string& display, int x, int y, int width, int height);

}  // namespace tintaver
