// The head of the film density stage's DIR coupler kernels: one lane a pixel, the
// coupler model's release and reception in the uniform record, and the film's curves
// for the release fused with their read.
// ELEMENT_FIELDS, the uniform record's fields after the element head, is printed from
// the field list of DirRecord (couplers_device.cpp) when the kernel is preprocessed; these
// lines stand where the block was written, so that the preprocessed text keeps its
// lines.
#include "element.glsl"
