/*
 * Reads a picture file into an immutable float RGB picture, on the host or resident on the device,
 * and develops it: chroma denoise, then capture sharpening, then reduction to the wanted
 * resolution. Stills are converted from their stated colour space, while raws go to the program's
 * own decoder first and to LibRaw when that declines. Developing leaves the decoded picture as it
 * is and makes new pictures beside it, so one decode can be developed again with other parameters
 * and a cached denoise. The metering is taken from the decoded picture and handed on through each
 * pass, so denoising, sharpening and resizing do not shift it. One entry point runs both halves
 * for its caller; two thread bodies run them apart and report through the progress sender.
 */
#include "raw/raw_processing.hpp"

#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gamut/spaces.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/registry.hpp"
#include "gpu/resample.hpp"
#include "look/enums.hpp"
#include "raw/capture_sharpen.hpp"
#include "raw/picture_paths.hpp"
#include "raw/raw_decode.hpp"
#include "util/float_cast.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"
#include "util/stopwatch.hpp"

namespace tintaver::raw_processing {

namespace {

constexpr std::string_view kTarget = "tintaver::raw_processing";
constexpr std::string_view kStillTarget = "tintaver::imageload";
// Longest side, in pixels, of the copy that is metered; a picture no larger is metered at its own
// size.
constexpr std::size_t kMeteringSide = 256;

// Identities start at 1, because fetch_add returns the value before the addition. The counter is
// atomic so that pictures can be built on several threads at once and still differ.
std::uint64_t next_picture_identity() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1) + 1;
}

}  // namespace

LoadOptions load_options(const look::InputParams& input, bool gpu) {
  LoadOptions o;
  o.gpu = gpu;
  o.demosaic = input.demosaic;
  o.still_space = {input.still_gamut, input.still_gamma};
  o.resolution_mode = input.resolution_mode;
  // The highlight mode counts only with recovery on; with it on, any mode other than Blend becomes
  // Inpaint.
  o.highlights = !input.highlight_recovery                            ? gpu::HighlightHandling::Clip
                 : input.highlight_mode == look::HighlightMode::Blend ? gpu::HighlightHandling::Blend
                                                                      : gpu::HighlightHandling::Inpaint;
  o.interpolation = input.interpolation;
  return o;
}

// Each construction takes a new identity, even when it wraps pixels another picture already had.
PictureImage::PictureImage(std::uint32_t width, std::uint32_t height, FrameSamples host,
                           std::shared_ptr<const Metering> metering, ClipWhite clip_white)
    : identity_(next_picture_identity()),
      width_(width),
      height_(height),
      clip_white_(std::move(clip_white)),
      host_(std::move(host)),
      metering_(std::move(metering)) {
  // Checks the member, since the parameter has been moved from by now. The size must match
  // exactly: 4 x 2 pixels need 24 samples. The cast comes before the product so that it is worked
  // out in size_t, not in 32 bits.
  if (host_.size() != static_cast<std::size_t>(width) * height * 3)
    stop("the sample buffer is width * height * 3 by construction");
}

// The size is read from `device`, which is then moved into gpu_. Members are initialised in the
// order the class declares them, so gpu_ has to stay declared after width_ and height_.
PictureImage::PictureImage(std::shared_ptr<gpu::DeviceFrame> device, std::shared_ptr<const Metering> metering,
                           ClipWhite clip_white)
    : identity_(next_picture_identity()),
      width_(static_cast<std::uint32_t>(device->width)),
      height_(static_cast<std::uint32_t>(device->height)),
      clip_white_(std::move(clip_white)),
      gpu_(std::move(device)),
      metering_(std::move(metering)) {
  if (gpu_->half) stop("a resident picture holds f32 samples");
}

// A resident picture is read back on the first call and kept, so later calls cost nothing;
// call_once makes callers on other threads wait for that one read-back. A host picture skips this
// and hands out its own buffer. The reference lasts no longer than the picture.
const FrameSamples& PictureImage::host() const {
  if (gpu_) std::call_once(host_once_, [&] { host_ = host_image_from_device(*gpu_); });
  return host_;
}

