// The saturating response of the DIR couplers: x taken through a Langmuir isotherm of
// this knee, scaled so that the reference stays the reference.
float langmuir(float x, float knee, float reference) {
  precise float r = ((knee * reference + 1.0) * x) / (x * knee + 1.0);
  return r;
}
