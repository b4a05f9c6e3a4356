/*
 * Sharpens the display-encoded picture with an unsharp mask computed in linear light, on the CPU
 * or on the device. prepare() settles the blur's sigma for the run, and run_cpu and run_gpu both
 * read it through sigma(). Either way the picture is decoded through a table, blurred, pushed away
 * from its blur and encoded through a second table. The device route also depends on
 * add_sharpen_kernels, whose kernel names and array order must agree with what sharpen_gpu asks
 * for and binds.
 */
#include "film_simulation/stages/sharpen/sharpen_stage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/blur_passes.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/scanner.hpp"
#include "gpu/blur.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"
#include "gpu/uniform_block.hpp"
#include "spectral/luminance.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

// Handed to gaussian_blur_plane on both CPU routes; the device blur is given the sigma alone.
constexpr float kTruncate = 4.0f;
using Table = std::array<float, 4097>;

// D[k] = decode(k / 4096) and E[k] = encode((k / 4096)^2): the encode table is read by
// the square root of a linear value, finest near black.
struct Tables {
  Table decode{}, encode{};
  Tables() {
    for (std::size_t k = 0; k < 4097; ++k) {
      const float x = static_cast<float>(k) / 4096.0f;
      decode[k] = decode_srgb_value(x);
      // Squaring here pairs with the square root in enc(): sample 1024 has x = 0.25 and stores the
      // encoding of 0.0625, and enc(0.0625) takes the root 0.25 and lands on sample 1024 again.
      encode[k] = encode_srgb_value(x * x);
    }
  }
  static float read(const Table& t, float x) {
    // The cap at 4095 keeps i + 1 inside the table. For x = 4096 the index is 4095 and the
    // fraction 1, which yields the last sample exactly.
    const std::size_t i = std::min<std::size_t>(saturating_cast<std::size_t>(x), 4095);
    return t[i] + (x - static_cast<float>(i)) * (t[i + 1] - t[i]);
  }
  float dec(float v) const { return read(decode, std::clamp(v, 0.0f, 1.0f) * 4096.0f); }
  // Negative light is raised to 0 before the root, which would otherwise give NaN.
  float enc(float y) const { return read(encode, std::min(std::sqrt(std::max(y, 0.0f)), 1.0f) * 4096.0f); }
};

// Moves v away from its blur b: v = 0.5, b = 0.4 and amount 0.7 give 0.57. Where v equals b
// nothing changes, and the clamp cuts overshoot at either end.
float sharpened(float v, float b, float amount) {
  return std::clamp(v + amount * (v - b), 0.0f, 1.0f);
}

// The triple moved onto luminance s: scaled where it has luminance (the hue
// survives), lifted additively near black.
std::array<float, 3> toward_luma(const std::array<float, 3>& v, float y, float s) {
  std::array<float, 3> out{};
  // The threshold also keeps the division away from zero. With y = 0.2 and s = 0.3 each channel
  // grows by 1.5; channels are clamped separately, so one that reaches 1 stops there while the
  // others keep their scaled values.
  for (int c = 0; c < 3; ++c)
    out[c] = y > 1e-8f ? std::clamp(v[c] * (s / y), 0.0f, 1.0f) : std::clamp(v[c] + (s - y), 0.0f, 1.0f);
  return out;
}

// A weighted sum of the decoded channels: the luma weights give a luminance plane, a weight of 1
// on one channel and 0 elsewhere gives that channel alone. Each row writes only its own stretch of
// the plane, so rows can run in parallel.
Plane decoded_plane(const ImageFrame& x, const Tables& t, const std::array<float, 3>& weights) {
  Plane p(x.height(), x.width());
  parallel_rows(x.height(), [&](std::size_t r) {
    const auto row = x.row(r);
    float* out = p.data.data() + r * x.width();
    for (std::size_t c = 0; c < x.width(); ++c)
      out[c] = t.dec(row[3 * c]) * weights[0] + t.dec(row[3 * c + 1]) * weights[1] +
               t.dec(row[3 * c + 2]) * weights[2];
  });
  return p;
}

