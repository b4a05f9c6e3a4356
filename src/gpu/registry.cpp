#include "gpu/registry.hpp"

#include <fmt/format.h>

#include "gpu/blur.hpp"
#include "gpu/capture.hpp"
#include "gpu/chain.hpp"
#include "gpu/demosaic.hpp"
#include "gpu/denoise.hpp"
#include "gpu/hdr.hpp"
#include "gpu/resample.hpp"
#include "gpu/shaders.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {
namespace {

const std::string kQuantise = element_kernel("uint pad0; uint pad1;", kLevelGlsl, R"(
  uint r = level(float(src[3u * i]));
  uint g = level(float(src[3u * i + 1u]));
  uint b = level(float(src[3u * i + 2u]));
  dst[i] = r | (g << 8) | (b << 16) | 0xff000000u;
)");

const std::string kQuantiseToTexture = std::string(R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params { uint width; uint height; uint pad0; uint pad1; } params;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D dst;
{BUFFERS})") + std::string(kLevelGlsl) + R"(
void main() {
  uint x = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y;
  if (x >= params.width || y >= params.height) return;
  uint i = y * params.width + x;
  // Whole levels k / 255 store as byte k, so the texture holds the bytes of the byte finish.
  vec4 c = vec4(float(level(float(src[3u * i]))), float(level(float(src[3u * i + 1u]))),
                float(level(float(src[3u * i + 2u]))), 255.0) / 255.0;
  imageStore(dst, ivec2(x, y), c);
}
)";

// Reads the source level through an sRGB view, so taps arrive in linear light.
constexpr std::string_view kReduceForViewport = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params { uint dst_w; uint dst_h; uint src_w; uint src_h; } params;
layout(set = 0, binding = 1) uniform sampler2D src;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D dst;

// Weights of the three taps from source index `base` for output index i along an
// axis of source size s and destination size d; an odd axis is reduced without a shift.
vec3 axis_weights(uint i, uint s, uint d, out uint base) {
  if (s == d) { base = i; return vec3(1.0, 0.0, 0.0); }
  base = 2u * i;
  if (s == 2u * d) return vec3(0.5, 0.5, 0.0);
  precise float fs = float(s);
  precise float w0 = float(d - i) / fs;
  precise float w1 = float(d) / fs;
  precise float w2 = float(i + 1u) / fs;
  return vec3(w0, w1, w2);
}

float encode_srgb(float c) {
  precise float encoded = c > 0.0031308 ? 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055 : 12.92 * c;
  return encoded;
}

void main() {
  uint x = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y;
  if (x >= params.dst_w || y >= params.dst_h) return;
  uint bx, by;
  vec3 wx = axis_weights(x, params.src_w, params.dst_w, bx);
  vec3 wy = axis_weights(y, params.src_h, params.dst_h, by);
  precise vec3 acc = vec3(0.0);
  for (int r = 0; r < 3; ++r) {
    int row = min(int(by) + r, int(params.src_h) - 1);
    vec3 t0 = texelFetch(src, ivec2(min(int(bx), int(params.src_w) - 1), row), 0).rgb;
    vec3 t1 = texelFetch(src, ivec2(min(int(bx) + 1, int(params.src_w) - 1), row), 0).rgb;
    vec3 t2 = texelFetch(src, ivec2(min(int(bx) + 2, int(params.src_w) - 1), row), 0).rgb;
    precise vec3 across = wx.x * t0 + wx.y * t1 + wx.z * t2;
    acc += wy[r] * across;
  }
  imageStore(dst, ivec2(x, y), vec4(encode_srgb(acc.r), encode_srgb(acc.g), encode_srgb(acc.b), 1.0));
}
)";

const std::string kStrideSample =
    element_kernel("uint out_width; uint stride; uint src_width; uint pad0; uint pad1; uint pad2;", "", R"(
  uint ox = i % params.out_width;
  uint oy = i / params.out_width;
  uint s = (oy * params.stride) * params.src_width + ox * params.stride;
  dst[3u * i] = src[3u * s];
  dst[3u * i + 1u] = src[3u * s + 1u];
  dst[3u * i + 2u] = src[3u * s + 2u];
)");

