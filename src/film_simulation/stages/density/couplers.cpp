#include "film_simulation/stages/density/couplers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/task_group.h>

#include "film_data/coupler_base.hpp"
#include "film_simulation/blur_engine.hpp"
#include "film_simulation/blur_passes.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "util/frame_memory.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

std::array<float, 3> column_maxima(const film_data::Array2& curves) {
  if (curves.cols < 3) stop("assertion failed: index < dim");
  std::array<float, 3> m;
  m.fill(-std::numeric_limits<float>::infinity());
  for (std::size_t i = 0; i < curves.rows; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      if (curves(i, k) > m[k]) m[k] = curves(i, k);
  return m;
}

// The piecewise-linear value at e of the curve (xs, ys): constant beyond both ends,
// and the last value where no interval brackets e.
float scan_interpolate(const std::vector<float>& xs, const std::vector<float>& ys, float e) {
  const std::size_t n = xs.size();
  if (n == 0) return 0.0f;
  if (n == 1 || e <= xs[0]) return ys[0];
  if (e >= xs[n - 1]) return ys[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (xs[i] <= e && e <= xs[i + 1]) return ys[i] + (e - xs[i]) / (xs[i + 1] - xs[i]) * (ys[i + 1] - ys[i]);
  return ys[n - 1];
}

// The model's numbers for the per-pixel release, held by value so that a loop over a
// frame keeps them in registers instead of reading them again after every write to
// the frame; the arithmetic is dir_inhibitor_response's.
struct PixelRelease {
  bool silver = false;
  std::array<float, 3> offset_or_knee{}, reference{};
  std::array<std::array<float, 3>, 3> matrix{};

  explicit PixelRelease(const DirCouplerModel& model) : matrix(model.matrix) {
    if (const auto* s = std::get_if<SilverRelease>(&model.release)) {
      silver = true;
      offset_or_knee = s->silver_offset;
    } else {
      const auto& donor = std::get<LangmuirDonor>(model.release);
      offset_or_knee = donor.donor_knee;
      reference = donor.donor_reference;
    }
  }
};

// The inhibitor released by the densities d into out[0..2], as dir_inhibitor_response.
template <bool Silver>
inline void release_into(const PixelRelease& k, const float (&d)[3], float* out) {
  float r[3];
  for (int c = 0; c < 3; ++c)
    r[c] = Silver ? k.offset_or_knee[c] - d[c] : langmuir(d[c], k.offset_or_knee[c], k.reference[c]);
  for (int m = 0; m < 3; ++m)
    out[m] = (r[0] * k.matrix[0][m] + r[1] * k.matrix[1][m]) + r[2] * k.matrix[2][m];
}

// A row of the inhibitor's frame holds its three channels one after another, each
// `width` samples long, so that the blurs read each channel's samples side by side;
// the second pass turns it back into pixels of three samples.
struct RowPlanes {
  float* channel[3];

  RowPlanes(std::span<float> row, std::size_t width)
      : channel{row.data(), row.data() + width, row.data() + 2 * width} {}
};

// The first pass over pixels [p, p + n) of a row: each pixel's log exposures e
// (interleaved, from pixel 0) developed through the film's own curves and the
// inhibitor its densities release into the row's channels.
template <bool Silver>
void release_pixels(const float* e, const RowPlanes& out, std::size_t p, std::size_t n,
                    const std::array<Sampled, 3>& curves, const PixelRelease& k) {
  for (std::size_t q = p; q < p + n; ++q) {
    float d[3], r[3];
    for (std::size_t c = 0; c < 3; ++c) d[c] = floor_density(curves[c].at(e[3 * q + c]));
    release_into<Silver>(k, d, r);
    for (std::size_t m = 0; m < 3; ++m) out.channel[m][q] = r[m];
  }
}

// The second pass over pixels [p, p + n) of a row: each log exposure e, less the
// spread inhibitor in its channel of `less`, developed through the pre-coupler curves
// into the interleaved out.
void develop_pixels(const float* e, const RowPlanes& less, float* out, std::size_t p, std::size_t n,
                    const std::array<Sampled, 3>& curves) {
  for (std::size_t q = p; q < p + n; ++q)
    for (std::size_t c = 0; c < 3; ++c)
      out[3 * q + c] = floor_density(curves[c].at(e[3 * q + c] - less.channel[c][q]));
}

// The lane type passes only between functions that the sixteen-pixel loops inline into
// themselves with the instruction set they need, never through a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The release of the pixels from p in groups of L::kWidth while a whole group is left
// before n, each lane as the single pixel's arithmetic: a group the curves do not allow
// made one pixel at a time, or, with `stop_on_miss`, left with the rest; where it
// stopped.
template <typename L, bool Silver>
std::size_t release_lanes(const float* e, const RowPlanes& out, std::size_t p, std::size_t n,
                          const std::array<Sampled, 3>& curves, const PixelRelease& k, bool stop_on_miss) {
  using V = typename L::V;
  V knee[3], reference[3], matrix[3][3];
  for (std::size_t c = 0; c < 3; ++c) {
    knee[c] = L::set(k.offset_or_knee[c]);
    reference[c] = L::set(k.reference[c]);
    for (std::size_t m = 0; m < 3; ++m) matrix[c][m] = L::set(k.matrix[c][m]);
  }
  const V one = L::set(1.0f);
  for (; p + L::kWidth <= n; p += L::kWidth) {
    V q[3], d[3];
    L::channels(e + 3 * p, q);
    bool lanes = true;
    for (std::size_t c = 0; c < 3 && lanes; ++c) lanes = L::read(curves[c], q[c], d[c]);
    if (!lanes) {
      if (stop_on_miss) break;
      release_pixels<Silver>(e, out, p, L::kWidth, curves, k);
      continue;
    }
    V r[3];
    for (std::size_t c = 0; c < 3; ++c) {
      const V v = L::floor(d[c]);
      r[c] = Silver ? L::sub(knee[c], v)
                    : L::div(L::mul(L::add(L::mul(knee[c], reference[c]), one), v),
                             L::add(L::mul(v, knee[c]), one));
    }
    for (std::size_t m = 0; m < 3; ++m)
      L::store(out.channel[m] + p, L::add(L::add(L::mul(r[0], matrix[0][m]), L::mul(r[1], matrix[1][m])),
                                          L::mul(r[2], matrix[2][m])));
  }
  return p;
}

// The second pass over the pixels from p in groups of L::kWidth, as release_lanes: each
// log exposure e, less the spread inhibitor in its channel of `less`, developed through
// the pre-coupler curves into the interleaved out.
template <typename L>
std::size_t inhibited_lanes(const float* e, const RowPlanes& less, float* out, std::size_t p, std::size_t n,
                            const std::array<Sampled, 3>& curves, bool stop_on_miss) {
  using V = typename L::V;
  for (; p + L::kWidth <= n; p += L::kWidth) {
    V q[3], d[3];
    L::channels(e + 3 * p, q);
    bool lanes = true;
    for (std::size_t c = 0; c < 3 && lanes; ++c)
      lanes = L::read(curves[c], L::sub(q[c], L::load(less.channel[c] + p)), d[c]);
    if (!lanes) {
      if (stop_on_miss) break;
      develop_pixels(e, less, out, p, L::kWidth, curves);
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c) d[c] = L::floor(d[c]);
    L::store_channels(out + 3 * p, d);
  }
  return p;
}
#pragma GCC diagnostic pop

#if defined(__x86_64__)
// The two passes on eight pixels, up to the first group the curves do not allow.
template <bool Silver>
[[gnu::target("avx2"), gnu::flatten]] std::size_t release_eights(const float* e, const RowPlanes& out,
                                                                 std::size_t p, std::size_t n,
                                                                 const std::array<Sampled, 3>& curves,
                                                                 const PixelRelease& k) {
  return release_lanes<EightPixels, Silver>(e, out, p, n, curves, k, true);
}

[[gnu::target("avx2"), gnu::flatten]] std::size_t develop_eights(const float* e, const RowPlanes& less,
                                                                 float* out, std::size_t p, std::size_t n,
                                                                 const std::array<Sampled, 3>& curves) {
  return inhibited_lanes<EightPixels>(e, less, out, p, n, curves, true);
}

// The two passes on sixteen pixels, up to the first group the curves do not allow.
template <bool Silver>
[[gnu::target("avx512f"), gnu::flatten]] std::size_t release_sixteens(const float* e, const RowPlanes& out,
                                                                      std::size_t p, std::size_t n,
                                                                      const std::array<Sampled, 3>& curves,
                                                                      const PixelRelease& k) {
  return release_lanes<SixteenPixels, Silver>(e, out, p, n, curves, k, true);
}

[[gnu::target("avx512f"), gnu::flatten]] std::size_t develop_sixteens(const float* e, const RowPlanes& less,
                                                                      float* out, std::size_t p,
                                                                      std::size_t n,
                                                                      const std::array<Sampled, 3>& curves) {
  return inhibited_lanes<SixteenPixels>(e, less, out, p, n, curves, true);
}
#endif

// release_pixels sixteen, eight or four pixels at a time where the curves allow, each
// lane as the single pixel's arithmetic; the four pixels of a group the wider lanes
// miss go on four lanes.
template <bool Silver>
void release_row_pixels(const float* e, const RowPlanes& out, std::size_t n,
                        const std::array<Sampled, 3>& curves, const PixelRelease& k) {
  std::size_t p = 0;
#if defined(__x86_64__)
  if (sixteen_lanes()) {
    while (p + 4 <= n) {
      p = release_sixteens<Silver>(e, out, p, n, curves, k);
      if (p + 4 <= n) p = release_lanes<FourPixels, Silver>(e, out, p, p + 4, curves, k, false);
    }
  } else if (eight_lanes()) {
    while (p + 4 <= n) {
      p = release_eights<Silver>(e, out, p, n, curves, k);
      if (p + 4 <= n) p = release_lanes<FourPixels, Silver>(e, out, p, p + 4, curves, k, false);
    }
  }
#endif
#if defined(__SSE2__)
  p = release_lanes<FourPixels, Silver>(e, out, p, n, curves, k, false);
#endif
  release_pixels<Silver>(e, out, p, n - p, curves, k);
}

// The log exposures of a row of linear exposures, in a buffer of the thread's.
std::span<const float> row_logs(std::span<const float> in) {
  thread_local std::vector<float> logs;
  logs.resize(in.size());
  log10_exposures(in.data(), logs.data(), in.size());
  return logs;
}

template <bool Linear, bool Silver>
void release_row(std::span<const float> in, std::span<float> out, const std::array<Sampled, 3>& curves,
                 const PixelRelease& release) {
  const PixelRelease k = release;
  const std::span<const float> e = Linear ? row_logs(in) : in;
  release_row_pixels<Silver>(e.data(), RowPlanes(out, in.size() / 3), in.size() / 3, curves, k);
}

// develop_pixels sixteen, eight or four pixels at a time where the curves allow, as
// release_row_pixels.
void develop_row_pixels(const float* e, const RowPlanes& less, float* out, std::size_t n,
                        const std::array<Sampled, 3>& curves) {
  std::size_t p = 0;
#if defined(__x86_64__)
  if (sixteen_lanes()) {
    while (p + 4 <= n) {
      p = develop_sixteens(e, less, out, p, n, curves);
      if (p + 4 <= n) p = inhibited_lanes<FourPixels>(e, less, out, p, p + 4, curves, false);
    }
  } else if (eight_lanes()) {
    while (p + 4 <= n) {
      p = develop_eights(e, less, out, p, n, curves);
      if (p + 4 <= n) p = inhibited_lanes<FourPixels>(e, less, out, p, p + 4, curves, false);
    }
  }
#endif
#if defined(__SSE2__)
  p = inhibited_lanes<FourPixels>(e, less, out, p, n, curves, false);
#endif
  develop_pixels(e, less, out, p, n - p, curves);
}

// The row's channels are read from a copy, as the row's own place takes the densities.
template <bool Linear>
void develop_row(std::span<const float> in, std::span<float> out, const std::array<Sampled, 3>& curves) {
  thread_local std::vector<float> inhibitor;
  inhibitor.assign(out.begin(), out.end());
  const std::span<const float> e = Linear ? row_logs(in) : in;
  develop_row_pixels(e.data(), RowPlanes(inhibitor, in.size() / 3), out.data(), in.size() / 3, curves);
}

// The densities of a row of log exposures developed over the row's own place: the
// logs are copied into a buffer of the thread's first, so the row takes the densities.
void develop_row_over(std::span<float> row, std::span<float> inhibitor,
                      const std::array<Sampled, 3>& curves) {
  thread_local std::vector<float> logs;
  logs.assign(row.begin(), row.end());
  develop_row_pixels(logs.data(), RowPlanes(inhibitor, row.size() / 3), row.data(), row.size() / 3, curves);
}

// A buffer of the thread's for one row's inhibitor, its three channels one after another.
std::span<float> inhibitor_row(std::size_t samples) {
  thread_local std::vector<float> row;
  row.resize(samples);
  return row;
}

// How the inhibitor spreads when the frame is developed a band of rows at a time: not
// at all, or through a fast mixture whose finest rung holds only FIR terms (the coarser
// rungs made from box means of the released rows).
struct RowSpread {
  bool blur = false;
  std::vector<FirTerm> finest;  // in the order the fast blur adds them
  RungLadder ladder;
};

std::optional<RowSpread> row_spread(const std::optional<DirDiffusion>& diffusion, std::size_t rows,
                                    std::size_t cols, bool fast) {
  RowSpread spread;
  if (!diffusion || diffusion->core_px <= 0.0f) return spread;
  if (!fast) return std::nullopt;
  spread.ladder =
      build_rung_ladder(core_and_tail(diffusion->core_px, diffusion->tail_px, diffusion->tail_weight,
                                      diffusion->tail_shape, TailFloor::AfterShape));
  std::optional<std::vector<FirTerm>> finest = fir_terms(spread.ladder);
  if (!finest) return std::nullopt;
  for (const FirTerm& t : *finest)
    if (!fir_fits_in_place(PlaneView{nullptr, rows, cols, cols, 1}, t.taps)) return std::nullopt;
  spread.blur = true;
  spread.finest = std::move(*finest);
  return spread;
}

// What a silver-releasing film's receiving layers take of the spread inhibitor, in place.
void receive(const DirCouplerModel& model, std::span<float> planes, std::size_t width) {
  const auto* silver = std::get_if<SilverRelease>(&model.release);
  if (!silver) return;
  for (std::size_t k = 0; k < 3; ++k)
    for (float& v : planes.subspan(k * width, width))
      v = langmuir(v, silver->receiver_knee[k], silver->receiver_reference[k]);
}

// The densities of the exposures of `source` developed into `frame` (of its shape, and
// the source's own frame when developed in place) a band of rows at a time, with no
// frame of the inhibitor: each row is first taken into `frame` as log exposures, and
// every pass after reads the logs there.
void develop_in_bands(const ImageFrame& source, ImageFrame& frame, ExposureScale scale,
                      const film_data::Profile& film, const DirCouplerModel& model, const RowSpread& spread) {
  const std::size_t rows = frame.height(), w = frame.width();
  const std::array<Sampled, 3> first = sampled_curves(film.data.density_curves, film.data.log_exposure);
  const PixelRelease release(model);
  // The first pass that reads a row takes it into its place in `frame`.
  const bool linear = scale == ExposureScale::Linear, apart = &source != &frame;
  const auto to_logs = [&](std::size_t y) {
    const std::span<float> row = frame.row(y);
    if (linear)
      log10_exposures(source.row(y).data(), row.data(), row.size());
    else if (apart)
      std::ranges::copy(source.row(y), row.begin());
  };
  const auto release_pass = release.silver ? release_row<false, true> : release_row<false, false>;
  const film_data::Array2 pre_curves =
      apply_dir_couplers(film.data.density_curves, film.data.log_exposure, model);
  const std::array<Sampled, 3> pre = sampled_curves(pre_curves, film.data.log_exposure);
  const auto develop_pass = develop_row_over;
  if (!spread.blur) {
    parallel_rows(rows, [&](std::size_t y) {
      const std::span<float> inhibitor = inhibitor_row(3 * w);
      to_logs(y);
      release_pass(frame.row(y), inhibitor, first, release);
      receive(model, inhibitor, w);
      develop_pass(frame.row(y), inhibitor, pre);
    });
    return;
  }
  // The coarser rungs are made first from box means of the released rows, one row of
  // blocks at a time.
  const RungLadder& ladder = spread.ladder;
  std::array<std::optional<UpsamplingRows>, 3> coarse;
  std::array<Plane, 3> means;
  // The coarse rungs' sums are small planes, made through many short passes: the three
  // channels are summed side by side, and beside the first band's row passes, which
  // do not read them.
  tbb::task_group coarse_sums;
  // Developed into a frame apart from the exposures, the rows the coarse pass releases
  // are kept in a frame of their own for the finest rung's row passes; over the
  // exposures' own frame, which is there to spare a frame, no frame of the inhibitor
  // is held and they are released again.
  FrameSamples kept(apart && ladder.size() > 1 ? rows * 3 * w : 0);
  const auto kept_rows = [&](std::size_t y, std::size_t n) {
    return std::span<float>(kept).subspan(y * 3 * w, n * 3 * w);
  };
  if (ladder.size() > 1) {
    const std::uint64_t step = ladder[1].step;
    const auto ceil_div = [step](std::size_t n) { return n / step + (n % step != 0 ? 1 : 0); };
    const std::size_t dcols = ceil_div(w);
    // Every mean is written by its row of blocks below, so the planes are not cleared first.
    for (Plane& m : means) m = Plane(ceil_div(rows), dcols, Plane::Unfilled{});
    parallel_rows(ceil_div(rows), [&](std::size_t i) {
      const std::size_t y0 = i * step, n = std::min<std::size_t>(step, rows - y0);
      const std::span<float> released = kept.empty() ? inhibitor_row(n * 3 * w) : kept_rows(y0, n);
      for (std::size_t k = 0; k < n; ++k) {
        to_logs(y0 + k);
        release_pass(frame.row(y0 + k), released.subspan(k * 3 * w, 3 * w), first, release);
      }
      // One row of means: the decimation runs on this thread.
      for (std::size_t c = 0; c < 3; ++c)
        decimate_rows(PlaneView{released.data() + c * w, n, w, 3 * w, 1},
                      PlaneView{means[c].data.data() + i * dcols, 1, dcols, dcols, 1}, step);
    });
    coarse_sums.run([&, step] {
      parallel_rows(3, [&](std::size_t c) {
        coarse[c].emplace(coarse_rungs_sum_from(std::move(means[c]), ladder), rows, w, step);
      });
    });
  }
  // The finest rung's row passes run in a ring a band of rows ahead of its column
  // passes; a band's rows are developed over their own exposures once the rows after
  // them that the column passes read have been released. A band is several hundred rows,
  // so that each pass gives every thread of the pool many pieces: the pool's threads
  // meet at the end of every pass, and with a piece or two each, the thread that runs
  // one more than the others, or that the system stops for a while, holds them all up.
  const std::vector<FirTerm>& finest = spread.finest;
  constexpr std::size_t kRowBand = 512, kColumnBlock = 1024;
  // Past this size the ring no longer stays in a processor's last cache between the
  // row passes that write a band and the column passes that read it.
  constexpr std::size_t kCachedRingBytes = std::size_t{48} << 20;
  std::size_t r = 0;
  for (const FirTerm& t : finest) r = std::max(r, taps_radius(t.taps));
  // The rows a piece of a column pass sums: each piece reads its rows and the taps'
  // reach past them, so that a ring row is read by about (taps + rows) / rows pieces.
  // From a cached ring 4 rows a piece give the pool's threads many pieces to share.
  // From memory, where every piece's read is a trip there, 32 read each row about a
  // fifth as often, over bands of twice the rows, which keep as many pieces a band.
  const auto ring_samples_of = [&](std::size_t band) { return finest.size() * 3 * (band + 2 * r) * w; };
  const bool from_memory = ring_samples_of(kRowBand) * sizeof(float) > kCachedRingBytes;
  const std::size_t band = from_memory ? 2 * kRowBand : kRowBand;
  const std::size_t rows_together = from_memory ? 32 : 4;
  const std::size_t ring = band + 2 * r;
  const std::size_t ring_samples = ring_samples_of(band);
  // Every slot a column pass reads was written by a row pass before it (the band's
  // rows and the taps' reach past them), so the ring is left unwritten when made.
  FrameSamples passed(ring_samples);
  const auto slot = [&](std::size_t t, std::size_t c, std::size_t y) {
    return passed.data() + ((t * 3 + c) * ring + y % ring) * w;
  };
  const auto height = static_cast<std::int32_t>(rows);
  std::size_t done = 0;
  for (std::size_t y0 = 0; y0 < rows; y0 += band) {
    const std::size_t y1 = std::min(rows, y0 + band), need = std::min(rows, y1 + r);
    parallel_rows(need - done, [&](std::size_t k) {
      const std::size_t y = done + k;
      std::span<float> inhibitor;
      if (kept.empty()) {
        inhibitor = inhibitor_row(3 * w);
        if (ladder.size() == 1) to_logs(y);
        release_pass(frame.row(y), inhibitor, first, release);
      } else {
        inhibitor = kept_rows(y, 1);
      }
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t t = 0; t < finest.size(); ++t)
          fir_line(inhibitor.data() + c * w, slot(t, c, y), w, finest[t].taps);
    });
    done = need;
    if (y0 == 0) coarse_sums.wait();
    // A piece of a few rows is summed a block of columns at a time, every row and term
    // of the piece before the next block, so that the rows its taps read stay in the
    // core's cache from one output row to the next instead of coming again from memory
    // for each (a wide picture's tap rows together outgrow that cache); each sample adds
    // the terms in the fast blur's order.
    parallel_chunks(y1 - y0, rows_together, [&](std::size_t k0, std::size_t k1) {
      const std::size_t n = k1 - k0;
      const std::span<float> inhibitors = inhibitor_row(n * 3 * w);
      // The row each tap of each term reads for each row of the piece, found once for
      // all its channels and blocks.
      thread_local std::vector<std::array<std::size_t, kTableTaps>> tap_rows;
      tap_rows.resize(finest.size() * rows_together);
      for (std::size_t t = 0; t < finest.size(); ++t) {
        const auto reach = static_cast<std::int32_t>(taps_radius(finest[t].taps));
        for (std::size_t j = 0; j < n; ++j)
          for (std::size_t i = 0; i < finest[t].taps.size(); ++i)
            tap_rows[t * rows_together + j][i] = static_cast<std::size_t>(reflect(
                static_cast<std::int32_t>(y0 + k0 + j) - reach + static_cast<std::int32_t>(i), height));
      }
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t x0 = 0; x0 < w; x0 += kColumnBlock) {
          const std::size_t cols = std::min(kColumnBlock, w - x0);
          for (std::size_t j = 0; j < n; ++j)
            for (std::size_t t = 0; t < finest.size(); ++t) {
              const std::vector<float>& taps = finest[t].taps;
              std::array<const float*, kTableTaps> at{};
              for (std::size_t i = 0; i < taps.size(); ++i)
                at[i] = slot(t, c, tap_rows[t * rows_together + j][i]) + x0;
              fir_column_sum(inhibitors.data() + (j * 3 + c) * w + x0, at.data(), taps, finest[t].weight,
                             cols, t == 0);
            }
        }
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t y = y0 + k0 + j;
        const std::span<float> inhibitor = inhibitors.subspan(j * 3 * w, 3 * w);
        for (std::size_t c = 0; c < 3; ++c)
          if (coarse[c]) coarse[c]->add_row(y, inhibitor.data() + c * w, inhibitor.data() + c * w);
        receive(model, inhibitor, w);
        develop_pass(frame.row(y), inhibitor, pre);
      }
    });
  }
  coarse_sums.wait();  // a frame of no rows has no band to wait in
}

}  // namespace

