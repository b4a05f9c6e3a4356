// "print diffusion out of linear": the way back into log10 from a mix of the linear
// frame and its blur, clamped at 0 (a NaN counts as 0) and lifted by 1e-10 so that
// black stays finite.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of OutOfLinearParams (image_kernels.cpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  for (uint c = 0u; c < 3u; ++c) {
    precise float v = params.mix_share * float(scattered[3u * i + c]) +
                      (1.0 - params.mix_share) * float(plain[3u * i + c]);
    if (isnan(v) || v < 0.0) v = 0.0;
    precise float l = log2(v + 1e-10) * 0.30102999566398120;
    dst[3u * i + c] = texel(l);
  }
}
