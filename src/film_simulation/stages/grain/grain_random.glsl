// The counter-based generator of the CPU synthesis, term for term: a pixel's normal
// depends only on its stream and picture coordinates. A clean density that is not a
// finite number reads as 0, the film's base, as on the CPU.
float readable(float v) { return (isnan(v) || isinf(v)) ? 0.0 : v; }
uint mix32(uint v) {
  v ^= v >> 16; v *= 0x7feb352du; v ^= v >> 15; v *= 0x846ca68bu; v ^= v >> 16;
  return v;
}
uint seed_at(uint stream, uint x, uint y) {
  uint s = mix32(stream ^ 0x9e3779b9u);
  s = mix32(s ^ (x * 0x85ebca6bu));
  return mix32(s ^ (y * 0xc2b2ae35u));
}
float next_uniform(inout uint state) {
  state += 0x9e3779b9u;
  precise float u = float(mix32(state) >> 8) * 5.9604644775390625e-8 + 2.98023223876953125e-8;
  return u;
}
float normal_at(uint stream, uint x, uint y) {
  uint state = seed_at(stream, x, y);
  float u1 = next_uniform(state);
  float u2 = next_uniform(state);
  precise float z = sqrt(-2.0 * log(u1)) * cos(6.2831855 * u2);
  return z;
}