FrameSamples host_image_from_device(const gpu::DeviceFrame& frame) {
  auto samples = gpu::read_back_frame(frame);
  if (!samples) stop("the frame comes home in its own shape: {}", samples.message());
  if (samples->size() < frame.height * frame.width * 3) stop("the frame comes home in its own shape");
  return FrameSamples(samples->begin(), samples->end());
}

// Moves the samples out instead of copying them, which is only right when nobody else can see the
// picture: the holder must be its sole owner. The holder is then reset, so that the emptied
// picture cannot be read. A resident picture, a shared one or an empty holder gives nothing and
// leaves the holder as it was.
std::optional<FrameSamples> PictureImage::take_host(std::shared_ptr<const PictureImage>& holder) {
  if (!holder || holder->gpu_ || holder.use_count() != 1) return std::nullopt;
  FrameSamples samples = std::move(holder->host_);
  holder.reset();
  return samples;
}

// Metering handed to the constructor is returned as it is; otherwise it is worked out once, on
// first use. That work may call host(), which has a once flag of its own, so the two do not wait
// on each other.
std::shared_ptr<const Metering> PictureImage::metering() const {
  std::call_once(metering_once_, [&] {
    if (!metering_) metering_ = std::make_shared<const Metering>(metering_source(*this));
  });
  return metering_;
}

Metering metering_source(const PictureImage& picture) {
  const std::size_t w = picture.width(), h = picture.height();
  const std::size_t longest = std::max(w, h);
  // A small picture is metered with its values as they are, wherever it lives.
  if (longest <= kMeteringSide)
    return {w, h, std::vector<float>(picture.host().begin(), picture.host().end())};
  // Scales the longest side to 256: 6000 x 4000 gives k = 0.0427 and a box of 256 x 171. A very
  // narrow picture would round to nothing, as 10000 x 10 does (10 x 0.0256 = 0.256), so each side
  // is held to at least 1. fit_inside then settles the final size within that box.
  const double k = static_cast<double>(kMeteringSide) / static_cast<double>(longest);
  const std::size_t tw =
      std::max<std::size_t>(saturating_cast<std::size_t>(std::round(k * static_cast<double>(w))), 1);
  const std::size_t th =
      std::max<std::size_t>(saturating_cast<std::size_t>(std::round(k * static_cast<double>(h))), 1);
  const auto [mw, mh] = imageload::fit_inside(w, h, tw, th);
  // The thumbnail is made on the device, so metering a resident picture of this size does not
  // bring the whole frame home.
  if (const auto& device = picture.gpu()) {
    auto thumb = gpu::meter_thumbnail_gpu(gpu::frame_context(*device), *device, mw, mh);
    if (!thumb) stop("the thumbnail comes home in its own shape: {}", thumb.message());
    return {mw, mh, std::move(thumb).value()};
  }
  return {mw, mh, imageload::resize_nearest(picture.host(), w, h, mw, mh)};
}

// A preview is optional, so each failure is logged as a warning and gives nothing instead of an
// error. A raw that simply holds no JPEG gives nothing without a warning.
std::optional<imageload::Rgb8Image> load_graded_preview(const std::filesystem::path& raw_path) {
  auto fail = [&](std::string_view step, const std::string& message) {
    log::warn(kTarget, "no graded JPEG for {}: {}: {}", raw_path.string(), step, message);
    return std::nullopt;
  };
  auto bytes = imageload::read_file(raw_path);
  if (!bytes) return fail("re-reading the file", bytes.message());
  auto thumb = librawload::libraw_thumbnail(*bytes);
  // Checked before the extraction's own result is looked at: when the file was cut while being
  // read, neither a thumbnail nor an extraction error says anything about the file itself.
  if (!bytes->intact()) return fail("re-reading the file", std::string(imageload::kFileCutWhileRead));
  if (!thumb) return fail("extracting", thumb.message());
  if (!*thumb) return std::nullopt;
  auto jpeg = imageload::decode_jpeg((*thumb)->jpeg);
  if (!jpeg) return fail("decoding", jpeg.message());
  // LibRaw's flip codes: 3 is a half turn, 5 a quarter turn anticlockwise (270 degrees clockwise)
  // and 6 a quarter turn clockwise. Any other code leaves the JPEG as decoded.
  switch ((*thumb)->flip) {
    case 3:
      return imageload::rotate_clockwise(*jpeg, 180);
    case 5:
      return imageload::rotate_clockwise(*jpeg, 270);
    case 6:
      return imageload::rotate_clockwise(*jpeg, 90);
    default:
      return std::move(jpeg).value();
  }
}

