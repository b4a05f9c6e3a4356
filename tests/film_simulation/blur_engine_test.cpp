#include "film_simulation/blur_engine.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <tuple>

#include "film_simulation/blur_passes.hpp"
#include "film_simulation/optical_blur.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

Plane filled(std::size_t rows, std::size_t cols, float v) {
  Plane p(rows, cols);
  std::fill(p.data.begin(), p.data.end(), v);
  return p;
}

Plane impulse(std::size_t n) {
  Plane p(n, n);
  p.data[(n / 2) * n + n / 2] = 1.0f;
  return p;
}

// Sum and variance along x of a plane blurred from a centred impulse.
std::pair<double, double> spread(const Plane& p) {
  double sum = 0, var = 0;
  const double c = static_cast<double>(p.cols / 2);
  for (std::size_t r = 0; r < p.rows; ++r)
    for (std::size_t x = 0; x < p.cols; ++x) {
      const double v = p.data[r * p.cols + x];
      sum += v;
      var += v * (static_cast<double>(x) - c) * (static_cast<double>(x) - c);
    }
  return {sum, var / sum};
}

TEST(RungLadder, GroupsWideTermsOnDecimatedRungs) {
  const RungLadder ladder = build_rung_ladder({{0.3f, 12}, {0.3f, 8}, {0.4f, 10}, {0.0f, 50}});
  ASSERT_EQ(ladder.size(), 3u);
  EXPECT_TRUE(ladder[0].terms.empty());
  EXPECT_EQ(ladder[1].step, 2u);
  EXPECT_EQ(ladder[1].factor, 2u);
  ASSERT_EQ(ladder[1].terms.size(), 2u);
  EXPECT_FLOAT_EQ(ladder[1].terms[0].width, std::sqrt(63.0f) / 2);
  EXPECT_FLOAT_EQ(ladder[1].terms[1].width, std::sqrt(99.0f) / 2);
  EXPECT_EQ(ladder[2].factor, 4u);
  ASSERT_EQ(ladder[2].terms.size(), 1u);
  EXPECT_FLOAT_EQ(ladder[2].terms[0].width, std::sqrt(139.0f) / 4);

  const RungLadder narrow = build_rung_ladder({{1, 7.99f}, {0.5f, 2}, {0.25f, 2}, {1, -1}});
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].terms[0].width, -1.0f);
  EXPECT_EQ(narrow[0].terms[1].weight, 0.5f);  // equal widths keep their order
  EXPECT_EQ(narrow[0].terms[2].weight, 0.25f);
  EXPECT_EQ(top_rung_factor({}), 1u);
  EXPECT_EQ(top_rung_factor({{0, 100}}), 1u);
  EXPECT_EQ(build_rung_ladder_gpu({{{0, 0, 1}, 9}}).size(), 2u);
}

// The coarse rungs' sum is each rung's terms blurred onto cleared planes, the coarser
// upsampled into the finer, whatever the memory its planes are taken from held before:
// frame blocks left full of NaN by an earlier plane of the same size.
TEST(RungLadder, CoarseSumIsTheTermsOnClearedPlanesWhateverTheMemoryHeld) {
  // Rung 1 (factor 4) holds two FIR terms, rung 2 (factor 20) one.
  const RungLadder ladder = build_rung_ladder({{0.3f, 12}, {0.2f, 20}, {0.5f, 60}});
  ASSERT_EQ(ladder.size(), 3u);
  ASSERT_EQ(ladder[1].terms.size(), 2u);
  ASSERT_EQ(ladder[2].terms.size(), 1u);
  const std::size_t n = 768;  // a rung-1 plane of more than a frame block
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0, 1);
  Plane first(n, n);
  for (float& v : first.data) v = u(rng);

  // The sum made by hand on cleared planes.
  Plane second = decimate(first.view(), ladder[2].step);
  Plane acc1(n, n), acc2(second.rows, second.cols);
  for (const auto& [plane, acc, rung] :
       {std::tuple{&first, &acc1, &ladder[1]}, std::tuple{&second, &acc2, &ladder[2]}}) {
    Plane a(plane->rows, plane->cols), b(plane->rows, plane->cols);
    for (const MixtureTerm& t : rung->terms)
      accumulate_gaussian(plane->view(), a.view(), b.view(), acc->view(), t.width, t.weight);
  }
  upsample_accumulate(acc2.view(), acc1.view(), ladder[2].step);

  {
    std::vector<Plane> nan;
    for (int i = 0; i < 4; ++i) nan.push_back(filled(n, n, NAN));
  }
  const Plane sum = coarse_rungs_sum_from(first, ladder);
  ASSERT_EQ(sum.data.size(), acc1.data.size());
  for (std::size_t i = 0; i < sum.data.size(); ++i) ASSERT_EQ(sum.data[i], acc1.data[i]) << i;
}

