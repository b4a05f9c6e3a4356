// "upsample": the bilinear upsampling of a coarse frame by an integer factor, written
// or added to the fine frame.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of UpsampleParams (blur.cpp).
#include "element.glsl"

#define BILINEAR_FRAME src
#define BILINEAR_W params.src_w
#define BILINEAR_H params.src_h
#define BILINEAR_FACTOR params.factor
#include "blur_bilinear.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.dst_w, y = i / params.dst_w;
  precise vec3 v = bilinear(x, y);
  uint p = 3u * i;
  if (params.accumulate == 1u) v = vec3(float(dst[p]), float(dst[p + 1u]), float(dst[p + 2u])) + v;
  dst[p] = texel(v.x);
  dst[p + 1u] = texel(v.y);
  dst[p + 2u] = texel(v.z);
}
