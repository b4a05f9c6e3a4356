/*
 * Copies a rectangle of an X display's root window into an RGBA image. Each grab opens its own
 * connection, resolves and checks the rectangle, reads the pixels and closes the connection. When
 * the display does not open, the rectangle does not fit or the server returns no image, the result
 * is a default PngImage.
 */
#include "support/screen_grab.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tintaver {
namespace {

PngImage read_image(Display* x, Window root, int left, int top, int width, int height) {
  PngImage img;
  XImage* shot = XGetImage(x, root, left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!shot) return img;
  img.width = width;
  img.height = height;
  img.channels = 4;
  img.rgba.resize(std::size_t(img.width) * std::size_t(img.height) * 4);
  for (int y = 0; y < img.height; ++y)
    for (int xx = 0; xx < img.width; ++xx) {
      const unsigned long p = XGetPixel(shot, xx, y);
      std::uint8_t* out = &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(xx)) * 4];
      // The shifts expect red, green and blue in the low 24 bits, in that order: 0xff8040 gives
      // 255, 128, 64.
      out[0] = std::uint8_t((p & shot->red_mask) >> 16);
      out[1] = std::uint8_t((p & shot->green_mask) >> 8);
      out[2] = std::uint8_t(p & shot->blue_mask);
      out[3] = 255;
    }
  // Frees the pixel data together with the XImage.
  XDestroyImage(shot);
  return img;
}

}  // namespace

PngImage grab_screen(const std::string& display) {
  return grab_screen(display, 0, 0, -1, -1);
}

// A width or height of -1 stands for the whole root window.
PngImage grab_screen(const std::string& display, int left, int top, int width, int height) {
  PngImage img;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return img;
  const Window root = DefaultRootWindow(x);
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, root, &attributes);
  // The full width is used whatever left is, so -1 passes the check below only with left at 0; the
  // height works the same way with top.
  if (width == -1) width = attributes.width;
  if (height == -1) height = attributes.height;
  // XGetImage raises an X error for a rectangle reaching outside the root window, and Xlib's
  // default handler ends the process, so such a request is dropped here.
  if (left >= 0 && top >= 0 && width > 0 && height > 0 && left + width <= attributes.width &&
      top + height <= attributes.height)
    img = read_image(x, root, left, top, width, height);
  XCloseDisplay(x);
  return img;
}

}  // namespace tintaver
