// "precision f16 to f32" and "precision f32 to f16": a frame's samples converted from
// the element type from_t into into_t (float16_t or float, given as macros).
#version 450
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
#extension GL_EXT_shader_16bit_storage : require
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of PlainElementParams (uniform_block.hpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  dst[3u * i] = into_t(src[3u * i]);
  dst[3u * i + 1u] = into_t(src[3u * i + 1u]);
  dst[3u * i + 2u] = into_t(src[3u * i + 2u]);
}