TEST(BlurPasses, ReflectFoldsAnyIndex) {
  struct Case {
    int i, n, want;
  };
  for (const Case c :
       {Case{-1, 5, 0}, Case{5, 5, 4}, Case{-4, 3, 2}, Case{7, 1, 0}, Case{-3, 1, 0}, Case{11, 4, 3}})
    EXPECT_EQ(reflect(c.i, c.n), c.want) << c.i << " " << c.n;
  EXPECT_EQ(gaussian_taps(2.99f, 4).size(), 25u);
  EXPECT_EQ(gaussian_taps(0.1f, 4).size(), 3u);
}

// Every block's mean is its samples summed row by row from the top left, whole blocks
// and the partial ones at the far edges alike, on planes wide enough for several
// groups of blocks.
TEST(BlurPasses, DecimateSumsEachBlockInOrder) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 3.0f);
  for (const auto& [rows, cols, f] : {std::tuple<std::size_t, std::size_t, std::uint64_t>{7, 37, 2},
                                      {11, 90, 5},
                                      {9, 131, 3},
                                      {13, 70, 4},
                                      {4, 17, 1}}) {
    Plane src(rows, cols);
    for (float& v : src.data) v = u(rng);
    const Plane d = decimate(src.view(), f);
    for (std::size_t i = 0; i < d.rows; ++i)
      for (std::size_t j = 0; j < d.cols; ++j) {
        const std::size_t r1 = std::min<std::size_t>((i + 1) * f, rows),
                          c1 = std::min<std::size_t>((j + 1) * f, cols);
        float sum = 0.0f;
        for (std::size_t r = i * f; r < r1; ++r)
          for (std::size_t c = j * f; c < c1; ++c) sum += src.data[r * cols + c];
        ASSERT_EQ(d.data[i * d.cols + j], sum / static_cast<float>((c1 - j * f) * (r1 - i * f)))
            << rows << "x" << cols << " by " << f << " at " << i << "," << j;
      }
  }
}

TEST(BlurPasses, DecimateAndUpsampleGeometry) {
  Plane src(5, 5);
  for (std::size_t i = 0; i < 25; ++i) src.data[i] = static_cast<float>(i);
  const Plane d = decimate(src.view(), 2);
  ASSERT_EQ(d.rows, 3u);
  ASSERT_EQ(d.cols, 3u);
  EXPECT_FLOAT_EQ(d.data[0], (0 + 1 + 5 + 6) / 4.0f);
  EXPECT_FLOAT_EQ(d.data[2], (4 + 9) / 2.0f);
  EXPECT_FLOAT_EQ(d.data[8], 24.0f);

  Plane coarse(3, 3);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) coarse.data[r * 3 + c] = static_cast<float>(r);
  Plane fine = filled(5, 5, 10.0f);
  upsample_accumulate(coarse.view(), fine.view(), 2);
  EXPECT_FLOAT_EQ(fine.data[0], 10.0f);
  EXPECT_FLOAT_EQ(fine.data[5], 10.25f);
  EXPECT_FLOAT_EQ(fine.data[20], 11.75f);
  Plane same(3, 3);
  upsample_accumulate(coarse.view(), same.view(), 1);
  EXPECT_EQ(same.data, coarse.data);
}

TEST(BlurEngine, GaussiansHaveUnitMassAndTheirVariance) {
  // FIR taps below sigma 3 hold the width closely; the recursive filter above it runs
  // a few per cent wide by its published coefficients.
  for (float sigma : {0.8f, 2.0f, 2.9f, 3.0f, 6.0f}) {
    const std::size_t n = 129;
    Plane in = impulse(n), out(n, n), temp(n, n);
    parallel_gaussian_blur(in.view(), temp.view(), out.view(), sigma, 4);
    const auto [sum, var] = spread(out);
    EXPECT_NEAR(sum, 1.0, 1e-4) << sigma;
    if (sigma < 3)
      EXPECT_NEAR(std::sqrt(var), sigma, 0.01 * sigma) << sigma;
    else
      EXPECT_NEAR(std::sqrt(var), sigma, 0.12 * sigma) << sigma;
    // The accumulating form adds the same blur.
    Plane acc = filled(n, n, 0.0f), a(n, n), b(n, n);
    accumulate_gaussian(in.view(), a.view(), b.view(), acc.view(), sigma, 2.0f);
    for (std::size_t i = 0; i < acc.data.size(); ++i)
      ASSERT_NEAR(acc.data[i], 2 * out.data[i], 1e-6) << sigma;
  }
  Plane in = impulse(9), out(9, 9), temp(9, 9);
  parallel_gaussian_blur(in.view(), temp.view(), out.view(), 0.0f, 4);
  EXPECT_EQ(out.data, in.data);
  Plane wrong(8, 9);
  EXPECT_DEATH(parallel_gaussian_blur(in.view(), wrong.view(), out.view(), 1, 4),
               "Temp buffer size mismatch");
}

