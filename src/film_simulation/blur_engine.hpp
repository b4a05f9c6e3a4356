// The multi-rung blur engine: single-channel planes blurred by mixtures of Gaussians,
// narrow terms at full resolution and wide ones on box-decimated rungs, with the
// pooled scratch planes the blurs share.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "film_simulation/blur_passes.hpp"
#include "film_simulation/buffer_pool.hpp"

namespace tintaver::film_simulation {

// weight x (plane convolved with a normalised Gaussian of sigma `width` pixels).
struct MixtureTerm {
  float weight = 0.0f;
  float width = 0.0f;
  bool operator==(const MixtureTerm&) const = default;
};

// A term shared by three channels with a weight each; the form the GPU passes use.
struct RgbMixtureTerm {
  float weights[3] = {0.0f, 0.0f, 0.0f};
  float width = 0.0f;
};

// One grid of a ladder: its terms with residual widths in this rung's pixels, the
// decimation step from the previous rung and the factor from full resolution.
template <typename Term>
struct BasicRung {
  std::vector<Term> terms;
  std::uint64_t step = 1;
  std::uint64_t factor = 1;
};
template <typename Term>
using BasicRungLadder = std::vector<BasicRung<Term>>;

using Rung = BasicRung<MixtureTerm>;
using RungLadder = BasicRungLadder<MixtureTerm>;
using RgbRungLadder = BasicRungLadder<RgbMixtureTerm>;

RungLadder build_rung_ladder(const std::vector<MixtureTerm>& terms);
RgbRungLadder build_rung_ladder_gpu(std::vector<RgbMixtureTerm> terms);
// The cumulative decimation factor of the coarsest rung the terms need.
std::uint64_t top_rung_factor(const std::vector<MixtureTerm>& terms);

// acc += weight x Gaussian(sigma) of input; a (the FIR passes') and b (the recursive
// passes') are overwritten temporaries, one of them per term, so they may be one plane.
// With `fresh`, acc is taken as holding zeros and not read.
void accumulate_gaussian(const PlaneView& input, const PlaneView& a, const PlaneView& b, const PlaneView& acc,
                         float sigma, float weight, bool fresh = false);
// output = Gaussian(sigma) of input, with an FIR radius of ceil(sigma x truncate).
void parallel_gaussian_blur(const PlaneView& input, const PlaneView& temp, const PlaneView& output,
                            float sigma, float truncate);
Plane gaussian_blur_plane(const PlaneView& input, float sigma, float truncate);
// Box means over factor x factor blocks; partial blocks at the far edges.
Plane decimate(const PlaneView& input, std::uint64_t factor);

// The finest rung's one term as the FIR taps and weight the fast blur runs it with;
// nothing where that rung holds another number of terms or a term that is not an FIR.
struct FirTerm {
  std::vector<float> taps;
  float weight = 0.0f;
};
std::optional<FirTerm> single_fir_term(const RungLadder& ladder);
// The finest rung's terms, in the order the fast blur adds them, as FIR taps and
// weights; nothing where that rung is empty or holds a term that is not an FIR.
std::optional<std::vector<FirTerm>> fir_terms(const RungLadder& ladder);

// The sum of the terms of the ladder's rungs from 1 on, at rung 1's size, from rung
// 1's plane (the finest plane's box decimation by ladder[1].step), as the fast blur
// adds it upsampled to the finest rung's sum.
Plane coarse_rungs_sum_from(Plane first, const RungLadder& ladder);

// Two full-size planes taken from a buffer pool for one blur operation: `c` holds
// the channel being blurred or its blur, and `a` and `b`, the temporaries of a
// Gaussian term, are one plane (a term uses one of them). Each plane is taken when it
// is first asked for, so a blur that needs none takes none; dropping the scratch gives
// the planes back to the pool.
class BlurScratch {
 public:
  BlurScratch(BufferPool& pool, std::mutex& lock, bool fast);
  BlurScratch(const BlurScratch&) = delete;
  BlurScratch& operator=(const BlurScratch&) = delete;
  ~BlurScratch();

  PlaneView a() { return view(a_, a_taken_); }
  PlaneView b() { return view(a_, a_taken_); }
  PlaneView c() { return view(c_, c_taken_); }
  bool fast() const { return fast_; }
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }

 private:
  PlaneView view(PooledArray& p, bool& taken);

  BufferPool& pool_;
  std::mutex& lock_;
  bool fast_;
  std::size_t rows_, cols_;
  PooledArray a_, c_;
  bool a_taken_ = false, c_taken_ = false;
};

// acc += the mixture's blur of scratch plane c (acc is zero-filled by the caller).
void blur_channel_mixture(BlurScratch& scratch, const std::vector<MixtureTerm>& terms, const PlaneView& acc);
// acc += the mixture's blur of `input` (a plane of the scratch's shape, strided or
// not), through scratch planes a and b; acc is zero-filled by the caller and may be
// scratch plane c, but neither a nor b.
void blur_mixture(const PlaneView& input, BlurScratch& scratch, const std::vector<MixtureTerm>& terms,
                  const PlaneView& acc);
// blur_mixture with the finished sum written to `out`; with `fresh`, acc is taken as
// holding zeros without being cleared first (its first term writes it) (a plane of acc's shape, which
// the blur reads no more once it writes it, e.g. the input's own place) instead of
// left in acc, which then holds part of it.
void blur_mixture_into(const PlaneView& input, BlurScratch& scratch, const std::vector<MixtureTerm>& terms,
                       const PlaneView& acc, const PlaneView& out, bool fresh = false);
// c <- the mixture's blur of c, as blur_mixture_into(c, scratch, terms, acc, c, true)
// gives it, without a plane of the scratch's: where the scratch is fast and its
// full-resolution rung is one FIR term, which then runs in place over a band of rows,
// the coarser rungs having read c first. False, c untouched, where it does not apply.
bool blur_mixture_in_place(const PlaneView& c, BlurScratch& scratch, const std::vector<MixtureTerm>& terms);

}  // namespace tintaver::film_simulation
