/*
 * Turns log exposure into density by looking up each channel in the paper's morphed curves. The
 * morph happens once, in prepare, which must come before the other paths because they all read its
 * result from curves_. Without curves the plain CPU run returns a copy of its input, while the
 * GPU, pointwise and host paths decline. The device paths share one upload helper, and the host
 * path wraps the same curves in a callable.
 */
#include "film_simulation/stages/paper/paper_stage.hpp"

#include <array>
#include <memory>

#include "film_data/profile.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/host_step.hpp"
#include "gpu/image_kernels.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_simulation {

// The morph is told whether the paper is a positive, and evaluates the curve model over the
// paper's own log exposures, so the curves must later be read against that same axis.
film_data::Array2 morphed_paper_curves(const film_data::Profile& paper, const Chemistry& chemistry) {
  return morph_chemistry_layers(paper.data.density_curves_model, paper.data.log_exposure, chemistry,
                                paper.info.type == film_data::ProfileType::Positive)
      .curves;
}

ImageFrame develop_paper(const ImageFrame& log_exposure, const film_data::Profile& paper,
                         const Chemistry& chemistry) {
  return apply_density_curves(log_exposure, morphed_paper_curves(paper, chemistry), paper.data.log_exposure);
}

Status PaperStage::prepare(const RunContext& ctx) {
  if (ctx.profiles.no_print || !ctx.profiles.paper)
    curves_.set(std::nullopt);
  else
    curves_.set(morphed_paper_curves(*ctx.profiles.paper, settings_.chemistry));
  return success();
}

Result<CpuAnswer> PaperStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  const std::optional<film_data::Array2>& curves = curves_.get();
  if (!curves) return CpuAnswer(copy_frame(input));
  return CpuAnswer(apply_density_curves(input, *curves, ctx.profiles.paper->data.log_exposure));
}

// Reads the curves without testing for them, so it may be called only after runs_in_place has
// returned true for this run and frame.
Status PaperStage::run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) {
  apply_density_curves_in_place(frame, *curves_.get(), ctx.profiles.paper->data.log_exposure);
  return success();
}

namespace {

// The paper's morphed curves on the device; none when the morph gives no curve a
// channel (the CPU path reports the malformed curves).
std::optional<gpu::CurveTables> paper_curves(gpu::GpuContext& gpu, const film_data::Profile& paper,
                                             const film_data::Array2& morphed) {
  // Below, columns 0 to 2 are paired row by row with the log exposures, so any other shape would
  // read outside the table or misalign the knots.
  if (morphed.cols != 3 || morphed.rows != paper.data.log_exposure.size()) return std::nullopt;
  std::array<Sampled, 3> curves;
  for (std::size_t c = 0; c < 3; ++c)
    curves[c] = Sampled::build(StridedFloats::of(paper.data.log_exposure), StridedFloats::column(morphed, c));
  return gpu::upload_curves(gpu, device_curves(curves));
}

}  // namespace

GpuAnswer PaperStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  const std::optional<film_data::Array2>& curves = curves_.get();
  if (!curves) return NotHandled{};
  auto frame = device_input(ctx, input);
  // With no device frame there is nothing to develop, so the outcome of device_input is passed on
  // as it stands.
  if (!frame || !*frame) return device_answer(std::move(frame));
  const auto tables = paper_curves(*ctx.control.gpu, *ctx.profiles.paper, *curves);
  if (!tables) return NotHandled{};
  return device_answer(gpu::apply_curves_gpu(*ctx.control.gpu, **frame, *tables, gpu::CurveInput::Value));
}

std::optional<gpu::Step> PaperStage::pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const {
  const std::optional<film_data::Array2>& curves = curves_.get();
  if (!curves) return std::nullopt;
  auto tables = paper_curves(gpu, *ctx.profiles.paper, *curves);
  if (!tables) return std::nullopt;
  HashStream h;
  // The uploaded tables depend on both the paper and the chemistry, so the key needs both: the
  // same settings on another stock must not share a key.
  h.text(ctx.profiles.paper->info.stock).u64(settings_.settings_hash());
  gpu::Step step;
  step.kind = gpu::StepKind::Curves;
  step.key = h.finish();
  step.curves = std::make_shared<const gpu::CurveTables>(std::move(*tables));
  return step;
}

std::optional<HostStep> PaperStage::host_step(const RunContext& ctx) const {
  const std::optional<film_data::Array2>& morphed = curves_.get();
  if (!morphed) return std::nullopt;
  const std::vector<float>& axis = ctx.profiles.paper->data.log_exposure;
  if (morphed->cols != 3 || morphed->rows != axis.size())
    return std::nullopt;  // the stage's own path reports it
  auto curves = std::make_shared<const std::array<Sampled, 3>>(sampled_curves(*morphed, axis));
  HostStep step;
  step.kind = HostStep::Kind::Curves;
  // The developed density as the stage's own path gives it: a NaN exposure reads no
  // curve and the density is floored at 0.
  step.curve = [c3 = curves.get()](std::size_t c, float x) { return floor_density((*c3)[c].at(x)); };
  // Stays true only while the three channels have uniform knots with the same count and the same
  // ends. Three curves of 256 knots from -1 to 3 give 256 below; if one ends at 2.5, the result is
  // 0.
  bool even = true;
  for (std::size_t c = 0; c < 3; ++c) {
    const Sampled& s = (*curves)[c];
    // A curve with fewer than two knots spans no interval, so it gets the placeholder range 0 to 1
    // and rules out a shared knot count.
    if (s.xs().size() < 2) {
      step.first[c] = 0.0f;
      step.last[c] = 1.0f;
      even = false;
      continue;
    }
    step.first[c] = s.xs().front();
    step.last[c] = s.xs().back();
    even = even && s.arm() == Sampled::Arm::Uniform && s.xs().size() == (*curves)[0].xs().size() &&
           s.xs().front() == (*curves)[0].xs().front() && s.xs().back() == (*curves)[0].xs().back();
  }
  step.knots = even ? (*curves)[0].xs().size() : 0;
  // The callable holds only a raw pointer to the curves, so the step has to own them for as long
  // as it may be called. The move comes last because the lines above still read them.
  step.keep = std::move(curves);
  return step;
}

}  // namespace tintaver::film_simulation
