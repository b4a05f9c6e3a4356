#include "raw/highlights.hpp"

#include <algorithm>

#include "raw/cfa.hpp"
#include "util/parallel.hpp"

namespace tintaver::highlights {

float opposed(const std::array<float, 3>& rgb, int k) {
  constexpr int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  return 0.5f * (compress(rgb[kOthers[k][0]]) + compress(rgb[kOthers[k][1]]));
}

std::array<float, 3> crude(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
                           std::size_t r, std::size_t c) {
  std::array<float, 3> sum{};
  std::array<int, 3> count{};
  const auto sw = static_cast<std::ptrdiff_t>(w), sh = static_cast<std::ptrdiff_t>(h);
  for (std::ptrdiff_t dr = -1; dr <= 1; ++dr) {
    const auto rr = static_cast<std::size_t>(mirror(static_cast<std::ptrdiff_t>(r) + dr, sh));
    for (std::ptrdiff_t dc = -1; dc <= 1; ++dc) {
      const auto cc = static_cast<std::size_t>(mirror(static_cast<std::ptrdiff_t>(c) + dc, sw));
      const int colour = cfa::colour_at(pattern, rr, cc);
      sum[colour] += plane[rr * w + cc];
      ++count[colour];
    }
  }
  std::array<float, 3> out{};
  const int own = cfa::colour_at(pattern, r, c);
  for (int k = 0; k < 3; ++k)
    out[k] = k == own ? plane[r * w + c] : (count[k] > 0 ? sum[k] / static_cast<float>(count[k]) : 0.0f);
  return out;
}

namespace {

constexpr std::ptrdiff_t kReach = kHalo + 1;  // the dilation's reach each way
constexpr std::size_t kTaps = 2 * kReach + 1;

// One row of the sites' dilation over the reflected kTaps x kTaps window, into `out`:
// the OR of the window's rows first, then of each column's window along it (OR is
// taken in any order, so this is the dilation along the rows and then the columns).
void dilated_row(const BlownSites& blown, std::size_t w, std::size_t h, std::size_t r, std::uint8_t* out) {
  const auto sw = static_cast<std::ptrdiff_t>(w), sh = static_cast<std::ptrdiff_t>(h);
  thread_local std::vector<std::uint8_t> column;
  column.assign(w, 0);
  for (std::ptrdiff_t d = -kReach; d <= kReach; ++d) {
    const auto rr = static_cast<std::size_t>(mirror(static_cast<std::ptrdiff_t>(r) + d, sh));
    if (!blown.rows[rr]) continue;
    const std::uint8_t* s = blown.sites.data() + rr * w;
    for (std::size_t c = 0; c < w; ++c) column[c] |= s[c];
  }
  const auto reflected = [&](std::size_t c) {
    std::uint8_t acc = 0;
    for (std::ptrdiff_t d = -kReach; d <= kReach; ++d)
      acc |= column[static_cast<std::size_t>(mirror(static_cast<std::ptrdiff_t>(c) + d, sw))];
    out[c] = acc;
  };
  if (w <= 2 * kTaps) {
    for (std::size_t c = 0; c < w; ++c) reflected(c);
    return;
  }
  // Away from the ends no tap is reflected.
  constexpr auto near_end = static_cast<std::size_t>(kReach);
  for (std::size_t c = 0; c < near_end; ++c) reflected(c);
  std::copy(column.begin(), column.end() - 2 * near_end, out + near_end);
  for (std::size_t i = 1; i < kTaps; ++i)
    for (std::size_t c = near_end; c < w - near_end; ++c) out[c] |= column[c - near_end + i];
  for (std::size_t c = w - near_end; c < w; ++c) reflected(c);
}

// Whether the kTaps rows around row r (reflected) hold a blown site.
bool near_blown_row(const BlownSites& blown, std::size_t h, std::size_t r) {
  const auto sh = static_cast<std::ptrdiff_t>(h);
  for (std::ptrdiff_t d = -kReach; d <= kReach; ++d)
    if (blown.rows[static_cast<std::size_t>(mirror(static_cast<std::ptrdiff_t>(r) + d, sh))]) return true;
  return false;
}

struct Votes {
  std::array<double, 3> sum{};
  std::array<std::uint32_t, 3> count{};
};

}  // namespace

const std::uint8_t* BlownSites::around_row(std::size_t r) const {
  if (around.empty()) return nullptr;
  const auto sh = static_cast<std::ptrdiff_t>(height);
  for (std::ptrdiff_t d = -1; d <= 1; ++d)
    if (rows[static_cast<std::size_t>(mirror(static_cast<std::ptrdiff_t>(r) + d, sh))])
      return around.data() + r * width;
  return nullptr;
}

void BlownSites::set_row(std::size_t r, const std::uint8_t* bits, std::uint8_t any) {
  rows[r] = any;
  if (any) std::copy(bits, bits + width, sites.data() + r * width);
}

BlownSites find_blown(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
                      const std::array<float, 3>& clip) {
  BlownSites blown;
  blown.width = w;
  blown.height = h;
  blown.sites = FrameBytes(w * h);  // the rows that hold a blown site are written below
  blown.rows.assign(h, 0);
  parallel_rows(h, [&](std::size_t r) {
    thread_local std::vector<std::uint8_t> bits;
    bits.resize(w);
    std::uint8_t any = 0;
    for (std::size_t c = 0; c < w; ++c) {
      const int colour = cfa::colour_at(pattern, r, c);
      bits[c] = plane[r * w + c] >= clip[colour] ? static_cast<std::uint8_t>(1u << colour) : 0;
      any |= bits[c];
    }
    blown.set_row(r, bits.data(), any);
  });
  mark_around(blown);
  return blown;
}

void mark_around(BlownSites& blown) {
  blown.around.clear();
  if (std::none_of(blown.rows.begin(), blown.rows.end(), [](std::uint8_t b) { return b != 0; })) return;
  const std::size_t w = blown.width, h = blown.height;
  const auto sw = static_cast<std::ptrdiff_t>(w), sh = static_cast<std::ptrdiff_t>(h);
  std::array<std::vector<std::size_t>, 3> columns;
  for (std::size_t k = 0; k < 3; ++k) {
    columns[k].resize(w);
    for (std::size_t c = 0; c < w; ++c)
      columns[k][c] = static_cast<std::size_t>(
          mirror(static_cast<std::ptrdiff_t>(c) + static_cast<std::ptrdiff_t>(k) - 1, sw));
  }
  blown.around = FrameBytes(w * h);  // the rows around_row names are written below
  parallel_rows(h, [&](std::size_t r) {
    std::uint8_t* out = const_cast<std::uint8_t*>(blown.around_row(r));
    if (!out) return;
    std::size_t rows[3];
    for (std::size_t k = 0; k < 3; ++k)
      rows[k] = static_cast<std::size_t>(
          mirror(static_cast<std::ptrdiff_t>(r) + static_cast<std::ptrdiff_t>(k) - 1, sh));
    std::fill(out, out + w, std::uint8_t{0});
    for (const std::size_t row : rows) {
      if (!blown.rows[row]) continue;
      const std::uint8_t* s = blown.sites.data() + row * w;
      for (std::size_t c = 0; c < w; ++c)
        out[c] |= static_cast<std::uint8_t>(s[columns[0][c]] | s[columns[1][c]] | s[columns[2][c]]);
    }
  });
}

FrameBytes whole_around(const BlownSites& blown) {
  if (!blown.any()) return {};
  const std::size_t w = blown.width;
  FrameBytes out(w * blown.height);  // every row is written below
  parallel_rows(blown.height, [&](std::size_t r) {
    const std::uint8_t* row = blown.around_row(r);
    if (row)
      std::copy(row, row + w, out.data() + r * w);
    else
      std::fill(out.data() + r * w, out.data() + (r + 1) * w, std::uint8_t{0});
  });
  return out;
}

cfa::Plane recover_highlights(std::span<const float> plane, std::size_t w, std::size_t h,
                              std::uint8_t pattern, const std::array<float, 3>& clip) {
  return recover_highlights(cfa::Plane(plane.begin(), plane.end()), w, h, pattern, clip);
}

cfa::Plane recover_highlights(cfa::Plane&& owned, std::size_t w, std::size_t h, std::uint8_t pattern,
                              const std::array<float, 3>& clip) {
  const BlownSites blown = find_blown(owned, w, h, pattern, clip);
  return recover_highlights(std::move(owned), w, h, pattern, clip, blown);
}

cfa::Plane recover_highlights(cfa::Plane&& owned, std::size_t w, std::size_t h, std::uint8_t pattern,
                              const std::array<float, 3>& clip, const BlownSites& blown) {
  // With no photosite blown there is nothing to raise, nor any edge to measure at.
  if (!blown.any()) return std::move(owned);
  const std::span<const float> plane(owned);
  // Votes are taken just outside blown areas: at sites the dilation reaches, no colour
  // blown in their own 3 x 3 window. A row with no blown site within the dilation's
  // reach has none.
  std::vector<Votes> rows(h);
  parallel_rows(h, [&](std::size_t r) {
    if (!near_blown_row(blown, h, r)) return;
    thread_local std::vector<std::uint8_t> near;
    near.resize(w);
    dilated_row(blown, w, h, r, near.data());
    const std::uint8_t* around = blown.around_row(r);
    Votes v;
    for (std::size_t c = 0; c < w; ++c) {
      const std::uint8_t bits = near[c];
      if (bits == 0 || (around && around[c] != 0)) continue;
      const auto rgb = crude(plane, w, h, pattern, r, c);
      for (int k = 0; k < 3; ++k) {
        if (!(bits & (1u << k)) || rgb[k] <= kDarkFloor * clip[k]) continue;
        const float vote = compress(rgb[k]) - opposed(rgb, k);
        v.sum[k] += static_cast<double>(vote);
        ++v.count[k];
      }
    }
    rows[r] = v;
  });
  Votes total;
  for (const Votes& v : rows)
    for (int k = 0; k < 3; ++k) {
      total.sum[k] += v.sum[k];
      total.count[k] += v.count[k];
    }
  std::array<float, 3> chroma{};
  for (int k = 0; k < 3; ++k)
    chroma[k] = total.count[k] >= kMinCandidates ? static_cast<float>(total.sum[k] / total.count[k]) : 0.0f;
  // The raised values are gathered row by row and written once every estimate has
  // been made, so that each is made from the plane as it came.
  struct Raised {
    std::size_t at;
    float value;
  };
  std::vector<std::vector<Raised>> raised(h);
  parallel_rows(h, [&](std::size_t r) {
    if (!blown.rows[r]) return;
    const std::uint8_t* sites = blown.sites.data() + r * w;
    const std::uint8_t* around = blown.around_row(r);  // a row that holds a blown site has one
    for (std::size_t c = 0; c < w; ++c) {
      if (sites[c] == 0) continue;
      const int colour = cfa::colour_at(pattern, r, c);
      const float value = plane[r * w + c];
      const auto rgb = crude(plane, w, h, pattern, r, c);
      // With a second colour blown nearby, the opposed mean would build on a value
      // held at its clip and leave this channel short of the others (blown skies
      // and lamps turn pink). Then the light is taken as neutral: at least as bright
      // as the brightest colour around, which for a group blown in every colour is
      // the plane's ceiling.
      float estimate;
      if ((around[c] & ~(1u << colour)) != 0) {
        estimate = std::max({rgb[0], rgb[1], rgb[2]});
      } else {
        const float e = opposed(rgb, colour) + chroma[colour];
        estimate = e * e * e;
      }
      raised[r].push_back({r * w + c, std::min(std::max(value, estimate), 1.0f)});
    }
  });
  cfa::Plane out = std::move(owned);
  parallel_rows(h, [&](std::size_t r) {
    for (const Raised& v : raised[r]) out[v.at] = v.value;
  });
  return out;
}

std::array<float, 3> blend(const std::array<float, 3>& rgb, float clip) {
  if (rgb[0] <= clip && rgb[1] <= clip && rgb[2] <= clip) return rgb;
  constexpr float kSqrt3 = 1.7320508f;
  auto open_of = [&](const std::array<float, 3>& v) {
    return std::array<float, 3>{v[0] + v[1] + v[2], kSqrt3 * v[0] - kSqrt3 * v[1],
                                -v[0] - v[1] + 2.0f * v[2]};
  };
  const std::array<float, 3> held{std::min(rgb[0], clip), std::min(rgb[1], clip), std::min(rgb[2], clip)};
  const auto open = open_of(rgb);
  const auto shut = open_of(held);
  const float a = open[1] * open[1] + open[2] * open[2];
  if (!(a > 0.0f)) return rgb;
  const float ratio = std::sqrt((shut[1] * shut[1] + shut[2] * shut[2]) / a);
  const std::array<float, 3> s{open[0], open[1] * ratio, open[2] * ratio};
  return {(s[0] + 0.8660254f * s[1] - 0.5f * s[2]) / 3.0f, (s[0] - 0.8660254f * s[1] - 0.5f * s[2]) / 3.0f,
          (s[0] + s[2]) / 3.0f};
}

std::array<float, 3> roll_off(const std::array<float, 3>& rgb, std::uint8_t clipped,
                              const std::array<float, 3>& neutral) {
  if ((clipped & 7u) == 0) return rgb;
  const float top = std::max(rgb[0] / neutral[0], std::max(rgb[1] / neutral[1], rgb[2] / neutral[2]));
  std::array<float, 3> out = rgb;
  for (int c = 0; c < 3; ++c)
    if (clipped & (1u << c)) out[c] = top * neutral[c];
  const float peak = std::max(out[0], std::max(out[1], out[2]));
  if (peak > 1.0f)
    for (float& v : out) v = v / peak;
  return out;
}

}  // namespace tintaver::highlights
