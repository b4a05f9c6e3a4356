/*
 * Sharpens a picture by iterative deconvolution of its luminance, on the CPU or through the GPU
 * module. The CPU path first builds a mask from local lightness contrast, which is zero near
 * clipped pixels and along the border, and gives up early if the mask is practically empty. It
 * then refines a luminance estimate by repeated blurring and scales each pixel's RGB by the gain,
 * weighted by the mask. An empty result means there is no new picture, so the caller keeps its
 * own.
 */
#include "raw/capture_sharpen.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/capture.hpp"
#include "spectral/luminance.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::capture_sharpen {

// CIE L* for a luminance relative to white 1. The linear branch takes over near black, where the
// cube root would be too steep; 0 gives about 0, 0.184 about 50 and 1 gives 100.
float lightness(float y) {
  const float f = y > 0.008856452f ? std::cbrt(y) : y / 0.12841856f + 0.13793103f;
  return 116.0f * f - 16.0f;
}

// Smooth switch centred on the threshold, which must not be zero. Contrast equal to the threshold
// gives 0.5, zero contrast about 0.001 and twice the threshold about 0.999.
float blend_factor(float contrast, float threshold) {
  const float x = -16.0f + (16.0f / threshold) * contrast;
  return 0.5f * (1.0f + x / std::sqrt(1.0f + x * x));
}

// Returns 2 * half + 1 unnormalised weights with 1 in the centre; sigma must not be zero, as it
// divides the exponent.
std::vector<float> gaussian_taps(float sigma, std::size_t half) {
  std::vector<float> taps;
  taps.reserve(2 * half + 1);
  const auto h = static_cast<std::ptrdiff_t>(half);
  for (std::ptrdiff_t i = -h; i <= h; ++i) {
    const auto fi = static_cast<float>(i);
    taps.push_back(std::exp(-(fi * fi) / (sigma * (sigma * 2.0f))));
  }
  return taps;
}

std::size_t tap_half_width(float sigma, std::size_t longest_side) {
  // Three sigmas hold nearly all of the Gaussian's weight: sigma 1.4 gives 4.2, rounded up to 5.
  // The cap by the longest side keeps a huge sigma from demanding a huge kernel.
  const auto half = std::max<std::size_t>(saturating_cast<std::size_t>(std::ceil(3.0f * sigma)), 1);
  return std::min(half, std::max<std::size_t>(longest_side, 1));
}

namespace {

// OR over the 5 x 5 square around each pixel (clamped at the edges).
std::vector<std::uint8_t> near_clipped(const std::vector<std::uint8_t>& clipped, std::size_t w,
                                       std::size_t h) {
  // A row pass followed by a column pass over its result covers the whole square with 10 reads per
  // pixel instead of 25. The second pass reads neighbouring rows, so the first must be complete.
  std::vector<std::uint8_t> across(w * h), out(w * h);
  parallel_rows(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t acc = 0;
      for (std::size_t c = x >= 2 ? x - 2 : 0; c <= std::min(x + 2, w - 1); ++c) acc |= clipped[y * w + c];
      across[y * w + x] = acc;
    }
  });
  parallel_rows(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t acc = 0;
      for (std::size_t r = y >= 2 ? y - 2 : 0; r <= std::min(y + 2, h - 1); ++r) acc |= across[r * w + x];
      out[y * w + x] = acc;
    }
  });
  return out;
}

