// "fusion coefficients": the guided filter's slope (bounded below, scaled by the share
// of local contrast not kept) and offset of a model cell from its box means.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of CoefficientsRecord (hdr_gpu.cpp).
#include "element.glsl"
#include "fusion.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  float mi = means[4u * i], mp = means[4u * i + 1u], mii = means[4u * i + 2u], mip = means[4u * i + 3u];
  precise float q = (mip - mi * mp) / ((mii - mi * mi) + GUIDE_EPS);
  float bounded = q > MIN_SLOPE ? q : MIN_SLOPE;
  precise float a = bounded * (1.0 - params.keep);
  precise float b = mp - mi * a;
  model[2u * i] = a;
  model[2u * i + 1u] = b;
}
