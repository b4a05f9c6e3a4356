#include "gpu/demosaic.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

namespace {

// The uniform record, the pattern and orientation helpers, the photosite and the
// output conversion every decode kernel shares. Every float the CPU computes in a
// fixed order is `precise`, so that no multiply and add are fused.
constexpr std::string_view kPrelude = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint width; uint height; uint cells_width; uint pattern;
  vec4 black; vec4 white; vec4 gain; vec4 clip;
  vec4 m0; vec4 m1; vec4 m2;
  uint border; float boost; uint flip; uint grid_width;
  uint grid_height; uint out_width; uint out_height; uint cells_height;
  uint vote_groups; float blend_clip; uint pad0; uint pad1;
  vec4 neutral;
} params;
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
)";

// Reads of the balanced plane at clamped and at reflected positions.
constexpr std::string_view kPlaneReads = R"(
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
)";

constexpr std::string_view kPopulate = R"(
void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint i = r * params.width + c;
  float v = photosite((raw[i >> 1u] >> ((i & 1u) * 16u)) & 0xffffu, i, r, c);
  plane[i] = v;
  uint own = colour_at(r, c);
  seeded[3u * i] = own == 0u ? v : 0.0;
  seeded[3u * i + 1u] = own == 1u ? v : 0.0;
  seeded[3u * i + 2u] = own == 2u ? v : 0.0;
}
)";

constexpr std::string_view kVh = R"(
float vdiff(int r, int c) {
  precise float d = (((px(r - 3, c) - px(r - 1, c)) - px(r + 1, c)) + px(r + 3, c)) - 3.0 * (px(r - 2, c) + px(r + 2, c)) +
                    6.0 * px(r, c);
  precise float s = d * d;
  return s;
}
float hdiff(int r, int c) {
  precise float d = (((px(r, c - 3) - px(r, c - 1)) - px(r, c + 1)) + px(r, c + 3)) - 3.0 * (px(r, c - 2) + px(r, c + 2)) +
                    6.0 * px(r, c);
  precise float s = d * d;
  return s;
}
void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint i = r * params.width + c;
  if (r < 2u || r + 2u >= params.height || c < 2u || c + 2u >= params.width) { vh[i] = 0.5; return; }
  int sr = int(r), sc = int(c);
  precise float v = max((vdiff(sr - 1, sc) + vdiff(sr, sc)) + vdiff(sr + 1, sc), EPSSQ);
  precise float h = max((hdiff(sr, sc - 1) + hdiff(sr, sc)) + hdiff(sr, sc + 1), EPSSQ);
  precise float q = v / (v + h);
  vh[i] = q;
}
)";

// The half-lattice kernels: one invocation a red/blue site (or a green site, or an
// odd column).
constexpr std::string_view kLpf = R"(
void main() {
  uint i;
  if (!lattice_site(0u, 2u, 2u, i)) return;
  uint w = params.width;
  precise float v = (plane[i] + 0.5 * (((plane[i - w] + plane[i + w]) + plane[i - 1u]) + plane[i + 1u])) +
                    0.25 * (((plane[i - w - 1u] + plane[i - w + 1u]) + plane[i + w - 1u]) + plane[i + w + 1u]);
  lpf[i / 2u] = v;
}
)";

