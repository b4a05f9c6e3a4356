// "fusion guide": block means of the guide and the gain over the grid cells a model
// cell covers (clipped at the edges), then their squares and product.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of GuideRecord (hdr_gpu.cpp).
#include "element.glsl"
#include "fusion.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.dst_w, y = i / params.dst_w;
  uint c0 = x * params.scale, c1 = min(c0 + params.scale, params.src_w);
  uint r0 = y * params.scale, r1 = min(r0 + params.scale, params.src_h);
  precise float gs = 0.0, ps = 0.0;
  for (uint r = r0; r < r1; ++r)
    for (uint c = c0; c < c1; ++c) {
      gs += guide[r * params.src_w + c];
      ps += gain[r * params.src_w + c];
    }
  precise float count = float((c1 - c0) * (r1 - r0));
  precise float mi = gs / count;
  precise float mp = ps / count;
  precise float mii = mi * mi;
  precise float mip = mi * mp;
  stats[4u * i] = mi;
  stats[4u * i + 1u] = mp;
  stats[4u * i + 2u] = mii;
  stats[4u * i + 3u] = mip;
}
