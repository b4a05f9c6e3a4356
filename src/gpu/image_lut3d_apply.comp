// "lut3d apply": every pixel through a baked 3-D table.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS, the uniform record's fields after the element head, is printed from
// the field list of Lut3dApplyParams (image_kernels.cpp) when the kernel is preprocessed.
#include "element.glsl"

layout(set = 0, binding = 1) uniform sampler3D lut;
#define TABLE_READ table_read
#define TABLE_LUT lut
#define TABLE_PQ pq
#define TABLE_FIELD(name) params.name
#include "table_read.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 result = table_read(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])));
  dst[3u * i] = texel(result.r);
  dst[3u * i + 1u] = texel(result.g);
  dst[3u * i + 2u] = texel(result.b);
}