constexpr std::string_view kGreen = R"(
void main() {
  uint i;
  if (!lattice_site(0u, 4u, 4u, i)) return;
  uint w = params.width;
  precise float around = 0.25 * (((vh[i - w - 1u] + vh[i - w + 1u]) + vh[i + w - 1u]) + vh[i + w + 1u]);
  float disc = direction(vh[i], around);
  precise float n = (((EPS + abs(plane[i - w] - plane[i + w])) + abs(plane[i] - plane[i - 2u * w])) +
                     abs(plane[i - w] - plane[i - 3u * w])) + abs(plane[i - 2u * w] - plane[i - 4u * w]);
  precise float s = (((EPS + abs(plane[i + w] - plane[i - w])) + abs(plane[i] - plane[i + 2u * w])) +
                     abs(plane[i + w] - plane[i + 3u * w])) + abs(plane[i + 2u * w] - plane[i + 4u * w]);
  precise float west = (((EPS + abs(plane[i - 1u] - plane[i + 1u])) + abs(plane[i] - plane[i - 2u])) +
                        abs(plane[i - 1u] - plane[i - 3u])) + abs(plane[i - 2u] - plane[i - 4u]);
  precise float east = (((EPS + abs(plane[i + 1u] - plane[i - 1u])) + abs(plane[i] - plane[i + 2u])) +
                        abs(plane[i + 1u] - plane[i + 3u])) + abs(plane[i + 2u] - plane[i + 4u]);
  uint j = i / 2u;
  float l = lpf[j];
  precise float ll = l + l;
  precise float n_e = (plane[i - w] * ll) / ((EPS + l) + lpf[j - w]);
  precise float s_e = (plane[i + w] * ll) / ((EPS + l) + lpf[j + w]);
  precise float w_e = (plane[i - 1u] * ll) / ((EPS + l) + lpf[j - 1u]);
  precise float e_e = (plane[i + 1u] * ll) / ((EPS + l) + lpf[j + 1u]);
  precise float v_e = (s * n_e + n * s_e) / (n + s);
  precise float h_e = (west * e_e + east * w_e) / (east + west);
  precise float g = v_e + (h_e - v_e) * disc;
  seeded[3u * i + 1u] = g;
}
)";

constexpr std::string_view kPqDiff = R"(
void main() {
  uint i;
  if (!lattice_site(2u, 3u, 3u, i)) return;
  uint w = params.width;
  precise float p = (((plane[i - 3u * w - 3u] - plane[i - w - 1u]) - plane[i + w + 1u]) + plane[i + 3u * w + 3u]) -
                    3.0 * (plane[i - 2u * w - 2u] + plane[i + 2u * w + 2u]) + 6.0 * plane[i];
  precise float q = (((plane[i - 3u * w + 3u] - plane[i - w + 1u]) - plane[i + w - 1u]) + plane[i + 3u * w - 3u]) -
                    3.0 * (plane[i - 2u * w + 2u] + plane[i + 2u * w - 2u]) + 6.0 * plane[i];
  precise float pp = p * p;
  precise float qq = q * q;
  p_diff[i / 2u] = pp;
  q_diff[i / 2u] = qq;
}
)";

constexpr std::string_view kPqDir = R"(
void main() {
  uint i;
  if (!lattice_site(0u, 2u, 3u, i)) return;
  uint w = params.width;
  uint j0 = i / 2u, j3 = (i - w - 1u) / 2u, j4 = (i + w - 1u) / 2u;
  precise float p = max((p_diff[j3] + p_diff[j0]) + p_diff[j4 + 1u], EPSSQ);
  precise float q = max((q_diff[j3 + 1u] + q_diff[j0]) + q_diff[j4], EPSSQ);
  precise float d = p / (p + q);
  pq[j0] = d;
}
)";

constexpr std::string_view kRbAtRb = R"(
float X(uint i, uint k) { return seeded[3u * i + k]; }
float G(uint i) { return seeded[3u * i + 1u]; }
void main() {
  uint i;
  if (!lattice_site(0u, 4u, 4u, i)) return;
  uint w = params.width;
  uint j0 = i / 2u, j2 = (i - w - 1u) / 2u, j3 = (i + w - 1u) / 2u;
  precise float around = 0.25 * (((pq[j2] + pq[j2 + 1u]) + pq[j3]) + pq[j3 + 1u]);
  float disc = direction(pq[j0], around);
  uint k = 2u - colour_at(i / w, i % w);
  precise float nw = ((EPS + abs(X(i - w - 1u, k) - X(i + w + 1u, k))) + abs(X(i - w - 1u, k) - X(i - 3u * w - 3u, k))) +
                     abs(G(i) - G(i - 2u * w - 2u));
  precise float ne = ((EPS + abs(X(i - w + 1u, k) - X(i + w - 1u, k))) + abs(X(i - w + 1u, k) - X(i - 3u * w + 3u, k))) +
                     abs(G(i) - G(i - 2u * w + 2u));
  precise float sw = ((EPS + abs(X(i - w + 1u, k) - X(i + w - 1u, k))) + abs(X(i + w - 1u, k) - X(i + 3u * w - 3u, k))) +
                     abs(G(i) - G(i + 2u * w - 2u));
  precise float se = ((EPS + abs(X(i - w - 1u, k) - X(i + w + 1u, k))) + abs(X(i + w + 1u, k) - X(i + 3u * w + 3u, k))) +
                     abs(G(i) - G(i + 2u * w + 2u));
  precise float d_nw = X(i - w - 1u, k) - G(i - w - 1u);
  precise float d_ne = X(i - w + 1u, k) - G(i - w + 1u);
  precise float d_sw = X(i + w - 1u, k) - G(i + w - 1u);
  precise float d_se = X(i + w + 1u, k) - G(i + w + 1u);
  precise float p_e = (nw * d_se + se * d_nw) / (nw + se);
  precise float q_e = (ne * d_sw + sw * d_ne) / (ne + sw);
  precise float v = (G(i) + p_e) + (q_e - p_e) * disc;
  seeded[3u * i + k] = v;
}
)";

