/*
 * Runs Gaussian blurs as compute passes recorded into one encoder and submitted once at the end. A
 * mixture first builds its box-decimated levels, blurs each rung's terms on its own level, then
 * carries results from the coarsest rung towards the finest, adding as it goes. Rung 1 joins the
 * output inside the last vertical pass on rung 0, which spares a separate upsampling pass. The
 * lens blur is the same path with a single term. Both entry points return an empty pointer as a
 * success when a sigma is too wide or infinite, so callers must test the pointer as well as the
 * error.
 */
#include "gpu/blur.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"
#include "gpu/resample.hpp"
#include "gpu/shaders.hpp"
#include "gpu/uniform_block.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {
namespace {

// The widest rung sigma a pass takes: wider Gaussians (or non-finite ones) are left to
// the CPU path, whose blur handles them without a tap per pixel of radius.
constexpr float kWidestPassSigma = 2048.0f;

// Sixteen 4-byte words, padded to 64 bytes. The record has no field list of its own to hand to the
// kernel source, so a change here has to be matched by hand in blur_fir.comp.
struct BlurRecord {
  std::uint32_t width, height;
  std::int32_t radius;
  std::uint32_t axis;
  float weight;
  std::uint32_t accumulate;
  std::int32_t taps;
  std::uint32_t fold, fold_w, fold_h, fold_factor;
  std::uint32_t pad[5];
};
static_assert(sizeof(BlurRecord) == 64);

// Here the field list travels with the record: add_blur_kernels passes it to the kernel source, so
// names, order and types below must follow the members.
struct UpsampleParams {
  std::uint32_t n, row_stride, dst_w, dst_h, src_w, src_h, factor, accumulate;

  static constexpr auto uniform_fields() {
    using R = UpsampleParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("dst_w", &R::dst_w, "uint"), uniform_field("dst_h", &R::dst_h, "uint"),
                      uniform_field("src_w", &R::src_w, "uint"), uniform_field("src_h", &R::src_h, "uint"),
                      uniform_field("factor", &R::factor, "uint"),
                      uniform_field("accumulate", &R::accumulate, "uint"));
  }
};

// A Gaussian's FIR reach in sigmas, the host's: one cut at 3 sigmas leaves out a
// quarter percent of its weight, which a sharpen lifts out of the shadows beside a
// bright edge by a few levels.
constexpr float kTruncate = 4.0f;

// Sigma 1.5 gives 6 and sigma 0.3 gives ceil(1.2) = 2. Both blur entry points turn away infinite
// and very wide sigmas before they get here, which keeps the float within the range of the cast.
std::int32_t radius_of(float sigma) {
  const float r = std::ceil(kTruncate * sigma);
  return r > 0.0f ? static_cast<std::int32_t>(r) : 0;  // NaN gives 0
}

// Division rounded up, with a floor of one: 17 items at 8 a group take 3 groups, and 0 items still
// take 1.
std::uint32_t groups(std::size_t v, std::size_t per) {
  return static_cast<std::uint32_t>(std::max<std::size_t>((v + per - 1) / per, 1));
}

// A coarser level added while a pass writes: the frame and its factor.
struct Fold {
  // Null means nothing is folded in, and the pass then ignores the factor.
  const DeviceFrame* coarse = nullptr;
  std::uint64_t factor = 1;
};

