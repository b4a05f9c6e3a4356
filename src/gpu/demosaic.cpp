/*
 * Turns a Bayer mosaic into an RGB float frame by recording a chain of compute passes into one
 * encoder and submitting it without waiting. `decode_params` condenses the setup into a single
 * uniform record that is bound to every pass, so the sizes, thresholds and modes there must agree
 * with the dispatches. Buffers carry the data: the packed mosaic becomes a float plane, highlight
 * recovery may swap in a rebuilt plane, the colour buffer is filled in stages, and a last pass
 * writes the output. `decode_raw_gpu` finds its kernels by label, so those of
 * `add_demosaic_kernels` must be in the registry before it runs.
 */
#include "gpu/demosaic.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

namespace {

// The macros the highlight kernels are built with, printed from the constants the
// CPU decoder is checked against.
std::vector<KernelMacro> highlight_constants() {
  // The candidate minimum is an integer constant cast to float, so it reaches the shader text as a
  // float literal, while the halo is printed as an integer.
  return {{"HIGHLIGHT_HALO", std::to_string(kHighlightHalo)},
          {"HIGHLIGHT_DARK_FLOOR", print_f32(kHighlightDarkFloor)},
          {"HIGHLIGHT_MIN_CANDIDATES", print_f32(static_cast<float>(kHighlightMinCandidates))}};
}

// Registers one kernel at the precision that `ctx.kernel(label)` looks up by default, with storage
// buffers as its whole interface.
void add(std::vector<KernelSource>& out, const std::string& label, std::string_view file,
         std::vector<BufferDecl> buffers, bool device_addresses,
         const std::vector<KernelMacro>& macros = {}) {
  out.push_back(
      kernel_file(label, false, file, KernelInterface{std::move(buffers), {}}, device_addresses, macros));
}

}  // namespace

// Each buffer list here fixes the binding order: `decode_raw_gpu` hands over its buffers by
// position, so a change to one list needs the same change in the matching `pass` call.
void add_demosaic_kernels(std::vector<KernelSource>& out, bool device_addresses) {
  const std::vector<KernelMacro> highlight = highlight_constants();
  add(out, "demosaic populate", "demosaic_populate.comp",
      {input_array("raw", "uint"), output_array("plane"), output_array("seeded")}, device_addresses);
  add(out, "demosaic vh", "demosaic_vh.comp", {input_array("plane"), output_array("vh")}, device_addresses);
  add(out, "demosaic lpf", "demosaic_lpf.comp", {input_array("plane"), output_array("lpf")},
      device_addresses);
  add(out, "demosaic green", "demosaic_green.comp",
      {input_array("plane"), input_array("lpf"), input_array("vh"), output_array("seeded")},
      device_addresses);
  add(out, "demosaic pq diff", "demosaic_pq_diff.comp",
      {input_array("plane"), output_array("p_diff"), output_array("q_diff")}, device_addresses);
  add(out, "demosaic pq dir", "demosaic_pq_dir.comp",
      {input_array("p_diff"), input_array("q_diff"), output_array("pq")}, device_addresses);
  add(out, "demosaic rb at rb", "demosaic_rb_at_rb.comp", {input_array("pq"), output_array("seeded")},
      device_addresses);
  add(out, "demosaic rb at g", "demosaic_rb_at_g.comp", {input_array("vh"), output_array("seeded")},
      device_addresses);
  add(out, "demosaic finish", "demosaic_finish.comp",
      {input_array("plane"), input_array("seeded"), output_array("dst")}, device_addresses);
  add(out, "demosaic half", "demosaic_half.comp", {input_array("raw", "uint"), output_array("dst")},
      device_addresses);
  // The same shader text is built twice. This variant reads the rebuilt float plane, where the
  // plain one reads the packed integer mosaic.
  add(out, "demosaic half recovered", "demosaic_half.comp", {input_array("plane"), output_array("dst")},
      device_addresses, {{"HALF_RECOVERED", "1"}});
  add(out, "highlights balance", "highlights_balance.comp",
      {input_array("raw", "uint"), output_array("plane")}, device_addresses);
  add(out, "highlights dilate", "highlights_dilate.comp", {input_array("plane"), output_array("wide")},
      device_addresses, highlight);
  add(out, "highlights votes", "highlights_votes.comp",
      {input_array("plane"), input_array("wide"), output_array("partials")}, device_addresses, highlight);
  add(out, "highlights finalize", "highlights_finalize.comp",
      {input_array("partials"), output_array("chrom")}, device_addresses, highlight);
  // With SEED_RGB the apply kernel has a fourth buffer, the colour buffer that "demosaic populate"
  // filled before recovery. The half-size decode has no such buffer and uses the plane-only
  // variant below.
  std::vector<KernelMacro> seeding = highlight;
  seeding.push_back({"SEED_RGB", "1"});
  add(out, "highlights apply", "highlights_apply.comp",
      {input_array("plane"), input_array("chrom"), output_array("rebuilt"), output_array("seeded")},
      device_addresses, seeding);
  add(out, "highlights apply plane", "highlights_apply.comp",
      {input_array("plane"), input_array("chrom"), output_array("rebuilt")}, device_addresses, highlight);
}

