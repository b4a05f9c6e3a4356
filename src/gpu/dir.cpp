/*
 * Runs three compute passes that differ only in kernel and inputs: two turn a frame into a
 * released inhibitor and one saturates an inhibitor that the caller has diffused in between. Each
 * public function hands dir_pass a kernel name and, for the fused release, the film's curve
 * tables; dir_pass makes the output frame, fills the uniform record and dispatches. The kernels
 * must be registered under the same names, with their buffers declared in the order dir_pass binds
 * them.
 */
#include "gpu/dir.hpp"

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"

namespace tintaver::gpu {
namespace {

// The block opens with n and row_stride, so silver_sign and pad0 complete the first 16 bytes and
// silver_offset starts on a vec4 boundary. DirRecord repeats this order; change both together.
constexpr std::string_view kDirFields =
    "float silver_sign; uint pad0;\n"
    "  vec4 silver_offset; vec4 donor_knee; vec4 donor_reference; vec4 receiver_knee; vec4 receiver_reference;\n"
    "  vec4 matrix[3];\n"
    "  uvec4 offset; uvec4 count; vec4 first; vec4 inv_step;";
// Scaled so that an input equal to reference returns unchanged: with knee 0.5 and reference 2, x =
// 2 gives 4 / 2 = 2, while x = 6 gives 12 / 4 = 3. A knee of 0 makes it the identity.
constexpr std::string_view kLangmuir = R"(
float langmuir(float x, float knee, float reference) {
  precise float r = ((knee * reference + 1.0) * x) / (x * knee + 1.0);
  return r;
}
)";

// All three releases are finished before the mixing loop starts, because each receiver m adds up
// all donors k. The first index of matrix is the donor; swapping the two would transpose the
// coupling.
constexpr std::string_view kRelease = R"(
vec3 dir_release(vec3 density, vec3 offset, float sign, vec3 knee, vec3 reference, vec4 matrix[3]) {
  vec3 released;
  for (uint c = 0u; c < 3u; ++c) {
    precise float silver = offset[c] + sign * density[c];
    released[c] = langmuir(silver, knee[c], reference[c]);
  }
  vec3 inhibitor;
  for (uint m = 0u; m < 3u; ++m) {
    precise float sum = 0.0;
    for (uint k = 0u; k < 3u; ++k) sum += released[k] * matrix[k][m];
    inhibitor[m] = sum;
  }
  return inhibitor;
}
)";

// The factor is 1 / ln 10, as GLSL has only natural and base-2 logarithms, so an exposure of 100
// reads the curve at 2. A NaN exposure fails v > 0.0 and takes the -1e30 branch; a NaN from the
// curve becomes density 0.
constexpr std::string_view kReleaseFused = R"(
  vec3 density;
  for (uint c = 0u; c < 3u; ++c) {
    float v = float(src[3u * i + c]);
    precise float q = v > 0.0 ? log(v) * 0.4342944819032518 : -1e30;
    float d = curve_at(c, q);
    density[c] = isnan(d) ? 0.0 : max(d, 0.0);
  }
  vec3 inhibitor = dir_release(density, params.silver_offset.xyz, params.silver_sign, params.donor_knee.xyz,
                               params.donor_reference.xyz, params.matrix);
  for (uint m = 0u; m < 3u; ++m) dst[3u * i + m] = texel(inhibitor[m]);
)";

// Densities enter as they are, without the curve read and the clamp at 0 of the fused body.
constexpr std::string_view kReleasePlain = R"(
  vec3 density = vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u]));
  vec3 inhibitor = dir_release(density, params.silver_offset.xyz, params.silver_sign, params.donor_knee.xyz,
                               params.donor_reference.xyz, params.matrix);
  for (uint m = 0u; m < 3u; ++m) dst[3u * i + m] = texel(inhibitor[m]);
)";

constexpr std::string_view kReceive = R"(
  for (uint c = 0u; c < 3u; ++c)
    dst[3u * i + c] = texel(langmuir(float(src[3u * i + c]), params.receiver_knee[c], params.receiver_reference[c]));
)";

