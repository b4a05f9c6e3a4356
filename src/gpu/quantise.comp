// "quantise": a frame through the byte finish, one packed RGBA word a pixel with an
// opaque alpha.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of PlainElementParams (uniform_block.hpp).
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