constexpr std::string_view kRbAtG = R"(
float X(uint i, uint k) { return seeded[3u * i + k]; }
float G(uint i) { return seeded[3u * i + 1u]; }
void main() {
  uint i;
  if (!lattice_site(1u, 4u, 4u, i)) return;
  uint w = params.width;
  precise float around = 0.25 * (((vh[i - w - 1u] + vh[i - w + 1u]) + vh[i + w - 1u]) + vh[i + w + 1u]);
  float disc = direction(vh[i], around);
  float gv = G(i);
  precise float gn = EPS + abs(gv - G(i - 2u * w));
  precise float gs = EPS + abs(gv - G(i + 2u * w));
  precise float gw = EPS + abs(gv - G(i - 2u));
  precise float ge = EPS + abs(gv - G(i + 2u));
  for (uint k = 0u; k <= 2u; k += 2u) {
    precise float sn = abs(X(i - w, k) - X(i + w, k));
    precise float ew = abs(X(i - 1u, k) - X(i + 1u, k));
    precise float n = (gn + sn) + abs(X(i - w, k) - X(i - 3u * w, k));
    precise float s = (gs + sn) + abs(X(i + w, k) - X(i + 3u * w, k));
    precise float west = (gw + ew) + abs(X(i - 1u, k) - X(i - 3u, k));
    precise float east = (ge + ew) + abs(X(i + 1u, k) - X(i + 3u, k));
    precise float n_e = X(i - w, k) - G(i - w);
    precise float s_e = X(i + w, k) - G(i + w);
    precise float w_e = X(i - 1u, k) - G(i - 1u);
    precise float e_e = X(i + 1u, k) - G(i + 1u);
    precise float v_e = (n * s_e + s * n_e) / (n + s);
    precise float h_e = (east * w_e + west * e_e) / (east + west);
    precise float v = (gv + v_e) + (h_e - v_e) * disc;
    seeded[3u * i + k] = v;
  }
}
)";

constexpr std::string_view kFinish = R"(
void main() {
  uint col = gl_GlobalInvocationID.x, row = gl_GlobalInvocationID.y;
  if (col >= params.out_width || row >= params.out_height) return;
  uint src = source_of(row, col);
  uint sr = src / params.grid_width, sc = src % params.grid_width;
  uint b = params.border;
  vec3 p;
  if (sr < b || sr + b >= params.height || sc < b || sc + b >= params.width) p = bilinear_at(sr, sc);
  else p = max(vec3(seeded[3u * src], seeded[3u * src + 1u], seeded[3u * src + 2u]), vec3(0.0));
  p = blend_highlights(p);
  uint bits = 0u;
  if (params.neutral.w != 0.0) {
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        uint rr = uint(mirror(int(sr) + dr, int(params.height))), cc = uint(mirror(int(sc) + dc, int(params.width)));
        uint k = colour_at(rr, cc);
        if (plane[rr * params.width + cc] >= channel(params.clip, k)) bits |= 1u << k;
      }
  }
  p = roll_off(p, bits);
  uint o = 3u * (row * params.out_width + col);
  dst[o] = out_row(params.m0, p);
  dst[o + 1u] = out_row(params.m1, p);
  dst[o + 2u] = out_row(params.m2, p);
}
)";

