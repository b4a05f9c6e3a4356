#include "cli/render_cli.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/command_line.hpp"
#include "cli/controls.hpp"
#include "cli/dispatch.hpp"
#include "export/export.hpp"
#include "film_data/profile_store.hpp"
#include "render/stock_bundle.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/inspect.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/pipeline.hpp"
#include "film_simulation/stages/optical_settings.hpp"
#include "gpu/passes.hpp"
#include "util/log.hpp"
#include "look/develop_state.hpp"
#include "raw/picture_paths.hpp"
#include "raw/raw_processing.hpp"
#include "render/render_core.hpp"
#include "render/render_input.hpp"
#include "cli/render_report.hpp"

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

std::string_view resolution_label(look::ResolutionMode m) {
  switch (m) {
    case look::ResolutionMode::Full: return "Full";
    case look::ResolutionMode::Half: return "1/2";
    case look::ResolutionMode::Quarter: return "1/4";
    case look::ResolutionMode::Eighth: return "1/8";
    case look::ResolutionMode::Sixteenth: return "1/16";
  }
  return "Full";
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
    say(fmt::format(
        "[roi] declined: these settings decimate onto a grid of {} px, which is too coarse a phase for a rectangle "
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
    case cli::Isolation::Truncation: break;
    case cli::Isolation::Context: plan.margin = plan.margin >= (1u << 30) ? 0xFFFFFFFFu : plan.margin * 4; break;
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

render_report::Picture picture_of(Rgba8 bytes) { return {bytes.width, bytes.height, std::move(bytes.pixels)}; }

}  // namespace

std::optional<RenderFailure> run_render_cli(const std::filesystem::path& input, const std::filesystem::path& output,
                                            const std::vector<cli::SetPair>& set_pairs, bool analytic,
                                            const RenderCliOptions& options) {
  if (options.verify == Verify::On && !options.roi)
    return RenderFailure{"--roi-verify: there is nothing to verify without --roi", cli::kExitUsage};
  auto controls = cli::resolve_set_pairs(set_pairs);
  if (!controls) return RenderFailure{controls.message(), cli::kExitUsage};
  look::DevelopState look = look::default_settings_snapshot();
  look::WhiteBalanceParams as_shot = look.modules.white_balance;
  if (auto applied = cli::apply_controls(look, as_shot, *controls); !applied) return applied.error();

  log::info(kTarget, "decoding {} at {}", input.string(), resolution_label(look.modules.input.resolution_mode));
  auto develop_params = [&] {
    return raw_processing::DevelopParams{look.modules.denoise, look.modules.capture_sharpen,
                                         look.modules.performance.gpu};
  };
  look::InputParams decoded_with = look.modules.input;
  raw_processing::DevelopParams developed_with = develop_params();
  auto loaded = raw_processing::load_picture(
      input, raw_processing::load_options(decoded_with, look.modules.performance.gpu), developed_with, std::nullopt);
  if (!loaded) return loaded.error();
  if (loaded->decoded && loaded->decoded->as_shot_gains) {
    auto& wb = look.modules.white_balance;
    wb = look::as_shot_white_balance(*loaded->decoded->as_shot_gains);
    log::info(kTarget, "as shot: {:.0f} K, tint {:+.1f}", wb.temperature_k, wb.tint);
    as_shot = wb;
    // Applied again so that a white balance given on the command line wins over the picture's.
    if (auto applied = cli::apply_controls(look, as_shot, *controls); !applied) return applied.error();
  }

  auto pipeline = create_pipeline(1);
  auto filters = dichroic_filters(analytic);
  if (!filters) return filters.error();
  const auto shared_filters = std::make_shared<const DichroicFilterSet>(*filters);
  auto profiles = film_data::load_profile_pair(look.modules.film_stock, look.modules.paper_stock);
  if (!profiles) return profiles.error();
  auto [film, paper] = *profiles;

  // The working picture: the developed one, or a copy at the zoom's resolution made
  // once for the mode it was made for.
  raw_processing::SharedPicture working;
  std::optional<look::ResolutionMode> working_mode;
  auto make_working = [&] {
    const look::ResolutionMode base = decoded_with.resolution_mode;
    if (!options.zoom) {
      working = loaded->image;
      return;
    }
    const look::ResolutionMode mode = std::max(zoom_mode(*options.zoom), base);
    if (working && working_mode == mode) return;
    working = raw_processing::frame_at_resolution(*loaded->image, base, mode);
    working_mode = mode;
    say(fmt::format("[zoom] {} device px a source px -> working render at {} of {}", *options.zoom,
                    resolution_label(mode), resolution_label(base)));
  };
  make_working();
  std::uint32_t w = working->width(), h = working->height();

  std::optional<RoiPlan> plan;
  if (options.roi) {
    const cli::RoiRect& r = options.roi->rect;
    if (r.x >= w || r.y >= h)
      return RenderFailure{fmt::format("--roi: {},{},{},{} lies outside the picture ({}×{})", r.x, r.y, r.width,
                                       r.height, w, h),
                           cli::kExitUsage};
    plan = plan_roi(look.stages, w, h, film, *options.roi);
    if (plan->accepted && options.verify == Verify::On && options.isolate) isolate_plan(*plan, *options.isolate, w, h);
  }
  const bool region_run = plan && plan->accepted;
  const std::uint64_t runs = std::max<std::uint64_t>(options.repeat, 1);

  render_core::SharedPool pool;
  // What the command's renders remember of one another (scene illuminants, balances).
  const auto memory = std::make_shared<render_core::RenderMemory>();
  RenderInputCache input_cache;
  // One run and nothing to verify: the one render is the last that reads the picture.
  const bool last_render = runs == 1 && options.verify == Verify::Off;
  std::vector<render_report::RunRecord> records;
  render_report::Picture last;
  std::optional<render_report::DeviceTiming> device_timing;
  auto render_once = [&](const Extent& rect, bool analysis, bool interacting) -> Result<render_report::Picture> {
    // Nothing is made from the picture again after the last render: it is let go before
    // the render runs, and its samples become the render's input without a copy.
    if (last_render) *loaded = {};
    render_core::RenderJob job = render_core::job_over(
        look.modules, render_core::snapshot_of(look.stages),
        last_render ? input_frame_taking(working, rect) : input_frame_from_decoded(*working, rect, input_cache));
    job.precision = look.modules.performance.clean_precision;
    job.memory = memory;
    job.interacting = interacting;
    job.one_shot = runs == 1;
    job.timing_sink = std::make_shared<TimingSink>();
    if (analysis) {
      job.scan_analysis = std::make_shared<ScanAnalysisRequest>();
      if (!interacting) {
        job.mask_sink = std::make_shared<MaskSink>();
        job.mask_sink->resolution = 768;
      }
    }
    auto bytes = render_core::render_with_pipeline(*pipeline, job, film, paper, shared_filters, pool);
    if (!bytes) return bytes.error();
    if (analysis) {
      if (job.mask_sink) {
        if (auto mask = job.mask_sink->latest())
          log::info(kTarget, "[analysis] colours: {}x{}", mask->columns, mask->rows);
        else
          log::warn(kTarget, "the colours were never brought home");
      }
      // Counts measured on the device arrive later: they are polled every 200 us for
      // at most 5 s.
      auto published = job.scan_analysis->latest();
      const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (job.scan_analysis->pending() && std::chrono::steady_clock::now() < given_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        published = job.scan_analysis->latest();
      }
      if (published.input && published.output_luminance) {
        std::uint64_t entering = 0, leaving = 0;
        for (auto v : *published.input) entering += v;
        for (auto v : *published.output_luminance) leaving += v;
        say(fmt::format("[analysis] tone: {} samples entering, {} leaving", entering, leaving));
      } else {
        log::warn(kTarget, "analysis measured nothing");
      }
    }
    device_timing = device_timing_of(*job.timing_sink);
    return picture_of(std::move(bytes).value());
  };

  Extent rendered{0, 0, w, h};
  if (region_run) rendered = grown_extent(request_of(*plan), w, h);
  // Reloads the profiles, or reads or develops the picture again, when a step changed
  // what they were made from.
  auto catch_up = [&]() -> Result<render_report::Redo> {
    if (look.modules.film_stock != film->info.stock || look.modules.paper_stock != paper->info.stock) {
      auto reloaded = film_data::load_profile_pair(look.modules.film_stock, look.modules.paper_stock);
      if (!reloaded) return reloaded.error();
      std::tie(film, paper) = *reloaded;
    }
    const bool decode = !(look.modules.input == decoded_with);
    const raw_processing::DevelopParams now = develop_params();
    const bool develop = !(now.denoise == developed_with.denoise) || !(now.sharpen == developed_with.sharpen);
    if (!decode && !develop) return render_report::Redo::None;
    const auto t0 = std::chrono::steady_clock::now();
    if (decode || !loaded->decoded) {
      auto again = raw_processing::load_picture(
          input, raw_processing::load_options(look.modules.input, look.modules.performance.gpu), now, std::nullopt);
      if (!again) return again.error();
      loaded = std::move(again);
    } else {
      *loaded = raw_processing::develop_raw(loaded->decoded, now, look.modules.input.resolution_mode,
                                            std::optional(loaded->denoise), std::nullopt);
    }
    decoded_with = look.modules.input;
    developed_with = now;
    working.reset();
    working_mode.reset();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    say(fmt::format("[render] {} in {:.0f} ms", decode ? "re-decoded" : "re-developed", ms));
    return decode ? render_report::Redo::Decoded : render_report::Redo::Developed;
  };

  for (std::uint64_t k = 1; k <= runs; ++k) {
    std::optional<float> swept;
    if (options.sweep) {
      const Sweep& sweep = *options.sweep;
      const float v = runs == 1 ? sweep.from
                                : sweep.from + static_cast<float>(k - 1) / static_cast<float>(runs - 1) *
                                                   (sweep.to - sweep.from);
      const sidebar::SetPair step{sweep.control, v};
      if (auto applied = cli::apply_controls(look, as_shot, {&step, 1}); !applied) return applied.error();
      say(fmt::format("\n[render] run {} of {}: {} = {}", k, runs, sweep.control, v));
      swept = v;
    } else if (k > 1) {
      say(fmt::format("\n[render] warm run {} of {}", k, runs));
      for (auto& stage : pipeline->stages()) stage->clear_output_cache();
    }
    auto redo = catch_up();
    if (!redo) return redo.error();
    make_working();
    if (working->width() != w || working->height() != h) {
      if (region_run) return Error{"a swept control changed the size of the picture the region was planned on"};
      w = working->width();
      h = working->height();
      rendered = {0, 0, w, h};
    }
    if (k == 1) {
      log::info(kTarget, "pipeline input {}x{}", rendered.width, rendered.height);
      if (region_run && options.verify == Verify::Off) say(describe_roi(request_of(*plan), w, h));
    }
    const bool interacting = options.sweep && options.sweep->gesture && k < runs;
    const auto t0 = std::chrono::steady_clock::now();
    auto picture = render_once(rendered, options.analyse, interacting);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!picture) return picture.error();
    last = region_run ? render_report::cut_roi(*picture, rendered, plan->rect) : std::move(picture).value();
    records.push_back({ms, render_report::image_digest(last.rgba), *redo, swept, device_timing});
  }

  std::optional<render_report::Picture> whole;
  if (options.verify == Verify::On) {
    say("\n[render] the whole frame, to verify against");
    for (auto& stage : pipeline->stages()) stage->clear_output_cache();
    auto picture = render_once({0, 0, w, h}, false, false);
    if (!picture) return picture.error();
    whole = std::move(picture).value();
  }
  std::optional<render_report::SweepInfo> sweep_info;
  if (options.sweep)
    sweep_info = render_report::SweepInfo{std::string(look::control_name(options.sweep->control)),
                                          options.sweep->from, options.sweep->to};
  std::fputs(render_report::render_report(records, sweep_info).c_str(), stderr);
  if (whole && region_run) {
    say(describe_roi(request_of(*plan), w, h));
    say(options.isolate ? fmt::format("      isolating {}, the others pinned to identity", cli::isolation_word(*options.isolate))
                        : std::string("      everything at once, nothing pinned"));
    const render_report::Picture reference = render_report::cut_roi(*whole, {0, 0, w, h}, plan->rect);
    std::fputs(render_report::compare_roi(last, reference).c_str(), stderr);
  }
  if (records.empty()) return Error{"no render ran"};
  const auto rgb = rgba_to_rgb(last.rgba);
  const std::string extension = picture_extension(output);
  auto written = extension == "jpg" || extension == "jpeg"
                     ? write_jpeg(output, rgb, last.width, last.height, look.modules.export_params.jpeg_quality)
                     : write_png(output, rgb, last.width, last.height);
  if (!written) return written.error();
  log::info(kTarget, "wrote {} ({}x{})", output.string(), last.width, last.height);
  return std::nullopt;
}

int run_render_command(const std::vector<std::string>& args) {
  std::size_t k = 0;
  while (k < args.size() && args[k] != "--render") ++k;
  if (k + 2 >= args.size()) {
    std::fputs(
        "usage: --render <input.DNG> <output.png> [--repeat N] [--set id=value ...] [--sweep id=from..to] "
        "[--analyse] [--roi x,y,w,h] [--roi-margin N] [--roi-verify [--isolate truncation|context|resolution]] "
        "[--zoom density]\n",
        stderr);
    return cli::kExitUsage;
  }
  const std::string& input = args[k + 1];
  const std::string& output = args[k + 2];
  for (const std::string* path : {&input, &output})
    if (auto ok = cli::check_path_argument("--render", *path); !ok) return cli::refuse_command_line(ok.message());
  if (auto ok = cli::check_output_is_not_input(input, output); !ok) return cli::refuse_command_line(ok.message());
  auto value = [&](std::string_view name) { return cli::option_value(args, name); };
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return cli::kExitUsage;
  };
  RenderCliOptions options;
  // As the mode's options are documented, a --repeat value that is not a whole number
  // means one run.
  if (const std::string* v = value("--repeat")) options.repeat = cli::parse_unsigned(*v, UINT64_MAX).value_or(1);
  if (const std::string* v = value("--sweep")) {
    auto sweep = cli::parse_sweep_text(*v, [](const std::string& name) { return look::parse_control_id(name).has_value(); });
    if (!sweep) return cli::refuse_command_line(sweep.message());
    options.sweep = Sweep{*look::parse_control_id(sweep->control), sweep->from, sweep->to, cli::has_flag(args, "--gesture")};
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
  if (auto failed = run_render_cli(input, output, *pairs, analytic, options)) {
    std::fprintf(stderr, "ERROR: %s\n", failed->message.c_str());
    return failed->status;
  }
  return cli::kExitOk;
}

}  // namespace tintaver::render_cli