TEST(BlurPasses, FirPassesSumEveryTapInOrder) {
  // Whatever the lanes a pass runs on, each sample is 0 (or what it held) plus tap by
  // tap in order, from a strided source and into a plane, fresh or added to; widths
  // that leave runs of thirty-two, eight, four and single samples.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 2.0f);
  for (const std::size_t cols : {std::size_t{5}, std::size_t{13}, std::size_t{37}, std::size_t{83}}) {
    const std::size_t rows = 19;
    std::vector<float> interleaved(rows * cols * 3);
    for (float& v : interleaved) v = u(rng);
    const PlaneView src{interleaved.data() + 2, rows, cols, cols * 3, 3};
    const std::vector<float> taps = gaussian_taps(1.2f, 4.0f);
    const auto r = static_cast<std::int32_t>(taps_radius(taps));
    const auto at = [&](const PlaneView& p, std::int32_t y, std::int32_t x) {
      return p.at(static_cast<std::size_t>(reflect(y, static_cast<std::int32_t>(rows))),
                  static_cast<std::size_t>(reflect(x, static_cast<std::int32_t>(cols))));
    };
    Plane want_rows(rows, cols), got_rows(rows, cols);
    for (std::size_t y = 0; y < rows; ++y)
      for (std::size_t x = 0; x < cols; ++x) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < taps.size(); ++i)
          sum += taps[i] * at(src, static_cast<std::int32_t>(y),
                              static_cast<std::int32_t>(x) - r + static_cast<std::int32_t>(i));
        want_rows.data[y * cols + x] = sum;
      }
    fir_rows(src, got_rows.view(), taps);
    EXPECT_EQ(got_rows.data, want_rows.data) << cols;
    Plane start(rows, cols);
    for (float& v : start.data) v = u(rng);
    for (const bool fresh : {false, true}) {
      Plane want = start, got = start;
      for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < cols; ++x) {
          float sum = fresh ? 0.0f : start.data[y * cols + x];
          for (std::size_t i = 0; i < taps.size(); ++i)
            sum = sum + 0.7f * taps[i] *
                            at(want_rows.view(),
                               static_cast<std::int32_t>(y) - r + static_cast<std::int32_t>(i),
                               static_cast<std::int32_t>(x));
          want.data[y * cols + x] = sum;
        }
      fir_columns_accumulate(want_rows.view(), got.view(), taps, 0.7f, fresh);
      EXPECT_EQ(got.data, want.data) << cols << (fresh ? " fresh" : " added");
    }
  }
}

// The FIR run in place over bands of rows gives, byte for byte, the row pass into a
// plane apart and the fresh column pass from it: planes of one band and of several,
// with a last band shorter than the rest or shorter than the taps' radius, barely
// more rows than the taps, rows with room between them, and one column.
TEST(BlurPasses, FirInPlaceIsTheTwoPassesApart) {
  struct Case {
    std::size_t rows, cols, row_stride;
    float sigma;
  };
  const Case cases[] = {{7, 9, 9, 0.7f},      {29, 16, 16, 3.4f},  {57, 13, 13, 3.4f},
                        {128, 11, 11, 1.2f},  {129, 11, 11, 1.2f}, {300, 21, 40, 2.0f},
                        {258, 37, 37, 7.99f}, {390, 1, 1, 3.0f},   {400, 9, 9, 0.3f}};
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(-1.0f, 2.0f);
  for (const Case& c : cases) {
    const std::vector<float> taps = gaussian_taps(c.sigma, 4.0f);
    ASSERT_GT(c.rows, 2 * taps_radius(taps));
    std::vector<float> samples(c.rows * c.row_stride);
    for (float& v : samples) v = u(rng);
    const PlaneView plane{samples.data(), c.rows, c.cols, c.row_stride, 1};
    Plane passed(c.rows, c.cols), want(c.rows, c.cols);
    fir_rows(plane, passed.view(), taps);
    fir_columns_accumulate(passed.view(), want.view(), taps, 0.6f, true);
    std::vector<float> got = samples;
    ASSERT_TRUE(fir_in_place({got.data(), c.rows, c.cols, c.row_stride, 1}, taps, 0.6f));
    for (std::size_t y = 0; y < c.rows; ++y) {
      for (std::size_t x = 0; x < c.cols; ++x)
        ASSERT_EQ(got[y * c.row_stride + x], want.data[y * c.cols + x]) << c.rows << " " << y << " " << x;
      // What lies between the rows is left as it was.
      for (std::size_t x = c.cols; x < c.row_stride; ++x)
        ASSERT_EQ(got[y * c.row_stride + x], samples[y * c.row_stride + x]);
    }
  }
  // Where it cannot run it says so and leaves the plane as it was: too few rows for
  // the taps, samples a column stride apart, more taps than one pass reads.
  std::vector<float> samples(60 * 30 * 3);
  for (float& v : samples) v = u(rng);
  const std::vector<float> kept = samples;
  const std::vector<float> taps = gaussian_taps(3.4f, 4.0f);
  EXPECT_FALSE(fir_in_place({samples.data(), 2 * taps_radius(taps), 30, 30, 1}, taps, 1.0f));
  EXPECT_FALSE(fir_in_place({samples.data(), 60, 30, 90, 3}, taps, 1.0f));
  EXPECT_FALSE(fir_in_place({samples.data(), 60, 30, 30, 1}, gaussian_taps(3.4f, 10.0f), 1.0f));
  EXPECT_TRUE(fir_fits_in_place({samples.data(), 2 * taps_radius(taps) + 1, 30, 30, 1}, taps));
  EXPECT_EQ(samples, kept);
}