DecodeParams decode_params(const DecodeSetup& s) {
  const std::uint32_t w = s.width, h = s.height;
  // Three-component values are widened to four floats because the uniform record holds them as
  // 16-byte vectors; the added component is 0.
  auto widen = [](const std::array<float, 3>& v) { return std::array<float, 4>{v[0], v[1], v[2], 0.0f}; };
  DecodeParams p{};
  p.width = w;
  p.height = h;
  // Whole 2x2 cells, rounded down: a width of 7 gives 3 cells, though the half-size grid below has
  // 4 columns.
  p.cells_width = w / 2;
  p.cells_height = h / 2;
  p.pattern = s.packed_pattern;
  p.black = widen(s.black);
  p.white = widen(s.white);
  p.gain = widen(s.gain);
  // A channel's clip level is 99.5 % of its gain, so a gain of 2.0 gives 1.99.
  p.clip = {s.gain[0] * 0.995f, s.gain[1] * 0.995f, s.gain[2] * 0.995f, 0.0f};
  p.m0 = widen(s.matrix[0]);
  p.m1 = widen(s.matrix[1]);
  p.m2 = widen(s.matrix[2]);
  const bool rcd = !s.half && w >= kDemosaicRcdMinSide && h >= kDemosaicRcdMinSide;
  p.border = rcd ? kDemosaicRing : std::max(w, h) + 1;
  p.boost = s.boost;
  p.flip = static_cast<std::uint32_t>(s.flip);
  // Rounds up, so an odd side keeps its last photosite in a column or row of its own: 7 becomes 7
  // - 3 = 4.
  p.grid_width = s.half ? w - w / 2 : w;
  p.grid_height = s.half ? h - h / 2 : h;
  // Bit 4 of the flip exchanges the axes, so a 6000 x 4000 grid is written out 4000 wide and 6000
  // high. The other bits leave the size as it is.
  const bool swaps = (s.flip & 4) != 0;
  p.out_width = swaps ? p.grid_height : p.grid_width;
  p.out_height = swaps ? p.grid_width : p.grid_height;
  // One vote group per 8x8 block, partial blocks included: 20 x 10 gives 3 x 2 = 6. This equals
  // the number of workgroups the votes pass is dispatched with, and `recover` sizes the partials
  // from it.
  p.vote_groups = s.highlights == HighlightHandling::Inpaint ? ((w + 7) / 8) * ((h + 7) / 8) : 0;
  // Outside Blend the threshold is put far out of reach, so the kernels need no separate blend
  // switch in the record.
  p.blend_clip = s.highlights == HighlightHandling::Blend ? s.blend_clip : 1e30f;
  p.neutral = {s.neutral[0], s.neutral[1], s.neutral[2],
               s.highlights == HighlightHandling::Inpaint ? 1.0f : 0.0f};
  return p;
}

std::vector<std::uint32_t> pack_samples(std::span<const std::uint16_t> samples) {
  // The words must start at zero because samples are OR-ed in. Samples 1, 2, 3 give 0x00020001 and
  // 0x00000003, with the unused high half left zero.
  std::vector<std::uint32_t> words((samples.size() + 1) / 2, 0u);
  for (std::size_t i = 0; i < samples.size(); ++i)
    words[i / 2] |= std::uint32_t{samples[i]} << (16 * (i % 2));
  return words;
}

// Compares the full-resolution scratch, one float a photosite at half size and three at full size,
// with the output of 12 bytes a pixel. The output can win at half size when sides are odd: 3 x 3
// needs 36 bytes for the plane but 2 x 2 x 12 = 48 for the result.
std::uint64_t decode_largest_buffer(const DecodeSetup& s) {
  const std::uint64_t n = std::uint64_t{s.width} * s.height;
  const DecodeParams p = decode_params(s);
  const std::uint64_t out = std::uint64_t{p.out_width} * p.out_height * 12;
  return std::max(s.half ? n * 4 : n * 12, out);
}

namespace {

struct Scratch {
  GpuContext& ctx;
  // Sizes are in floats, not bytes. A count of 0 still gets 4 bytes, since Vulkan does not allow
  // an empty buffer.
  std::shared_ptr<GpuBuffer> floats(std::uint64_t count) {
    return pooled_buffer(ctx, std::max<std::uint64_t>(count, 1) * 4, kFrameUsage);
  }
};

// Workgroups needed to cover `n` items, rounded up and at least one: 20 items at 8 a group take 3.
std::uint32_t groups_of(std::uint32_t n, std::uint32_t per) {
  return std::max<std::uint32_t>((n + per - 1) / per, 1);
}

}  // namespace