// One FIR pass from `src` into `dst` (both of dst's size).
void fir_pass(Encoder& encoder, const DeviceFrame& src, const DeviceFrame& dst,
              const std::shared_ptr<GpuBuffer>& taps, std::int32_t radius, std::size_t tap_count,
              std::uint32_t axis, bool accumulate, float weight, Fold fold, bool rgb) {
  GpuContext& ctx = encoder.context();
  BlurRecord r{};
  r.width = static_cast<std::uint32_t>(dst.width);
  r.height = static_cast<std::uint32_t>(dst.height);
  r.radius = radius;
  r.axis = axis;
  r.weight = weight;
  r.accumulate = accumulate ? 1u : 0u;
  r.taps = static_cast<std::int32_t>(tap_count);
  // Without a fold the sizes and the factor are 1 rather than 0, and the flag alone tells the
  // kernel whether to read the coarse level.
  r.fold = fold.coarse ? 1u : 0u;
  r.fold_w = fold.coarse ? static_cast<std::uint32_t>(fold.coarse->width) : 1u;
  r.fold_h = fold.coarse ? static_cast<std::uint32_t>(fold.coarse->height) : 1u;
  r.fold_factor = fold.coarse ? static_cast<std::uint32_t>(fold.factor) : 1u;
  Bindings b;
  // The kernel declares four buffers, so the coarse slot is filled with the source when there is
  // no fold. The order must match the interface in add_blur_kernels.
  b.buffers = {src.buffer, dst.buffer, taps, fold.coarse ? fold.coarse->buffer : src.buffer};
  b.set_params(r);
  const bool along_x = axis == 0;
  // The blurred axis is first cut into lanes of four outputs, then both axes into groups of 8. A
  // 1920 x 1080 frame takes 60 x 135 groups along x and 240 x 34 along y.
  const std::uint32_t x = along_x ? groups(groups(dst.width, 4), 8) : groups(dst.width, 8);
  const std::uint32_t y = along_x ? groups(dst.height, 8) : groups(groups(dst.height, 4), 8);
  dispatch_compute(encoder, ctx.kernel(rgb ? "blur fir rgb" : "blur fir", dst.half), b, x, y,
                   along_x ? "blur fir h" : "blur fir v");
}

void upsample_pass(Encoder& encoder, const DeviceFrame& src, const DeviceFrame& dst, std::uint64_t factor,
                   bool accumulate) {
  GpuContext& ctx = encoder.context();
  const std::uint64_t n = std::uint64_t{dst.height} * dst.width;
  // The pixels are numbered in one run that may spill into a second dispatch dimension to stay
  // under the device limit; row_stride lets the kernel rebuild the index from both.
  const Workgroups g = workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  UpsampleParams record{static_cast<std::uint32_t>(n),         g.row_stride,
                        static_cast<std::uint32_t>(dst.width), static_cast<std::uint32_t>(dst.height),
                        static_cast<std::uint32_t>(src.width), static_cast<std::uint32_t>(src.height),
                        static_cast<std::uint32_t>(factor),    accumulate ? 1u : 0u};
  Bindings b;
  b.buffers = {src.buffer, dst.buffer};
  b.set_params(record);
  dispatch_compute(encoder, ctx.kernel("upsample", dst.half), b, g.x, g.y, "upsample");
}

// Compares exactly. Equal channels can share one set of taps and take the weight as a uniform,
// while any difference sends the term to the three-channel taps.
bool scalar(const BlurTerm& t) {
  return t.weights[0] == t.weights[1] && t.weights[1] == t.weights[2] && t.sigmas[0] == t.sigmas[1] &&
         t.sigmas[1] == t.sigmas[2];
}

// dst = the sum of the terms' blurs of src, plus the fold's upsampled coarse level
// (added by the last term's vertical pass).
void blur_terms(Encoder& encoder, const DeviceFrame& src, const DeviceFrame& dst,
                const std::vector<BlurTerm>& terms, Fold fold) {
  GpuContext& ctx = encoder.context();
  // One scratch frame serves all the terms, since each horizontal pass overwrites it. The list
  // must not be empty: without a vertical pass neither dst nor the fold would be written.
  const auto temp = frame_like(ctx, src.height, src.width, src.half);
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const BlurTerm& t = terms[k];
    // The fold rides on the last term only; on more than one it would be added repeatedly.
    const Fold here = k + 1 == terms.size() ? fold : Fold{};
    if (scalar(t)) {
      const std::int32_t r = radius_of(t.sigmas[0]);
      const std::vector<float> taps = blur_taps(r, t.sigmas[0]);
      const auto buffer = upload_floats(ctx, taps);
      fir_pass(encoder, src, *temp, buffer, r, taps.size(), 0, false, 1.0f, {}, false);
      // The first term stores and later ones add, so dst needs no clearing. The weight is applied
      // in this pass alone, because using it in both would square it.
      fir_pass(encoder, *temp, dst, buffer, r, taps.size(), 1, k > 0, t.weights[0], here, false);
      continue;
    }
    std::int32_t r = 0;
    // The channels share one tap loop, so the widest channel sets the radius and the narrower ones
    // are padded with zeros.
    for (float s : t.sigmas) r = std::max(r, radius_of(s));
    const std::vector<float> across = blur_taps_rgb(r, t.sigmas, nullptr);
    // The weights are baked into the vertical taps here, which is why the pass below takes a
    // weight of 1.
    const std::vector<float> down = blur_taps_rgb(r, t.sigmas, &t.weights);
    const std::size_t count = across.size() / 3;
    fir_pass(encoder, src, *temp, upload_floats(ctx, across), r, count, 0, false, 1.0f, {}, true);
    fir_pass(encoder, *temp, dst, upload_floats(ctx, down), r, count, 1, k > 0, 1.0f, here, true);
  }
}