TEST(BlurPasses, UpsamplingIntoAChannelAddsAsInPlace) {
  // Written into one channel of a frame, an upsampling is the plane's own upsampling
  // added in place, bit for bit.
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> u(-1.0f, 2.0f);
  const std::size_t rows = 23, cols = 31, step = 5;
  Plane coarse(5, 7), fine(rows, cols);
  for (float& v : coarse.data) v = u(rng);
  for (float& v : fine.data) v = u(rng);
  std::vector<float> frame(rows * cols * 3, -7.0f);
  const PlaneView channel{frame.data() + 1, rows, cols, cols * 3, 3};
  upsample_add_into(coarse.view(), fine.view(), channel, step);
  Plane in_place = fine;
  upsample_accumulate(coarse.view(), in_place.view(), step);
  // Each sample: its two coarse rows blended across, then the two blends down.
  const float s = static_cast<float>(step), off = (s + (-1.0f)) * 0.5f;
  const auto tap = [&](std::size_t i, std::size_t n) {
    const float f = std::clamp((static_cast<float>(i) - off) * (1.0f / s), 0.0f, static_cast<float>(n - 1));
    const auto i0 = static_cast<std::size_t>(std::floor(f));
    return std::tuple{i0, std::min(i0 + 1, n - 1), f - std::floor(f)};
  };
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < cols; ++x) {
      const auto [y0, y1, ty] = tap(y, coarse.rows);
      const auto [x0, x1, tx] = tap(x, coarse.cols);
      const float top = (1.0f - tx) * coarse.data[y0 * 7 + x0] + tx * coarse.data[y0 * 7 + x1];
      const float bottom = (1.0f - tx) * coarse.data[y1 * 7 + x0] + tx * coarse.data[y1 * 7 + x1];
      ASSERT_EQ(in_place.data[y * cols + x], fine.data[y * cols + x] + ((1.0f - ty) * top + ty * bottom))
          << y << "," << x;
      ASSERT_EQ(channel.at(y, x), in_place.data[y * cols + x]) << y << "," << x;
      ASSERT_EQ(frame[(y * cols + x) * 3], -7.0f);
    }
}

TEST(BlurPasses, RowsUpsampledOneAtATimeAreTheWholeUpsampling) {
  // Planes of three sizes, their rows asked for channel by channel, down, back up and
  // at random on one thread and across the pool, each row kept on a thread for the
  // next must be the row of its own plane: every row added is the whole upsampling's.
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> u(-1.0f, 2.0f);
  struct Case {
    std::size_t rows, cols, step;
  };
  const Case cases[] = {{23, 31, 5}, {40, 17, 3}, {23, 31, 5}, {9, 64, 8}};
  std::vector<Plane> coarse;
  std::vector<UpsamplingRows> rows_of;
  std::vector<Plane> want;
  for (const Case& c : cases) {
    const auto ceil_div = [&](std::size_t n) { return (n + c.step - 1) / c.step; };
    Plane plane(ceil_div(c.rows), ceil_div(c.cols));
    for (float& v : plane.data) v = u(rng);
    Plane fine(c.rows, c.cols);
    std::fill(fine.data.begin(), fine.data.end(), 0.5f);
    upsample_accumulate(plane.view(), fine.view(), c.step);
    want.push_back(std::move(fine));
    rows_of.emplace_back(plane, c.rows, c.cols, c.step);
  }
  const auto check = [&](std::size_t k, std::size_t y) {
    std::vector<float> row(cases[k].cols, 0.5f);
    rows_of[k].add_row(y, row.data(), row.data());
    for (std::size_t x = 0; x < row.size(); ++x)
      if (row[x] != want[k].data[y * cases[k].cols + x]) return false;
    return true;
  };
  for (std::size_t y = 0; y < 40; ++y)
    for (std::size_t k = 0; k < std::size(cases); ++k)
      if (y < cases[k].rows) {
        EXPECT_TRUE(check(k, y)) << "down, plane " << k << " row " << y;
      }
  for (std::size_t y = 40; y-- > 0;)
    for (std::size_t k = std::size(cases); k-- > 0;)
      if (y < cases[k].rows) {
        EXPECT_TRUE(check(k, y)) << "up, plane " << k << " row " << y;
      }
  for (int n = 0; n < 500; ++n) {
    const std::size_t k = rng() % std::size(cases), y = rng() % cases[k].rows;
    EXPECT_TRUE(check(k, y)) << "at random, plane " << k << " row " << y;
  }
  std::atomic<int> wrong{0};
  parallel_rows(400, [&](std::size_t i) {
    const std::size_t k = i % std::size(cases), y = (i / std::size(cases)) % cases[k].rows;
    if (!check(k, y)) ++wrong;
  });
  EXPECT_EQ(wrong.load(), 0);
}

