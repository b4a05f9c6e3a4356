// The fused per-pixel chain: up to five steps over a lane's element, run from the
// program words of "chain params", into one of the outputs the macros choose:
// CHAIN_FRAME ("pointwise chain": a texel frame, with the fork's release beside it),
// CHAIN_BANDED ("pointwise chain (banded)": one lane a column of a band, also writing
// the band's mean release), CHAIN_BYTES ("pointwise chain (bytes)": RGBA bytes by the
// byte finish's rule), CHAIN_TEXTURE ("pointwise chain (texture)": the display
// texture) or CHAIN_BAKE ("chain bake": a lattice of a 3-D table from three axes).
// The display-Oklab constants of the selective and colorize steps come as CHAIN_*
// macros, the clip knee as CLIP_KNEE and CLIP_INV_SPAN. Each table slot adds its offset
// to what it gives; the second may be read through an input shaper (its node count
// nonzero), and only the second, which keeps the kernel the smaller.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS, the uniform record "chain params" after the element head, is printed
// from the field list of ChainParams (chain.cpp) when the kernel is preprocessed: the
// width and the program words; the two table slots a_ and b_ (resolution, grid, read,
// shaper nodes, input box, offset, the coordinate a NaN reads); the two curve slots
// ca_ and cb_ (offsets, counts, first samples, steps, modes); the gain, the boost
// curve, the fork's words, the silver offset, the donors' knee and reference, the
// matrix's three rows and the clip. A field is added once, as a member and its row
// in the record's list; these lines stand where the block was written, so that the
// kernel's preprocessed text keeps its lines (the text keys the kernel cache).
//
#include "element.glsl"

layout(set = 0, binding = 1) uniform sampler3D table_a;
layout(set = 0, binding = 2) uniform sampler3D table_b;
#if defined(CHAIN_TEXTURE)
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D dst_image;
#elif defined(CHAIN_BAKE)
layout(set = 0, binding = 3, rgba32f) uniform writeonly image3D dst_image;
#endif
#include "level.glsl"
#define TABLE_READ table_read_a
#define TABLE_LUT table_a
#define TABLE_PQ pq_a
#define TABLE_FIELD(name) params.a_##name
#include "table_read.glsl"
#define TABLE_SHAPED
#define TABLE_READ table_read_b
#define TABLE_LUT table_b
#define TABLE_PQ pq_b
#define TABLE_FIELD(name) params.b_##name
#include "table_read.glsl"
#define CURVE_AT curve_a
#define CURVE_X xs_a
#define CURVE_Y ys_a
#define CURVE_FIELD(name) params.ca_##name
#include "curve_at.glsl"
#define CURVE_AT curve_b
#define CURVE_X xs_b
#define CURVE_Y ys_b
#define CURVE_FIELD(name) params.cb_##name
#include "curve_at.glsl"
#include "clip_neutral.glsl"
#include "dir_release.glsl"

const float MIDGRAY = CHAIN_MIDGRAY;
const float SHOULDER_TOP = CHAIN_SHOULDER_TOP;
const float ROLL_GAIN = CHAIN_ROLL_GAIN;
const float DISPLAY_MIDGRAY = CHAIN_DISPLAY_MIDGRAY;
const float DECODE_CEILING = CHAIN_DECODE_CEILING;

vec3 curves(uint slot, vec3 v, uint i) {
  uint mode = slot == 0u ? params.ca_mode.x : params.cb_mode.x;
  vec3 out_v;
  for (uint c = 0u; c < 3u; ++c) {
    float q = v[c];
    if (mode != 0u) {
      precise float e = v[c] > 0.0 ? log(v[c]) * 0.4342944819032518 : -1e30;
      if (mode == 2u) e = e - float(less[3u * i + c]);
      q = e;
    }
    float r = slot == 0u ? curve_a(c, q) : curve_b(c, q);
    out_v[c] = isnan(r) ? 0.0 : max(r, 0.0);
  }
  return out_v;
}

#include "highlight_boost.glsl"
float srgb_oetf(float v) {
  precise float r = v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
  return r;
}
float srgb_eotf(float y) {
  precise float r = y <= 0.04045 ? y / 12.92 : pow((y + 0.055) / 1.055, 2.4);
  return r;
}
float rolloff(float x) {
  float v = x > 0.0 ? x : 0.0;
  precise float r = v / (1.0 + v / SHOULDER_TOP);
  precise float o = r * ROLL_GAIN / MIDGRAY * DISPLAY_MIDGRAY;
  return o;
}
float cube_root(float x) { return sign(x) * pow(abs(x), 1.0 / 3.0); }

