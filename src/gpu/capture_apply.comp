// "capture apply": each pixel scaled by the sharpened luminance's ratio to its own,
// as far as the mask lets it.
#version 450
#include "kernel.glsl"
#include "capture.glsl"
// ELEMENT_FIELDS is printed from the field list of PlainElementParams (uniform_block.hpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  precise float factor = 1.0 + mask[i] * (estimate[i] / max(luma_y[i], 1e-9) - 1.0);
  for (uint c = 0u; c < 3u; ++c) { precise float v = src[3u * i + c] * factor; dst[3u * i + c] = max(v, 0.0); }
}