// Both half kernels: {{SOURCE}} names the array the samples come from and
// {{SAMPLE}} reads photosite i at (r, c).
constexpr std::string_view kHalfTemplate = R"(
void main() {
  uint col = gl_GlobalInvocationID.x, row = gl_GlobalInvocationID.y;
  if (col >= params.out_width || row >= params.out_height) return;
  uint src = source_of(row, col);
  uint cr = min(src / params.grid_width, params.cells_height - 1u);
  uint cc = min(src % params.grid_width, params.cells_width - 1u);
  uint r0 = 2u * cr, c0 = 2u * cc;
  vec3 p = vec3(0.0);
  uint bits = 0u;
  for (uint s = 0u; s < 4u; ++s) {
    uint r = r0 + s / 2u, c = c0 + s % 2u;
    uint i = r * params.width + c;
    float v = {{SAMPLE}};
    uint colour = colour_at(r, c);
    if (v >= channel(params.clip, colour)) bits |= 1u << colour;
    if (colour == 1u) { precise float g = p.g + 0.5 * v; p.g = g; }
    else if (colour == 0u) p.r = v;
    else p.b = v;
  }
  p = blend_highlights(p);
  p = roll_off(p, bits);
  uint o = 3u * (row * params.out_width + col);
  dst[o] = out_row(params.m0, p);
  dst[o + 1u] = out_row(params.m1, p);
  dst[o + 2u] = out_row(params.m2, p);
}
)";

// Inpainting: the helpers every highlight kernel shares.
constexpr std::string_view kHighlightHelpers = R"(
float compress(float x) { return pow(max(x, 0.0), 1.0 / 3.0); }
float hl_opposed(vec3 rgb, uint k) {
  float a = k == 0u ? rgb.g : rgb.r;
  float b = k == 2u ? rgb.g : rgb.b;
  precise float o = 0.5 * (compress(a) + compress(b));
  return o;
}
uvec2 hl_site(uint r, uint c, int dr, int dc) {
  return uvec2(uint(mirror(int(r) + dr, int(params.height))), uint(mirror(int(c) + dc, int(params.width))));
}
uint hl_blown(uint r, uint c) {
  uint colour = colour_at(r, c);
  return plane[r * params.width + c] >= channel(params.clip, colour) ? (1u << colour) : 0u;
}
// The crude triple of the reflected 3 x 3 window and the colours blown in it.
vec3 hl_crude(uint r, uint c, out uint blown_bits) {
  precise vec3 sum = vec3(0.0);
  ivec3 count = ivec3(0);
  blown_bits = 0u;
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      uvec2 s = hl_site(r, c, dr, dc);
      uint colour = colour_at(s.x, s.y);
      float v = plane[s.x * params.width + s.y];
      if (colour == 0u) sum.r += v; else if (colour == 1u) sum.g += v; else sum.b += v;
      count[colour] += 1;
      blown_bits |= hl_blown(s.x, s.y);
    }
  uint own = colour_at(r, c);
  vec3 out_rgb;
  for (uint k = 0u; k < 3u; ++k) {
    precise float mean = count[k] > 0 ? sum[k] / float(count[k]) : 0.0;
    out_rgb[k] = k == own ? plane[r * params.width + c] : mean;
  }
  return out_rgb;
}
)";

constexpr std::string_view kHighlightBalance = R"(
void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint i = r * params.width + c;
  plane[i] = photosite((raw[i >> 1u] >> ((i & 1u) * 16u)) & 0xffffu, i, r, c);
}
)";

constexpr std::string_view kHighlightDilate = R"(
void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint bits = 0u;
  for (int d = -(HL_HALO + 1); d <= HL_HALO + 1; ++d) bits |= hl_blown(r, uint(mirror(int(c) + d, int(params.width))));
  wide[r * params.width + c] = float(bits);
}
)";

