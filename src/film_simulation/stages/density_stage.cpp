#include "film_simulation/stages/density_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/optical_blur.hpp"

namespace tintaver::film_simulation {
std::vector<MixtureTerm> dir_kernel(const DensitySettings& s, float um_per_px) {
  // A scale of zero, a negative or a non-finite one would turn every width into an
  // infinity or a NaN: there is then no usable kernel.
  if (!(um_per_px > 0.0f) || !std::isfinite(um_per_px)) return {};
  const float core_px = s.dir_diffusion_um / um_per_px;
  if (!(core_px > 0.0f)) return {};
  const float tail_px = s.dir_diffusion_tail_um / um_per_px;
  return core_and_tail(core_px, tail_px, s.dir_diffusion_tail_weight, TailShape::ThreeTerm, TailFloor::AfterShape);
}

float DensitySettings::roi_margin(const RoiContext& ctx) const {
  if (!enable_dir) return 0.0f;
  float margin = 0.0f;
  for (const MixtureTerm& t : dir_kernel(*this, ctx.um_per_px))
    if (t.weight != 0.0f) margin = std::max(margin, 3.0f * t.width);
  return margin;
}

std::uint32_t DensitySettings::roi_grid(const RoiContext& ctx) const {
  if (!enable_dir) return 1;
  const std::vector<MixtureTerm> kernel = dir_kernel(*this, ctx.um_per_px);
  if (kernel.empty()) return 1;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(top_rung_factor(kernel), std::numeric_limits<std::uint32_t>::max()));
}

Result<CpuAnswer> DensityStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation
