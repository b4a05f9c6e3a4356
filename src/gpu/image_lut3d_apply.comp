// "lut3d apply": every pixel through a baked 3-D table.
#version 450
#include "kernel.glsl"
#define ELEMENT_FIELDS float resolution; uint uniform_grid; uint read; uint pad0; uint pad1; uint pad2; \
  vec4 input_min; vec4 inv_range;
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
