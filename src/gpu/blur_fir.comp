// "blur fir" and "blur fir rgb": one separable pass, four outputs a lane along the
// axis from a window of four samples that refills one sample a tap. The interior
// reads directly, lanes near an edge through the whole-sample reflection; both read
// the same samples in the same order. A coarser level can be added while writing
// (fold). `tap(t)` reads tap t as three channel weights: one weight for all three, or
// with RGB_TAPS three weights a tap.
#version 450
#include "kernel.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint width; uint height; int radius; uint axis; float weight; uint accumulate; int tap_count; uint fold;
  uint fold_w; uint fold_h; uint fold_factor; uint pad0; uint pad1; uint pad2; uint pad3; uint pad4;
} params;
#include <buffers>

#define BILINEAR_FRAME coarse
#define BILINEAR_W params.fold_w
#define BILINEAR_H params.fold_h
#define BILINEAR_FACTOR params.fold_factor
#include "blur_bilinear.glsl"

#ifdef RGB_TAPS
vec3 tap(int t) { return vec3(taps[3 * t], taps[3 * t + 1], taps[3 * t + 2]); }
#else
vec3 tap(int t) { return vec3(taps[t]); }
#endif
uint base; uint stride; int n; bool interior;
vec3 fetch(int m) {
  if (!interior) {
    int period = 2 * n;
    int j = m % period;
    if (j < 0) j += period;
    if (j >= n) j = period - 1 - j;
    m = j;
  }
  uint p = 3u * (base + uint(m) * stride);
  return vec3(float(src[p]), float(src[p + 1u]), float(src[p + 2u]));
}
void emit(uint x, uint y, vec3 sum) {
  uint p = 3u * (y * params.width + x);
  precise vec3 v = sum * params.weight;
  if (params.accumulate == 1u) v = vec3(float(dst[p]), float(dst[p + 1u]), float(dst[p + 2u])) + v;
  if (params.fold == 1u) v = v + bilinear(x, y);
  dst[p] = texel(v.x);
  dst[p + 1u] = texel(v.y);
  dst[p + 2u] = texel(v.z);
}
void main() {
  uint gx = gl_GlobalInvocationID.x, gy = gl_GlobalInvocationID.y;
  int major0;
  if (params.axis == 0u) {
    uint x0 = gx * 4u;
    if (gy >= params.height || x0 >= params.width) return;
    base = gy * params.width; stride = 1u; n = int(params.width); major0 = int(x0);
  } else {
    uint y0 = gy * 4u;
    if (gx >= params.width || y0 >= params.height) return;
    base = gx; stride = params.width; n = int(params.height); major0 = int(y0);
  }
  int first = major0 - params.radius;
  interior = first >= 0 && first + params.tap_count + 3 < n;
#define FIR_ELEMENT vec3
#define FIR_FIRST first
#define FIR_COUNT params.tap_count
#include "fir_window.glsl"
  int left = n - major0;
  uint dx = params.axis == 0u ? 1u : 0u, dy = 1u - dx;
  uint x = params.axis == 0u ? uint(major0) : gx, y = params.axis == 0u ? gy : uint(major0);
  emit(x, y, a0);
  if (left > 1) emit(x + dx, y + dy, a1);
  if (left > 2) emit(x + 2u * dx, y + 2u * dy, a2);
  if (left > 3) emit(x + 3u * dx, y + 3u * dy, a3);
}
