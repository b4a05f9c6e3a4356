// "dir release": the undiffused inhibitor of a frame of densities.
#version 450
#include "kernel.glsl"
#include "density_dir.glsl"
#include "dir_release.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 density = vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u]));
  vec3 inhibitor = dir_release(density, params.silver_offset.xyz, params.silver_sign, params.donor_knee.xyz,
                               params.donor_reference.xyz, params.matrix);
  for (uint m = 0u; m < 3u; ++m) dst[3u * i + m] = texel(inhibitor[m]);
}
