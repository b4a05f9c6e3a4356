// Inside a reducing kernel's main: the lanes' sums of the clipped field and of the
// mask added pairwise into slot 0.
  clipped_sum[lane] = clipped;
  masked_sum[lane] = masked;
  barrier();
  for (uint half_width = 32u; half_width > 0u; half_width >>= 1) {
    if (lane < half_width) {
      precise vec3 cs = clipped_sum[lane] + clipped_sum[lane + half_width];
      precise vec3 ms = masked_sum[lane] + masked_sum[lane + half_width];
      clipped_sum[lane] = cs;
      masked_sum[lane] = ms;
    }
    barrier();
  }
