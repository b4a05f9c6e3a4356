// What every decode kernel shares, 8 x 8 lanes a group: the uniform record, the
// pattern and orientation helpers, the photosite and the output conversion; the arrays
// follow. Every float the CPU computes in a fixed order is `precise`, so that no
// multiply and add are fused.
layout(local_size_x = 8, local_size_y = 8) in;
#include "demosaic_params.glsl"
const float EPS = 1e-5;
const float EPSSQ = 1e-10;

uint colour_at(uint row, uint col) { return (params.pattern >> (2u * (2u * (row & 1u) + (col & 1u)))) & 3u; }
uint rb_parity(uint row) { return colour_at(row, 0u) == 1u ? 1u : 0u; }
float channel(vec4 v, uint c) { return c == 0u ? v.x : (c == 1u ? v.y : v.z); }

// The photosite of a half-lattice invocation: column 2 x + parity on row y, the
// parity that of the row's red/blue sites (kind 0), of its green sites (kind 1), or
// 1 (kind 2, every second column). False outside the picture, within `ring` of its
// top, bottom and left edges, or within `right` of its right edge.
bool lattice_site(uint kind, uint ring, uint right, out uint i) {
  uint r = gl_GlobalInvocationID.y;
  if (r >= params.height) return false;
  uint parity = kind == 2u ? 1u : (kind == 0u ? rb_parity(r) : 1u - rb_parity(r));
  uint c = 2u * gl_GlobalInvocationID.x + parity;
  if (c >= params.width || r < ring || r + ring >= params.height || c < ring || c + right >= params.width) return false;
  i = r * params.width + c;
  return true;
}

float photosite(uint code, uint i, uint row, uint col) {
  uint c = colour_at(row, col);
  precise float v = (float(code) - channel(params.black, c)) / (channel(params.white, c) - channel(params.black, c));
  precise float g = v * channel(params.gain, c);
  return clamp(g, 0.0, 1.0);
}

// Reflects a coordinate into [0, n) about the edge photosites, again and again for
// planes narrower than the reach.
int mirror(int v, int n) {
  if (v >= 0 && v < n) return v;
  if (n <= 1) return 0;
  int period = 2 * (n - 1);
  int m = v >= 0 ? v % period : (period - (-v) % period) % period;
  return m < n ? m : period - m;
}

// The grid index of output pixel (row, col) under the orientation.
uint source_of(uint row, uint col) {
  bool swaps = (params.flip & 4u) != 0u;
  uint x = swaps ? row : col;
  uint y = swaps ? col : row;
  if ((params.flip & 1u) != 0u) x = params.grid_width - 1u - x;
  if ((params.flip & 2u) != 0u) y = params.grid_height - 1u - y;
  return x + params.grid_width * y;
}

// Takes the colour cast out of a pixel with a channel above the clip.
vec3 blend_highlights(vec3 rgb) {
  float clip = params.blend_clip;
  if (rgb.r <= clip && rgb.g <= clip && rgb.b <= clip) return rgb;
  const float SQRT3 = 1.7320508;
  vec3 held = min(rgb, vec3(clip));
  precise float o0 = (rgb.r + rgb.g) + rgb.b;
  precise float o1 = SQRT3 * rgb.r - SQRT3 * rgb.g;
  precise float o2 = (-rgb.r - rgb.g) + 2.0 * rgb.b;
  precise float s1 = SQRT3 * held.r - SQRT3 * held.g;
  precise float s2 = (-held.r - held.g) + 2.0 * held.b;
  precise float a = o1 * o1 + o2 * o2;
  if (!(a > 0.0)) return rgb;
  precise float ratio = sqrt((s1 * s1 + s2 * s2) / a);
  precise float t1 = o1 * ratio;
  precise float t2 = o2 * ratio;
  precise float r = ((o0 + 0.8660254 * t1) - 0.5 * t2) / 3.0;
  precise float g = ((o0 - 0.8660254 * t1) - 0.5 * t2) / 3.0;
  precise float b = (o0 + t2) / 3.0;
  return vec3(r, g, b);
}

// Rolls a pixel with blown colours (`bits`, one per colour) off towards the neutral
// white (w 1 when inpainting): each blown channel rises to the brightest, seen against the white,
// and a pixel beyond the plane's range is scaled back along its hue.
vec3 roll_off(vec3 rgb, uint bits) {
  if (params.neutral.w == 0.0) return rgb;
  bvec3 clipped = bvec3((bits & 1u) != 0u, (bits & 2u) != 0u, (bits & 4u) != 0u);
  if (!any(clipped)) return rgb;
  precise float qr = rgb.r / params.neutral.x;
  precise float qg = rgb.g / params.neutral.y;
  precise float qb = rgb.b / params.neutral.z;
  float top = max(qr, max(qg, qb));
  precise vec3 raised = top * params.neutral.xyz;
  vec3 o = vec3(clipped.x ? raised.x : rgb.r, clipped.y ? raised.y : rgb.g, clipped.z ? raised.z : rgb.b);
  float peak = max(o.r, max(o.g, o.b));
  if (peak > 1.0) { precise vec3 scaled = o / peak; o = scaled; }
  return o;
}

// The direction weight of a site, or its neighbours' mean when that is further from
// undecided (0.5), clamped to [0, 1].
float direction(float own, float around) {
  float d = abs(0.5 - own) < abs(0.5 - around) ? around : own;
  return clamp(d, 0.0, 1.0);
}

float out_row(vec4 m, vec3 rgb) {
  precise float v = (m.x * rgb.r + m.y * rgb.g) + m.z * rgb.b;
  return clamp(v, 0.0, 1.0) * params.boost;
}
#include <buffers>