// A single unfit sigma in any channel rejects the whole ladder, so a mixture is never split
// between the device and the CPU.
bool passable(const BlurLadder& ladder) {
  for (const BlurRung& rung : ladder)
    for (const BlurTerm& t : rung.terms)
      for (float s : t.sigmas)
        if (!std::isfinite(s) || s > kWidestPassSigma) return false;
  return true;
}

}  // namespace

// Radius 2 and sigma 1 give 0.054, 0.244, 0.403, 0.244, 0.054 and three zeros of padding. A
// negative radius counts as 0 and yields one tap of 1.
std::vector<float> blur_taps(std::int32_t radius, float sigma) {
  const std::int32_t r = std::max(radius, 0);
  // The floor keeps the division below defined for a sigma of 0, where the taps become an impulse:
  // the centre is exp(0) and its neighbours underflow to 0.
  const float s = std::max(sigma, 1e-6f);
  std::vector<float> taps(static_cast<std::size_t>(2 * r + 1));
  float sum = 0.0f;
  for (std::int32_t i = 0; i <= 2 * r; ++i) {
    const float d = static_cast<float>(i - r) / s;
    taps[static_cast<std::size_t>(i)] = std::exp(-0.5f * d * d);
    sum += taps[static_cast<std::size_t>(i)];
  }
  for (float& t : taps) t /= sum;
  // Padding comes after the normalising and adds only zeros, so the sum stays 1. The centre
  // remains at index r, not at the middle of the padded array.
  taps.resize((taps.size() + 3) / 4 * 4, 0.0f);
  return taps;
}

// The result is interleaved as tap x 3 + channel. With a common radius of 4 and a channel of sigma
// 0.5, whose own radius is 2, that channel fills taps 2 to 6 and is zero elsewhere; the 9 taps are
// padded to 12, or 36 floats.
std::vector<float> blur_taps_rgb(std::int32_t radius, const std::array<float, 3>& sigmas,
                                 const std::array<float, 3>* weights) {
  const std::int32_t big = std::max(radius, 0);
  const std::size_t count = (static_cast<std::size_t>(2 * big + 1) + 3) / 4 * 4;
  std::vector<float> out(count * 3, 0.0f);
  for (std::size_t c = 0; c < 3; ++c) {
    // Capping at the common radius keeps big - r from going negative, which would write ahead of
    // the array.
    const std::int32_t r = std::min(big, radius_of(sigmas[c]));
    const std::vector<float> own = blur_taps(r, std::max(sigmas[c], 1e-6f));
    const float w = weights ? (*weights)[c] : 1.0f;
    for (std::int32_t j = 0; j <= 2 * r; ++j)
      out[static_cast<std::size_t>(big - r + j) * 3 + c] = own[static_cast<std::size_t>(j)] * w;
  }
  return out;
}

Result<std::shared_ptr<DeviceFrame>> lens_blur_gpu(GpuContext& ctx, const DeviceFrame& frame, float sigma) {
  // Written as a negation so that NaN fails too and is reported as an error, while infinity passes
  // on to the next line.
  if (!(sigma > 0.0f)) return error("a lens blur at sigma {}", sigma);
  if (!std::isfinite(sigma) || sigma > kWidestPassSigma) return std::shared_ptr<DeviceFrame>();
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  Encoder encoder(ctx);
  blur_terms(encoder, frame, *out, {BlurTerm{{1.0f, 1.0f, 1.0f}, {sigma, sigma, sigma}}}, {});
  encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
  return out;
}

