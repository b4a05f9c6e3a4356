// The head of the two kernels that read a grid at the picture's pixels: the record of
// a resampling (the destination's width, the source grid, the grid cells a pixel, the
// gain's mix and the frame's origin in the picture), the fusion's shared helpers and
// the bilinear taps of element i at its place in the source grid.
// ELEMENT_FIELDS is printed from the field list of ResampleRecord (hdr_gpu.cpp).
#include "element.glsl"
#include "fusion.glsl"

void resample_taps(uint i, out uint xa, out uint xb, out float xf, out uint ya, out uint yb, out float yf) {
  uint dx = i % params.dst_w, dy = i / params.dst_w;
  precise float sx = float(dx + params.x0) * params.col;
  precise float sy = float(dy + params.y0) * params.row;
  taps(sx, params.src_w, xa, xb, xf);
  taps(sy, params.src_h, ya, yb, yf);
}