// (L, a, b) of a scene pixel.
vec3 display_encode(vec3 rgb) {
  vec3 e = vec3(srgb_oetf(rolloff(rgb.x)), srgb_oetf(rolloff(rgb.y)), srgb_oetf(rolloff(rgb.z)));
  precise vec3 lms = vec3((0.41222146 * e.x + 0.53633255 * e.y) + 0.051445995 * e.z,
                          (0.2119035 * e.x + 0.6806995 * e.y) + 0.10739696 * e.z,
                          (0.08830246 * e.x + 0.28171885 * e.y) + 0.6299787 * e.z);
  vec3 r = vec3(cube_root(lms.x), cube_root(lms.y), cube_root(lms.z));
  precise vec3 lab = vec3((0.21045426 * r.x + 0.7936178 * r.y) + -0.004072047 * r.z,
                          (1.9779985 * r.x + -2.4285922 * r.y) + 0.4505937 * r.z,
                          (0.025904037 * r.x + 0.78277177 * r.y) + -0.80867577 * r.z);
  return lab;
}

vec3 display_decode(vec3 lab) {
  float L = lab.x, a = lab.y, b = lab.z;
  precise vec3 lms = vec3(L + 0.39633778 * a + 0.21580376 * b, L - 0.105561346 * a - 0.06385417 * b,
                          L - 0.08948418 * a - 1.2914855 * b);
  precise vec3 cubed = lms * lms * lms;
  precise vec3 rgb = vec3((4.0767417 * cubed.x + -3.3077116 * cubed.y) + 0.23096994 * cubed.z,
                          (-1.268438 * cubed.x + 2.6097574 * cubed.y) + -0.34131938 * cubed.z,
                          (-0.0041960864 * cubed.x + -0.7034186 * cubed.y) + 1.7076147 * cubed.z);
  vec3 out_v;
  for (uint c = 0u; c < 3u; ++c) {
    float lin = srgb_eotf(max(rgb[c], 0.0));
    precise float r = min(lin * MIDGRAY / DISPLAY_MIDGRAY / ROLL_GAIN, DECODE_CEILING);
    precise float y = r / (1.0 - r / SHOULDER_TOP);
    out_v[c] = y;
  }
  return out_v;
}

float field_at(uint which, uint at) { return which == 0u ? sel_field[at] : col_field[at]; }

// Trilinear read of a field of k floats a cell at display Oklab; zeros off the map.
vec3 read_field(uint which, uint k, vec3 lab) {
  precise vec3 p = vec3((lab.y + 0.36) / 0.67 * 63.0, (lab.z + 0.36) / 0.67 * 63.0, (lab.x + 0.01) / 1.09 * 63.0);
  if (any(isnan(p)) || any(isinf(p))) return vec3(0.0);
  vec3 q = clamp(p, vec3(0.0), vec3(63.0));
  uvec3 i0 = uvec3(q);
  uvec3 i1 = min(i0 + 1u, uvec3(63u));
  precise vec3 t = q - vec3(i0);
  uint a0 = i0.x * k, a1 = i1.x * k;
  uint r00 = (i0.z * 64u + i0.y) * 64u * k, r10 = (i0.z * 64u + i1.y) * 64u * k;
  uint r01 = (i1.z * 64u + i0.y) * 64u * k, r11 = (i1.z * 64u + i1.y) * 64u * k;
  vec3 out_v = vec3(0.0);
  for (uint c = 0u; c < k; ++c) {
    precise float a00 = field_at(which, r00 + a0 + c) + (field_at(which, r00 + a1 + c) - field_at(which, r00 + a0 + c)) * t.x;
    precise float a10 = field_at(which, r10 + a0 + c) + (field_at(which, r10 + a1 + c) - field_at(which, r10 + a0 + c)) * t.x;
    precise float a01 = field_at(which, r01 + a0 + c) + (field_at(which, r01 + a1 + c) - field_at(which, r01 + a0 + c)) * t.x;
    precise float a11 = field_at(which, r11 + a0 + c) + (field_at(which, r11 + a1 + c) - field_at(which, r11 + a0 + c)) * t.x;
    precise float b0 = a00 + (a10 - a00) * t.y;
    precise float b1 = a01 + (a11 - a01) * t.y;
    precise float r = b0 + (b1 - b0) * t.z;
    out_v[c] = r;
  }
  return out_v;
}

vec3 selective(vec3 px) {
  vec3 lab = display_encode(px);
  vec3 t = read_field(0u, 3u, lab);
  if (t.x == 0.0 && t.y == 0.0 && t.z == 0.0) return px;
  float L = max(lab.x + t.z, 0.0);
  precise float C = sqrt(lab.y * lab.y + lab.z * lab.z) * max(1.0 + t.y, 0.0);
  float hue = atan(lab.z, lab.y) * 57.29578;
  if (hue < 0.0) hue += 360.0;
  precise float h = hue + t.x;
  h = h - 360.0 * trunc(h / 360.0);
  if (h < 0.0) h += 360.0;
  precise float radians = h * 0.017453292;
  return display_decode(vec3(L, C * cos(radians), C * sin(radians)));
}

