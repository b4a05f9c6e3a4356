// The head of the two reducing grain kernels: 64 lanes a group, the grain record, the
// arrays, and each lane's slot of the per-channel sums.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint n; uint row_stride; ELEMENT_FIELDS
} params;
#include <buffers>
shared vec3 clipped_sum[64];
shared vec3 masked_sum[64];