const std::string kPrecisionConvert = element_kernel("uint pad0; uint pad1;", "", R"(
  dst[3u * i] = into_t(src[3u * i]);
  dst[3u * i + 1u] = into_t(src[3u * i + 1u]);
  dst[3u * i + 2u] = into_t(src[3u * i + 2u]);
)");

const std::string kBoxMean =
    element_kernel("uint w; uint h; int radius; uint axis; uint pad0; uint pad1;", "", R"(
  int x = int(i % params.w);
  int y = int(i / params.w);
  precise float inv = 1.0 / float(2 * params.radius + 1);
  {DECLARE}for (int t = -params.radius; t <= params.radius; ++t) {
    int sx = params.axis == 0u ? clamp(x + t, 0, int(params.w) - 1) : x;
    int sy = params.axis == 0u ? y : clamp(y + t, 0, int(params.h) - 1);
    uint p = (uint(sy) * params.w + uint(sx)) * {PAIRS};
    {ACCUMULATE}}
  uint o = i * {PAIRS};
  {STORE}
)");

KernelSource precision_conversion(bool from_half, bool device_addresses) {
  const std::string from = from_half ? "float16_t" : "float";
  const std::string into = from_half ? "float" : "float16_t";
  const std::string prefix = std::string(kPrefix16.substr(0, kPrefix16.rfind("#define"))) +
                             "#define from_t " + from + "\n#define into_t " + into + "\n";
  KernelInterface interface{{{"src", "from_t", true}, {"dst", "into_t", false}}, {}};
  return assemble(fmt::format("precision {} to {}", from_half ? "f16" : "f32", from_half ? "f32" : "f16"), false,
                  prefix, kPrecisionConvert, std::move(interface), device_addresses);
}

KernelSource box_mean(unsigned bands, bool device_addresses) {
  return assemble(fmt::format("box mean {}", bands), false, "", box_mean_body(bands),
                  KernelInterface{{{"src", "vec2", true}, {"dst", "vec2", false}}, {}}, device_addresses);
}

}  // namespace

std::string box_mean_body(unsigned bands) {
  if (bands == 0 || bands % 2 != 0) stop("a field read in pairs carries an even number of bands, not {}", bands);
  std::string declare, accumulate, store;
  for (unsigned j = 0; j < bands / 2; ++j) {
    declare += fmt::format("precise vec2 a{} = vec2(0.0);\n  ", j);
    accumulate += fmt::format("a{} += src[p + {}u];\n    ", j, j);
    store += fmt::format("dst[o + {}u] = a{} * inv;\n  ", j, j);
  }
  std::string text = replace_all(kBoxMean, "{DECLARE}", declare);
  text = replace_all(std::move(text), "{ACCUMULATE}", accumulate);
  text = replace_all(std::move(text), "{STORE}", store);
  return replace_all(std::move(text), "{PAIRS}", print_u32(bands / 2));
}

std::vector<KernelSource> registry_sources(bool half_precision, bool device_addresses) {
  const KernelInterface frame_to_frame{{{"src", "texel", true}, {"dst", "texel", false}}, {}};
  std::vector<KernelSource> out;
  add_family(out, "quantise", kQuantise, {{{"src", "texel", true}, {"dst", "uint", false}}, {}}, half_precision,
             device_addresses);
  add_family(out, "quantise to texture", kQuantiseToTexture,
             {{{"src", "texel", true}}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}}, half_precision, device_addresses);
  out.push_back(assemble("reduce for the viewport", false, "", kReduceForViewport,
                         {{}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}},
                         device_addresses));
  add_family(out, "stride sample", kStrideSample, frame_to_frame, half_precision, device_addresses);
  out.push_back(box_mean(6, device_addresses));
  out.push_back(box_mean(4, device_addresses));
  if (half_precision) {
    out.push_back(precision_conversion(true, device_addresses));
    out.push_back(precision_conversion(false, device_addresses));
  }
  out.push_back(box_mean(2, device_addresses));
  add_image_kernels(out, half_precision, device_addresses);
  add_chain_kernels(out, half_precision, device_addresses);
  add_resample_kernels(out, half_precision, device_addresses);
  add_blur_kernels(out, half_precision, device_addresses);
  add_demosaic_kernels(out, device_addresses);
  add_denoise_kernels(out, device_addresses);
  add_capture_kernels(out, device_addresses);
  add_hdr_kernels(out, half_precision, device_addresses);
  return out;
}

}  // namespace tintaver::gpu
