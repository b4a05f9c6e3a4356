// "dir receive": what the receiving layers make of a diffused inhibitor, its
// saturation through the receiver's knee and reference.
#version 450
#include "kernel.glsl"
#include "density_dir.glsl"
#include "langmuir.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  for (uint c = 0u; c < 3u; ++c)
    dst[3u * i + c] = texel(langmuir(float(src[3u * i + c]), params.receiver_knee[c], params.receiver_reference[c]));
}
