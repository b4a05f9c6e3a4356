// The FIR loop that separable blurs share, included inside a function body: four
// outputs a lane, a0 ... a3 of element type FIR_ELEMENT, from a window of four samples
// that `fetch(m)` refills one sample a tap starting at FIR_FIRST; `tap(t)` reads tap t
// of FIR_COUNT (a multiple of four). The sums run in ascending tap order. The includer
// defines the three macros before the include.
  FIR_ELEMENT c0 = fetch(FIR_FIRST), c1 = fetch(FIR_FIRST + 1), c2 = fetch(FIR_FIRST + 2), c3 = fetch(FIR_FIRST + 3);
  precise FIR_ELEMENT a0 = FIR_ELEMENT(0.0), a1 = FIR_ELEMENT(0.0), a2 = FIR_ELEMENT(0.0), a3 = FIR_ELEMENT(0.0);
  for (int k = 0; k < FIR_COUNT; k += 4) {
    FIR_ELEMENT w0 = tap(k), w1 = tap(k + 1), w2 = tap(k + 2), w3 = tap(k + 3);
    a0 += c0 * w0; a1 += c1 * w0; a2 += c2 * w0; a3 += c3 * w0;
    c0 = fetch(FIR_FIRST + k + 4);
    a0 += c1 * w1; a1 += c2 * w1; a2 += c3 * w1; a3 += c0 * w1;
    c1 = fetch(FIR_FIRST + k + 5);
    a0 += c2 * w2; a1 += c3 * w2; a2 += c0 * w2; a3 += c1 * w2;
    c2 = fetch(FIR_FIRST + k + 6);
    a0 += c3 * w3; a1 += c0 * w3; a2 += c1 * w3; a3 += c2 * w3;
    c3 = fetch(FIR_FIRST + k + 7);
  }