// Separable blur, replicating the edges, horizontal then vertical.
void blur(const std::vector<float>& src, std::vector<float>& scratch, std::vector<float>& out, std::size_t w,
          std::size_t h, const std::vector<float>& taps) {
  // Relies on an odd number of taps, so that the middle one falls on the pixel itself. The scratch
  // buffer must be separate from source and output, since rows are processed in parallel.
  const auto half = static_cast<std::ptrdiff_t>(taps.size() / 2);
  const auto sw = static_cast<std::ptrdiff_t>(w), sh = static_cast<std::ptrdiff_t>(h);
  parallel_rows(h, [&](std::size_t y) {
    const float* row = src.data() + y * w;
    float* dst = scratch.data() + y * w;
    for (std::ptrdiff_t x = 0; x < sw; ++x) {
      float acc = 0.0f;
      if (x >= half && x + half < sw) {
        // Inside the row no index needs holding to the edge.
        const float* at = row + (x - half);
        for (std::size_t k = 0; k < taps.size(); ++k) acc += taps[k] * at[k];
      } else {
        for (std::size_t k = 0; k < taps.size(); ++k)
          acc +=
              taps[k] * row[std::clamp<std::ptrdiff_t>(x + static_cast<std::ptrdiff_t>(k) - half, 0, sw - 1)];
      }
      dst[x] = acc;
    }
  });
  parallel_rows(h, [&](std::size_t y) {
    float* dst = out.data() + y * w;
    // The rows are summed into the output, which still holds the previous blur when the buffer is
    // reused.
    std::fill(dst, dst + w, 0.0f);
    for (std::size_t k = 0; k < taps.size(); ++k) {
      // The subtraction is done in signed arithmetic because it can go below zero: with y = 0 and
      // half = 3, tap 0 asks for row -3 and gets row 0.
      const auto r = static_cast<std::size_t>(
          std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(y + k) - half, 0, sh - 1));
      const float* row = scratch.data() + r * w;
      for (std::size_t x = 0; x < w; ++x) dst[x] += taps[k] * row[x];
    }
  });
}

// Whether the job leaves the picture as it is (then 1.0 is reported, else 0.0).
bool leaves_unchanged(const CaptureSharpenJob& job, const std::function<void(float)>& report) {
  const bool unchanged = !sharpen_applies(job);
  report(unchanged ? 1.0f : 0.0f);
  return unchanged;
}

}  // namespace

bool sharpen_applies(const CaptureSharpenJob& job) {
  // A NaN sigma fails this comparison too, so the kernel is built only for a positive sigma.
  return job.sigma > 0.0f && job.iterations != 0;
}

std::vector<float> normalised_taps(float sigma, std::size_t width, std::size_t height) {
  auto taps = gaussian_taps(sigma, tap_half_width(sigma, std::max(width, height)));
  // Weights that sum to 1 leave flat areas unchanged by the blur, so the iterations neither
  // brighten nor darken them.
  float sum = 0.0f;
  for (float t : taps) sum += t;
  for (float& t : taps) t /= sum;
  return taps;
}

std::vector<float> sharpen_mask(std::span<const float> rgb, std::size_t width, std::size_t height,
                                const CaptureSharpenJob& job) {
  const std::size_t n = width * height;
  // Lightness is finished for the whole picture first, because the contrast step reads up to two
  // rows above and below.
  std::vector<float> lstar(n);
  parallel_rows(height, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      const float* p = rgb.data() + (y * width + x) * 3;
      lstar[y * width + x] = lightness(spectral::luminance_romm(p[0], p[1], p[2]));
    }
  });
  // Stays empty when the job has no clip level, which the pixel loop takes as nothing clipped.
  std::vector<std::uint8_t> near;
  if (job.clip_level) {
    // Pixels count as clipped slightly below the level, and one channel is enough: a level of 1.0
    // marks anything from 0.97 up.
    const float level = 0.97f * *job.clip_level;
    std::vector<std::uint8_t> clipped(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float* p = rgb.data() + 3 * i;
      clipped[i] = (p[0] >= level || p[1] >= level || p[2] >= level) ? 1 : 0;
    }
    near = near_clipped(clipped, width, height);
  }
  const float threshold = job.contrast / 100.0f;
  std::vector<float> mask(n, 0.0f);
  // The contrast needs two neighbours on every side, so a smaller picture has no usable pixel and
  // the mask stays zero.
  if (width < 5 || height < 5) return mask;
  const std::size_t W = width;
  parallel_rows(height, [&](std::size_t y) {
    if (y < 2 || y + 2 >= height) return;
    for (std::size_t x = 2; x + 2 < width; ++x) {
      const std::size_t i = y * W + x;
      if (!near.empty() && near[i]) continue;
      const float d1x = lstar[i + 1] - lstar[i - 1];
      const float d1y = lstar[i + W] - lstar[i - W];
      const float d2x = lstar[i + 2] - lstar[i - 2];
      const float d2y = lstar[i + 2 * W] - lstar[i - 2 * W];
      // A vertical lightness step of s gives 0.0625 * sqrt(2) * s beside the edge, so with
      // job.contrast at 10 (threshold 0.1) a step of about 1.13 is half sharpened.
      const float contrast = 0.0625f * std::sqrt(d1x * d1x + d1y * d1y + d2x * d2x + d2y * d2y);
      // A threshold of zero would divide by zero in blend_factor; here it means full sharpening of
      // the remaining pixels.
      mask[i] = threshold > 0.0f ? blend_factor(contrast, threshold) : 1.0f;
    }
  });
  return mask;
}