TEST(BlurPasses, RowRecursionMatchesOneRowAtATime) {
  // Rows run side by side in groups; each must still be the recursion of its own row,
  // from a strided source into a plane of its own or in place.
  const std::size_t rows = 13, cols = 37;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 2.0f);
  std::vector<float> interleaved(rows * cols * 3);
  for (float& v : interleaved) v = u(rng);
  const PlaneView src{interleaved.data() + 1, rows, cols, cols * 3, 3};
  const IirCoefficients k = iir_coefficients(4.5f);
  Plane want(rows, cols);
  for (std::size_t r = 0; r < rows; ++r) {
    Plane line(1, cols);
    for (std::size_t x = 0; x < cols; ++x) line.data[x] = src.at(r, x);
    iir_rows(line.view(), k);
    std::copy(line.data.begin(), line.data.end(), want.data.begin() + static_cast<std::ptrdiff_t>(r * cols));
  }
  Plane out(rows, cols);
  iir_rows(src, out.view(), k);
  EXPECT_EQ(out.data, want.data);
  Plane in_place(rows, cols);
  copy_rows(in_place.view(), src);
  iir_rows(in_place.view(), k);
  EXPECT_EQ(in_place.data, out.data);
}

TEST(BlurPasses, ColumnRecursionMatchesOneColumnAtATime) {
  // Columns run side by side in chunks; each must still be the recursion of its own
  // column, in place and added into a plane.
  const std::size_t rows = 23, cols = 37;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-1.0f, 2.0f);
  Plane in(rows, cols), acc(rows, cols);
  for (float& v : in.data) v = u(rng);
  for (float& v : acc.data) v = u(rng);
  const IirCoefficients k = iir_coefficients(5.5f);
  Plane want(rows, cols), want_acc = acc;
  for (std::size_t c = 0; c < cols; ++c) {
    Plane line(rows, 1), sum(rows, 1);
    for (std::size_t r = 0; r < rows; ++r) {
      line.data[r] = in.data[r * cols + c];
      sum.data[r] = acc.data[r * cols + c];
    }
    Plane alone = line;
    iir_columns(alone.view(), k);
    iir_columns_accumulate(line.view(), sum.view(), k, 0.75f);
    for (std::size_t r = 0; r < rows; ++r) {
      want.data[r * cols + c] = alone.data[r];
      want_acc.data[r * cols + c] = sum.data[r];
    }
  }
  Plane together = in;
  iir_columns(together.view(), k);
  EXPECT_EQ(together.data, want.data);
  Plane temp = in;
  iir_columns_accumulate(temp.view(), acc.view(), k, 0.75f);
  EXPECT_EQ(acc.data, want_acc.data);
}

// A plane whose lines end on slopes and a step near the far end: where a boundary rule
// that treats the two ends unlike shows most.
Plane sloped(std::size_t rows, std::size_t cols) {
  Plane p(rows, cols);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      const float x = static_cast<float>(c), y = static_cast<float>(r);
      p.data[r * cols + c] =
          0.01f * x + 0.02f * y + std::sin(0.05f * x + 0.03f * y) + (c + 10 > cols ? 1.0f : 0.0f);
    }
  return p;
}

Plane turned(const Plane& p, bool rows, bool cols) {
  Plane out(p.rows, p.cols);
  for (std::size_t r = 0; r < p.rows; ++r)
    for (std::size_t c = 0; c < p.cols; ++c)
      out.data[r * p.cols + c] = p.data[(rows ? p.rows - 1 - r : r) * p.cols + (cols ? p.cols - 1 - c : c)];
  return out;
}

