/*
 * Turns the timings and pixels of finished renders into text for a terminal. A digest reduces a
 * picture's bytes to one number, so the run report can tell whether neighbouring sweep steps gave
 * the same image without keeping the pictures. The report treats the first record as the cold run
 * and those after it as warm, so the records must arrive in the order they ran. To check a region,
 * the same rectangle is first cut out of two renders that may cover different parts of the frame,
 * and the two cuts are then compared channel by channel.
 */
#include "cli/render_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::render_report {

// Hashes a sample of the bytes, evenly spaced, so a change that falls only between sampled bytes
// leaves the digest as it was. 250,000 bytes give a step of 2 and 125,000 samples; below 200,000
// bytes the step is 1 and every byte counts.
std::uint64_t image_digest(std::span<const std::uint8_t> rgba) {
  const std::size_t step = std::max<std::size_t>(rgba.size() / 100000, 1);
  // The bytes read lie a cache line or more apart in a picture just written on other
  // cores: they are gathered across the pool, then hashed in their order.
  std::vector<std::uint8_t> picked((rgba.size() + step - 1) / step);
  parallel_chunks(picked.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) picked[k] = rgba[k * step];
  });
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // Each round depends on the one before, so this loop has to stay serial and in order for the
  // digest to be repeatable.
  for (std::uint8_t b : picked) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  return h;
}

namespace {

std::string redo_word(Redo r) {
  switch (r) {
    case Redo::None:
      return "";
    case Redo::Developed:
      return "develop";
    case Redo::Decoded:
      return "decode";
  }
  return "";
}

std::string join_ms(const std::vector<double>& values) {
  std::string s;
  for (std::size_t i = 0; i < values.size(); ++i) s += (i ? " " : "") + fmt::format("{:.0f}", values[i]);
  return s;
}

}  // namespace

// Gives an empty string for fewer than two runs, as there is then no warm run to set against the
// cold one.
std::string render_report(const std::vector<RunRecord>& runs, const std::optional<SweepInfo>& sweep) {
  if (runs.size() < 2) return {};
  std::string out;
  const std::size_t n = runs.size();
  if (!sweep) {
    out += fmt::format("\n=== RENDER, {} runs ===\n", n);
  } else {
    out += fmt::format("\n=== SWEEP {} {} .. {}, {} runs ===\n", sweep->control, sweep->from, sweep->to, n);
    out += "  run       value       ms     busy     span   digest    redo\n";
    for (std::size_t k = 0; k < n; ++k) {
      const RunRecord& r = runs[k];
      const std::string busy = r.device ? fmt::format("{:.1f}", r.device->busy_ms) : "-";
      const std::string span = r.device ? fmt::format("{:.1f}", r.device->span_ms) : "-";
      // Only the low 32 bits of the digest are printed, while the count of equal steps below
      // compares all 64. A run without a swept value shows as NaN.
      out += fmt::format("  {:>3}  {:>10.4f}  {:>7.0f}  {:>7}  {:>7}  {:08x}  {}\n", k + 1,
                         r.swept.value_or(std::numeric_limits<float>::quiet_NaN()), r.wall_ms, busy, span,
                         static_cast<std::uint32_t>(r.digest), redo_word(r.redo));
    }
    // Starts at the third run so that both sides of each comparison are warm: 5 runs give 3 pairs,
    // the n - 2 in the message.
    std::size_t same = 0;
    for (std::size_t k = 2; k < n; ++k) same += runs[k].digest == runs[k - 1].digest;
    if (same != 0)
      out += fmt::format("  {} of {} warm steps rendered the same image as the step before\n", same, n - 2);
  }
  // At least two runs are certain here, so this list is never empty and the minimum, maximum and
  // mean below are defined.
  std::vector<double> warm;
  for (std::size_t k = 1; k < n; ++k) warm.push_back(runs[k].wall_ms);
  double sum = 0;
  for (double w : warm) sum += w;
  out += fmt::format("cold  {:.0f} ms\n", runs[0].wall_ms);
  out += fmt::format("warm  {:.0f} - {:.0f} ms, mean {:.0f}  ({})\n",
                     *std::min_element(warm.begin(), warm.end()), *std::max_element(warm.begin(), warm.end()),
                     sum / static_cast<double>(warm.size()), join_ms(warm));
  // Warm runs without device times are left out, so this list can be shorter than the warm one.
  // The pointers refer into the caller's records.
  std::vector<const DeviceTiming*> timed;
  for (std::size_t k = 1; k < n; ++k)
    if (runs[k].device) timed.push_back(&*runs[k].device);
  if (!timed.empty()) {
    double bmin = timed[0]->busy_ms, bmax = bmin, smin = timed[0]->span_ms, smax = smin;
    std::vector<double> busy;
    for (const DeviceTiming* d : timed) {
      bmin = std::min(bmin, d->busy_ms);
      bmax = std::max(bmax, d->busy_ms);
      smin = std::min(smin, d->span_ms);
      smax = std::max(smax, d->span_ms);
      busy.push_back(d->busy_ms);
    }
    out += fmt::format("device  busy {:.1f} - {:.1f} ms, span {:.1f} - {:.1f}, {} passes  ({})\n", bmin, bmax,
                       smin, smax, timed[0]->passes, join_ms(busy));
  }
  // The kernel and pass tables describe the last run alone, not an average over the runs.
  if (runs.back().device && !runs.back().device->kernels.empty()) {
    const DeviceTiming& d = *runs.back().device;
    double total = 0;
    for (const auto& k : d.kernels) total += k.ms;
    out += "  kernel                       ms  calls     %\n";
    for (const auto& k : d.kernels)
      out += fmt::format("  {:<24} {:>6.2f}  {:>5}  {:>4.0f}\n", k.label, k.ms, k.calls,
                         100.0 * k.ms / std::max(total, 0.000001));
    out += "  #  pass                         ms   cumulative\n";
    double cumulative = 0;
    for (std::size_t i = 0; i < d.pass_list.size(); ++i) {
      cumulative += d.pass_list[i].ms;
      out += fmt::format("  {:>2}  {:<24} {:>6.2f}  {:>7.2f}\n", i + 1, d.pass_list[i].label,
                         d.pass_list[i].ms, cumulative);
    }
  }
  return out;
}

