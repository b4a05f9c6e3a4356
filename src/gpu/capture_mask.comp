// "capture mask": the contrast mask from the lightness, 0 at the two-pixel border and,
// with a clip level, near any clipped channel.
#version 450
#include "kernel.glsl"
#include "capture.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint width; uint height; float threshold; float clip; uint has_clip; uint pad0; uint pad1; uint pad2;
} params;
#include <buffers>
void main() {
  uint x = gl_GlobalInvocationID.x, row = gl_GlobalInvocationID.y;
  uint w = params.width;
  if (x >= w || row >= params.height) return;
  uint i = row * w + x;
  if (row < 2u || row + 2u >= params.height || x < 2u || x + 2u >= w) { mask[i] = 0.0; return; }
  if (params.has_clip == 1u)
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        uint p = uint(int(i) + dy * int(w) + dx) * 3u;
        if (src[p] >= params.clip || src[p + 1u] >= params.clip || src[p + 2u] >= params.clip) { mask[i] = 0.0; return; }
      }
  precise float d1x = lstar[i + 1u] - lstar[i - 1u];
  precise float d1y = lstar[i + w] - lstar[i - w];
  precise float d2x = lstar[i + 2u] - lstar[i - 2u];
  precise float d2y = lstar[i + 2u * w] - lstar[i - 2u * w];
  precise float contrast = 0.0625 * sqrt(((d1x * d1x + d1y * d1y) + d2x * d2x) + d2y * d2y);
  mask[i] = params.threshold > 0.0 ? blend_factor(contrast, params.threshold) : 1.0;
}