vec3 colorize(vec3 px) {
  vec3 lab = display_encode(px);
  vec3 add = read_field(1u, 2u, lab);
  if (add.x == 0.0 && add.y == 0.0) return px;
  precise vec3 moved = vec3(lab.x, lab.y + add.x, lab.z + add.y);
  return display_decode(moved);
}

vec3 apply_step(uint code, vec3 v, uint i) {
  if (code == 1u) {
    precise vec3 r = table_read_a(v) + params.a_offset.xyz;
    return r;
  }
  if (code == 2u) return curves(0u, v, i);
  if (code == 3u) {
    precise vec3 r = table_read_b(v) + params.b_offset.xyz;
    return r;
  }
  if (code == 4u) {
    precise vec3 r = vec3(v.x * params.scale.x, v.y * params.scale.y, v.z * params.scale.z);
    return clip_neutral(v, r, params.clip);
  }
  if (code == 5u) return curves(1u, v, i);
  if (code == 6u) return highlight_boost(v, params.boost);
  if (code == 7u) return selective(v);
  if (code == 8u) return colorize(v);
  return v;
}

// The five step slots in order over the value of element i.
vec3 run_steps(vec3 v, uint i) {
  for (uint k = 0u; k < 5u; ++k) {
    uint code = k < 4u ? params.program[k] : params.program2.x;
    if (code == 0u) break;
    v = apply_step(code, v, i);
  }
  return v;
}

// The fork's release of a final value: its densities through the second curve slot
// (log10 input, clamped at 0), then the couplers' release.
vec3 fork_release(vec3 v) {
  vec3 density = curves(1u, v, 0u);
  return dir_release(density, params.silver_offset.xyz, params.silver_offset.w, params.donor_knee.xyz,
                     params.donor_reference.xyz, params.matrix);
}

// A frame lane runs the steps over its pixel and, with a fork, writes the release
// beside it; a banded lane does so for the rows of its column in one band, top to
// bottom, and writes their mean release.
void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
#if defined(CHAIN_FRAME)
  vec3 v = run_steps(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])), i);
  if (params.fork.x == 1u) {
    vec3 r = fork_release(v);
    forked[3u * i] = texel(r.x); forked[3u * i + 1u] = texel(r.y); forked[3u * i + 2u] = texel(r.z);
  }
  dst[3u * i] = texel(v.x); dst[3u * i + 1u] = texel(v.y); dst[3u * i + 2u] = texel(v.z);
#elif defined(CHAIN_BANDED)
  if (i >= params.fork.z) return;
  uint x = i % params.width, y0 = (i / params.width) * params.fork.y;
  precise vec3 sum = vec3(0.0);
  uint rows = 0u;
  for (uint r = 0u; r < params.fork.y; ++r) {
    uint p = (y0 + r) * params.width + x;
    if (p >= params.n) break;
    vec3 v = run_steps(vec3(float(src[3u * p]), float(src[3u * p + 1u]), float(src[3u * p + 2u])), p);
    vec3 released = fork_release(v);
    forked[3u * p] = texel(released.x); forked[3u * p + 1u] = texel(released.y); forked[3u * p + 2u] = texel(released.z);
    sum += released;
    ++rows;
    dst[3u * p] = texel(v.x); dst[3u * p + 1u] = texel(v.y); dst[3u * p + 2u] = texel(v.z);
  }
  precise vec3 mean = sum / float(rows);
  reduced[3u * i] = texel(mean.x); reduced[3u * i + 1u] = texel(mean.y); reduced[3u * i + 2u] = texel(mean.z);
#elif defined(CHAIN_BYTES)
  vec3 v = run_steps(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])), i);
  dst[i] = level(v.x) | (level(v.y) << 8) | (level(v.z) << 16) | 0xff000000u;
#elif defined(CHAIN_TEXTURE)
  vec3 v = run_steps(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])), i);
  imageStore(dst_image, ivec2(i % params.width, i / params.width),
             vec4(float(level(v.x)), float(level(v.y)), float(level(v.z)), 255.0) / 255.0);
#elif defined(CHAIN_BAKE)
  uint r = params.width;
  vec3 v = run_steps(vec3(float(src[i % r]), float(src[r + (i / r) % r]), float(src[2u * r + i / (r * r)])), i);
  imageStore(dst_image, ivec3(i % r, (i / r) % r, i / (r * r)), vec4(v, 0.0));
#endif
}
