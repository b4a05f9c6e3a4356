// Reads of the balanced plane at clamped and at reflected positions.
float px(int r, int c) {
  return plane[uint(clamp(r, 0, int(params.height) - 1)) * params.width + uint(clamp(c, 0, int(params.width) - 1))];
}
float at_mirrored(int r, int c) {
  return plane[uint(mirror(r, int(params.height))) * params.width + uint(mirror(c, int(params.width)))];
}
vec3 bilinear_at(uint r, uint c) {
  int sr = int(r), sc = int(c);
  uint own = colour_at(r, c);
  vec3 out_rgb;
  if (own == 1u) {
    bool row_has_red = colour_at(r, c + 1u) == 0u;
    precise float horizontal = (at_mirrored(sr, sc - 1) + at_mirrored(sr, sc + 1)) * 0.5;
    precise float vertical = (at_mirrored(sr - 1, sc) + at_mirrored(sr + 1, sc)) * 0.5;
    out_rgb.g = at_mirrored(sr, sc);
    out_rgb.r = row_has_red ? horizontal : vertical;
    out_rgb.b = row_has_red ? vertical : horizontal;
  } else {
    precise float green = (((at_mirrored(sr - 1, sc) + at_mirrored(sr + 1, sc)) + at_mirrored(sr, sc - 1)) +
                           at_mirrored(sr, sc + 1)) * 0.25;
    precise float other = (((at_mirrored(sr - 1, sc - 1) + at_mirrored(sr - 1, sc + 1)) + at_mirrored(sr + 1, sc - 1)) +
                           at_mirrored(sr + 1, sc + 1)) * 0.25;
    out_rgb.g = green;
    if (own == 0u) { out_rgb.r = at_mirrored(sr, sc); out_rgb.b = other; }
    else { out_rgb.b = at_mirrored(sr, sc); out_rgb.r = other; }
  }
  return out_rgb;
}