TEST(BlurPasses, RecursionRepeatsTheEdgeSampleAtBothEnds) {
  // The recursive Gaussian of a plane equals, inside, the recursion over the plane
  // padded on every side by its edge samples repeated far beyond the filter's reach;
  // so it treats the first and the last sample of a line alike, and blurring the plane
  // turned over is blurring it and turning the result. Between the padded and the
  // plain run only the f32 storage of the intermediate values differs.
  struct Case {
    float sigma;
    std::size_t rows, cols;
  };
  for (const Case& c : {Case{3.0f, 40, 50}, Case{3.4f, 60, 2}, Case{7.5f, 33, 71}, Case{40.0f, 9, 120}}) {
    const Plane in = sloped(c.rows, c.cols);
    const IirCoefficients k = iir_coefficients(c.sigma);
    const auto blur = [&](const Plane& p) {
      Plane out(p.rows, p.cols);
      iir_rows(const_cast<Plane&>(p).view(), out.view(), k);
      iir_columns(out.view(), k);
      return out;
    };
    const std::size_t pad = static_cast<std::size_t>(30.0f * c.sigma);
    Plane padded(c.rows + 2 * pad, c.cols + 2 * pad);
    for (std::size_t r = 0; r < padded.rows; ++r)
      for (std::size_t x = 0; x < padded.cols; ++x) {
        const std::size_t sr = std::clamp(r, pad, pad + c.rows - 1) - pad;
        const std::size_t sc = std::clamp(x, pad, pad + c.cols - 1) - pad;
        padded.data[r * padded.cols + x] = in.data[sr * c.cols + sc];
      }
    const Plane plain = blur(in), wide = blur(padded);
    const Plane flipped = turned(blur(turned(in, true, true)), true, true);
    float worst_pad = 0, worst_flip = 0;
    for (std::size_t r = 0; r < c.rows; ++r)
      for (std::size_t x = 0; x < c.cols; ++x) {
        const float v = plain.data[r * c.cols + x];
        worst_pad = std::max(worst_pad, std::fabs(v - wide.data[(r + pad) * padded.cols + x + pad]));
        worst_flip = std::max(worst_flip, std::fabs(v - flipped.data[r * c.cols + x]));
      }
    EXPECT_LT(worst_pad, 2e-5f) << c.sigma;
    EXPECT_LT(worst_flip, 2e-5f) << c.sigma;
    // The accumulating column pass adds the same values.
    Plane rows_only(c.rows, c.cols), acc = filled(c.rows, c.cols, 1.0f);
    iir_rows(const_cast<Plane&>(in).view(), rows_only.view(), k);
    iir_columns_accumulate(rows_only.view(), acc.view(), k, 2.0f);
    for (std::size_t i = 0; i < acc.data.size(); ++i)
      ASSERT_NEAR(acc.data[i], 1.0f + 2.0f * plain.data[i], 1e-5f);
  }
}

struct PoolFixture : ::testing::Test {
  void SetUp() override { pool.resize(rows, cols); }
  std::size_t rows = 48, cols = 64;
  BufferPool pool;
  std::mutex lock;
};

using MixtureBlur = PoolFixture;

TEST_F(MixtureBlur, KeepsConstantsAndFastAgreesWithFull) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 1);
  // A smooth random field, so the decimated evaluation is comparable sample by sample.
  Plane noise(rows, cols);
  for (float& v : noise.data) v = u(rng);
  Plane field = gaussian_blur_plane(noise.view(), 4, 4);
  const std::vector<MixtureTerm> terms{{0.5f, 1.5f}, {0.3f, 9}, {0.2f, 20}};
  for (bool constant : {true, false}) {
    Plane results[2];
    for (bool fast : {false, true}) {
      BlurScratch scratch(pool, lock, fast);
      Plane src = constant ? filled(rows, cols, 0.7f) : field;
      copy_rows(scratch.c(), src.view());
      Plane acc(rows, cols);
      blur_channel_mixture(scratch, terms, acc.view());
      results[fast] = acc;
    }
    for (std::size_t i = 0; i < results[0].data.size(); ++i) {
      if (constant) {
        ASSERT_NEAR(results[0].data[i], 0.7f, 1e-5);
        ASSERT_NEAR(results[1].data[i], 0.7f, 1e-5);
      } else {
        ASSERT_NEAR(results[1].data[i], results[0].data[i], 0.02f) << i;
      }
    }
  }
  EXPECT_EQ(pool.idle_temp(), 2u);  // the scratch's two planes went back

  // A width beyond any picture decimates to one sample: the blur is the plane's mean.
  double mean = 0;
  for (float v : field.data) mean += v;
  mean /= static_cast<double>(field.data.size());
  for (bool fast : {true, false}) {
    BlurScratch scratch(pool, lock, fast);
    copy_rows(scratch.c(), field.view());
    Plane acc(rows, cols);
    blur_channel_mixture(scratch, {{1.0f, fast ? 1e30f : INFINITY}}, acc.view());
    EXPECT_NEAR(acc.data[0], mean, 1e-4) << fast;
    EXPECT_NEAR(acc.data[rows * cols - 1], mean, 1e-4) << fast;
  }
}