// Loads on first use and keeps the outcome, a failed one too, so a failure is not tried again.
// raw_path has to be set before the first call; without it the preview stays empty.
const std::optional<imageload::Rgb8Image>& DecodedPicture::graded_preview() const {
  std::call_once(preview_once_, [&] {
    if (raw_path) preview_ = load_graded_preview(*raw_path);
  });
  return preview_;
}

void report_progress(const ProgressSender& sender, LoadEvent e) {
  // A receiver that is gone is not an error: the event is dropped.
  if (sender) (void)sender->send(std::move(e));
}

namespace {

std::string display(const std::filesystem::path& path) {
  return path.string();
}

// The samples arrive in one of three ways: already converted by the decoder through the callback,
// as 16-bit codes, or as floats. The last two are converted here, so each way ends in one buffer
// of converted, bounded samples.
Result<SharedDecoded> read_still_picture(const std::filesystem::path& path, const LoadOptions& options,
                                         const ProgressSender& progress) {
  report_progress(progress, event::Reading{});
  report_progress(progress, event::Decoding{});
  const auto gamut = static_cast<lut_export::Gamut>(options.still_space.gamut);
  const auto gamma = static_cast<lut_export::InputGamma>(options.still_space.gamma);
  const lut_export::ColourSpaceConversion convert(gamut, gamma);
  // Each run of codes is converted where it is written, while it is still in the cache.
  // The decoder repaired and counted the file's own samples; what the still space's
  // decoding takes beyond the bound from a large code is held to it here, run by run,
  // and not counted again: the warning counts samples of the file.
  const auto convert_codes = [&](const std::uint16_t* codes, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto rgb = convert(codes + 3 * i);
      std::copy(rgb.begin(), rgb.end(), out + 3 * i);
    }
    imageload::sanitise_samples(std::span<float>(out, 3 * n));
  };
  const imageload::CodeConversion code_conversion = convert_codes;
  auto still = imageload::read_still_samples(path, &code_conversion);
  if (!still) return error("Failed to read image '{}': {}", display(path), still.message());
  log::debug(kStillTarget, "still: {} {} as InputSpace {{ gamut: {}, gamma: {} }}", still->width,
             still->height, look::written_name(options.still_space.gamut),
             look::written_name(options.still_space.gamma));
  const std::size_t pixels = static_cast<std::size_t>(still->width) * still->height;
  const bool was_float = still->was_float;
  // The conditional covers the whole `was_float || converted` test: converted codes lie in
  // `floats` too, and `codes` is measured only when they still await conversion. A short buffer is
  // refused here because the loops below index up to pixels * 3 without checking.
  if ((was_float || still->converted ? still->floats.size() : still->codes.size()) < pixels * 3)
    return error("the decoded still did not fill its buffer");
  // Every sample is written below, into the decoder's spare memory where it has some.
  FrameSamples samples = still->converted ? std::move(still->floats) : std::move(still->spare);
  // Converted samples always take the resize, since the check above found at least pixels * 3 of
  // them, and so they survive. Only the spare memory can be too small, and its content does not
  // matter because the loop below overwrites it.
  if (samples.size() >= pixels * 3)
    samples.resize(pixels * 3);
  else
    samples = FrameSamples(pixels * 3);
  // Each chunk reads and writes only its own pixels b to e, at samples 3 * b to 3 * e, so the
  // chunks need no locking.
  if (!still->converted)
    parallel_chunks(pixels, 16384, [&](std::size_t b, std::size_t e) {
      if (!was_float) return convert_codes(&still->codes[3 * b], samples.data() + 3 * b, e - b);
      for (std::size_t i = b; i < e; ++i) {
        const auto rgb = convert({still->floats[3 * i], still->floats[3 * i + 1], still->floats[3 * i + 2]});
        std::copy(rgb.begin(), rgb.end(), samples.begin() + static_cast<std::ptrdiff_t>(3 * i));
      }
      imageload::sanitise_samples(std::span<float>(samples.data() + 3 * b, 3 * (e - b)));
    });
  const std::size_t replaced = still->replaced;
  if (replaced > 0)
    log::warn(
        kStillTarget,
        "{} samples of {} were not finite or beyond ±{} and were replaced: NaN and -inf by 0, the others by "
        "±{}",
        replaced, display(path), imageload::kLargestWorkingValue, imageload::kLargestWorkingValue);
  // Only the image is set: with raw_path left empty, a still has no graded preview, and its
  // metering is worked out when first asked for.
  auto decoded = std::make_shared<DecodedPicture>();
  decoded->image = std::make_shared<const PictureImage>(still->width, still->height, std::move(samples));
  return SharedDecoded(std::move(decoded));
}

