// "box mean {k}": the mean over a window of 2 radius + 1 samples along one axis of a
// field of k bands stored as BOX_PAIRS pairs (vec2) a pixel, edges clamped. Each pair
// has an accumulator of its own, written out by the repetition below.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of BoxMeanParams (boxmean.hpp).
#include "element.glsl"

#if BOX_PAIRS < 1 || BOX_PAIRS > 4
#error a box mean takes 1 to 4 pairs of bands
#endif
// EACH_PAIR(X) expands X(0) ... X(BOX_PAIRS - 1).
#define PAIRS_1(X) X(0)
#define PAIRS_2(X) PAIRS_1(X) X(1)
#define PAIRS_3(X) PAIRS_2(X) X(2)
#define PAIRS_4(X) PAIRS_3(X) X(3)
#define EACH_PAIR_OF(n, X) PAIRS_##n(X)
#define EACH_PAIR_AT(n, X) EACH_PAIR_OF(n, X)
#define EACH_PAIR(X) EACH_PAIR_AT(BOX_PAIRS, X)
#define DECLARE(j) precise vec2 a##j = vec2(0.0);
#define ACCUMULATE(j) a##j += src[p + uint(j)];
#define STORE(j) dst[o + uint(j)] = a##j * inv;

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  int x = int(i % params.w);
  int y = int(i / params.w);
  precise float inv = 1.0 / float(2 * params.radius + 1);
  EACH_PAIR(DECLARE)
  for (int t = -params.radius; t <= params.radius; ++t) {
    int sx = params.axis == 0u ? clamp(x + t, 0, int(params.w) - 1) : x;
    int sy = params.axis == 0u ? y : clamp(y + t, 0, int(params.h) - 1);
    uint p = (uint(sy) * params.w + uint(sx)) * uint(BOX_PAIRS);
    EACH_PAIR(ACCUMULATE)
  }
  uint o = i * uint(BOX_PAIRS);
  EACH_PAIR(STORE)
}