ImageFrame sharpen_on_cpu(const SharpenSettings& s, float sigma, const ImageFrame& x) {
  if (!s.enabled) return copy_frame(x);
  // The loops below index pixels as 3 * c + k, which holds only for three packed channels.
  if (x.channels() != 3 || x.size() != x.pixels() * 3)
    stop("the pipeline hands its stages contiguous arrays");
  const Tables t;
  const float mix = std::clamp(s.luma_mix, 0.0f, 1.0f);
  const std::array<float, 3> luma{spectral::kRec709LumaWeights[0], spectral::kRec709LumaWeights[1],
                                  spectral::kRec709LumaWeights[2]};
  // Requested as Unfilled, so each route below has to write all three channels of every pixel.
  ImageFrame out(x.height(), x.width(), 3, ImageFrame::Unfilled{});
  // On luminance alone a single blurred plane is enough; any lower mix needs one for each channel.
  if (mix >= 1.0f) {
    Plane y = decoded_plane(x, t, luma);
    const Plane blurred = gaussian_blur_plane(y.view(), sigma, kTruncate);
    parallel_rows(x.height(), [&](std::size_t r) {
      const auto row = x.row(r);
      auto dst = out.row(r);
      for (std::size_t c = 0; c < x.width(); ++c) {
        const std::array<float, 3> v{t.dec(row[3 * c]), t.dec(row[3 * c + 1]), t.dec(row[3 * c + 2])};
        const float lum = spectral::luminance_rec709(v[0], v[1], v[2]);
        const float target = std::clamp(lum + s.amount * (lum - blurred.data[r * x.width() + c]), 0.0f, 1.0f);
        const auto o = toward_luma(v, lum, target);
        for (int k = 0; k < 3; ++k) dst[3 * c + k] = t.enc(o[k]);
      }
    });
    return out;
  }
  std::array<Plane, 3> blurred;
  for (std::size_t k = 0; k < 3; ++k) {
    std::array<float, 3> pick{};
    pick[k] = 1.0f;
    Plane p = decoded_plane(x, t, pick);
    blurred[k] = gaussian_blur_plane(p.view(), sigma, kTruncate);
  }
  parallel_rows(x.height(), [&](std::size_t r) {
    const auto row = x.row(r);
    auto dst = out.row(r);
    for (std::size_t c = 0; c < x.width(); ++c) {
      const std::size_t i = r * x.width() + c;
      const std::array<float, 3> v{t.dec(row[3 * c]), t.dec(row[3 * c + 1]), t.dec(row[3 * c + 2])};
      const std::array<float, 3> b{blurred[0].data[i], blurred[1].data[i], blurred[2].data[i]};
      std::array<float, 3> o{sharpened(v[0], b[0], s.amount), sharpened(v[1], b[1], s.amount),
                             sharpened(v[2], b[2], s.amount)};
      if (mix > 0.0f) {
        // Blurring is linear, so the luminance of the three blurred channels serves as the blurred
        // luminance and no fourth blur is needed.
        const float lum = spectral::luminance_rec709(v[0], v[1], v[2]),
                    lum_b = spectral::luminance_rec709(b[0], b[1], b[2]);
        const float target = std::clamp(lum + s.amount * (lum - lum_b), 0.0f, 1.0f);
        const auto l = toward_luma(v, lum, target);
        // The blend happens in linear light, before encoding: a mix of 0.25 takes three quarters
        // of the per-channel result and one quarter of the luminance result.
        for (int k = 0; k < 3; ++k) o[k] = (1.0f - mix) * o[k] + mix * l[k];
      }
      for (int k = 0; k < 3; ++k) dst[3 * c + k] = t.enc(o[k]);
    }
  });
  return out;
}

// The unsharp mask on the device: the display-encoded picture decoded to linear light
// through a table ("sharpen decode"), blurred, and sharpened per channel or on the
// luminance alone, then encoded through a second table ("sharpen apply").
struct SharpenPass {
  // The spans own nothing, so the tables behind them must outlive the pass.
  std::span<const float> decode, encode;  // 4097 samples each, read by linear interpolation
  float amount = 0;
  float mix = 0;  // 0 per channel ... 1 on the luminance alone
  float sigma = 0;
};

// Five values of four bytes make 20 bytes, and the three pads bring the record to 32.
// uniform_fields() lists the members in declaration order, so a change to one must be made in the
// other.
struct SharpenRecord {
  std::uint32_t n, row_stride, luma_only;
  float amount, mix;
  std::uint32_t pad0, pad1, pad2;

  static constexpr auto uniform_fields() {
    using R = SharpenRecord;
    using gpu::uniform_field;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("luma_only", &R::luma_only, "uint"),
                      uniform_field("amount", &R::amount, "float"),
                      uniform_field("mix_luma", &R::mix, "float"), uniform_field("pad0", &R::pad0, "uint"),
                      uniform_field("pad1", &R::pad1, "uint"), uniform_field("pad2", &R::pad2, "uint"));
  }
};

