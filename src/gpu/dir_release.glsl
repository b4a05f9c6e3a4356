// The inhibitor the DIR couplers release from dye densities: silver = offset + sign x
// density, released = langmuir(silver; donor knee, donor reference), inhibitor[m] =
// the sum over donors k of released[k] x matrix[k][m] (the matrix a vec4 row per
// donor). Shared by the film density stage's release passes and the fused chain's
// fork, so that both compute it alike.
#include "langmuir.glsl"

vec3 dir_release(vec3 density, vec3 offset, float sign, vec3 knee, vec3 reference, vec4 matrix[3]) {
  vec3 released;
  for (uint c = 0u; c < 3u; ++c) {
    precise float silver = offset[c] + sign * density[c];
    released[c] = langmuir(silver, knee[c], reference[c]);
  }
  vec3 inhibitor;
  for (uint m = 0u; m < 3u; ++m) {
    precise float sum = 0.0;
    for (uint k = 0u; k < 3u; ++k) sum += released[k] * matrix[k][m];
    inhibitor[m] = sum;
  }
  return inhibitor;
}