Result<DecodedFrame> decode_raw_gpu(GpuContext& ctx, const DecodeSetup& s) {
  const std::uint64_t n = std::uint64_t{s.width} * s.height;
  // A mosaic that is too small or whose sample count does not match its size is a caller's mistake
  // and ends in `stop`. A decode too large for the device is an ordinary error, returned before
  // any buffer is made.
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
  // The staging buffer is created outside the pool, so its deleter gives it back through
  // `destroy_buffer` of its own context instead of deleting it directly.
  std::shared_ptr<GpuBuffer> staging(
      ctx.create_buffer(word_bytes, kMapWrite, "upload").release(),
      [](GpuBuffer* b) { b->context->destroy_buffer(std::unique_ptr<GpuBuffer>(b)); });
  copy_mapped(static_cast<std::uint32_t*>(staging->mapped), words.data(), words.size());
  auto raw = pooled_buffer(ctx, word_bytes, kFrameUsage);

  Encoder encoder(ctx);
  const VkBufferCopy region{0, 0, word_bytes};
  vkCmdCopyBuffer(encoder.cmd(), staging->buffer, raw->buffer, 1, &region);
  // The copy is only recorded at this point and the device reads the staging memory after
  // submission, so the encoder has to hold a reference beyond this function.
  encoder.keep(staging);
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  // The upload time covers packing, the write to mapped memory and the recording of the copy, not
  // the copy on the device, which has yet to run.
  ctx.counters().uploads.fetch_add(1, std::memory_order_relaxed);
  ctx.counters().upload_us.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(us.count(), 0)),
                                     std::memory_order_relaxed);

  // `kernel` selects the registry entry and `label` is the name reported in `result.passes`. They
  // differ where two variants do the same step: "highlights apply plane" is reported as
  // "highlights apply".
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
  // Group count for passes over the half lattice, which has one site for two pixels of a row: a
  // width of 100 gives 50 sites and 7 groups, against 13 for the full width.
  const std::uint32_t half_x = groups_of((w + 1) / 2, 8);
  const std::uint32_t out_x = groups_of(params.out_width, 8), out_y = groups_of(params.out_height, 8);
  auto dst = scratch.floats(std::uint64_t{params.out_width} * params.out_height * 3);

  // Inpainting of the balanced plane; returns the rebuilt plane.
  auto recover = [&](const std::shared_ptr<GpuBuffer>& plane, const std::shared_ptr<GpuBuffer>& rgb) {
    auto wide = scratch.floats(n);
    // Six floats for each vote group. The finalize pass runs as a single workgroup and reduces
    // them all to the eight floats of `chrom`, so it must come after the votes and before the
    // apply pass.
    auto partials = scratch.floats(std::uint64_t{params.vote_groups} * 6);
    auto chrom = scratch.floats(8);
    auto rebuilt = scratch.floats(n);
    result.partials = params.vote_groups * 6;
    pass("highlights dilate", {plane, wide}, gx, gy, "highlights dilate");
    pass("highlights votes", {plane, wide, partials}, gx, gy, "highlights votes");
    pass("highlights finalize", {partials, chrom}, 1, 1, "highlights finalize");
    // A colour buffer is given by the full-size decode only; its presence picks the variant that
    // also writes the recovered values there.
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
    // From here `plane` is the rebuilt one, so the later passes interpolate from recovered values
    // and not from clipped ones.
    if (s.highlights == HighlightHandling::Inpaint) plane = recover(plane, rgb);
    if (params.border == kDemosaicRing) {
      // One slot for two photosites, plus one so that an odd count is covered: 625 photosites give
      // 313.
      const std::uint64_t half_n = n / 2 + 1;
      auto vh = scratch.floats(n);
      auto lpf = scratch.floats(half_n), p_diff = scratch.floats(half_n), q_diff = scratch.floats(half_n),
           pq = scratch.floats(half_n);
      // The half-lattice planes start as the CPU's do: 0, and 0.5 for the diagonal
      // discrimination; sites no step writes keep these values.
      const float undecided = 0.5f;
      // `vkCmdFillBuffer` repeats a raw 32-bit word, so 0.5 is passed as its bit pattern. The
      // fills are needed because pooled buffers may still hold values of an earlier use.
      std::uint32_t undecided_bits = 0;
      std::memcpy(&undecided_bits, &undecided, 4);
      for (const auto& b : {lpf, p_diff, q_diff})
        vkCmdFillBuffer(encoder.cmd(), b->buffer, 0, VK_WHOLE_SIZE, 0u);
      vkCmdFillBuffer(encoder.cmd(), pq->buffer, 0, VK_WHOLE_SIZE, undecided_bits);
      // The order follows the data: green needs both `vh` and `lpf`, the diagonal direction needs
      // both differences, and red and blue at red and blue sites need that direction. The three
      // passes that take `rgb` add to the same buffer in turn.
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
  // The frame takes its height before its width, and the final `false` marks it as 32-bit float.
  // Its pixels are valid for work submitted later on the same queue, while a host read has to
  // wait.
  result.frame =
      std::make_shared<DeviceFrame>(DeviceFrame{std::move(dst), params.out_height, params.out_width, false});
  return result;
}

}  // namespace tintaver::gpu