std::optional<FrameSamples> apply_capture_sharpen(std::span<const float> rgb, std::size_t width,
                                                  std::size_t height, const CaptureSharpenJob& job,
                                                  const std::function<void(float)>& progress,
                                                  const std::atomic<bool>* cancel) {
  auto report = [&](float f) {
    if (progress) progress(f);
  };
  if (leaves_unchanged(job, report)) return std::nullopt;
  const std::size_t n = width * height;
  const auto mask = sharpen_mask(rgb, width, height, job);
  report(0.05f);
  // Flat pixels still score about 0.001 from blend_factor, so the test uses 0.01 rather than zero
  // to skip the costly iterations.
  if (!std::any_of(mask.begin(), mask.end(), [](float m) { return m > 0.01f; })) {
    report(1.0f);
    return std::nullopt;
  }
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i)
    y[i] = spectral::luminance_romm(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  const auto taps = normalised_taps(job.sigma, width, height);
  std::vector<float> estimate = y, blurred(n), ratio(n), scratch(n);
  // Richardson-Lucy iteration: the measured luminance is divided by the blurred estimate, and that
  // ratio, blurred again, multiplies the estimate. The kernel is symmetric, so one blur serves
  // both directions.
  for (std::uint64_t k = 1; k <= job.iterations; ++k) {
    // Cancelling is noticed between iterations and returns the same empty value as an unchanged
    // picture; only the caller's flag tells them apart.
    if (cancel && cancel->load()) return std::nullopt;
    blur(estimate, scratch, blurred, width, height, taps);
    parallel_chunks(n, 1 << 14, [&](std::size_t b, std::size_t e) {
      // The floor keeps black areas from dividing by zero.
      for (std::size_t i = b; i < e; ++i) ratio[i] = y[i] / std::max(blurred[i], 1e-9f);
    });
    blur(ratio, scratch, blurred, width, height, taps);
    parallel_chunks(n, 1 << 14, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) estimate[i] = estimate[i] * blurred[i];
    });
    report(0.05f + 0.85f * static_cast<float>(k) / static_cast<float>(job.iterations));
  }
  FrameSamples out(n * 3);  // every sample is written below
  parallel_chunks(n, 1 << 14, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      // One factor for all three channels keeps their proportions. With mask 0.5, luminance 0.2
      // and estimate 0.3 it is 1 + 0.5 * 0.5 = 1.25; with mask 0 it is 1.
      const float factor = 1.0f + mask[i] * (estimate[i] / std::max(y[i], 1e-9f) - 1.0f);
      for (int c = 0; c < 3; ++c) out[3 * i + c] = std::max(rgb[3 * i + c] * factor, 0.0f);
    }
  });
  if (out.size() != width * height * 3) stop("the sample buffer is width * height * 3 by construction");
  report(1.0f);
  return out;
}

std::optional<std::shared_ptr<gpu::DeviceFrame>> apply_capture_sharpen_gpu(
    gpu::GpuContext& ctx, const gpu::DeviceFrame& frame, const CaptureSharpenJob& job,
    const std::function<void(float)>& progress) {
  auto report = [&](float f) {
    if (progress) progress(f);
  };
  if (leaves_unchanged(job, report)) return std::nullopt;
  // The kernel comes from the same function as on the CPU, while contrast and clip level are
  // passed on unprocessed.
  gpu::CaptureSetup setup{normalised_taps(job.sigma, frame.width, frame.height), job.clip_level, job.contrast,
                          job.iterations};
  auto sharpened = gpu::capture_sharpen_gpu(ctx, frame, setup);
  report(1.0f);
  return std::move(sharpened.frame);
}

}  // namespace tintaver::capture_sharpen