// A Fuji raw file, known by its extension (any letter case).
bool fuji_raw(const std::filesystem::path& path) {
  return picture_extension(path) == "raf";
}

Result<SharedDecoded> read_raw_picture(const std::filesystem::path& path, const LoadOptions& options,
                                       const ProgressSender& progress) {
  auto decoded = std::make_shared<DecodedPicture>();
  decoded->is_fuji_raw = fuji_raw(path);
  // Every mode but Full starts from a half-size decode, except for Fuji files, which are decoded
  // at full size. scale_divisor records which it was, so that developing reduces only by what is
  // left.
  const bool half = options.resolution_mode != look::ResolutionMode::Full && !decoded->is_fuji_raw;
  report_progress(progress, event::Reading{});
  auto bytes = imageload::read_file(path);
  if (!bytes) return error("Failed to read file '{}': {}", display(path), bytes.message());
  report_progress(progress, event::Decoding{});
  std::optional<librawload::CameraColour> colour;
  std::shared_ptr<gpu::GpuContext> context;
  raw_decode::DeviceSource device;
  // Without the GPU option both functions stay empty. `context` is declared outside because the
  // callback hands out a bare pointer: the shared pointer here keeps the device alive through the
  // decode.
  if (options.gpu) {
    device.get = [&] {
      context = gpu::shared_gpu_context();
      return context.get();
    };
    device.pending = [] { return !gpu::shared_gpu_context_settled(); };
  }
  // The shot's facts are read from a handle of their own by the pool, beside the
  // decode on this thread, which does not wait for them.
  tbb::task_group shot;
  // A task group must be waited for before it is destroyed. Declared after `shot`, this guard goes
  // first and waits even when an exception leaves the function, while `bytes` and `decoded`, which
  // the task uses, still exist. After the explicit wait below it has nothing left to wait for.
  const struct Joined {
    tbb::task_group& group;
    ~Joined() { group.wait(); }
  } joined{shot};
  shot.run([&] { decoded->facts = librawload::libraw_shot_facts(*bytes); });
  auto own = raw_decode::decode_raw(*bytes, options.highlights, half, options.demosaic, device);
  // The task writes decoded->facts, so `decoded` must not be handed on before this.
  shot.wait();
  // Both routes develop with the file's daylight multipliers and camera matrix, so
  // they clip to the same white, whether or not the file states an as-shot white.
  const auto white_of = [&](const librawload::CameraColour& c) -> ClipWhite {
    return raw_decode::clip_white({c.pre_mul, c.rgb_cam, c.colors}, options.highlights);
  };
  // LibRaw's processing hands back the colour data only when it is valid; its daylight
  // multipliers and matrix come from a probe of the file.
  const auto probed_white = [&]() -> ClipWhite {
    // A failed probe leaves the clip white unknown but does not fail the load.
    auto facts = librawload::libraw_facts(*bytes, options.demosaic);
    if (!facts) return std::nullopt;
    return white_of(facts->raw_colour);
  };
  // The other alternative is the reason for declining, which is not an error: LibRaw then decodes
  // the same bytes, and only its failure fails the load.
  if (auto* raw = std::get_if<raw_decode::DecodedRaw>(&own)) {
    colour = raw->facts.colour;
    decoded->capture_radius = raw->capture_radius;
    decoded->mosaic_code = raw->mosaic_code;
    if (raw->device)
      decoded->image = std::make_shared<const PictureImage>(std::move(raw->device), nullptr,
                                                            white_of(raw->facts.raw_colour));
    else
      decoded->image = std::make_shared<const PictureImage>(raw->picture.width, raw->picture.height,
                                                            std::move(raw->picture.pixels), nullptr,
                                                            white_of(raw->facts.raw_colour));
  } else {
    auto lib =
        librawload::libraw_decode(*bytes, options.highlights, half, options.demosaic, options.interpolation);
    if (!lib) return error("Failed to process RAW file '{}': {}", display(path), lib.message());
    colour = lib->colour;
    decoded->capture_radius = lib->capture_radius;
    decoded->mosaic_code = lib->mosaic_code;
    decoded->image = std::make_shared<const PictureImage>(lib->width, lib->height, std::move(lib->pixels),
                                                          nullptr, probed_white());
  }
  // Comes after the last use of `bytes` on both routes, the probe included. Decoders may read
  // samples where they lie in it, so a file cut at any point before this could have spoilt the
  // picture, which is then dropped.
  if (!bytes->intact())
    return error("Failed to read file '{}': {}", display(path), imageload::kFileCutWhileRead);
  log::debug(kTarget, "libraw: {} {} via {}", decoded->image->width(), decoded->image->height(),
             std::holds_alternative<raw_decode::DecodedRaw>(own) ? "rcd" : "libraw");
  if (colour) decoded->as_shot_gains = librawload::as_shot_gains(*colour, options.highlights);
  decoded->raw_path = path;
  // With Clip the gains are normalised by the smallest multiplier, so none is below 1: multipliers
  // of 2, 1 and 1.5 stay as they are, and each colour has reached 1 by the time its photosite is
  // full. With recovery on the level is left at its default.
  if (options.highlights == gpu::HighlightHandling::Clip) decoded->clip_level = 1.0f;
  decoded->scale_divisor = half ? 2 : 1;
  return SharedDecoded(std::move(decoded));
}