Result<std::shared_ptr<DeviceFrame>> blur_mixture_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                      const BlurLadder& ladder, const DeviceFrame* banded) {
  std::size_t live = 0;
  for (const BlurRung& rung : ladder) live += rung.terms.size();
  // A mixture with nothing to blur is an ordinary error for the caller, but a malformed ladder or
  // a mismatched fork below is a programming mistake and stops the program.
  if (ladder.empty() || live == 0) return error("a blur mixture with no live terms");
  for (std::size_t k = 1; k < ladder.size(); ++k)
    if (ladder[k].step < 2 || ladder[k].terms.empty())
      stop("a rung above the first decimates and holds a term");
  // The band count is rounded up: 1081 rows at step 4 need 271 band rows.
  if (banded && (ladder.size() < 2 || banded->width != frame.width ||
                 banded->height != (frame.height + ladder[1].step - 1) / ladder[1].step))
    stop("a banded fork was built for a different ladder than this mixture's");
  if (!passable(ladder)) return std::shared_ptr<DeviceFrame>();
  if (ctx.sync_timing()) {
    std::string plan;
    std::uint64_t work = 0, factor = 1;
    // Steps are relative to the rung before, so the factor accumulates: steps 1, 2, 2 print as
    // 1/1, 1/2, 1/4. The estimate follows the first channel's sigma and shrinks with the square of
    // the factor.
    for (const BlurRung& rung : ladder) {
      factor *= rung.step;
      for (const BlurTerm& t : rung.terms) {
        const std::uint64_t taps = 2 * static_cast<std::uint64_t>(radius_of(t.sigmas[0])) + 1;
        work += std::uint64_t{frame.width} * frame.height * taps / (factor * factor);
        plan += fmt::format("\n  1/{:<3} sigma {:>7.2f}  {:>4} taps  w {:.3f}", factor, t.sigmas[0], taps,
                            t.weights[0]);
      }
    }
    std::fputs(fmt::format("[blur] {}x{}, {:.1f}M taps-pixels a pass (x2 axes, x3 channels):{}\n",
                           frame.width, frame.height, static_cast<double>(work) / 1e6, plan)
                   .c_str(),
               stderr);
  }
  // The input itself sits at index 0, so levels[k] lines up with ladder[k].
  std::vector<std::shared_ptr<DeviceFrame>> levels{std::make_shared<DeviceFrame>(frame)};
  for (std::size_t k = 1; k < ladder.size(); ++k) {
    const auto factor = static_cast<std::uint32_t>(ladder[k].step);
    // The banded fork has its rows averaged already, so only its columns are left to reduce. Each
    // further level is made from the one before, as the steps are relative.
    levels.push_back(k == 1 && banded ? decimate_x_gpu(ctx, *banded, factor)
                                      : resample_gpu(ctx, *levels.back(), factor, false));
  }
  Encoder encoder(ctx);
  std::vector<std::shared_ptr<DeviceFrame>> blurred(ladder.size());
  for (std::size_t k = 1; k < ladder.size(); ++k) {
    blurred[k] = frame_like(ctx, levels[k]->height, levels[k]->width, frame.half);
    blur_terms(encoder, *levels[k], *blurred[k], ladder[k].terms, {});
  }
  // Coarsest first, so that a rung has collected all the coarser ones before it is upsampled
  // itself. With four rungs, 3 goes into 2 and then 2 into 1. The loop ends at 2 because rung 1
  // goes straight to the output.
  for (std::size_t k = ladder.size() - 1; k >= 2; --k)
    upsample_pass(encoder, *blurred[k], *blurred[k - 1], ladder[k].step, true);
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Fold fold = ladder.size() > 1 ? Fold{blurred[1].get(), ladder[1].step} : Fold{};
  // With no terms on rung 0, the live count above guarantees a rung 1. Its upsampling then stores
  // instead of adding, since nothing has been written to the output yet.
  if (!ladder[0].terms.empty())
    blur_terms(encoder, frame, *out, ladder[0].terms, fold);
  else
    upsample_pass(encoder, *blurred[1], *out, ladder[1].step, false);
  encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
  return out;
}

void add_blur_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  // This buffer order is the one fir_pass binds in. The two FIR kernels share it and one source
  // file, and differ by the RGB_TAPS macro that switches to three values a tap.
  const KernelInterface fir{{input_array("src", "texel"), output_array("dst", "texel"), input_array("taps"),
                             input_array("coarse", "texel")},
                            {}};
  add_file_family(out, "blur fir", "blur_fir.comp", fir, half_precision, device_addresses);
  add_file_family(out, "blur fir rgb", "blur_fir.comp", fir, half_precision, device_addresses,
                  {{"RGB_TAPS", ""}});
  add_file_family(out, "upsample", "blur_upsample.comp",
                  {{input_array("src", "texel"), output_array("dst", "texel")}, {}}, half_precision,
                  device_addresses, {element_fields<UpsampleParams>()});
}

}  // namespace tintaver::gpu