// Six values a lane (three vote sums, three counts) reduced in one fixed tree.
constexpr std::string_view kHighlightVotes = R"(
shared float sums[6][64];
void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  uint li = gl_LocalInvocationIndex;
  float v[6] = float[6](0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  if (c < params.width && r < params.height) {
    uint near_bits = 0u;
    for (int d = -(HL_HALO + 1); d <= HL_HALO + 1; ++d)
      near_bits |= uint(wide[uint(mirror(int(r) + d, int(params.height))) * params.width + c]);
    if (near_bits != 0u) {
      uint blown_bits;
      vec3 rgb = hl_crude(r, c, blown_bits);
      if (blown_bits == 0u) {
        for (uint k = 0u; k < 3u; ++k) {
          if ((near_bits & (1u << k)) == 0u || rgb[k] <= HL_DARK_FLOOR * channel(params.clip, k)) continue;
          precise float vote = compress(rgb[k]) - hl_opposed(rgb, k);
          v[k] = vote;
          v[k + 3u] = 1.0;
        }
      }
    }
  }
  for (uint k = 0u; k < 6u; ++k) sums[k][li] = v[k];
  barrier();
  for (uint stride = 32u; stride > 0u; stride >>= 1u) {
    if (li < stride)
      for (uint k = 0u; k < 6u; ++k) { precise float t = sums[k][li] + sums[k][li + stride]; sums[k][li] = t; }
    barrier();
  }
  if (li == 0u) {
    uint group = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
    for (uint k = 0u; k < 6u; ++k) partials[6u * group + k] = sums[k][0];
  }
}
)";

constexpr std::string_view kHighlightFinalize = R"(
layout(local_size_x = 256) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint width; uint height; uint cells_width; uint pattern;
  vec4 black; vec4 white; vec4 gain; vec4 clip;
  vec4 m0; vec4 m1; vec4 m2;
  uint border; float boost; uint flip; uint grid_width;
  uint grid_height; uint out_width; uint out_height; uint cells_height;
  uint vote_groups; float blend_clip; uint pad0; uint pad1;
  vec4 neutral;
} params;
{BUFFERS}
shared float sums[256];
void main() {
  uint l = gl_LocalInvocationIndex;
  for (uint k = 0u; k < 6u; ++k) {
    precise float acc = 0.0;
    for (uint g = l; g < params.vote_groups; g += 256u) acc += partials[6u * g + k];
    sums[l] = acc;
    barrier();
    for (uint stride = 128u; stride > 0u; stride >>= 1u) {
      if (l < stride) { precise float t = sums[l] + sums[l + stride]; sums[l] = t; }
      barrier();
    }
    if (l == 0u) chrom[k] = sums[0];
    barrier();
  }
  if (l == 0u)
    for (uint c = 0u; c < 3u; ++c) chrom[c] = chrom[c + 3u] >= HL_MIN_CANDIDATES ? chrom[c] / chrom[c + 3u] : 0.0;
}
)";

// {{SEED_BINDING}} and {{SEED_WRITE}} also seed the interleaved rgb for RCD.
constexpr std::string_view kHighlightApply = R"(
void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint i = r * params.width + c;
  uint here = colour_at(r, c);
  float value = plane[i];
  float out_v = value;
  if (value >= channel(params.clip, here)) {
    uint blown_bits;
    vec3 rgb = hl_crude(r, c, blown_bits);
    float estimate;
    if ((blown_bits & ~(1u << here)) != 0u) {
      estimate = max(max(rgb.r, rgb.g), rgb.b);
    } else {
      precise float e = hl_opposed(rgb, here) + chrom[here];
      precise float cube = (e * e) * e;
      estimate = cube;
    }
    out_v = min(max(value, estimate), 1.0);
  }
  rebuilt[i] = out_v;
  {{SEED_WRITE}}
}
)";

std::string highlight_constants() {
  return "const int HL_HALO = " + std::to_string(kHighlightHalo) +
         ";\nconst float HL_DARK_FLOOR = " + print_f32(kHighlightDarkFloor) +
         ";\nconst float HL_MIN_CANDIDATES = " + std::to_string(kHighlightMinCandidates) + ".0;\n";
}

void add(std::vector<KernelSource>& out, const std::string& label, std::string_view tail,
         std::vector<BufferDecl> buffers, bool device_addresses, bool highlight = false, bool reads = false) {
  std::string body(kPrelude);
  body += "{BUFFERS}";
  if (highlight) body += highlight_constants();
  if (reads || highlight) body += kPlaneReads;
  if (highlight) body += kHighlightHelpers;
  body += tail;
  out.push_back(assemble(label, false, "", body, KernelInterface{std::move(buffers), {}}, device_addresses));
}

}  // namespace

