// The head of the film density stage's DIR coupler kernels: one lane a pixel, the
// coupler model's release and reception in the uniform record, and the film's curves
// for the release fused with their read.
#define ELEMENT_FIELDS float silver_sign; uint pad0; \
  vec4 silver_offset; vec4 donor_knee; vec4 donor_reference; vec4 receiver_knee; vec4 receiver_reference; \
  vec4 matrix[3]; \
  uvec4 offset; uvec4 count; vec4 first; vec4 inv_step;
#include "element.glsl"