// NaN counts as equal to NaN here; with a plain comparison a NaN parameter would make the cached
// denoise look out of date on every run.
bool same_float(float a, float b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

bool same_denoise(const look::ChromaDenoiseParams& a, const look::ChromaDenoiseParams& b) {
  return a.enabled == b.enabled && same_float(a.strength, b.strength) && same_float(a.radius, b.radius) &&
         same_float(a.threshold, b.threshold);
}

// Negative values and NaN both give 0, since NaN fails the comparison.
std::uint32_t whole_iterations(float iterations) {
  return saturating_cast<std::uint32_t>(iterations > 0 ? iterations : 0.0f);
}

// The clip white of a picture reduced from one with `white`: the resamplers clamp to 1.
ClipWhite reduced_clip_white(const ClipWhite& white) {
  if (!white) return std::nullopt;
  // A clip white of 1.6, 0.9, 1.2 becomes 1, 0.9, 1, matching what the clamped pixels now hold.
  return std::array<float, 3>{std::min((*white)[0], 1.0f), std::min((*white)[1], 1.0f),
                              std::min((*white)[2], 1.0f)};
}

// The new picture lies on the host, so a resident one is read back first. It carries the source's
// metering instead of being metered again.
SharedPicture reduced(const PictureImage& picture, std::size_t target_w, std::size_t target_h) {
  const std::size_t w = picture.width(), h = picture.height();
  const auto metering = picture.metering();
  // At an unchanged size no resampler runs and nothing is clamped, so the clip white is passed on
  // whole.
  if (target_w == w && target_h == h)
    return std::make_shared<const PictureImage>(picture.width(), picture.height(), picture.host(), metering,
                                                picture.clip_white());
  const auto [nw, nh] = imageload::fit_inside(w, h, target_w, target_h);
  return std::make_shared<const PictureImage>(
      static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh),
      to_frame_samples(imageload::resize_lanczos3(picture.host(), w, h, nw, nh)), metering,
      reduced_clip_white(picture.clip_white()));
}