// A fast mixture whose finest rung is one FIR term blurs a plane in its own place
// byte for byte as through a sum plane apart, and takes no plane of the pool's; the
// coarser rungs read the plane before the term overwrites it. A full evaluation, a
// finest rung of two terms or of a recursive one, and a plane too short for the taps
// are left to the sum plane.
TEST(MixtureBlurInPlace, IsTheBlurThroughASumPlaneApart) {
  struct Case {
    std::size_t rows, cols;
    std::vector<MixtureTerm> terms;
    bool fast, in_place;
  };
  const Case cases[] = {{300, 40, {{0.97f, 3.3f}, {0.01f, 17.9f}, {0.02f, 50.8f}}, true, true},
                        {61, 23, {{0.9f, 1.2f}, {0.1f, 12.0f}}, true, true},
                        {140, 17, {{1.0f, 2.5f}}, true, true},
                        {140, 17, {{0.9f, 1.2f}, {0.1f, 12.0f}}, false, false},
                        {140, 17, {{0.5f, 1.2f}, {0.5f, 2.0f}}, true, false},
                        {140, 17, {{0.9f, 3.5f}, {0.1f, 20.0f}}, true, true},
                        {140, 17, {{1.0f, 0.0f}}, true, false},
                        {20, 17, {{0.9f, 3.5f}, {0.1f, 20.0f}}, true, false}};
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> u(0.0f, 1.5f);
  for (const Case& c : cases) {
    BufferPool pool(c.rows, c.cols);
    std::mutex lock;
    std::vector<float> samples(c.rows * c.cols);
    for (float& v : samples) v = u(rng);
    std::vector<float> want = samples;
    {
      BlurScratch scratch(pool, lock, c.fast);
      Plane acc(c.rows, c.cols);
      const PlaneView plane{want.data(), c.rows, c.cols, c.cols, 1};
      blur_mixture_into(plane, scratch, c.terms, acc.view(), plane, true);
    }
    pool.clear();
    std::vector<float> got = samples;
    {
      BlurScratch scratch(pool, lock, c.fast);
      EXPECT_EQ(blur_mixture_in_place({got.data(), c.rows, c.cols, c.cols, 1}, scratch, c.terms), c.in_place)
          << c.rows << " " << c.terms.size();
    }
    if (c.in_place) {
      EXPECT_EQ(got, want) << c.rows << " " << c.terms.size();
      EXPECT_EQ(pool.idle_temp(), 0u);
    } else {
      EXPECT_EQ(got, samples);
    }
  }
}

using OpticalBlur = PoolFixture;

ImageFrame constant_frame(std::size_t rows, std::size_t cols, float v) {
  ImageFrame f(rows, cols, 3);
  std::fill(f.samples().begin(), f.samples().end(), v);
  return f;
}

TEST_F(OpticalBlur, HalationKeepsOrAddsLight) {
  const ImageFrame frame = constant_frame(rows, cols, 0.5f);
  HalationSettings s;
  s.scatter_amount = 0;
  HalationChannels ch{{0.3f, 0.1f, 0.0f}, {65, 65, 65}};
  for (bool renormalize : {true, false}) {
    s.halation_renormalize = renormalize;
    BlurScratch scratch(pool, lock, true);
    const ImageFrame out = halation_and_scatter(frame, s, ch, false, scratch, 5.0f);
    EXPECT_NEAR(out.at(10, 10, 0), renormalize ? 0.5f : 0.5f * 1.3f, 1e-5);
    EXPECT_EQ(out.at(10, 10, 2), 0.5f);  // no strength: channel untouched
  }
  s.halation_renormalize = true;
  s.halation_n_bounces = 0;
  BlurScratch scratch(pool, lock, true);
  EXPECT_EQ(halation_and_scatter(frame, s, ch, true, scratch, 5.0f), frame);
  s.halation_n_bounces = 4000000000u;  // clamped instead of building billions of terms
  s.halation_bounce_decay = 0.0f;
  EXPECT_NEAR(halation_and_scatter(frame, s, ch, true, scratch, 5.0f).at(3, 3, 0), 0.5f, 1e-5);
}

TEST_F(OpticalBlur, LensAndMixtureBlurEnds) {
  ImageFrame frame(rows, cols, 3);
  for (std::size_t i = 0; i < frame.size(); ++i) frame.samples()[i] = static_cast<float>(i % 7);
  EXPECT_EQ(lens_blur(frame, pool, lock, 0.0f, 2.0f), frame);
  const ImageFrame blurred = lens_blur(frame, pool, lock, 4.0f, 2.0f);
  Plane temp(rows, cols), ch(rows, cols);
  parallel_gaussian_blur(channel_view(frame, 1), temp.view(), ch.view(), 2.0f, 4);
  EXPECT_EQ(blurred.at(5, 7, 1), ch.data[5 * cols + 7]);

  BlurMixture m;
  for (auto& t : m.terms) t = {{1.0f, 12.0f}};
  m.mix = 0;
  BlurScratch scratch(pool, lock, true);
  EXPECT_EQ(multi_rung_blur(m, frame, scratch), frame);
}

TEST_F(OpticalBlur, InhibitorSpreadsAndIsReceived) {
  ImageFrame released = constant_frame(rows, cols, 0.5f);
  released.at(4, 4, 0) = 2.0f;
  DirCouplerModel model;
  model.release = LangmuirDonor{{0, 0, 0}, {1, 1, 1}};
  BlurScratch scratch(pool, lock, false);
  // A donor release without diffusion: the layers receive what was released.
  ImageFrame kept = released;
  spread_dir_inhibitor(kept, model, std::nullopt, scratch);
  EXPECT_EQ(kept, released);

  // Silver release with a zero receiver knee: the receive step is the identity, and a
  // diffusion of a uniform field keeps it uniform.
  model.release = SilverRelease{{2, 2, 2}, {0, 0, 0}, {1, 1, 1}};
  ImageFrame flat = constant_frame(rows, cols, 0.5f);
  spread_dir_inhibitor(flat, model, DirDiffusion{3, 30, 0.1f, TailShape::ThreeTerm}, scratch);
  EXPECT_NEAR(flat.at(20, 20, 2), 0.5f, 1e-5);
  EXPECT_NEAR(flat.at(0, 0, 1), 0.5f, 1e-5);

  // With a knee the received inhibitor saturates as the Langmuir curve does.
  model.release = SilverRelease{{2, 2, 2}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}};
  ImageFrame received = released;
  spread_dir_inhibitor(received, model, std::nullopt, scratch);
  EXPECT_FLOAT_EQ(received.at(4, 4, 0), langmuir(2.0f, 0.5f, 1.0f));
  EXPECT_FLOAT_EQ(received.at(0, 0, 1), langmuir(0.5f, 0.5f, 1.0f));
}

