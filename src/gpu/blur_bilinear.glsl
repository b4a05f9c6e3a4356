// The bilinear read of a coarse frame BILINEAR_FRAME (BILINEAR_W x BILINEAR_H) at fine
// pixel (x, y) in the upsampling geometry of factor BILINEAR_FACTOR: coarse sample j
// sits at fine position (j + 0.5) F - 0.5, and positions outside clamp to the edge
// samples. The includer defines the four macros before the include.
vec3 coarse_at(uint x, uint y) {
  uint p = 3u * (y * BILINEAR_W + x);
  return vec3(float(BILINEAR_FRAME[p]), float(BILINEAR_FRAME[p + 1u]), float(BILINEAR_FRAME[p + 2u]));
}
vec3 bilinear(uint x, uint y) {
  precise float inv = 1.0 / float(BILINEAR_FACTOR);
  precise float off = (float(BILINEAR_FACTOR) + -1.0) * 0.5;
  precise float fx = clamp((float(x) - off) * inv, 0.0, float(BILINEAR_W - 1u));
  precise float fy = clamp((float(y) - off) * inv, 0.0, float(BILINEAR_H - 1u));
  uint i0 = uint(fx), j0 = uint(fy);
  uint i1 = min(i0 + 1u, BILINEAR_W - 1u), j1 = min(j0 + 1u, BILINEAR_H - 1u);
  precise float tx = fx - float(i0);
  precise float ty = fy - float(j0);
  precise vec3 top = (1.0 - tx) * coarse_at(i0, j0) + tx * coarse_at(i1, j0);
  precise vec3 bottom = (1.0 - tx) * coarse_at(i0, j1) + tx * coarse_at(i1, j1);
  precise vec3 r = (1.0 - ty) * top + ty * bottom;
  return r;
}
