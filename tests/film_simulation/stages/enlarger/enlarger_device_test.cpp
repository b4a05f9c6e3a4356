// The enlarger's spectral passes on the device: their shape checks (and the table
// bake's grid check), which run before anything more reaches the device, and the
// per-pixel spectral integral against the host's three spectral steps.
#include "film_simulation/stages/enlarger/enlarger_device.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "film_data/profile.hpp"
#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/frame.hpp"
#include "film_simulation/spectral_kernels.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "support/gpu_context.hpp"

namespace tintaver::film_simulation {
namespace {

// Spectral data of the right shapes over arrays the test owns.
struct Spectra {
  // The three-column arrays are stored band by band, with channel c of band w at 3 * w + c. The
  // values are flat because the shape tests never get as far as using them.
  std::vector<float> channel = std::vector<float>(81 * 3, 0.3f), base = std::vector<float>(81, 0.1f),
                     light = std::vector<float>(81, 1.0f), response = std::vector<float>(81 * 3, 0.01f);
  // The result is laid over this object's vectors, so the object must outlive it and the vectors
  // must not be resized while it is in use.
  SpectralData data() const {
    SpectralData d;
    d.channel_density = {81, 3, channel};
    d.base_density = base;
    d.light = light;
    d.response = {81, 3, response};
    d.transmittance = transmittance_table();
    return d;
  }
};

TEST(GpuSpectralBake, ShapesAndGridAreCheckedBeforeTheDeviceIsUsed) {
  TINTAVER_GPU_OR_FAIL(gpu);
  // The grid holds the 16 points that the table's resolution asks for; the last case passes only
  // the first 15 of them.
  const std::vector<float> pq(65536, 0.0f), grid(16, 1.0f);
  TableDescription table;
  table.resolution = 16;
  table.pq = pq;
  const Spectra ok;
  // Each array really has the size its case declares, 81 * 4 or 80 * 3, so it is the shape that
  // gets refused and not a mismatch between shape and storage.
  const std::vector<float> wide(81 * 4, 0.3f), short_base(80, 0.1f), short_response(80 * 3, 0.01f);
  struct Case {
    // Each case spoils one input and leaves the others valid, so the message shows which check
    // answered.
    std::function<void(SpectralData&)> change;
    std::size_t grid_size;
    const char* message;
  } cases[] = {
      {[&](SpectralData& d) {
         d.channel_density = {81, 4, wide};
       },
       16, "channel density must be [81, 3], got [81, 4]"},
      {[&](SpectralData& d) {
         d.response = {80, 3, short_response};
       },
       16, "response must be [81, 3], got [80, 3]"},
      {[&](SpectralData& d) { d.base_density = short_base; }, 16, "a spectrum must have 81 bands"},
      {[](SpectralData&) {}, 15, "a 15-point grid for a 16-wide table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SpectralData d = ok.data();
    c.change(d);
    // The submission count is taken just before the call; finding it unchanged afterwards shows
    // that the refusal came before any work was sent to the device.
    const std::uint64_t before = gpu->submitted();
    auto baked = bake_spectral_lut_gpu(*gpu, table, std::span(grid).first(c.grid_size), c.grid_size, d, {});
    // This has to stop the test on success, because the next line reads the message of a failure.
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.message(), c.message);
    EXPECT_EQ(gpu->submitted(), before);
  }
}

TEST(GpuSpectralIntegral, ShapesAreCheckedBeforeTheDeviceIsUsed) {
  TINTAVER_GPU_OR_FAIL(gpu);
  // The frame is valid and its contents do not matter, so only the spectra can be the cause of a
  // refusal.
  const ImageFrame cmy(2, 3, 3);
  auto device = gpu::upload_frame(*gpu, cmy.samples(), cmy.height(), cmy.width(), 3, false);
  ASSERT_TRUE(device);
  const Spectra ok;
  const std::vector<float> wide(81 * 4, 0.3f), short_base(80, 0.1f), short_response(80 * 3, 0.01f);
  struct Case {
    std::function<void(SpectralData&)> change;
    const char* message;
  } cases[] = {
      {[&](SpectralData& d) {
         d.channel_density = {81, 4, wide};
       },
       "channel density must be [81, 3], got [81, 4]"},
      {[&](SpectralData& d) {
         d.response = {80, 3, short_response};
       },
       "response must be [81, 3], got [80, 3]"},
      {[&](SpectralData& d) { d.base_density = short_base; }, "a spectrum must have 81 bands"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Fresh data for each case keeps the previous case's change from leaking into this one.
    SpectralData d = ok.data();
    c.change(d);
    // Read after the upload above, so work submitted for that upload is not counted against the
    // integral.
    const std::uint64_t before = gpu->submitted();
    auto integrated = integrate_spectra_gpu(*gpu, **device, d);
    ASSERT_FALSE(integrated);
    EXPECT_EQ(integrated.message(), c.message);
    EXPECT_EQ(gpu->submitted(), before);
  }
}

TEST(GpuSpectralIntegral, PerPixelIntegralAgreesWithTheHostSteps) {
  TINTAVER_GPU_OR_FAIL(gpu);
  Spectra s;
  // The spectra vary by band and by channel so that a swapped index or a transposed layout changes
  // the result. The light runs from 0.5 at band 0 to 1.3 at band 80, and the channel curves peak
  // at 0.8 on bands 20, 40 and 60.
  for (std::size_t w = 0; w < 81; ++w) {
    s.light[w] = 0.5f + 0.01f * static_cast<float>(w);
    s.base[w] = 0.05f * static_cast<float>(w % 7);
    for (std::size_t c = 0; c < 3; ++c) {
      s.channel[3 * w + c] =
          0.2f + 0.6f * std::exp(-0.002f * std::pow(static_cast<float>(w) - 20.0f * (c + 1), 2.0f));
      s.response[3 * w + c] = 0.001f * static_cast<float>((w + 13 * c) % 40);
    }
  }
  // A base factor and a scale other than 1 make a dropped factor visible. The same 0.4 and 1.7 are
  // written out again in the host steps below, so change them together.
  SpectralData data = s.data();
  data.base_factor = 0.4f;
  data.scale = 1.7f;
  // Densities from clear to dense enough that the band sums pass 4.
  ImageFrame cmy(6, 9, 3);
  // Samples 33 to 35 form one pixel with densities 3.3, 3.4 and 3.5. At band 20 its first two
  // channels alone give 3.3 * 0.8 + 3.4 * 0.47, about 4.24. As 37 is not a multiple of 3, each
  // repeat of the pattern starts on another channel.
  for (std::size_t i = 0; i < cmy.size(); ++i) cmy.samples()[i] = 0.1f * static_cast<float>(i % 37);
  auto device = gpu::upload_frame(*gpu, cmy.samples(), cmy.height(), cmy.width(), 3, false);
  ASSERT_TRUE(device);
  auto integrated = integrate_spectra_gpu(*gpu, **device, data);
  ASSERT_TRUE(integrated) << integrated.message();
  auto got = gpu::read_back_frame(**integrated);
  ASSERT_TRUE(got);

  const film_data::Array2 channel{81, 3, s.channel}, response{81, 3, s.response};
  // The host keeps all 81 bands for every pixel between its steps, 6 * 9 * 81 samples in each
  // array, where the device call returns only the finished integral.
  PooledArray density{{6, 9, 81}, FrameSamples(6 * 9 * 81)}, light{{6, 9, 81}, FrameSamples(6 * 9 * 81)};
  cmy_to_spectral_density(cmy, {channel, s.base, 0.4f}, density);
  density_to_light(density, s.light, light);
  const ImageFrame want = integrate_spectrum(light, response, 1.7f);
  // The tolerance is relative to the expected value, so dense pixels with little light are held as
  // tightly as clear ones.
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR((*got)[i], want.samples()[i], 1e-5f * std::fabs(want.samples()[i])) << i;
}

}  // namespace
}  // namespace tintaver::film_simulation