CouplerMatrix scaled_base_matrix(const film_data::Profile& film, const DensitySettings& s) {
  const auto m = film_data::scaled_matrix3(film_data::film_reference_record(film), s.dir_inhibition_samelayer,
                                           s.dir_inhibition_interlayer);
  return {{{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}}};
}

DirCouplerModel build_coupler_model(const CouplerMatrix& m0, const film_data::Array2& density_curves,
                                    bool positive, const std::array<float, 3>& sat,
                                    const std::array<float, 3>& ratios, float dir_amount) {
  const std::array<float, 3> d_max = column_maxima(density_curves);
  DirCouplerModel model;
  if (positive) {
    SilverRelease v;
    v.silver_offset = d_max;
    for (std::size_t m = 0; m < 3; ++m) {
      const float total = d_max[0] * m0[0][m] + d_max[1] * m0[1][m] + d_max[2] * m0[2][m];
      const float scale = total * sat[m];
      v.receiver_knee[m] = scale > 0.0f ? 1.0f / scale : 0.0f;
      v.receiver_reference[m] = scale > 0.0f ? 0.5f * total : 0.0f;
    }
    model.release = v;
  } else {
    LangmuirDonor v;
    for (std::size_t k = 0; k < 3; ++k) {
      const float scale = d_max[k] * sat[k];
      v.donor_knee[k] = scale > 0.0f ? 1.0f / scale : 0.0f;
      v.donor_reference[k] = scale > 0.0f ? 0.5f * d_max[k] : 0.0f;
    }
    model.release = v;
  }
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t m = 0; m < 3; ++m) model.matrix[k][m] = m0[k][m] * (ratios[k] * dir_amount);
  return model;
}

