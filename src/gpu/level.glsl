// Per-channel rule of the byte finish: v x 255 clamped to 0..255 and truncated; NaN,
// which has no defined conversion, gives 0.
uint level(float v) {
  precise float scaled = v * 255.0;
  if (isnan(scaled)) return 0u;
  return uint(clamp(scaled, 0.0, 255.0));
}