// The picture as a resident f32 frame: its own, or its host pixels uploaded; nothing
// when the device cannot hold it.
std::shared_ptr<gpu::DeviceFrame> resident_frame(gpu::GpuContext& ctx, const PictureImage& picture) {
  if (picture.gpu()) return picture.gpu();
  auto uploaded = gpu::upload_frame(ctx, picture.host(), picture.height(), picture.width(), 3, false);
  if (!uploaded) return nullptr;
  return std::move(uploaded).value();
}

std::string_view resident_note(const PictureImage& picture) {
  return picture.gpu() ? ", left resident" : "";
}

}  // namespace

// Whatever is not recognised as a still is tried as a raw, and a failure there is the error the
// caller gets.
Result<SharedDecoded> read_picture(const std::filesystem::path& path, const LoadOptions& options,
                                   const ProgressSender& progress) {
  if (is_still_image(path)) return read_still_picture(path, options, progress);
  return read_raw_picture(path, options, progress);
}

namespace {

// A null flag means the run cannot be cancelled.
bool raised(const std::atomic<bool>* cancel) {
  return cancel && cancel->load();
}

// The development's passes, each begun only while `cancel` is down; nothing once it
// was raised, so that a stopped run leaves no half-developed picture behind.
std::optional<LoadedPicture> develop_passes(const SharedDecoded& decoded, const DevelopParams& params,
                                            look::ResolutionMode mode,
                                            const std::optional<DenoiseCache>& previous,
                                            const ProgressSender& progress, const std::atomic<bool>* cancel) {
  if (raised(cancel)) return std::nullopt;
  LoadedPicture out;
  out.decoded = decoded;
  SharedPicture working = decoded->image;
  const auto context = params.gpu ? gpu::shared_gpu_context() : nullptr;
  // Only the parameters are compared, so `previous` must come from this same decoded picture. A
  // cache without a picture records that the pass produced none, and the work goes on from the
  // decoded image. denoise_ms stays unset on this path, as nothing was run.
  if (previous && same_denoise(previous->params, params.denoise)) {
    if (previous->picture) working = previous->picture;
    out.denoise = *previous;
    out.denoise.params = params.denoise;
  } else {
    report_progress(progress, event::ChromaDenoise{0.0f});
    const Stopwatch start;
    const PictureImage& src = *decoded->image;
    // Only a pass that will read it is worth the picture's upload.
    const bool denoising = chroma_denoise::denoise_applies(params.denoise);
    // Null also when the device cannot hold the picture, in which case the host version of the
    // pass runs below. Sharpening chooses its route the same way.
    const auto device = context && denoising ? resident_frame(*context, src) : nullptr;
    SharedPicture denoised;
    if (device) {
      auto frame = chroma_denoise::apply_chroma_denoise_gpu(*context, *device, params.denoise,
                                                            decoded->scale_divisor, decoded->noise_model);
      if (frame)
        denoised = std::make_shared<const PictureImage>(std::move(*frame), src.metering(), src.clip_white());
    } else {
      auto samples =
          chroma_denoise::apply_chroma_denoise(src.host(), src.width(), src.height(), params.denoise,
                                               decoded->scale_divisor, decoded->noise_model);
      if (samples)
        denoised = std::make_shared<const PictureImage>(src.width(), src.height(), std::move(*samples),
                                                        src.metering(), src.clip_white());
    }
    // Stored even when no picture came out, so that the next run with these parameters can skip
    // the pass.
    out.denoise.params = params.denoise;
    if (denoised) {
      working = denoised;
      out.denoise_ms = start.ms();
      log::info(kTarget, "chroma denoise: {} ms on {}x{}{}", saturating_cast<std::int64_t>(*out.denoise_ms),
                src.width(), src.height(), resident_note(*working));
      report_progress(progress, event::ChromaDenoise{1.0f});
      out.denoise.picture = working;
    }
  }
  if (raised(cancel)) return std::nullopt;
  if (params.sharpen.enabled) {
    const Stopwatch start;
    // The radius found while decoding is used only if automatic choice is on and the decode
    // supplied one; otherwise the parameter's value stands.
    const float radius = params.sharpen.auto_radius && decoded->capture_radius ? *decoded->capture_radius
                                                                               : params.sharpen.radius;
    capture_sharpen::CaptureSharpenJob job;
    job.clip_level = decoded->clip_level;
    job.iterations = whole_iterations(params.sharpen.iterations);
    // The radius is meant for the full-size picture, so a half-size decode halves it: 0.9 becomes
    // 0.45.
    job.sigma = radius / static_cast<float>(decoded->scale_divisor);
    job.contrast = params.sharpen.contrast;
    const auto metering = decoded->image->metering();
    // This reference stays valid after `working` is replaced below, because `decoded` or
    // out.denoise still owns the picture. The log line at the end of the pass relies on that for
    // the size.
    const PictureImage& src = *working;
    auto report = [&](float f) { report_progress(progress, event::CaptureSharpen{f}); };
    const auto device =
        context && capture_sharpen::sharpen_applies(job) ? resident_frame(*context, src) : nullptr;
    // An unsharpened picture is immutable, so it is shared rather than copied.
    if (device) {
      auto frame = capture_sharpen::apply_capture_sharpen_gpu(*context, *device, job, report);
      if (frame)
        working = std::make_shared<const PictureImage>(std::move(*frame), metering, src.clip_white());
    } else {
      auto sharpened =
          capture_sharpen::apply_capture_sharpen(src.host(), src.width(), src.height(), job, report, cancel);
      // The host sharpening watches `cancel` itself and may stop part way, so its result must not
      // be used before this check.
      if (raised(cancel)) return std::nullopt;
      if (sharpened)
        working = std::make_shared<const PictureImage>(src.width(), src.height(), std::move(*sharpened),
                                                       metering, src.clip_white());
    }
    log::info(kTarget, "capture sharpen: {} ms on {}x{}{}", saturating_cast<std::int64_t>(start.ms()),
              src.width(), src.height(), resident_note(*working));
  }
  // Takes off what the decode already reduced: a mode with divisor 4 leaves 2 after a half-size
  // decode and 4 after a full-size one. A mode with divisor 1 on a half-size decode gives 0,
  // which, like 1, means no reduction. The max keeps a divisor of 0 from dividing.
  const std::uint32_t divisor = static_cast<std::uint32_t>(look::resolution_divisor(mode)) /
                                std::max<std::uint32_t>(decoded->scale_divisor, 1);
  if (raised(cancel)) return std::nullopt;
  if (divisor > 1) {
    report_progress(progress, event::Downscaling{});
    const std::size_t tw = std::max<std::size_t>(working->width() / divisor, 1);
    const std::size_t th = std::max<std::size_t>(working->height() / divisor, 1);
    working = reduced(*working, tw, th);
  }
  out.image = working;
  return out;
}

}  // namespace

