// The uniform record "demosaic params" of the decode and highlight kernels, 192 bytes
// (gpu::DecodeParams).
layout(set = 0, binding = 0, std140) uniform Params {
  uint width; uint height; uint cells_width; uint pattern;
  vec4 black; vec4 white; vec4 gain; vec4 clip;
  vec4 m0; vec4 m1; vec4 m2;
  uint border; float boost; uint flip; uint grid_width;
  uint grid_height; uint out_width; uint out_height; uint cells_height;
  uint vote_groups; float blend_clip; uint pad0; uint pad1;
  vec4 neutral;
} params;
