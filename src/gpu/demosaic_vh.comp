// "demosaic vh": the vertical/horizontal discrimination of every site.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"
#include "demosaic_plane.glsl"

float vdiff(int r, int c) {
  precise float d = (((px(r - 3, c) - px(r - 1, c)) - px(r + 1, c)) + px(r + 3, c)) - 3.0 * (px(r - 2, c) + px(r + 2, c)) +
                    6.0 * px(r, c);
  precise float s = d * d;
  return s;
}
float hdiff(int r, int c) {
  precise float d = (((px(r, c - 3) - px(r, c - 1)) - px(r, c + 1)) + px(r, c + 3)) - 3.0 * (px(r, c - 2) + px(r, c + 2)) +
                    6.0 * px(r, c);
  precise float s = d * d;
  return s;
}
void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint i = r * params.width + c;
  if (r < 2u || r + 2u >= params.height || c < 2u || c + 2u >= params.width) { vh[i] = 0.5; return; }
  int sr = int(r), sc = int(c);
  precise float v = max((vdiff(sr - 1, sc) + vdiff(sr, sc)) + vdiff(sr + 1, sc), EPSSQ);
  precise float h = max((hdiff(sr, sc - 1) + hdiff(sr, sc)) + hdiff(sr, sc + 1), EPSSQ);
  precise float q = v / (v + h);
  vh[i] = q;
}
