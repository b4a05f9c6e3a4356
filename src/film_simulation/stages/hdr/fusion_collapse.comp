// "fusion collapse": the coarse light and accumulator expanded to the fine cell (along
// the row first, then across the rows), the weighted bands added to the expanded
// accumulator.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of CollapseRecord (hdr_gpu.cpp).
#include "element.glsl"
#include "fusion.glsl"

// Expansion taps of fine position p over m coarse cells: (1/8, 3/4, 1/8) around p / 2
// at even positions, (1/2, 1/2) at odd ones, clamped to the coarse grid.
uint coarse(int j, uint m) { return uint(clamp(j, 0, int(m) - 1)); }
int expand_taps(uint p, uint m, out uint idx[3], out float w[3]) {
  int j = int(p / 2u);
  if (p % 2u == 0u) {
    idx[0] = coarse(j - 1, m); idx[1] = coarse(j, m); idx[2] = coarse(j + 1, m);
    w[0] = 0.125; w[1] = 0.75; w[2] = 0.125;
    return 3;
  }
  idx[0] = coarse(j, m); idx[1] = coarse(j + 1, m); idx[2] = 0u;
  w[0] = 0.5; w[1] = 0.5; w[2] = 0.0;
  return 2;
}

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.fine_w, y = i / params.fine_w;
  uint ix[3], iy[3];
  float wx[3], wy[3];
  int nx = expand_taps(x, params.coarse_w, ix, wx);
  int ny = expand_taps(y, params.coarse_h, iy, wy);
  precise vec4 up = vec4(0.0);
  for (int r = 0; r < ny; ++r) {
    precise vec4 f = vec4(0.0);
    for (int s = 0; s < nx; ++s) {
      uint c = iy[r] * params.coarse_w + ix[s];
      f = f + wx[s] * vec4(coarse_light[3u * c], coarse_light[3u * c + 1u], coarse_light[3u * c + 2u], coarse_accum[c]);
    }
    up = up + wy[r] * f;
  }
  precise float b0 = fine_light[3u * i] - up.x;
  precise float b1 = fine_light[3u * i + 1u] - up.y;
  precise float b2 = fine_light[3u * i + 2u] - up.z;
  float p0 = fine_weight[3u * i], p1 = fine_weight[3u * i + 1u], p2 = fine_weight[3u * i + 2u];
  precise float total = ((0.0 + p0) + p1) + p2;
  precise float detail;
  if (total < WEIGHT_FLOOR) {
    detail = ((b0 + b1) + b2) / 3.0;
  } else {
    detail = (b0 * (p0 / total) + b1 * (p1 / total)) + b2 * (p2 / total);
  }
  precise float a = detail + up.w;
  accum[i] = a;
}