void add_demosaic_kernels(std::vector<KernelSource>& out, bool device_addresses) {
  add(out, "demosaic populate", kPopulate,
      {input_array("raw", "uint"), output_array("plane"), output_array("seeded")}, device_addresses);
  add(out, "demosaic vh", kVh, {input_array("plane"), output_array("vh")}, device_addresses, false, true);
  add(out, "demosaic lpf", kLpf, {input_array("plane"), output_array("lpf")}, device_addresses);
  add(out, "demosaic green", kGreen,
      {input_array("plane"), input_array("lpf"), input_array("vh"), output_array("seeded")},
      device_addresses);
  add(out, "demosaic pq diff", kPqDiff,
      {input_array("plane"), output_array("p_diff"), output_array("q_diff")}, device_addresses);
  add(out, "demosaic pq dir", kPqDir, {input_array("p_diff"), input_array("q_diff"), output_array("pq")},
      device_addresses);
  add(out, "demosaic rb at rb", kRbAtRb, {input_array("pq"), output_array("seeded")}, device_addresses);
  add(out, "demosaic rb at g", kRbAtG, {input_array("vh"), output_array("seeded")}, device_addresses);
  add(out, "demosaic finish", kFinish, {input_array("plane"), input_array("seeded"), output_array("dst")},
      device_addresses, false, true);
  const std::string raw_sample = "photosite((raw[i >> 1u] >> ((i & 1u) * 16u)) & 0xffffu, i, r, c)";
  add(out, "demosaic half", replace_all(std::string(kHalfTemplate), "{{SAMPLE}}", raw_sample),
      {input_array("raw", "uint"), output_array("dst")}, device_addresses);
  add(out, "demosaic half recovered", replace_all(std::string(kHalfTemplate), "{{SAMPLE}}", "plane[i]"),
      {input_array("plane"), output_array("dst")}, device_addresses);
  add(out, "highlights balance", kHighlightBalance, {input_array("raw", "uint"), output_array("plane")},
      device_addresses);
  add(out, "highlights dilate", kHighlightDilate, {input_array("plane"), output_array("wide")},
      device_addresses, true);
  add(out, "highlights votes", kHighlightVotes,
      {input_array("plane"), input_array("wide"), output_array("partials")}, device_addresses, true);
  out.push_back(
      assemble("highlights finalize", false, "", highlight_constants() + std::string(kHighlightFinalize),
               KernelInterface{{input_array("partials"), output_array("chrom")}, {}}, device_addresses));
  add(out, "highlights apply",
      replace_all(std::string(kHighlightApply), "{{SEED_WRITE}}", "seeded[i * 3u + here] = out_v;"),
      {input_array("plane"), input_array("chrom"), output_array("rebuilt"), output_array("seeded")},
      device_addresses, true);
  add(out, "highlights apply plane", replace_all(std::string(kHighlightApply), "{{SEED_WRITE}}", ""),
      {input_array("plane"), input_array("chrom"), output_array("rebuilt")}, device_addresses, true);
}

