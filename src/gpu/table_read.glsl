// The table read of one table slot: `vec3 TABLE_READ(vec3 v)` through the 3-D texture
// TABLE_LUT with its warp array TABLE_PQ, the slot's fields (resolution, uniform_grid,
// read, input_min, inv_range) read as TABLE_FIELD(name); its helpers are named
// TABLE_READ with "_coordinate" and "_corner". The grid coordinate of a value follows
// the host's input map: the input box, then the PQ warp through the square root of the
// normalised value (or an even grid); then the sampler's filter, or the eight corners
// tetrahedrally (read 1) or trilinearly (read 2). Define the four macros, include the
// file; it undefines them at its end, so that it can be included again for another
// slot. With TABLE_SHAPED defined the slot also has the fields shaper_points and
// nan_coordinate: a nonzero node count reads the value's coordinate from the input
// shaper held in TABLE_PQ instead (the host's shaped read: the input box clamped to
// [0, 1], the nodes read linearly, a NaN at its own coordinate).
#define TABLE_PASTE_(a, b) a##b
#define TABLE_PASTE(a, b) TABLE_PASTE_(a, b)
#define TABLE_COORDINATE TABLE_PASTE(TABLE_READ, _coordinate)
#define TABLE_CORNER TABLE_PASTE(TABLE_READ, _corner)
float TABLE_COORDINATE(uint c, float v) {
#if defined(TABLE_SHAPED)
  uint points = TABLE_FIELD(shaper_points);
  if (points != 0u) {
    if (isnan(v)) return TABLE_FIELD(nan_coordinate)[c];
    precise float t = (v - TABLE_FIELD(input_min)[c]) * TABLE_FIELD(inv_range)[c];
    t = min(max(t, 0.0), 1.0);
    precise float at = t * float(points - 1u);
    uint k0 = min(uint(at), points - 1u);
    uint k1 = min(k0 + 1u, points - 1u);
    precise float part = at - float(k0);
    uint base = c * points;
    precise float shaped = TABLE_PQ[base + k0] + (TABLE_PQ[base + k1] - TABLE_PQ[base + k0]) * part;
    return shaped;
  }
#endif
  precise float normalised = (v - TABLE_FIELD(input_min)[c]) * TABLE_FIELD(inv_range)[c];
  if (normalised < 0.0) normalised = 0.0;
  if (normalised > 1.0) normalised = 1.0;
  if (TABLE_FIELD(uniform_grid) != 0u) {
    precise float g = normalised * (TABLE_FIELD(resolution) - 1.0);
    return g;
  }
  precise float idx = sqrt(normalised) * 65535.0;
  uint i0 = idx > 0.0 ? min(uint(idx), 65535u) : 0u;
  uint i1 = min(i0 + 1u, 65535u);
  precise float frac = idx - float(i0);
  precise float coordinate = TABLE_PQ[i0] + (TABLE_PQ[i1] - TABLE_PQ[i0]) * frac;
  return coordinate;
}
vec3 TABLE_CORNER(uvec3 at) { return texelFetch(TABLE_LUT, ivec3(at), 0).rgb; }
vec3 TABLE_READ(vec3 v) {
  vec3 coord = vec3(TABLE_COORDINATE(0u, v.x), TABLE_COORDINATE(1u, v.y), TABLE_COORDINATE(2u, v.z));
  precise vec3 result;
  if (TABLE_FIELD(read) == 0u) {
    result = texture(TABLE_LUT, (coord + 0.5) / TABLE_FIELD(resolution)).rgb;
  } else {
    uint top = uint(TABLE_FIELD(resolution)) - 1u;
    uvec3 lo = uvec3(min(uint(max(coord.x, 0.0)), top), min(uint(max(coord.y, 0.0)), top),
                     min(uint(max(coord.z, 0.0)), top));
    uvec3 hi = min(lo + 1u, uvec3(top));
    precise vec3 f = coord - vec3(lo);
    vec3 c000 = TABLE_CORNER(uvec3(lo.x, lo.y, lo.z)), c100 = TABLE_CORNER(uvec3(hi.x, lo.y, lo.z));
    vec3 c010 = TABLE_CORNER(uvec3(lo.x, hi.y, lo.z)), c110 = TABLE_CORNER(uvec3(hi.x, hi.y, lo.z));
    vec3 c001 = TABLE_CORNER(uvec3(lo.x, lo.y, hi.z)), c101 = TABLE_CORNER(uvec3(hi.x, lo.y, hi.z));
    vec3 c011 = TABLE_CORNER(uvec3(lo.x, hi.y, hi.z)), c111 = TABLE_CORNER(uvec3(hi.x, hi.y, hi.z));
    float fx = f.x, fy = f.y, fz = f.z;
    if (TABLE_FIELD(read) == 1u) {
      vec3 ca, cb;
      precise float w0, w1, w2, w3;
      if (fx >= fy && fy >= fz) { w0 = 1.0 - fx; ca = c100; w1 = fx - fy; cb = c110; w2 = fy - fz; w3 = fz; }
      else if (fx >= fz && fz >= fy) { w0 = 1.0 - fx; ca = c100; w1 = fx - fz; cb = c101; w2 = fz - fy; w3 = fy; }
      else if (fz >= fx && fx >= fy) { w0 = 1.0 - fz; ca = c001; w1 = fz - fx; cb = c101; w2 = fx - fy; w3 = fy; }
      else if (fy >= fx && fx >= fz) { w0 = 1.0 - fy; ca = c010; w1 = fy - fx; cb = c110; w2 = fx - fz; w3 = fz; }
      else if (fy >= fz && fz >= fx) { w0 = 1.0 - fy; ca = c010; w1 = fy - fz; cb = c011; w2 = fz - fx; w3 = fx; }
      else { w0 = 1.0 - fz; ca = c001; w1 = fz - fy; cb = c011; w2 = fy - fx; w3 = fx; }
      result = ((c000 * w0 + ca * w1) + cb * w2) + c111 * w3;
    } else {
      precise float gx = 1.0 - fx, gy = 1.0 - fy, gz = 1.0 - fz;
      precise vec3 c00 = c000 * gx + c100 * fx;
      precise vec3 c10 = c010 * gx + c110 * fx;
      precise vec3 c01 = c001 * gx + c101 * fx;
      precise vec3 c11 = c011 * gx + c111 * fx;
      result = ((c00 * (gy * gz) + c10 * (fy * gz)) + c01 * (gy * fz)) + c11 * (fy * fz);
    }
  }
  return result;
}
#undef TABLE_CORNER
#undef TABLE_COORDINATE
#undef TABLE_PASTE
#undef TABLE_PASTE_
#undef TABLE_READ
#undef TABLE_LUT
#undef TABLE_PQ
#undef TABLE_FIELD
#undef TABLE_SHAPED
