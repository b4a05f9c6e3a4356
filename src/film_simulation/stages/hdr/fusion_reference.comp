// "fusion reference": the picture's colour read bilinearly at grid cell i, as its
// log2 luminance.
#version 450
#include "kernel.glsl"
#include "fusion_resample.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint xa, xb, ya, yb;
  float xf, yf;
  resample_taps(i, xa, xb, xf, ya, yb, yf);
  uint p00 = 3u * (ya * params.src_w + xa), p01 = 3u * (ya * params.src_w + xb);
  uint p10 = 3u * (yb * params.src_w + xa), p11 = 3u * (yb * params.src_w + xb);
  vec3 c;
  for (uint k = 0u; k < 3u; ++k)
    c[k] = bilinear(float(src[p00 + k]), float(src[p01 + k]), float(src[p10 + k]), float(src[p11 + k]), xf, yf);
  dst[i] = log2_luminance(c);
}