DecodeParams decode_params(const DecodeSetup& s) {
  const std::uint32_t w = s.width, h = s.height;
  auto widen = [](const std::array<float, 3>& v) { return std::array<float, 4>{v[0], v[1], v[2], 0.0f}; };
  DecodeParams p{};
  p.width = w;
  p.height = h;
  p.cells_width = w / 2;
  p.cells_height = h / 2;
  p.pattern = s.packed_pattern;
  p.black = widen(s.black);
  p.white = widen(s.white);
  p.gain = widen(s.gain);
  p.clip = {s.gain[0] * 0.995f, s.gain[1] * 0.995f, s.gain[2] * 0.995f, 0.0f};
  p.m0 = widen(s.matrix[0]);
  p.m1 = widen(s.matrix[1]);
  p.m2 = widen(s.matrix[2]);
  const bool rcd = !s.half && w >= kDemosaicRcdMinSide && h >= kDemosaicRcdMinSide;
  p.border = rcd ? kDemosaicRing : std::max(w, h) + 1;
  p.boost = s.boost;
  p.flip = static_cast<std::uint32_t>(s.flip);
  p.grid_width = s.half ? w - w / 2 : w;
  p.grid_height = s.half ? h - h / 2 : h;
  const bool swaps = (s.flip & 4) != 0;
  p.out_width = swaps ? p.grid_height : p.grid_width;
  p.out_height = swaps ? p.grid_width : p.grid_height;
  p.vote_groups = s.highlights == HighlightHandling::Inpaint ? ((w + 7) / 8) * ((h + 7) / 8) : 0;
  p.blend_clip = s.highlights == HighlightHandling::Blend ? s.blend_clip : 1e30f;
  p.neutral = {s.neutral[0], s.neutral[1], s.neutral[2], s.highlights == HighlightHandling::Inpaint ? 1.0f : 0.0f};
  return p;
}

std::vector<std::uint32_t> pack_samples(std::span<const std::uint16_t> samples) {
  std::vector<std::uint32_t> words((samples.size() + 1) / 2, 0u);
  for (std::size_t i = 0; i < samples.size(); ++i)
    words[i / 2] |= std::uint32_t{samples[i]} << (16 * (i % 2));
  return words;
}

std::uint64_t decode_largest_buffer(const DecodeSetup& s) {
  const std::uint64_t n = std::uint64_t{s.width} * s.height;
  const DecodeParams p = decode_params(s);
  const std::uint64_t out = std::uint64_t{p.out_width} * p.out_height * 12;
  return std::max(s.half ? n * 4 : n * 12, out);
}

namespace {

struct Scratch {
  GpuContext& ctx;
  std::shared_ptr<GpuBuffer> floats(std::uint64_t count) {
    return pooled_buffer(ctx, std::max<std::uint64_t>(count, 1) * 4, kFrameUsage);
  }
};

std::uint32_t groups_of(std::uint32_t n, std::uint32_t per) {
  return std::max<std::uint32_t>((n + per - 1) / per, 1);
}

}  // namespace

