// The film's optical blurs over three-channel frames, built on the multi-rung blur
// engine: per-channel mixture blurs, in-film scatter and halation, the lens blur and
// the sideways diffusion of the DIR couplers' inhibitor.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/frame.hpp"
#include "film_simulation/halation_settings.hpp"

namespace tintaver::film_simulation {

// A tail of a scatter or diffusion kernel: weights summing to 1 and widths relative
// to the tail width.
enum class TailShape : std::uint8_t { TwoTerm, ThreeTerm };

// Per-channel blur mixtures (red, green, blue) and how much of the blur replaces the
// frame.
struct BlurMixture {
  std::array<std::vector<MixtureTerm>, 3> terms;
  float mix = 1.0f;
};

// The stock's halation strength and bounce distance per channel.
struct HalationChannels {
  float strength[3] = {0, 0, 0};
  float width_um[3] = {0, 0, 0};
};

// Where the floor of 1e-6 px is applied to a tail width: to the tail before the shape
// scales it, or to each scaled width.
enum class TailFloor : std::uint8_t { BeforeShape, AfterShape };

// The most halation bounces a look or the command line may ask for; more are used
// as this many (each bounce adds one wide Gaussian to the glow).
inline constexpr std::uint32_t kMaxHalationBounces = 64;

// The normalised bounce weights of the first min(n, 64) bounces, or none when they
// cannot be normalised (powers of the decay that sum to zero or overflow).
std::optional<std::vector<float>> bounce_weights(const HalationSettings& h);

// A core term and a tail, zero-weight terms dropped.
std::vector<MixtureTerm> core_and_tail(float core_px, float tail_px, float tail_weight, TailShape shape,
                                       TailFloor floor);

struct DirDiffusion {
  float core_px = 0;
  float tail_px = 0;
  float tail_weight = 0;
  TailShape tail_shape = TailShape::ThreeTerm;
};

// The inhibitor each layer releases: x (1 + a r) / (1 + a x) of the density...
struct LangmuirDonor {
  std::array<float, 3> donor_knee{};
  std::array<float, 3> donor_reference{};
};
// ... or the silver left, offset - density, received through its own Langmuir.
struct SilverRelease {
  std::array<float, 3> silver_offset{};
  std::array<float, 3> receiver_knee{};
  std::array<float, 3> receiver_reference{};
};
struct DirCouplerModel {
  std::variant<LangmuirDonor, SilverRelease> release;
  std::array<std::array<float, 3>, 3> matrix{};  // donor layer by row, receiving layer by column
};

inline float langmuir(float x, float knee, float reference) {
  return ((knee * reference + 1.0f) * x) / (x * knee + 1.0f);
}

// The inhibitor released into each of the three receiving layers by one pixel's densities;
// inline, as it is read for every pixel.
inline std::array<float, 3> dir_inhibitor_response(const DirCouplerModel& model,
                                                   const std::array<float, 3>& d) {
  std::array<float, 3> r;
  if (const auto* silver = std::get_if<SilverRelease>(&model.release)) {
    for (int k = 0; k < 3; ++k) r[k] = silver->silver_offset[k] - d[k];
  } else {
    const auto& donor = std::get<LangmuirDonor>(model.release);
    for (int k = 0; k < 3; ++k) r[k] = langmuir(d[k], donor.donor_knee[k], donor.donor_reference[k]);
  }
  const auto& M = model.matrix;
  std::array<float, 3> out;
  for (int m = 0; m < 3; ++m) out[m] = (r[0] * M[0][m] + r[1] * M[1][m]) + r[2] * M[2][m];
  return out;
}

// One channel of an interleaved frame as a strided plane; the view of a const frame
// is only read from.
PlaneView channel_view(ImageFrame& frame, std::size_t channel);
PlaneView channel_view(const ImageFrame& frame, std::size_t channel);

// One pass of halation and scatter over the three channels: each channel that takes
// part is blurred by its terms (none blur to zero), and the blur joins the frame as a
// mix (out = amount x blur + (1 - amount) x out) or added, then scaled
// (out = scale x (out + amount x blur)).
struct ChannelBlend {
  std::array<bool, 3> active{};
  std::array<std::vector<MixtureTerm>, 3> terms;
  bool mix = true;
  std::array<float, 3> amount{}, scale{1.0f, 1.0f, 1.0f};
};
// The scatter pass, then the halation pass, each only when some channel takes part.
std::vector<ChannelBlend> halation_passes(const HalationSettings& settings, const HalationChannels& channels,
                                          bool three_term_tail, float um_per_pixel);

ImageFrame multi_rung_blur(const BlurMixture& mixture, const ImageFrame& frame, BlurScratch& scratch);
ImageFrame halation_and_scatter(const ImageFrame& frame, const HalationSettings& settings,
                                const HalationChannels& channels, bool three_term_tail, BlurScratch& scratch,
                                float um_per_pixel);
ImageFrame lens_blur(const ImageFrame& frame, BufferPool& pool, std::mutex& pool_lock, float lens_blur_um,
                     float um_per_pixel);
// The inhibitor the layers receive, in place of the one released: spread sideways by
// the diffusion when given, then through the silver release's receive step.
void spread_dir_inhibitor(ImageFrame& inhibitor, const DirCouplerModel& model,
                          const std::optional<DirDiffusion>& diffusion, BlurScratch& scratch);
// spread_dir_inhibitor on the inhibitor's three channels given as planes of one shape
// (e.g. each row of a frame holding its channels one after another, so that every
// pass reads its channel's samples side by side): the same floats.
void spread_dir_inhibitor(const std::array<PlaneView, 3>& channels, const DirCouplerModel& model,
                          const std::optional<DirDiffusion>& diffusion, BlurScratch& scratch);

}  // namespace tintaver::film_simulation