TEST_F(OpticalBlur, InhibitorSpreadIsTheChannelBlurAndKeepsItsBytesOnOneThread) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0.0f, 1.5f);
  ImageFrame released(rows, cols, 3);
  for (float& v : released.samples()) v = u(rng);
  DirCouplerModel model;
  model.release = LangmuirDonor{{0, 0, 0}, {1, 1, 1}};
  // A recursive core, and an FIR core beside a recursive tail term on the finest rung
  // (whose columns are summed in one pass with the coarser rungs').
  for (const DirDiffusion& diffusion : {DirDiffusion{3.5f, 12.0f, 0.2f, TailShape::ThreeTerm},
                                        DirDiffusion{1.2f, 11.8f, 0.03f, TailShape::ThreeTerm}})
    for (bool fast : {false, true}) {
      const std::vector<MixtureTerm> terms =
          core_and_tail(diffusion.core_px, diffusion.tail_px, diffusion.tail_weight, TailShape::ThreeTerm,
                        TailFloor::AfterShape);
      BlurScratch scratch(pool, lock, fast);
      ImageFrame spread = released;
      spread_dir_inhibitor(spread, model, diffusion, scratch);
      for (std::size_t k = 0; k < 3; ++k) {
        Plane acc(rows, cols);
        copy_rows(scratch.c(), channel_view(released, k));
        blur_channel_mixture(scratch, terms, acc.view());
        for (std::size_t i = 0; i < acc.data.size(); ++i)
          ASSERT_EQ(spread.samples()[i * 3 + k], acc.data[i]) << fast << " " << k << " " << i;
      }
      ImageFrame single = released;
      {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        spread_dir_inhibitor(single, model, diffusion, scratch);
      }
      EXPECT_EQ(single, spread) << fast;
    }
}

// The inhibitor's frame with each row's three channels one after another, as the
// density stage spreads it, gives the spread of the interleaved frame byte for byte.
TEST(InhibitorSpread, OnRowPlanesIsTheInterleavedSpread) {
  struct Case {
    std::size_t rows, cols;
    DirDiffusion diffusion;
  };
  const Case cases[] = {{48, 64, {3.5f, 12.0f, 0.2f, TailShape::ThreeTerm}},
                        {37, 53, {1.2f, 11.8f, 0.03f, TailShape::ThreeTerm}},
                        {48, 64, {1.2f, 11.8f, 0.03f, TailShape::ThreeTerm}},
                        {23, 17, {0.8f, 4.0f, 0.1f, TailShape::TwoTerm}}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.5f);
  DirCouplerModel donor, silver;
  donor.release = LangmuirDonor{{0, 0, 0}, {1, 1, 1}};
  silver.release = SilverRelease{{2, 2, 2}, {0.5f, 0.25f, 0.75f}, {1, 1, 1}};
  for (const Case& c : cases)
    for (const DirCouplerModel* model : {&donor, &silver})
      for (bool fast : {false, true}) {
        BufferPool pool(c.rows, c.cols);
        std::mutex lock;
        BlurScratch scratch(pool, lock, fast);
        ImageFrame interleaved(c.rows, c.cols, 3);
        for (float& v : interleaved.samples()) v = u(rng);
        ImageFrame planar(c.rows, c.cols, 3);
        for (std::size_t r = 0; r < c.rows; ++r)
          for (std::size_t x = 0; x < c.cols; ++x)
            for (std::size_t k = 0; k < 3; ++k) planar.row(r)[k * c.cols + x] = interleaved.at(r, x, k);
        spread_dir_inhibitor(interleaved, *model, c.diffusion, scratch);
        const std::size_t stride = 3 * c.cols;
        spread_dir_inhibitor({PlaneView{planar.data(), c.rows, c.cols, stride, 1},
                              PlaneView{planar.data() + c.cols, c.rows, c.cols, stride, 1},
                              PlaneView{planar.data() + 2 * c.cols, c.rows, c.cols, stride, 1}},
                             *model, c.diffusion, scratch);
        for (std::size_t r = 0; r < c.rows; ++r)
          for (std::size_t x = 0; x < c.cols; ++x)
            for (std::size_t k = 0; k < 3; ++k)
              ASSERT_EQ(planar.row(r)[k * c.cols + x], interleaved.at(r, x, k))
                  << c.rows << "x" << c.cols << " " << fast << " " << r << " " << x << " " << k;
      }
}

}  // namespace
}  // namespace tintaver::film_simulation
