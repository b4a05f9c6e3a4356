// The blend toward neutral near the clip white: `clip_neutral(p, q, clip)` is the
// scaled pixel q of the source pixel p, blended toward the mean of its channels as the
// largest share of the clip white runs from CLIP_KNEE to 1 (CLIP_INV_SPAN is
// 1 / (1 - CLIP_KNEE)); NaN shares are left out of the largest one. A clip of w = 0
// leaves q as it is. Shared by "channel scale" and the fused chain.
float clip_larger(float a, float b) { return isnan(a) ? b : (isnan(b) ? a : (a > b ? a : b)); }
vec3 clip_neutral(vec3 p, vec3 q, vec4 clip) {
  if (clip.w == 0.0) return q;
  precise vec3 share = vec3(p.x / clip.x, p.y / clip.y, p.z / clip.z);
  float m = clip_larger(clip_larger(share.x, share.y), share.z);
  precise float t = (m - CLIP_KNEE) * CLIP_INV_SPAN;
  if (!(t > 0.0)) return q;
  float u = min(t, 1.0);
  precise float w = u * u * (3.0 - 2.0 * u);
  precise float n = ((q.x + q.y) + q.z) / 3.0;
  precise vec3 r = vec3(q.x + w * (n - q.x), q.y + w * (n - q.y), q.z + w * (n - q.z));
  return r;
}
