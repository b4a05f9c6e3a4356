// "quantise": a frame through the byte finish, one packed RGBA word a pixel with an
// opaque alpha.
#version 450
#include "kernel.glsl"
#define ELEMENT_FIELDS uint pad0; uint pad1;
#include "element.glsl"
#include "level.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint r = level(float(src[3u * i]));
  uint g = level(float(src[3u * i + 1u]));
  uint b = level(float(src[3u * i + 2u]));
  dst[i] = r | (g << 8) | (b << 16) | 0xff000000u;
}