// The sharpened frame; a null frame when the blur is wider than a pass takes.
Result<std::shared_ptr<gpu::DeviceFrame>> sharpen_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& frame,
                                                      const SharpenPass& pass) {
  if (pass.decode.size() != 4097 || pass.encode.size() != 4097)
    stop("the sharpen tables hold 4097 samples each");
  const std::uint64_t n = std::uint64_t{frame.height} * frame.width;
  const gpu::Workgroups g = gpu::workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  const bool luma_only = pass.mix >= 1.0f;
  const SharpenRecord record{
      static_cast<std::uint32_t>(n), g.row_stride, luma_only ? 1u : 0u, pass.amount, pass.mix, 0, 0, 0};
  const auto decode = gpu::upload_floats(ctx, pass.decode), encode = gpu::upload_floats(ctx, pass.encode);
  auto linear = gpu::frame_like(ctx, frame.height, frame.width, frame.half);
  gpu::Bindings b;
  // The order follows the arrays declared for "sharpen decode" in add_sharpen_kernels: source,
  // destination, decode table, encode table.
  b.buffers = {frame.buffer, linear->buffer, decode, encode};
  b.set_params(record);
  gpu::run_compute_pass(ctx, ctx.kernel("sharpen decode", frame.half), b, g.x, g.y, "sharpen decode");
  // With a sigma of zero the linear frame itself is bound as the blurred one.
  std::shared_ptr<gpu::DeviceFrame> blurred = linear;
  if (pass.sigma > 0.0f) {
    auto made = gpu::lens_blur_gpu(ctx, *linear, pass.sigma);
    // Passes on either an error or the null frame that means the blur is too wide.
    if (!made || !*made) return made;
    blurred = std::move(*made);
  }
  auto out = gpu::frame_like(ctx, frame.height, frame.width, frame.half);
  gpu::Bindings a;
  // The first buffer is the original encoded frame again, not the decoded one; the blurred frame
  // comes second, as the kernel's declaration has it.
  a.buffers = {frame.buffer, blurred->buffer, out->buffer, decode, encode};
  a.set_params(record);
  gpu::run_compute_pass(ctx, ctx.kernel("sharpen apply", frame.half), a, g.x, g.y, "sharpen apply");
  return out;
}

}  // namespace

// Three sigmas of the blur: a radius of 0.0375 on a long side of 4000 gives a sigma of 1.5 pixels
// and a margin of 4.5. A disabled stage needs no margin.
float SharpenSettings::roi_margin(const RoiContext& roi) const {
  if (!enabled) return 0.0f;
  return 3.0f * radius_pct * 0.01f * static_cast<float>(roi.long_side);
}

namespace {

// The blur's sigma: a share of the long side of the frame.
float sharpen_sigma(const SharpenSettings& s, std::uint32_t long_side) {
  return (s.radius_pct * 0.01f) * static_cast<float>(long_side);
}

}  // namespace

// Takes the sigma from the run's frame rather than from the input, so an input of another size in
// the same run is still blurred by the same amount.
Status SharpenStage::prepare(const RunContext& ctx) {
  const std::uint32_t long_side = std::max(ctx.frame.width, ctx.frame.height);
  if (long_side == 0)
    sigma_.set(std::nullopt);
  else
    sigma_.set(sharpen_sigma(settings_, long_side));
  return success();
}

float SharpenStage::sigma(std::size_t height, std::size_t width) const {
  // The prepared value wins over the size passed in, which counts only when none was stored.
  if (const std::optional<float>& prepared = sigma_.get()) return *prepared;
  return sharpen_sigma(settings_, static_cast<std::uint32_t>(std::max(width, height)));
}

Result<CpuAnswer> SharpenStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(sharpen_on_cpu(settings_, sigma(input.height(), input.width()), input));
}

GpuAnswer SharpenStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  if (!settings_.enabled) return NotHandled{};
  auto frame = device_input(ctx, input);
  // An error or a null frame goes straight to device_answer, before the frame is dereferenced.
  if (!frame || !*frame) return device_answer(std::move(frame));
  // Built once, on the first enabled run that has a device frame, and kept for the process, so the
  // spans in the pass stay valid.
  static const Tables tables;
  SharpenPass pass;
  pass.decode = tables.decode;
  pass.encode = tables.encode;
  pass.amount = settings_.amount;
  // Clamped here because sharpen_gpu chooses luminance-only by testing for 1 or more and writes
  // the mix into the record as it stands.
  pass.mix = std::clamp(settings_.luma_mix, 0.0f, 1.0f);
  pass.sigma = sigma(input.height(), input.width());
  return device_answer(sharpen_gpu(*ctx.control.gpu, **frame, pass));
}

// Registers both kernels under the names sharpen_gpu looks up. SharpenRecord describes the
// parameters of each, so one record layout serves both passes.
void add_sharpen_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses) {
  using gpu::input_array, gpu::output_array;
  gpu::add_file_family(out, "sharpen decode", "sharpen_decode.comp",
                       {{input_array("src", "texel"), output_array("dst", "texel"), input_array("decode"),
                         input_array("encode")},
                        {}},
                       half_precision, device_addresses, {gpu::element_fields<SharpenRecord>()});
  gpu::add_file_family(out, "sharpen apply", "sharpen_apply.comp",
                       {{input_array("src", "texel"), input_array("blurred", "texel"),
                         output_array("dst", "texel"), input_array("decode"), input_array("encode")},
                        {}},
                       half_precision, device_addresses, {gpu::element_fields<SharpenRecord>()});
}

}  // namespace tintaver::film_simulation