DirCouplerModel coupler_model_for(const film_data::Profile& film, const DensitySettings& s) {
  return build_coupler_model(scaled_base_matrix(film, s), film.data.density_curves,
                             film.info.type == film_data::ProfileType::Positive,
                             {s.dir_saturation_r, s.dir_saturation_g, s.dir_saturation_b},
                             {s.dir_ratio_r, s.dir_ratio_g, s.dir_ratio_b}, s.dir_amount);
}

std::array<float, 3> uniform_field_inhibitor(const DirCouplerModel& model,
                                             const std::array<float, 3>& density) {
  std::array<float, 3> inhibitor = dir_inhibitor_response(model, density);
  if (const auto* silver = std::get_if<SilverRelease>(&model.release))
    for (std::size_t m = 0; m < 3; ++m)
      inhibitor[m] = langmuir(inhibitor[m], silver->receiver_knee[m], silver->receiver_reference[m]);
  return inhibitor;
}

ImageFrame develop_with_couplers(const ImageFrame& exposure, ExposureScale scale,
                                 const film_data::Profile& film, const DirCouplerModel& model,
                                 const std::optional<DirDiffusion>& diffusion, BlurScratch& scratch) {
  if (exposure.channels() != 3) stop("Input must have 3 RGB channels (got {})", exposure.channels());
  const std::array<Sampled, 3> first = sampled_curves(film.data.density_curves, film.data.log_exposure);
  const bool linear = scale == ExposureScale::Linear;
  const PixelRelease release(model);
  const auto release_pass = linear ? (release.silver ? release_row<true, true> : release_row<true, false>)
                                   : (release.silver ? release_row<false, true> : release_row<false, false>);
  ImageFrame inhibitor(exposure.height(), exposure.width(), 3, ImageFrame::Unfilled{});
  parallel_rows(exposure.height(),
                [&](std::size_t r) { release_pass(exposure.row(r), inhibitor.row(r), first, release); });
  const std::size_t w = exposure.width(), stride = 3 * w;
  spread_dir_inhibitor({PlaneView{inhibitor.data(), exposure.height(), w, stride, 1},
                        PlaneView{inhibitor.data() + w, exposure.height(), w, stride, 1},
                        PlaneView{inhibitor.data() + 2 * w, exposure.height(), w, stride, 1}},
                       model, diffusion, scratch);
  const film_data::Array2 pre_curves =
      apply_dir_couplers(film.data.density_curves, film.data.log_exposure, model);
  const std::array<Sampled, 3> pre = sampled_curves(pre_curves, film.data.log_exposure);
  const auto develop_pass = linear ? develop_row<true> : develop_row<false>;
  parallel_rows(exposure.height(),
                [&](std::size_t r) { develop_pass(exposure.row(r), inhibitor.row(r), pre); });
  return inhibitor;
}