// Both extent and rect are in frame coordinates, while the pixels of rendered begin at extent's
// origin and its rows must be as wide as extent.
Picture cut_roi(const Picture& rendered, const Extent& extent, const Extent& rect) {
  const Extent r = clamp_roi(rect, extent.x + extent.width, extent.y + extent.height);
  // The clamp is given only the right and bottom edges, so a rectangle starting left of or above
  // the extent is caught here, before its origin is subtracted below.
  if (r.x < extent.x || r.y < extent.y || r.x + r.width > extent.x + extent.width ||
      r.y + r.height > extent.y + extent.height)
    stop("{} is not inside {}", to_string(r), to_string(extent));
  Picture cut{r.width, r.height,
              PictureBytes(std::size_t(r.width) * r.height * 4)};  // every row is copied in
  for (std::uint32_t row = 0; row < r.height; ++row) {
    // With an extent at (100, 50) that is 400 wide and a rectangle at (120, 60), row 0 starts at
    // pixel 10 * 400 + 20 = 4020, byte 16080.
    const std::size_t src = (std::size_t(r.y - extent.y + row) * rendered.width + (r.x - extent.x)) * 4;
    std::copy_n(rendered.rgba.begin() + static_cast<std::ptrdiff_t>(src), std::size_t(r.width) * 4,
                cut.rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t(row) * r.width * 4));
  }
  return cut;
}

// The sizes must match because both pictures are read at offsets worked out from the first.
std::string compare_roi(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) stop("two cuts of the same rectangle");
  struct Bin {
    std::uint32_t lo, hi;  // hi 0 means open
    std::uint64_t channels = 0, moved = 0, past1 = 0;
    int max = 0;
  };
  // The bands are half open, so a distance of 8 falls in the second; the limits here and in the
  // choice of bin below must change together.
  Bin bins[4] = {{0, 8}, {8, 32}, {32, 128}, {128, 0}};
  for (std::uint32_t row = 0; row < a.height; ++row) {
    for (std::uint32_t col = 0; col < a.width; ++col) {
      // Distance to the nearest of the four edges, 0 on the border: in a 100x60 cut, column 40 of
      // row 30 gives min(40, 59, 30, 29) = 29, the 8-32 band.
      const std::uint32_t d = std::min({col, a.width - 1 - col, row, a.height - 1 - row});
      Bin& bin = d < 8 ? bins[0] : d < 32 ? bins[1] : d < 128 ? bins[2] : bins[3];
      const std::size_t p = (std::size_t(row) * a.width + col) * 4;
      // Alpha is not compared, so a pixel adds three channels. Differences of 0, 1 and 3 count as
      // two moved, one past 1 and a maximum of 3.
      for (int c = 0; c < 3; ++c) {
        const int delta = std::abs(int(a.rgba[p + c]) - int(b.rgba[p + c]));
        ++bin.channels;
        bin.max = std::max(bin.max, delta);
        bin.moved += delta != 0;
        bin.past1 += delta > 1;
      }
    }
  }
  std::uint64_t channels = 0, moved = 0, past1 = 0;
  int max = 0;
  for (const Bin& bin : bins) {
    channels += bin.channels;
    moved += bin.moved;
    past1 += bin.past1;
    max = std::max(max, bin.max);
  }
  // A small region leaves the inner bands without pixels; the floor of 1 makes those print 0%
  // instead of dividing by zero.
  auto pct = [](std::uint64_t x, std::uint64_t n) {
    return 100.0 * double(x) / double(std::max<std::uint64_t>(n, 1));
  };
  std::string out =
      fmt::format("      whole ROI:  max {} levels, {:.4f}% of channels moved, {:.4f}% past 1\n", max,
                  pct(moved, channels), pct(past1, channels));
  out += "      by distance from the ROI edge (px):\n";
  for (const Bin& bin : bins) {
    const std::string label = bin.hi ? fmt::format("{}-{}", bin.lo, bin.hi) : fmt::format("{}+", bin.lo);
    out += fmt::format("        {:<9} max {}   moved {:>8.4f}%   past 1 {:>8.4f}%   ({} channels)\n", label,
                       bin.max, pct(bin.moved, bin.channels), pct(bin.past1, bin.channels), bin.channels);
  }
  return out;
}

}  // namespace tintaver::render_report
