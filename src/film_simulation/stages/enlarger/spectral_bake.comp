// "spectral bake": node i of the enlarger's table, red index fastest; log10 as
// ln x 0.4342944819032518, -10 where the exposure is not above 0.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of SpectralBakeParams (enlarger_device.hpp).
#include "element.glsl"
layout(set = 0, binding = 1, rgba32f) uniform writeonly image3D dst;
#include "spectral_integral.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint r = params.resolution;
  uint ri = i % r, gi = (i / r) % r, bi = i / (r * r);
  vec3 v = integrate(grid[ri], grid[gi], grid[bi]);
  precise vec3 exposed = (v + params.preflash.xyz) * params.exposure;
  vec3 logged;
  for (uint c = 0u; c < 3u; ++c) {
    precise float l = log(exposed[c]) * 0.4342944819032518;
    logged[c] = exposed[c] > 0.0 ? l : -10.0;
  }
  imageStore(dst, ivec3(ri, gi, bi), vec4(logged, 0.0));
}