Result<DecodedFrame> decode_raw_gpu(GpuContext& ctx, const DecodeSetup& s) {
  const std::uint64_t n = std::uint64_t{s.width} * s.height;
  if (s.width < 2 || s.height < 2 || s.samples.size() != n)
    stop("a device decode is handed a mosaic the CPU decoder takes");
  if (auto refusal = buffer_refusal(decode_largest_buffer(s), ctx.limits(), ctx.device_addresses()))
    return error("{}", *refusal);
  const DecodeParams params = decode_params(s);
  DecodedFrame result;
  Scratch scratch{ctx};

  // The mosaic: the first n / 2 words in one write, an odd count's last sample in one
  // more word.
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<std::uint32_t> words = pack_samples(s.samples);
  const std::uint64_t word_bytes = words.size() * 4;
  std::shared_ptr<GpuBuffer> staging(
      ctx.create_buffer(word_bytes, kMapWrite, "upload").release(),
      [](GpuBuffer* b) { b->context->destroy_buffer(std::unique_ptr<GpuBuffer>(b)); });
  copy_mapped(static_cast<std::uint32_t*>(staging->mapped), words.data(), words.size());
  auto raw = pooled_buffer(ctx, word_bytes, kFrameUsage);

  Encoder encoder(ctx);
  const VkBufferCopy region{0, 0, word_bytes};
  vkCmdCopyBuffer(encoder.cmd(), staging->buffer, raw->buffer, 1, &region);
  encoder.keep(staging);
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  ctx.counters().uploads.fetch_add(1, std::memory_order_relaxed);
  ctx.counters().upload_us.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(us.count(), 0)),
                                     std::memory_order_relaxed);

  auto pass = [&](std::string_view kernel, std::vector<std::shared_ptr<GpuBuffer>> buffers, std::uint32_t x,
                  std::uint32_t y, std::string_view label) {
    Bindings b;
    b.buffers = std::move(buffers);
    b.set_params(params);
    dispatch_compute(encoder, ctx.kernel(kernel), b, x, y, label);
    result.passes.emplace_back(label);
  };
  const std::uint32_t w = s.width, h = s.height;
  const std::uint32_t gx = groups_of(w, 8), gy = groups_of(h, 8);
  const std::uint32_t half_x = groups_of((w + 1) / 2, 8);
  const std::uint32_t out_x = groups_of(params.out_width, 8), out_y = groups_of(params.out_height, 8);
  auto dst = scratch.floats(std::uint64_t{params.out_width} * params.out_height * 3);

  // Inpainting of the balanced plane; returns the rebuilt plane.
  auto recover = [&](const std::shared_ptr<GpuBuffer>& plane, const std::shared_ptr<GpuBuffer>& rgb) {
    auto wide = scratch.floats(n);
    auto partials = scratch.floats(std::uint64_t{params.vote_groups} * 6);
    auto chrom = scratch.floats(8);
    auto rebuilt = scratch.floats(n);
    result.partials = params.vote_groups * 6;
    pass("highlights dilate", {plane, wide}, gx, gy, "highlights dilate");
    pass("highlights votes", {plane, wide, partials}, gx, gy, "highlights votes");
    pass("highlights finalize", {partials, chrom}, 1, 1, "highlights finalize");
    if (rgb)
      pass("highlights apply", {plane, chrom, rebuilt, rgb}, gx, gy, "highlights apply");
    else
      pass("highlights apply plane", {plane, chrom, rebuilt}, gx, gy, "highlights apply");
    return rebuilt;
  };

  if (s.half) {
    if (s.highlights == HighlightHandling::Inpaint) {
      auto plane = scratch.floats(n);
      pass("highlights balance", {raw, plane}, gx, gy, "highlights balance");
      auto rebuilt = recover(plane, nullptr);
      pass("demosaic half recovered", {rebuilt, dst}, out_x, out_y, "demosaic half");
    } else {
      pass("demosaic half", {raw, dst}, out_x, out_y, "demosaic half");
    }
  } else {
    auto plane = scratch.floats(n);
    auto rgb = scratch.floats(n * 3);
    pass("demosaic populate", {raw, plane, rgb}, gx, gy, "demosaic populate");
    if (s.highlights == HighlightHandling::Inpaint) plane = recover(plane, rgb);
    if (params.border == kDemosaicRing) {
      const std::uint64_t half_n = n / 2 + 1;
      auto vh = scratch.floats(n);
      auto lpf = scratch.floats(half_n), p_diff = scratch.floats(half_n), q_diff = scratch.floats(half_n),
           pq = scratch.floats(half_n);
      // The half-lattice planes start as the CPU's do: 0, and 0.5 for the diagonal
      // discrimination; sites no step writes keep these values.
      const float undecided = 0.5f;
      std::uint32_t undecided_bits = 0;
      std::memcpy(&undecided_bits, &undecided, 4);
      for (const auto& b : {lpf, p_diff, q_diff})
        vkCmdFillBuffer(encoder.cmd(), b->buffer, 0, VK_WHOLE_SIZE, 0u);
      vkCmdFillBuffer(encoder.cmd(), pq->buffer, 0, VK_WHOLE_SIZE, undecided_bits);
      pass("demosaic vh", {plane, vh}, gx, gy, "demosaic vh");
      pass("demosaic lpf", {plane, lpf}, half_x, gy, "demosaic lpf");
      pass("demosaic green", {plane, lpf, vh, rgb}, half_x, gy, "demosaic green");
      pass("demosaic pq diff", {plane, p_diff, q_diff}, half_x, gy, "demosaic pq diff");
      pass("demosaic pq dir", {p_diff, q_diff, pq}, half_x, gy, "demosaic pq dir");
      pass("demosaic rb at rb", {pq, rgb}, half_x, gy, "demosaic rb at rb");
      pass("demosaic rb at g", {vh, rgb}, half_x, gy, "demosaic rb at g");
    }
    pass("demosaic finish", {plane, rgb, dst}, out_x, out_y, "demosaic finish");
  }
  encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
  result.frame =
      std::make_shared<DeviceFrame>(DeviceFrame{std::move(dst), params.out_height, params.out_width, false});
  return result;
}

}  // namespace tintaver::gpu