// The result always holds a value: the passes return nothing only once the flag is raised, and
// here there is no flag.
LoadedPicture develop_raw(const SharedDecoded& decoded, const DevelopParams& params,
                          look::ResolutionMode mode, const std::optional<DenoiseCache>& previous,
                          const ProgressSender& progress) {
  return *develop_passes(decoded, params, mode, previous, progress, nullptr);
}

// A failed read is returned to the caller and not sent as a Failed event; a success is both sent
// as Loaded and returned. No earlier denoise is passed in, so that pass starts afresh.
Result<LoadedPicture> load_picture(const std::filesystem::path& path, const LoadOptions& options,
                                   const DevelopParams& params, const ProgressSender& progress) {
  const Stopwatch start;
  auto decoded = read_picture(path, options, progress);
  if (!decoded) return decoded.error();
  const double decode_ms = start.ms();
  const Stopwatch develop_start;
  LoadedPicture loaded = develop_raw(*decoded, params, options.resolution_mode, std::nullopt, progress);
  log::info(kTarget, "load: decode {} ms, develop {} ms", saturating_cast<std::int64_t>(decode_ms),
            saturating_cast<std::int64_t>(develop_start.ms()));
  report_progress(progress, event::Loaded{loaded});
  return loaded;
}

SharedPicture frame_at_resolution(const PictureImage& picture, look::ResolutionMode current,
                                  look::ResolutionMode wanted) {
  // Relies on the modes' numeric values rising by one for each halving: two steps apart gives a
  // shift of 2, a reduction by 4. Zero or less asks for the same or a finer picture, which cannot
  // be made from this one, so it keeps its size.
  const int shift = static_cast<int>(wanted) - static_cast<int>(current);
  const auto metering = picture.metering();
  if (const auto& device = picture.gpu()) {
    // The device reduction clamps to 0..1 as the CPU's resampler does, so that one
    // picture does not differ by the road it took.
    if (shift <= 0) return std::make_shared<const PictureImage>(device, metering, picture.clip_white());
    auto reduced_frame = gpu::resample_gpu(gpu::frame_context(*device), *device, 1u << shift, true);
    return std::make_shared<const PictureImage>(std::move(reduced_frame), metering,
                                                reduced_clip_white(picture.clip_white()));
  }
  if (shift <= 0)
    return std::make_shared<const PictureImage>(picture.width(), picture.height(), picture.host(), metering,
                                                picture.clip_white());
  // A shift of 1 turns 6000 x 4000 into 3000 x 2000; a side that would shift down to 0 is held to
  // 1.
  const std::size_t tw = std::max<std::size_t>(picture.width() >> shift, 1);
  const std::size_t th = std::max<std::size_t>(picture.height() >> shift, 1);
  return reduced(picture, tw, th);
}

