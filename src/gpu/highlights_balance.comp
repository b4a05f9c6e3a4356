// "highlights balance": the balanced plane of the mosaic alone.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"

void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint i = r * params.width + c;
  plane[i] = photosite((raw[i >> 1u] >> ((i & 1u) * 16u)) & 0xffffu, i, r, c);
}