bool couplers_develop_in_place(const ImageFrame& exposure, const std::optional<DirDiffusion>& diffusion,
                               bool fast) {
  return exposure.channels() == 3 &&
         row_spread(diffusion, exposure.height(), exposure.width(), fast).has_value();
}

bool develop_with_couplers_in_place(ImageFrame& frame, ExposureScale scale, const film_data::Profile& film,
                                    const DirCouplerModel& model,
                                    const std::optional<DirDiffusion>& diffusion, bool fast) {
  if (frame.channels() != 3) return false;
  const std::optional<RowSpread> spread = row_spread(diffusion, frame.height(), frame.width(), fast);
  if (!spread) return false;
  develop_in_bands(frame, frame, scale, film, model, *spread);
  return true;
}

std::optional<ImageFrame> develop_with_couplers_in_bands(const ImageFrame& exposure, ExposureScale scale,
                                                         const film_data::Profile& film,
                                                         const DirCouplerModel& model,
                                                         const std::optional<DirDiffusion>& diffusion,
                                                         bool fast) {
  if (exposure.channels() != 3) return std::nullopt;
  const std::optional<RowSpread> spread = row_spread(diffusion, exposure.height(), exposure.width(), fast);
  if (!spread) return std::nullopt;
  ImageFrame out(exposure.height(), exposure.width(), 3, ImageFrame::Unfilled{});
  develop_in_bands(exposure, out, scale, film, model, *spread);
  return out;
}

film_data::Array2 apply_dir_couplers(const film_data::Array2& dc, std::span<const float> log_exposure,
                                     const DirCouplerModel& model) {
  if (dc.cols < 3) stop("assertion failed: index < dim");
  const std::size_t n = std::min(dc.rows, log_exposure.size());
  std::array<std::vector<float>, 3> shifted, ys;
  for (std::size_t m = 0; m < 3; ++m) {
    shifted[m].resize(n);
    ys[m].resize(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::array<float, 3> inhibitor = uniform_field_inhibitor(model, {dc(i, 0), dc(i, 1), dc(i, 2)});
    for (std::size_t m = 0; m < 3; ++m) {
      shifted[m][i] = log_exposure[i] - inhibitor[m];
      ys[m][i] = dc(i, m);
    }
  }
  film_data::Array2 pre{n, 3, std::vector<float>(n * 3)};
  for (std::size_t m = 0; m < 3; ++m)
    for (std::size_t i = 0; i < n; ++i) pre(i, m) = scan_interpolate(shifted[m], ys[m], log_exposure[i]);
  return pre;
}

}  // namespace tintaver::film_simulation
