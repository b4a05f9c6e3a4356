/*
 * Sharpens a display-encoded frame with two compute passes and a blur between them. The first pass
 * decodes the frame to linear values, the blur softens them, and the second decodes the original
 * frame again, pushes each pixel away from its blurred value and encodes the result. Both kernels
 * share one field list and one set of helpers, so a single uniform record serves both passes. The
 * order of the buffers bound in sharpen_gpu has to follow the order of the arrays declared in
 * add_sharpen_kernels.
 */
#include "gpu/sharpen.hpp"

#include "gpu/blur.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {
namespace {

// The tables' reads, the Rec. 709 luminance and the move onto a luminance, term for
// term as the CPU computes them.
constexpr std::string_view kSharpenFields =
    "uint luma_only; float amount; float mix_luma; uint pad0; uint pad1; uint pad2;";
// The index stops at 4095 so that i + 1 never passes 4096, the last of the 4097 samples: a value
// of 1 gives x = 4096, i = 4095 and a fraction of 1, which lands on that last sample. The encode
// table is indexed by the square root of the linear value, so 0.25 reads sample 2048.
constexpr std::string_view kSharpenHelpers = R"(
float table_read(uint which, float x) {
  uint i = x > 0.0 ? min(uint(x), 4095u) : 0u;
  float t0 = which == 0u ? decode[i] : encode[i];
  float t1 = which == 0u ? decode[i + 1u] : encode[i + 1u];
  precise float r = t0 + (x - float(i)) * (t1 - t0);
  return r;
}
float dec(float v) { precise float x = clamp(v, 0.0, 1.0) * 4096.0; return table_read(0u, x); }
float enc(float y) { precise float x = min(sqrt(max(y, 0.0)), 1.0) * 4096.0; return table_read(1u, x); }
float lum(vec3 v) { precise float l = (0.2126 * v.x + 0.7152 * v.y) + 0.0722 * v.z; return l; }
vec3 decoded(uint i) { return vec3(dec(float(src[3u * i])), dec(float(src[3u * i + 1u])), dec(float(src[3u * i + 2u]))); }
)";

// With luma_only set, the three channels carry the same luminance, which is why the apply pass
// then reads b.x alone.
constexpr std::string_view kDecode = R"(
  vec3 v = decoded(i);
  if (params.luma_only == 1u) v = vec3(lum(v));
  dst[3u * i] = texel(v.x);
  dst[3u * i + 1u] = texel(v.y);
  dst[3u * i + 2u] = texel(v.z);
)";

// Scaling by s / y keeps the ratios between the channels: y = 0.3 and s = 0.45 turn 0.4 into 0.6,
// while 0.8 would reach 1.2 and is clamped to 1. At a luminance of 1e-8 or less the quotient is
// useless, so the difference is added instead.
constexpr std::string_view kTowardLuma = R"(
vec3 toward_luma(vec3 v, float y, float s) {
  vec3 out_v;
  for (uint c = 0u; c < 3u; ++c) {
    precise float scaled = v[c] * (s / y);
    precise float lifted = v[c] + (s - y);
    out_v[c] = clamp(y > 1e-8 ? scaled : lifted, 0.0, 1.0);
  }
  return out_v;
}
)";

// The sharpened value overshoots by the local difference: y = 0.5 over a blurred 0.4 with an
// amount of 1.5 gives 0.65. Both results are clamped before they are mixed, so the mix itself
// stays within 0 to 1 for a mix_luma below 1.
constexpr std::string_view kApply = R"(
  vec3 v = decoded(i);
  vec3 b = vec3(float(blurred[3u * i]), float(blurred[3u * i + 1u]), float(blurred[3u * i + 2u]));
  float y = lum(v);
  vec3 o;
  if (params.luma_only == 1u) {
    precise float target = y + params.amount * (y - b.x);
    o = toward_luma(v, y, clamp(target, 0.0, 1.0));
  } else {
    precise vec3 s = v + params.amount * (v - b);
    o = clamp(s, vec3(0.0), vec3(1.0));
    if (params.mix_luma > 0.0) {
      precise float target = y + params.amount * (y - lum(b));
      vec3 l = toward_luma(v, y, clamp(target, 0.0, 1.0));
      precise vec3 m = (1.0 - params.mix_luma) * o + params.mix_luma * l;
      o = m;
    }
  }
  dst[3u * i] = texel(enc(o.x));
  dst[3u * i + 1u] = texel(enc(o.y));
  dst[3u * i + 2u] = texel(enc(o.z));
)";

// Matched to the shader block by position, not by name: n and row_stride come first, then the
// members in the order of kSharpenFields. The pads bring it to 32 bytes, a multiple of 16.
struct SharpenRecord {
  std::uint32_t n, row_stride, luma_only;
  float amount, mix;
  std::uint32_t pad0, pad1, pad2;
};

}  // namespace

Result<std::shared_ptr<DeviceFrame>> sharpen_gpu(GpuContext& ctx, const DeviceFrame& frame, const SharpenPass& pass) {
  // The shader indexes the tables up to sample 4096 without checking their length.
  if (pass.decode.size() != 4097 || pass.encode.size() != 4097) stop("the sharpen tables hold 4097 samples each");
  const std::uint64_t n = std::uint64_t{frame.height} * frame.width;
  const Workgroups g = workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  const bool luma_only = pass.mix >= 1.0f;
  const SharpenRecord record{static_cast<std::uint32_t>(n), g.row_stride, luma_only ? 1u : 0u, pass.amount, pass.mix,
                             0, 0, 0};
  const auto decode = upload_floats(ctx, pass.decode), encode = upload_floats(ctx, pass.encode);
  auto linear = frame_like(ctx, frame.height, frame.width, frame.half);
  Bindings b;
  b.buffers = {frame.buffer, linear->buffer, decode, encode};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("sharpen decode", frame.half), b, g.x, g.y, "sharpen decode");
  // With no blur to make, the decoded frame stands in for its own blur and the differences in the
  // apply pass vanish, apart from the rounding of the stored texels.
  std::shared_ptr<DeviceFrame> blurred = linear;
  if (pass.sigma > 0.0f) {
    auto made = lens_blur_gpu(ctx, *linear, pass.sigma);
    // An error and a null frame both go back to the caller unchanged; the null one must not reach
    // the dereference below.
    if (!made || !*made) return made;
    blurred = std::move(*made);
  }
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  Bindings a;
  // The source frame is bound again rather than the decoded one, which may hold luminance alone
  // and no colour.
  a.buffers = {frame.buffer, blurred->buffer, out->buffer, decode, encode};
  a.set_params(record);
  run_compute_pass(ctx, ctx.kernel("sharpen apply", frame.half), a, g.x, g.y, "sharpen apply");
  return out;
}

void add_sharpen_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  add_family(out, "sharpen decode", element_kernel(kSharpenFields, kSharpenHelpers, kDecode),
             {{input_array("src", "texel"), output_array("dst", "texel"), input_array("decode"),
               input_array("encode")},
              {}},
             half_precision, device_addresses);
  add_family(out, "sharpen apply",
             element_kernel(kSharpenFields, std::string(kSharpenHelpers) + std::string(kTowardLuma), kApply),
             {{input_array("src", "texel"), input_array("blurred", "texel"), output_array("dst", "texel"),
               input_array("decode"), input_array("encode")},
              {}},
             half_precision, device_addresses);
}

}  // namespace tintaver::gpu
