// "capture blur": four outputs a lane along one axis from a window that refills one
// sample a tap. The store writes the blurred value, or with STORE_RATIO ("capture blur
// ratio") the ratio of `other` to it, or with STORE_MULTIPLY ("capture blur multiply")
// multiplies it into dst.
#version 450
#include "kernel.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint width; uint height; int radius; uint axis; int tap_count; uint pad0; uint pad1; uint pad2;
} params;
#include <buffers>
#if defined(STORE_RATIO)
void store(uint i, float v) { dst[i] = other[i] / max(v, 1e-9); }
#elif defined(STORE_MULTIPLY)
void store(uint i, float v) { precise float m = dst[i] * v; dst[i] = m; }
#else
void store(uint i, float v) { dst[i] = v; }
#endif
uint p0; uint stride; int n; int major0;
float fetch(int k) { return src[p0 + uint(clamp(major0 + k, 0, n - 1) - major0) * stride]; }
float tap(int t) { return taps[t]; }
void main() {
  uint gx = gl_GlobalInvocationID.x, gy = gl_GlobalInvocationID.y;
  if (params.axis == 0u) {
    uint x0 = gx * 4u;
    if (gy >= params.height || x0 >= params.width) return;
    p0 = gy * params.width + x0; stride = 1u; n = int(params.width); major0 = int(x0);
  } else {
    uint y0 = gy * 4u;
    if (gx >= params.width || y0 >= params.height) return;
    p0 = y0 * params.width + gx; stride = params.width; n = int(params.height); major0 = int(y0);
  }
  int r = params.radius;
#define FIR_ELEMENT float
#define FIR_FIRST -r
#define FIR_COUNT params.tap_count
#include "fir_window.glsl"
  int left = n - major0;
  store(p0, a0);
  if (left > 1) store(p0 + stride, a1);
  if (left > 2) store(p0 + 2u * stride, a2);
  if (left > 3) store(p0 + 3u * stride, a3);
}
