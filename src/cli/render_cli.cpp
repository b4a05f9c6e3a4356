#include "cli/render_cli.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "cli/command_line.hpp"
#include "cli/controls.hpp"
#include "cli/options.hpp"
#include "cli/render_report.hpp"
#include "export/export.hpp"
#include "film_data/profile_store.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/pipeline.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/stages/bands/inspect.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "gpu/passes.hpp"
#include "look/develop_state.hpp"
#include "raw/picture_paths.hpp"
#include "raw/raw_processing.hpp"
#include "render/render_core.hpp"
#include "render/render_input.hpp"
#include "render/stock_bundle.hpp"
#include "util/atomic_file.hpp"
#include "util/frame_memory.hpp"
#include "util/log.hpp"

namespace tintaver::render_cli {

using namespace film_simulation;

namespace {

constexpr std::string_view kTarget = "tintaver::render_cli";

// The device times a render left in its timing sink, polled every 200 us for at most
// 5 s; nothing when the render recorded none or the device never delivered them.
std::optional<render_report::DeviceTiming> device_timing_of(TimingSink& sink) {
  std::shared_ptr<gpu::FrameTimestamps> frame;
  {
    std::lock_guard lock(sink.mutex);
    frame = sink.frame;
  }
  if (!frame) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto summary = gpu::read_frame_timestamps(*frame)) {
      render_report::DeviceTiming timing{summary->busy_ms, summary->span_ms, summary->passes, {}, {}};
      for (const auto& a : frame->aggregate) timing.kernels.push_back({a.label, a.passes, a.ms});
      for (const auto& [label, ms] : frame->passes) timing.pass_list.push_back({label, ms});
      return timing;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  log::warn(kTarget, "the device never delivered its timestamps");
  return std::nullopt;
}

void say(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

look::ResolutionMode zoom_mode(float zoom) {
  const float x = 1.0f / zoom;
  if (x >= 16) return look::ResolutionMode::Sixteenth;
  if (x >= 8) return look::ResolutionMode::Eighth;
  if (x >= 4) return look::ResolutionMode::Quarter;
  if (x >= 2) return look::ResolutionMode::Half;
  return look::ResolutionMode::Full;
}

struct RoiPlan {
  bool accepted = false;
  Extent rect;
  std::uint32_t margin = 0;
  std::uint32_t grid = 1;
};

RoiPlan plan_roi(const SettingsList& settings, std::uint32_t w, std::uint32_t h,
                 const film_data::SharedProfile& film, const Roi& roi) {
  const std::uint32_t long_side = std::max(w, h);
  const OpticalSettings* optical = nullptr;
  for (const auto& s : settings)
    if ((optical = s->as<OpticalSettings>())) break;
  const RoiContext ctx{film, optical->film_format_mm * 1000.0f / static_cast<float>(long_side), long_side,
                       !optical->enable_fast_optical};
  RoiPlan plan;
  plan.grid = settings_grid(settings, ctx);
  if (0.06f * static_cast<float>(long_side) < static_cast<float>(plan.grid)) {
    say(
        fmt::format("[roi] declined: these settings decimate onto a grid of {} px, which is too coarse a "
                    "phase for a rectangle "
                    "of a {} px frame to sit on. Rendering the whole frame.",
                    plan.grid, long_side));
    return plan;
  }
  plan.accepted = true;
  plan.rect = {roi.rect.x, roi.rect.y, roi.rect.width, roi.rect.height};
  plan.margin = roi.margin.value_or(settings_margin(settings, ctx));
  return plan;
}

void isolate_plan(RoiPlan& plan, cli::Isolation mode, std::uint32_t w, std::uint32_t h) {
  switch (mode) {
    case cli::Isolation::Truncation:
      break;
    case cli::Isolation::Context:
      plan.margin = plan.margin >= (1u << 30) ? 0xFFFFFFFFu : plan.margin * 4;
      break;
    case cli::Isolation::Resolution:
      plan.rect = {0, 0, w, h};
      plan.margin = 0;
      plan.grid = 1;
      break;
  }
}

RoiRequest request_of(const RoiPlan& plan) {
  return {plan.rect.x, plan.rect.y, plan.rect.width, plan.rect.height, plan.margin, plan.grid};
}

render_report::Picture picture_of(Rgba8 bytes) {
  return {bytes.width, bytes.height, std::move(bytes.pixels)};
}

// Counts measured on the device arrive later: they are polled every 200 us for at most
// 5 s.
ScanAnalysisRequest::Published published_analysis(ScanAnalysisRequest& request) {
  auto published = request.latest();
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (request.pending() && std::chrono::steady_clock::now() < given_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    published = request.latest();
  }
  return published;
}

// What a render's analysis brought home: the colours of the mask sink and the tone
// counts of the scan analysis.
void report_analysis(const render_core::RenderJob& job) {
  if (job.mask_sink) {
    if (auto mask = job.mask_sink->latest())
      log::info(kTarget, "[analysis] colours: {}x{}", mask->columns, mask->rows);
    else
      log::warn(kTarget, "the colours were never brought home");
  }
  const auto published = published_analysis(*job.scan_analysis);
  if (published.input && published.output_luminance) {
    std::uint64_t entering = 0, leaving = 0;
    for (auto v : *published.input) entering += v;
    for (auto v : *published.output_luminance) leaving += v;
    say(fmt::format("[analysis] tone: {} samples entering, {} leaving", entering, leaving));
  } else {
    log::warn(kTarget, "analysis measured nothing");
  }
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The `--render` command in its steps: the look from the command line, the picture,
// the stocks and the pipeline, the region, the runs (each a sweep step or a warm run
// that first catches up with what the step changed), the whole frame to verify
// against, the report and the written picture.
class RenderCommand {
 public:
  RenderCommand(const std::filesystem::path& input, const RenderCliOptions& options)
      : input_(input), options_(options), runs_(std::max<std::uint64_t>(options.repeat, 1)) {}

  std::optional<RenderFailure> run(const std::filesystem::path& output,
                                   const std::vector<cli::SetPair>& set_pairs, bool analytic) {
    if (auto failed = read_look(set_pairs)) return failed;
    // The stocks are opened, and the tables the look reads of them made, while the
    // picture is read; failures are told in the order the steps are taken. What the
    // stocks' thread logs is held until the picture has been read and the region
    // planned: a picture or region that cannot be used is told first, and alone.
    std::optional<Status> opened;
    std::exception_ptr thrown;
    log::HeldLines held;
    std::jthread stocks([this, analytic, &opened, &thrown, &held, modules = look_.modules,
                         stages = render_core::snapshot_of(look_.stages)]() mutable {
      const log::HoldLines hold(held);
      try {
        opened = open_stocks(analytic);
        if (*opened)
          render_core::warm_stock_tables(*pipeline_, std::move(modules), std::move(stages), film_, paper_,
                                         filters_, memory_);
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    auto loaded = load_picture();
    stocks.join();
    if (!loaded) return loaded.error();
    if (thrown) std::rethrow_exception(thrown);
    if (!*opened) {
      held.release();
      return opened->error();
    }
    make_working();
    w_ = working_->width();
    h_ = working_->height();
    if (auto failed = plan_region()) return failed;
    held.release();
    // One run and nothing to verify: the one render is the last that reads the picture.
    last_render_ = runs_ == 1 && options_.verify == Verify::Off;
    rendered_ = region_run() ? grown_extent(request_of(*plan_), w_, h_) : Extent{0, 0, w_, h_};
    for (std::uint64_t k = 1; k <= runs_; ++k)
      if (auto ran = run_once(k); !ran) return ran.error();
    auto whole = verify_whole();
    if (!whole) return whole.error();
    report(*whole);
    if (records_.empty()) return Error{"no render ran"};
    // After the last render no frame is asked for again: the encoder's buffers are cut
    // from the frames the stages let go of, whose pages are touched already.
    if (last_render_) cut_any_idle_block(true);
    if (auto written = write(output); !written) return written.error();
    // What is let go from here on is kept idle, however much, not unmapped block by
    // block: the command's caller lets it all go across the pool at once.
    if (last_render_) limit_idle_frame_bytes(SIZE_MAX);
    return std::nullopt;
  }

 private:
  // The default look with the `--set` pairs applied.
  std::optional<RenderFailure> read_look(const std::vector<cli::SetPair>& set_pairs) {
    auto controls = cli::resolve_set_pairs(set_pairs);
    if (!controls) return RenderFailure{controls.message(), cli::kExitUsage};
    controls_ = std::move(*controls);
    look_ = look::default_settings_snapshot();
    as_shot_ = look_.modules.white_balance;
    if (auto applied = cli::apply_controls(look_, as_shot_, controls_); !applied) return applied.error();
    return std::nullopt;
  }

  raw_processing::DevelopParams develop_params() const {
    return raw_processing::DevelopParams{look_.modules.denoise, look_.modules.capture_sharpen,
                                         look_.modules.performance.gpu};
  }

  // The picture decoded and developed as the look asks, and its as-shot white balance
  // written into the look, under the pairs applied again so that a white balance given
  // on the command line wins over the picture's.
  Status load_picture() {
    log::info(kTarget, "decoding {} at {}", input_.string(),
              look::resolution_label(look_.modules.input.resolution_mode));
    decoded_with_ = look_.modules.input;
    developed_with_ = develop_params();
    auto loaded = raw_processing::load_picture(
        input_, raw_processing::load_options(decoded_with_, look_.modules.performance.gpu), developed_with_,
        std::nullopt);
    if (!loaded) return loaded.error();
    loaded_ = std::move(*loaded);
    if (loaded_.decoded && loaded_.decoded->as_shot_gains) {
      auto& wb = look_.modules.white_balance;
      wb = look::as_shot_white_balance(*loaded_.decoded->as_shot_gains);
      log::info(kTarget, "as shot: {:.0f} K, tint {:+.1f}", wb.temperature_k, wb.tint);
      as_shot_ = wb;
      if (auto applied = cli::apply_controls(look_, as_shot_, controls_); !applied) return applied.error();
    }
    return success();
  }

  // The pipeline, the enlarger's filters and the look's film and paper.
  Status open_stocks(bool analytic) {
    pipeline_ = create_pipeline(1);
    auto filters = dichroic_filters(analytic);
    if (!filters) return filters.error();
    filters_ = std::make_shared<const DichroicFilterSet>(*filters);
    auto profiles = film_data::load_profile_pair(look_.modules.film_stock, look_.modules.paper_stock);
    if (!profiles) return profiles.error();
    std::tie(film_, paper_) = *profiles;
    return success();
  }

  // The working picture: the developed one, or a copy at the zoom's resolution made
  // once for the mode it was made for.
  void make_working() {
    const look::ResolutionMode base = decoded_with_.resolution_mode;
    if (!options_.zoom) {
      working_ = loaded_.image;
      return;
    }
    const look::ResolutionMode mode = std::max(zoom_mode(*options_.zoom), base);
    if (working_ && working_mode_ == mode) return;
    working_ = raw_processing::frame_at_resolution(*loaded_.image, base, mode);
    working_mode_ = mode;
    say(fmt::format("[zoom] {} device px a source px -> working render at {} of {}", *options_.zoom,
                    look::resolution_label(mode), look::resolution_label(base)));
  }

  // The `--roi` planned on the working picture, when one was given.
  std::optional<RenderFailure> plan_region() {
    if (!options_.roi) return std::nullopt;
    const cli::RoiRect& r = options_.roi->rect;
    if (r.x >= w_ || r.y >= h_)
      return RenderFailure{fmt::format("--roi: {},{},{},{} lies outside the picture ({}×{})", r.x, r.y,
                                       r.width, r.height, w_, h_),
                           cli::kExitUsage};
    plan_ = plan_roi(look_.stages, w_, h_, film_, *options_.roi);
    if (plan_->accepted && options_.verify == Verify::On && options_.isolate)
      isolate_plan(*plan_, *options_.isolate, w_, h_);
    return std::nullopt;
  }

  bool region_run() const { return plan_ && plan_->accepted; }

  // Run k of the runs: its sweep step or a warm start, what the step changed caught up
  // with, and the render timed and recorded.
  Status run_once(std::uint64_t k) {
    auto swept = step_look(k);
    if (!swept) return swept.error();
    auto redo = catch_up();
    if (!redo) return redo.error();
    make_working();
    if (working_->width() != w_ || working_->height() != h_) {
      if (region_run())
        return Error{"a swept control changed the size of the picture the region was planned on"};
      w_ = working_->width();
      h_ = working_->height();
      rendered_ = {0, 0, w_, h_};
    }
    if (k == 1) {
      log::info(kTarget, "pipeline input {}x{}", rendered_.width, rendered_.height);
      if (region_run() && options_.verify == Verify::Off) say(describe_roi(request_of(*plan_), w_, h_));
    }
    const bool interacting = options_.sweep && options_.sweep->gesture && k < runs_;
    const auto t0 = std::chrono::steady_clock::now();
    auto picture = render_once(rendered_, options_.analyse, interacting);
    const double ms = ms_since(t0);
    if (!picture) return picture.error();
    last_ =
        region_run() ? render_report::cut_roi(*picture, rendered_, plan_->rect) : std::move(picture).value();
    records_.push_back({ms, render_report::image_digest(last_.rgba), *redo, *swept, device_timing_});
    return success();
  }

  // The swept control set to run k's value, or for a warm run the stage outputs let go.
  Result<std::optional<float>> step_look(std::uint64_t k) {
    if (!options_.sweep) {
      if (k > 1) {
        say(fmt::format("\n[render] warm run {} of {}", k, runs_));
        for (auto& stage : pipeline_->stages()) stage->clear_output_cache();
      }
      return std::optional<float>();
    }
    const Sweep& sweep = *options_.sweep;
    const float v = runs_ == 1 ? sweep.from
                               : sweep.from + static_cast<float>(k - 1) / static_cast<float>(runs_ - 1) *
                                                  (sweep.to - sweep.from);
    const sidebar::SetPair step{sweep.control, v};
    if (auto applied = cli::apply_controls(look_, as_shot_, {&step, 1}); !applied) return applied.error();
    say(fmt::format("\n[render] run {} of {}: {} = {}", k, runs_, sweep.control, v));
    return std::optional<float>(v);
  }

  // Reloads the profiles, or reads or develops the picture again, when a step changed
  // what they were made from.
  Result<render_report::Redo> catch_up() {
    if (look_.modules.film_stock != film_->info.stock || look_.modules.paper_stock != paper_->info.stock) {
      auto reloaded = film_data::load_profile_pair(look_.modules.film_stock, look_.modules.paper_stock);
      if (!reloaded) return reloaded.error();
      std::tie(film_, paper_) = *reloaded;
    }
    const bool decode = !(look_.modules.input == decoded_with_);
    const raw_processing::DevelopParams now = develop_params();
    const bool develop =
        !(now.denoise == developed_with_.denoise) || !(now.sharpen == developed_with_.sharpen);
    if (!decode && !develop) return render_report::Redo::None;
    const auto t0 = std::chrono::steady_clock::now();
    if (decode || !loaded_.decoded) {
      auto again = raw_processing::load_picture(
          input_, raw_processing::load_options(look_.modules.input, look_.modules.performance.gpu), now,
          std::nullopt);
      if (!again) return again.error();
      loaded_ = std::move(*again);
    } else {
      loaded_ = raw_processing::develop_raw(loaded_.decoded, now, look_.modules.input.resolution_mode,
                                            std::optional(loaded_.denoise), std::nullopt);
    }
    decoded_with_ = look_.modules.input;
    developed_with_ = now;
    working_.reset();
    working_mode_.reset();
    say(fmt::format("[render] {} in {:.0f} ms", decode ? "re-decoded" : "re-developed", ms_since(t0)));
    return decode ? render_report::Redo::Decoded : render_report::Redo::Developed;
  }

  // One render of `rect` of the working picture, with the analysis when asked for.
  Result<render_report::Picture> render_once(const Extent& rect, bool analysis, bool interacting) {
    // Nothing is made from the picture again after the last render: it is let go before
    // the render runs, and its samples become the render's input without a copy.
    if (last_render_) loaded_ = {};
    render_core::RenderJob job =
        render_core::job_over(look_.modules, render_core::snapshot_of(look_.stages),
                              last_render_ ? input_frame_taking(working_, rect)
                                           : input_frame_from_decoded(*working_, rect, input_cache_));
    job.precision = look_.modules.performance.clean_precision;
    job.memory = memory_;
    job.interacting = interacting;
    job.one_shot = runs_ == 1;
    job.timing_sink = std::make_shared<TimingSink>();
    if (analysis) {
      job.scan_analysis = std::make_shared<ScanAnalysisRequest>();
      if (!interacting) {
        job.mask_sink = std::make_shared<MaskSink>();
        job.mask_sink->resolution = 768;
      }
    }
    // The last render keeps no scratch plane past the stage that used it, and of the
    // blocks let go one frame's worth for the stages to hand on to one another and two
    // planes' worth, the decode's, for the planes of the stages and the finished bytes.
    const std::size_t plane_bytes = std::size_t{rect.width} * rect.height * sizeof(float) + kFrameBlockBytes;
    if (last_render_) limit_idle_frame_bytes(5 * plane_bytes);
    const render_core::SharedPool own_planes{pool_.lock, nullptr};
    auto bytes = render_core::render_with_pipeline(*pipeline_, job, film_, paper_, filters_,
                                                   last_render_ ? own_planes : pool_);
    if (!bytes) return bytes.error();
    if (analysis) report_analysis(job);
    device_timing_ = device_timing_of(*job.timing_sink);
    return picture_of(std::move(bytes).value());
  }

  // With `--roi-verify`, the whole frame rendered afresh.
  Result<std::optional<render_report::Picture>> verify_whole() {
    if (options_.verify != Verify::On) return std::optional<render_report::Picture>();
    say("\n[render] the whole frame, to verify against");
    for (auto& stage : pipeline_->stages()) stage->clear_output_cache();
    auto picture = render_once({0, 0, w_, h_}, false, false);
    if (!picture) return picture.error();
    return std::optional<render_report::Picture>(std::move(picture).value());
  }

  // The runs' report, and the region compared with the whole frame when it was verified.
  void report(const std::optional<render_report::Picture>& whole) const {
    std::optional<render_report::SweepInfo> sweep_info;
    if (options_.sweep)
      sweep_info = render_report::SweepInfo{std::string(look::control_name(options_.sweep->control)),
                                            options_.sweep->from, options_.sweep->to};
    std::fputs(render_report::render_report(records_, sweep_info).c_str(), stderr);
    if (!whole || !region_run()) return;
    say(describe_roi(request_of(*plan_), w_, h_));
    say(options_.isolate ? fmt::format("      isolating {}, the others pinned to identity",
                                       cli::isolation_word(*options_.isolate))
                         : std::string("      everything at once, nothing pinned"));
    const render_report::Picture reference = render_report::cut_roi(*whole, {0, 0, w_, h_}, plan_->rect);
    std::fputs(render_report::compare_roi(last_, reference).c_str(), stderr);
  }

  // The last picture written as a JPEG for ".jpg" or ".jpeg", else as a PNG.
  Status write(const std::filesystem::path& output) const {
    const std::string extension = picture_extension(output);
    auto written = extension == "jpg" || extension == "jpeg"
                       ? write_jpeg(output, rgba_to_rgb(last_.rgba), last_.width, last_.height,
                                    look_.modules.export_params.jpeg_quality)
                       : write_png_rgba(output, last_.rgba, last_.width, last_.height);
    if (!written) return written.error();
    log::info(kTarget, "wrote {} ({}x{})", output.string(), last_.width, last_.height);
    return success();
  }

  const std::filesystem::path& input_;
  const RenderCliOptions& options_;
  const std::uint64_t runs_;
  std::vector<sidebar::SetPair> controls_;
  look::DevelopState look_;
  look::WhiteBalanceParams as_shot_;
  look::InputParams decoded_with_;
  raw_processing::DevelopParams developed_with_;
  raw_processing::LoadedPicture loaded_;
  raw_processing::SharedPicture working_;
  std::optional<look::ResolutionMode> working_mode_;
  std::unique_ptr<Pipeline> pipeline_;
  std::shared_ptr<const DichroicFilterSet> filters_;
  film_data::SharedProfile film_, paper_;
  std::uint32_t w_ = 0, h_ = 0;
  std::optional<RoiPlan> plan_;
  Extent rendered_;
  bool last_render_ = false;
  render_core::SharedPool pool_;
  // What the command's renders remember of one another (scene illuminants, balances).
  std::shared_ptr<render_core::RenderMemory> memory_ = std::make_shared<render_core::RenderMemory>();
  RenderInputCache input_cache_;
  std::vector<render_report::RunRecord> records_;
  render_report::Picture last_;
  std::optional<render_report::DeviceTiming> device_timing_;
};

}  // namespace

std::optional<RenderFailure> run_render_cli(const std::filesystem::path& input,
                                            const std::filesystem::path& output,
                                            const std::vector<cli::SetPair>& set_pairs, bool analytic,
                                            const RenderCliOptions& options) {
  if (options.verify == Verify::On && !options.roi)
    return RenderFailure{"--roi-verify: there is nothing to verify without --roi", cli::kExitUsage};
  return RenderCommand(input, options).run(output, set_pairs, analytic);
}

int run_render_command(const std::vector<std::string>& args) {
  std::size_t k = 0;
  while (k < args.size() && args[k] != "--render") ++k;
  if (k + 2 >= args.size()) {
    std::fputs(
        "usage: --render <input.DNG> <output.png> [--repeat N] [--set id=value ...] [--sweep id=from..to] "
        "[--analyse] [--roi x,y,w,h] [--roi-margin N] [--roi-verify [--isolate "
        "truncation|context|resolution]] "
        "[--zoom density]\n",
        stderr);
    return cli::kExitUsage;
  }
  const std::string& input = args[k + 1];
  const std::string& output = args[k + 2];
  for (const std::string* path : {&input, &output})
    if (auto ok = cli::check_path_argument("--render", *path); !ok)
      return cli::refuse_command_line(ok.message());
  if (auto ok = cli::check_output_is_not_input(input, output); !ok)
    return cli::refuse_command_line(ok.message());
  auto value = [&](std::string_view name) { return cli::option_value(args, name); };
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return cli::kExitUsage;
  };
  RenderCliOptions options;
  // As the mode's options are documented, a --repeat value that is not a whole number
  // means one run.
  if (const std::string* v = value("--repeat"))
    options.repeat = cli::parse_unsigned(*v, UINT64_MAX).value_or(1);
  if (const std::string* v = value("--sweep")) {
    auto sweep = cli::parse_sweep_text(
        *v, [](const std::string& name) { return look::parse_control_id(name).has_value(); });
    if (!sweep) return cli::refuse_command_line(sweep.message());
    options.sweep = Sweep{*look::parse_control_id(sweep->control), sweep->from, sweep->to,
                          cli::has_flag(args, "--gesture")};
  }
  if (const std::string* v = value("--roi")) {
    auto roi = cli::parse_roi_option(*v);
    if (!roi) return cli::refuse_command_line(roi.message());
    options.roi = Roi{*roi, std::nullopt};
    if (const std::string* m = value("--roi-margin")) {
      auto margin = cli::parse_unsigned(*m, 0xFFFFFFFFull);
      if (!margin) return cli::refuse_command_line("--roi-margin: expected a whole number of pixels");
      options.roi->margin = static_cast<std::uint32_t>(*margin);
    }
  }
  if (const std::string* v = value("--isolate")) {
    auto iso = cli::parse_isolate_option(*v);
    if (!iso) return cli::refuse_command_line(iso.message());
    options.isolate = *iso;
  }
  if (cli::has_flag(args, "--roi-verify"))
    options.verify = Verify::On;
  else if (options.isolate)
    return cli::refuse_command_line("--isolate names what --roi-verify measures; pass it too");
  if (options.verify == Verify::On && !options.roi)
    return cli::refuse_command_line("--roi-verify: there is nothing to verify without --roi");
  auto pairs = cli::collect_set_pairs(args);
  if (!pairs) return fail(pairs.message());
  if (auto named = cli::resolve_set_pairs(*pairs); !named) return cli::refuse_command_line(named.message());
  bool analytic = false;
  if (const std::string* v = value("--dichroic")) {
    auto set = cli::parse_dichroic_set(*v);
    if (!set) return fail(set.message());
    analytic = *set == cli::DichroicSet::Analytic;
  }
  options.analyse = cli::has_flag(args, "--analyse");
  if (const std::string* v = value("--zoom")) {
    const auto z = cli::parse_float(*v);
    if (!z || !(*z > 0))
      return cli::refuse_command_line("--zoom: expected device pixels per source pixel, above zero");
    options.zoom = *z;
  }
  // The output is checked before the render rather than when the picture is written:
  // a folder that is not there fails at once, and a named pipe is never waited on.
  if (auto writable = check_writable(output, false); !writable) {
    std::fprintf(stderr, "ERROR: Failed to create file: %s\n", writable.message().c_str());
    return cli::kExitFailed;
  }
  const auto failed = run_render_cli(input, output, *pairs, analytic, options);
  // The command's frames, idle now, go back to the system across the pool rather than
  // one page at a time as the process ends; the idle bound is the usual one again.
  release_idle_frames();
  limit_idle_frame_bytes(kIdleFrameBytes);
  if (failed) {
    std::fprintf(stderr, "ERROR: %s\n", failed->message.c_str());
    return failed->status;
  }
  return cli::kExitOk;
}

}  // namespace tintaver::render_cli
