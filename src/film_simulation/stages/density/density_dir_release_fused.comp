// "dir release fused": the undiffused inhibitor of a frame of layer exposures, their
// densities max(curve(log10 exposure), 0) read on the way (-1e30 read for an exposure
// not above 0).
#version 450
#include "kernel.glsl"
#include "density_dir.glsl"
#include "dir_release.glsl"
#define CURVE_AT curve_at
#define CURVE_X curve_x
#define CURVE_Y curve_y
#define CURVE_FIELD(name) params.name
#include "curve_at.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 density;
  for (uint c = 0u; c < 3u; ++c) {
    float v = float(src[3u * i + c]);
    precise float q = v > 0.0 ? log(v) * 0.4342944819032518 : -1e30;
    float d = curve_at(c, q);
    density[c] = isnan(d) ? 0.0 : max(d, 0.0);
  }
  vec3 inhibitor = dir_release(density, params.silver_offset.xyz, params.silver_sign, params.donor_knee.xyz,
                               params.donor_reference.xyz, params.matrix);
  for (uint m = 0u; m < 3u; ++m) dst[3u * i + m] = texel(inhibitor[m]);
}
