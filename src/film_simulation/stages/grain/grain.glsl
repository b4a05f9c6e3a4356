// The record every grain pass reads: the picture's width, the curves' sampling, the
// generator's streams, the sub-layers' floors, ceilings and particle counts, the
// acutance and the tile's origin in the picture. Its ELEMENT_FIELDS are printed from
// the field list of GrainPassParams (grain_passes.hpp) as a macro of the kernel, so a
// field is written once; the lines of this file stand in for the block that was here
// and keep the kernels' preprocessed text line for line.
