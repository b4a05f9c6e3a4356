// The window's back buffer through GLX: its age, and copies of a part of it to the screen.
#include <cstring>

#include "app/platform.hpp"

// After the project's headers: Xlib defines macros (Status, None, Bool) that would
// clash with their names.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GL/glx.h>
#include <GLFW/glfw3native.h>

#ifndef GLX_BACK_BUFFER_AGE_EXT
#define GLX_BACK_BUFFER_AGE_EXT 0x20F4
#endif

namespace tintaver::app {
namespace {

bool has_extension(Display* display, const char* name) {
  // A null extension string counts as the extension being absent.
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  return extensions && std::strstr(extensions, name);
}

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

CopySubBuffer copy_call(Display* display) {
  // Looked up on the first call and kept for the process. The extension is tested first because
  // glXGetProcAddress may return a non-null pointer even for a function the driver does not
  // support.
  static const CopySubBuffer call = has_extension(display, "GLX_MESA_copy_sub_buffer")
                                        ? reinterpret_cast<CopySubBuffer>(glXGetProcAddress(
                                              reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")))
                                        : nullptr;
  return call;
}

}  // namespace

// An age of n means the buffer holds the frame of n swaps ago. 0 means its contents are undefined,
// and is also the answer when the age cannot be had, so the caller must then redraw everything.
int back_buffer_age(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const GLXWindow drawable = window ? glfwGetGLXWindow(window) : 0;
  if (!display || !drawable) return 0;
  static const bool supported = has_extension(display, "GLX_EXT_buffer_age");
  if (!supported) return 0;
  unsigned age = 0;
  glXQueryDrawable(display, drawable, GLX_BACK_BUFFER_AGE_EXT, &age);
  return int(age);
}

bool can_copy_to_screen(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  return display && window && glfwGetGLXWindow(window) && copy_call(display);
}

void copy_to_screen(GLFWwindow* window, const PixelBox& box, int fb_height) {
  Display* display = glfwGetX11Display();
  // The second test also rules out a null display and a null copy call, which the next statement
  // uses unchecked.
  if (box.empty() || !can_copy_to_screen(window)) return;
  // GLX counts y from the bottom, the box from the top: with a height of 1000, rows 100 to 300
  // start at 700 and span 200.
  copy_call(display)(display, glfwGetGLXWindow(window), box.x0, fb_height - box.y1, box.x1 - box.x0,
                     box.y1 - box.y0);
}

}  // namespace tintaver::app