// Takes its arguments by value, so the thread does not depend on its starter's variables. After
// the progress events it sends one closing event, Failed or Decoded.
void picture_read_thread(std::filesystem::path path, LoadOptions options, ProgressSender sender) {
  const Stopwatch start;
  auto decoded = read_picture(path, options, sender);
  if (!decoded) {
    report_progress(sender, event::Failed{decoded.message()});
    return;
  }
  log::info(kTarget, "read: decode {} ms", saturating_cast<std::int64_t>(start.ms()));
  report_progress(sender, event::Decoded{std::move(*decoded)});
}

// The shared pointer keeps the cancel flag alive for as long as this thread may look at it, even
// if its starter has let go.
void develop_thread(ProgressSender sender, SharedDecoded decoded, DevelopParams params,
                    look::ResolutionMode mode, std::optional<DenoiseCache> previous,
                    std::shared_ptr<const std::atomic<bool>> cancel) {
  std::optional<LoadedPicture> loaded = develop_passes(decoded, params, mode, previous, sender, cancel.get());
  // The flag is read once more because it may have been raised during the last pass, after the
  // final check there. A finished result is then dropped and no Loaded event is sent.
  if (!loaded || raised(cancel.get())) {
    log::info(kTarget, "develop stopped: no longer wanted");
    return;
  }
  report_progress(sender, event::Loaded{std::move(*loaded)});
}

}  // namespace tintaver::raw_processing
