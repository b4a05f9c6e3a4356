// "denoise estimate": each tile's mean green, the noise variance its green Laplacian
// gives and its count of inner pixels, TILE pixels square, each lane summing a SUB x
// SUB block, the block sums reduced in one fixed tree.
#version 450
#include "kernel.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params { PARAMS_FIELDS } params;
#include <buffers>
shared float sum_c[64];
shared float sum_l[64];
shared float sum_n[64];
float green(uint x, uint y) { return src[(y * params.width + x) * 3u + 1u]; }
void main() {
  uint li = gl_LocalInvocationIndex;
  uint x0 = gl_WorkGroupID.x * TILE + gl_LocalInvocationID.x * SUB;
  uint y0 = gl_WorkGroupID.y * TILE + gl_LocalInvocationID.y * SUB;
  precise float c_acc = 0.0;
  precise float l_acc = 0.0;
  float n_acc = 0.0;
  for (uint y = y0; y < y0 + SUB; ++y)
    for (uint x = x0; x < x0 + SUB; ++x) {
      if (x == 0u || y == 0u || x + 1u >= params.width || y + 1u >= params.height) continue;
      float c = green(x, y);
      precise float l = 4.0 * c - (((green(x - 1u, y) + green(x + 1u, y)) + green(x, y - 1u)) + green(x, y + 1u));
      c_acc += c;
      l_acc += l * l;
      n_acc += 1.0;
    }
  sum_c[li] = c_acc;
  sum_l[li] = l_acc;
  sum_n[li] = n_acc;
  barrier();
  for (uint stride = 32u; stride > 0u; stride >>= 1u) {
    if (li < stride) {
      precise float a = sum_c[li] + sum_c[li + stride];
      precise float b = sum_l[li] + sum_l[li + stride];
      sum_c[li] = a;
      sum_l[li] = b;
      sum_n[li] += sum_n[li + stride];
    }
    barrier();
  }
  if (li == 0u) {
    uint t = (gl_WorkGroupID.y * params.tiles_x + gl_WorkGroupID.x) * 4u;
    float count = sum_n[0];
    float n = max(count, 1.0);
    precise float mean = count > 0.0 ? sum_c[0] / n : 0.0;
    precise float variance = count > 0.0 ? sum_l[0] / n / LAPLACIAN_GAIN : 0.0;
    stats[t] = mean;
    stats[t + 1u] = variance;
    stats[t + 2u] = count;
    stats[t + 3u] = 0.0;
  }
}
