// The curve search of one curve slot: `float CURVE_AT(uint c, float q)`, channel c's
// curve at q, over the axis array CURVE_X and the value array CURVE_Y, with the slot's
// fields (offset, count, first, inv_step) read as CURVE_FIELD(name). It seeds its
// interval from the uniform step and corrects it in both directions, so an uneven axis
// still lands on the interval that holds the query. Define the four macros, include
// the file; it undefines them at its end, so that it can be included again for
// another slot.
float CURVE_AT(uint c, float q) {
  uint off = CURVE_FIELD(offset)[c];
  uint cnt = CURVE_FIELD(count)[c];
  if (cnt == 0u) return 0.0;
  if (cnt == 1u || q <= CURVE_X[off]) return CURVE_Y[off];
  if (q >= CURVE_X[off + cnt - 1u]) return CURVE_Y[off + cnt - 1u];
  precise float seed = (q - CURVE_FIELD(first)[c]) * CURVE_FIELD(inv_step)[c];
  uint lo = seed > 0.0 ? uint(min(floor(seed), float(cnt - 2u))) : 0u;
  while (lo > 0u && !(CURVE_X[off + lo] <= q)) lo -= 1u;
  while (lo + 2u < cnt && CURVE_X[off + lo + 1u] <= q) lo += 1u;
  float x0 = CURVE_X[off + lo];
  float y0 = CURVE_Y[off + lo];
  precise float t = (q - x0) / (CURVE_X[off + lo + 1u] - x0);
  precise float r = y0 + t * (CURVE_Y[off + lo + 1u] - y0);
  return r;
}
#undef CURVE_AT
#undef CURVE_X
#undef CURVE_Y
#undef CURVE_FIELD