struct DirRecord {
  std::uint32_t n, row_stride;
  float silver_sign;
  std::uint32_t pad0;
  std::array<float, 4> silver_offset, donor_knee, donor_reference, receiver_knee, receiver_reference;
  std::array<std::array<float, 4>, 3> matrix;
  std::array<std::uint32_t, 4> offset, count;
  std::array<float, 4> first, inv_step;
};
// 16 bytes of scalars, five vec4, three matrix rows and four more vec4: 16 + 80 + 48 + 64 = 208.
static_assert(sizeof(DirRecord) == 208);

std::array<float, 4> widen(const std::array<float, 3>& v) { return {v[0], v[1], v[2], 0.0f}; }
std::array<std::uint32_t, 4> widen(const std::array<std::uint32_t, 3>& v) { return {v[0], v[1], v[2], 0u}; }

// Without curves the last four members keep the zeros of the initialiser; the plain release and
// the receive bodies don't read them.
DirRecord record_of(const DeviceFrame& frame, const DirParams& p, const CurveTables* curves, const Workgroups& g) {
  DirRecord r{};
  r.n = static_cast<std::uint32_t>(std::uint64_t{frame.height} * frame.width);
  r.row_stride = g.row_stride;
  r.silver_sign = p.silver_sign;
  r.silver_offset = widen(p.silver_offset);
  r.donor_knee = widen(p.donor_knee);
  r.donor_reference = widen(p.donor_reference);
  r.receiver_knee = widen(p.receiver_knee);
  r.receiver_reference = widen(p.receiver_reference);
  for (std::size_t k = 0; k < 3; ++k) r.matrix[k] = widen(p.matrix[k]);
  if (curves) {
    r.offset = widen(curves->offset);
    r.count = widen(curves->count);
    r.first = widen(curves->first);
    r.inv_step = widen(curves->inv_step);
  }
  return r;
}

std::shared_ptr<DeviceFrame> dir_pass(GpuContext& ctx, const DeviceFrame& frame, const DirParams& p,
                                      const CurveTables* curves, std::string_view kernel, std::string_view label) {
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Workgroups g =
      workgroups_1d(std::uint64_t{frame.height} * frame.width, ctx.limits().max_workgroups_per_dimension);
  Bindings b;
  b.buffers = {frame.buffer, out->buffer};
  if (curves) {
    b.buffers.push_back(curves->x);
    b.buffers.push_back(curves->y);
  }
  b.set_params(record_of(frame, p, curves, g));
  run_compute_pass(ctx, ctx.kernel(kernel, frame.half), b, g.x, g.y, label);
  return out;
}

}  // namespace

// langmuir comes first because GLSL needs a function declared before it is called.
std::string dir_release_glsl() { return std::string(kLangmuir) + std::string(kRelease); }

std::shared_ptr<DeviceFrame> dir_release_fused_gpu(GpuContext& ctx, const DeviceFrame& exposure,
                                                   const CurveTables& curves, const DirParams& params) {
  return dir_pass(ctx, exposure, params, &curves, "dir release fused", "dir release fused");
}

std::shared_ptr<DeviceFrame> dir_release_gpu(GpuContext& ctx, const DeviceFrame& density, const DirParams& params) {
  return dir_pass(ctx, density, params, nullptr, "dir release", "dir release");
}

std::shared_ptr<DeviceFrame> dir_receive_gpu(GpuContext& ctx, const DeviceFrame& inhibitor, const DirParams& params) {
  return dir_pass(ctx, inhibitor, params, nullptr, "dir receive", "dir receive");
}

void add_dir_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  add_family(out, "dir release", element_kernel(kDirFields, dir_release_glsl(), kReleasePlain),
             {{input_array("src", "texel"), output_array("dst", "texel")}, {}}, half_precision, device_addresses);
  const std::string fused = element_kernel(
      kDirFields, dir_release_glsl() + curve_at_glsl("curve_at", "curve_x", "curve_y", "params."), kReleaseFused);
  add_family(out, "dir release fused", fused,
             {{input_array("src", "texel"), output_array("dst", "texel"), input_array("curve_x"),
               input_array("curve_y")},
              {}},
             half_precision, device_addresses);
  add_family(out, "dir receive", element_kernel(kDirFields, kLangmuir, kReceive),
             {{input_array("src", "texel"), output_array("dst", "texel")}, {}}, half_precision, device_addresses);
}

}  // namespace tintaver::gpu
