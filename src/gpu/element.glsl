// The head of a kernel of one lane an element, 64 lanes a group: the uniform record
// `params` at binding 0 holds the element count `n` and the `row_stride` of the index's
// fold, then ELEMENT_FIELDS, a macro printed from the C++ record's field list (gpu/
// uniform_block.hpp); the arrays follow. The main takes ELEMENT_INDEX, leaves past n.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint n; uint row_stride; ELEMENT_FIELDS
} params;
#include <buffers>
