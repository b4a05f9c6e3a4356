// The record every grain pass reads: the picture's width, the curves' sampling, the
// generator's streams, the sub-layers' floors, ceilings and particle counts, the
// acutance and the tile's origin in the picture.
#define ELEMENT_FIELDS uint width; uint points; uint sublayers; float sign; uint write_base; float luma; \
  uvec4 stream; vec4 uniformity; vec4 density_min; vec4 acutance; \
  vec4 floors[3]; vec4 ceiling[3]; vec4 inv_particles[3]; uvec4 origin;
