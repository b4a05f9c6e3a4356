// "quantise to texture": a frame through the byte finish into an RGBA8 storage image.
#version 450
#include "kernel.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params { PARAMS_FIELDS } params;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D dst;
#include <buffers>
#include "level.glsl"

void main() {
  uint x = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y;
  if (x >= params.width || y >= params.height) return;
  uint i = y * params.width + x;
  // Whole levels k / 255 store as byte k, so the texture holds the bytes of the byte finish.
  vec4 c = vec4(float(level(float(src[3u * i]))), float(level(float(src[3u * i + 1u]))),
                float(level(float(src[3u * i + 2u]))), 255.0) / 255.0;
  imageStore(dst, ivec2(x, y), c);
}
