/*
 * Turns the listed pictures into small tiles on worker threads and hands the finished ones to the
 * GUI as textures. A call to refresh first takes finished results from the pools, then sends jobs
 * for visible entries whose tile is absent or shows another look. A job travels through its pool's
 * channel to a worker, which runs the maker and answers on a result channel that both pools share.
 * The generation number ties jobs and results to the latest reset, so work for an earlier folder
 * is dropped. The tile, in-flight and failure sets have no lock, so calls on one SheetThumbs must
 * not overlap; workers touch only what their job and arguments hold.
 */
#include "sheet/sheet_thumbs.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

#include "export/export.hpp"
#include "film_data/profile_store.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "look/develop_state.hpp"
#include "look/look.hpp"
#include "raw/librawload.hpp"
#include "render/probe_render.hpp"
#include "render/render_core.hpp"
#include "render/render_input.hpp"
#include "render/stock_bundle.hpp"
#include "util/log.hpp"
#include "util/stop.hpp"

namespace tintaver::sheet {

using catalogue::FrameId;
using imageload::Rgb8Image;

std::size_t FrameIdHash::operator()(const FrameId& id) const {
  // Drawn once, on the first call, and constant afterwards; a seed that changed would make stored
  // keys impossible to find again.
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }();
  // The identity is already a digest; the seed keeps the map's layout per process.
  std::uint64_t x = id.high ^ seed ^ (id.low * 0x9E3779B97F4A7C15ull);
  // The shifts fold high bits into the low ones, so the low bits of the result depend on both
  // halves of the identity.
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return static_cast<std::size_t>(x);
}

std::string tile_texture_name(const FrameId& id) {
  return "sheet-" + catalogue::frame_id_hex(id);
}

Rgb8Image orient_thumbnail(Rgb8Image image, int orientation) {
  switch (orientation) {
    case 3:
      return imageload::rotate_clockwise(image, 180);
    case 5:
      return imageload::rotate_clockwise(image, 270);
    case 6:
      return imageload::rotate_clockwise(image, 90);
    default:
      return image;
  }
}

// A picture already small enough comes back untouched and is never enlarged. Otherwise both sides
// shrink by the same factor: 6000 x 4000 becomes 512 x 341, the fraction being cut off.
Rgb8Image fit_tile(Rgb8Image image) {
  const std::uint32_t longer = std::max(image.width, image.height);
  if (longer <= kTileSide) return image;
  // The product is formed in size_t before the division, so that it does not wrap in 32 bits. The
  // lower bound of 1 matters for extreme shapes: a side of 5 beside one of 6000 would otherwise
  // come out as 0.
  const std::size_t w = std::max<std::size_t>(std::size_t(image.width) * kTileSide / longer, 1);
  const std::size_t h = std::max<std::size_t>(std::size_t(image.height) * kTileSide / longer, 1);
  std::vector<float> rgb(image.bytes.size());
  std::transform(image.bytes.begin(), image.bytes.end(), rgb.begin(),
                 [](std::uint8_t v) { return v / 255.0f; });
  const std::vector<float> scaled = imageload::resize_lanczos3(rgb, image.width, image.height, w, h);
  Rgb8Image out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                std::vector<std::uint8_t>(scaled.size())};
  // Lanczos weights can be negative, so a sample beside a hard edge may leave the 0 to 1 range;
  // without the clamp 1.03 would not fit a byte, with it the value is 255.
  std::transform(scaled.begin(), scaled.end(), out.bytes.begin(), [](float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  });
  return out;
}

namespace {

// A stored picture that will not decode is logged and taken as absent.
std::optional<Rgb8Image> decode_stored(std::span<const std::uint8_t> bytes) {
  auto picture = imageload::decode_jpeg(bytes);
  if (picture) return std::move(picture).value();
  log::warn(kThumbsTarget, "a stored picture would not read: {}", picture.message());
  return std::nullopt;
}

// Encodes the tile, stores it through `store` and returns what was stored as it reads
// back; a tile that will not encode is returned unstored.
Rgb8Image store_tile(const TileJob& job, Rgb8Image image,
                     const std::function<Status(std::vector<std::uint8_t>)>& store) {
  auto jpeg = encode_jpeg_bytes(image.bytes, image.width, image.height, kTileQuality);
  if (!jpeg) {
    log::warn(kThumbsTarget, "a picture would not encode: {}", jpeg.message());
    log::warn(kThumbsTarget, "{}: the picture would not encode", job.path.string());
    return image;
  }
  // Decoded before the bytes are moved into the store call. The tile on screen then shows the same
  // JPEG losses as one read from the catalogue later.
  auto stored_copy = imageload::decode_jpeg(*jpeg);
  if (Status stored = store(std::move(jpeg).value()); !stored)
    log::warn(kThumbsTarget, "{}: {}", job.path.string(), stored.message());
  // A failed store is only logged, and the tile is still used for this session. If the copy does
  // not decode, the picture from before encoding stands in.
  if (!stored_copy) return image;
  return std::move(stored_copy).value();
}

TileImage no_image() {
  return TileImage{};
}

// The picture decoded, its as-shot gains and any failure text.
struct Source {
  raw_processing::SharedPicture picture;
  std::optional<std::array<float, 3>> as_shot_gains;
};

// Takes the open picture from memory when the job carries one, else loads the file. The load
// options come from the parameters, so the caller must have set resolution and GPU use before this
// call. A render job with an open picture has a non-null one, because request holds such jobs back
// until it is there.
Result<Source> render_source(const TileJob& job, const look::ModuleState& params) {
  if (job.open) return Source{job.open->picture, job.open->as_shot_gains};
  auto loaded = raw_processing::load_picture(
      job.path, raw_processing::load_options(params.input, params.performance.gpu),
      raw_processing::DevelopParams{params.denoise, params.capture_sharpen}, std::nullopt);
  if (!loaded) return loaded.error();
  std::optional<std::array<float, 3>> gains;
  // Gains stay empty when the load gives no decoded data; the caller then keeps the white balance
  // of the parameters.
  if (loaded->decoded) gains = loaded->decoded->as_shot_gains;
  return Source{loaded->image, gains};
}

Result<Rgb8Image> render_tile_picture(const TileJob& job) {
  look::LookSnapshot snapshot = look::look_settings_snapshot(job.look);
  // Read before the simplification below, so that the look's own choice can be put back
  // afterwards.
  const bool hdr = look::find_stage_settings<film_simulation::HdrSettings>(snapshot.stages).enabled;
  film_simulation::SettingsSnapshot settings = render_core::snapshot_of(snapshot.stages);
  look::ModuleState& params = snapshot.modules;
  probe::simplify_for_thumbnail(params, settings);
  // A look with HDR compression keeps it: the tile would look wrong without.
  auto restored = std::make_shared<SettingsList>();
  // Every stage setting is cloned into a new list, and only the HDR entry gets its switch set; for
  // the others as_mut gives null.
  for (const auto& s : *settings) {
    restored->push_back(s->clone_box());
    if (auto* h = restored->back()->as_mut<film_simulation::HdrSettings>()) h->enabled = hdr;
  }
  settings = std::move(restored);
  // Set after the simplification and before render_source, which builds its load options from
  // these fields.
  params.input.resolution_mode = look::ResolutionMode::Sixteenth;
  params.performance.gpu = job.use_gpu;

  auto source = render_source(job, params);
  if (!source) return source.error();
  // A white balance in the look wins. Without one, or without a look at all, the camera's as-shot
  // gains are used if they are known.
  const bool look_sets_balance = job.look && job.look->contains(look::ModuleId::WhiteBalance);
  if (!look_sets_balance && source->as_shot_gains)
    params.white_balance = look::as_shot_white_balance(*source->as_shot_gains);

  RenderInputCache cache;
  const RenderInput in =
      input_frame_from_decoded(*source->picture, render_region(params, *source->picture), cache);
  auto film = film_data::load_profile(params.film_stock);
  if (!film) return film.error();
  auto paper = film_data::load_profile(params.paper_stock);
  if (!paper) return paper.error();
  auto filters = film_simulation::dichroic_filters(false);
  if (!filters) return filters.error();

  render_core::RenderJob render = render_core::job_over(params, settings, in);
  if (job.memory) render.memory = job.memory;
  auto film_profile = std::make_shared<const film_data::Profile>(std::move(film).value());
  auto paper_profile = std::make_shared<const film_data::Profile>(std::move(paper).value());
  render.film_profile = film_profile;
  render.paper_profile = paper_profile;
  // The pipeline, pool and input cache are local to this call, so two render workers do not share
  // them; what tiles can share is the memory set above.
  auto pipeline = film_simulation::create_pipeline(1);
  render_core::SharedPool pool;
  auto rgba = render_core::render_with_pipeline(
      *pipeline, render, film_profile, paper_profile,
      std::make_shared<const film_simulation::DichroicFilterSet>(*filters), pool);
  if (!rgba) return rgba.error();
  const PictureBytes rgb = rgba_to_rgb(rgba->pixels);
  return fit_tile(Rgb8Image{rgba->width, rgba->height, std::vector<std::uint8_t>(rgb.begin(), rgb.end())});
}

}  // namespace

// Tries the sources from best to cheapest to reach, and each failure in the catalogue falls
// through to the next. An empty result puts the preview in failed_, after which request goes
// straight to a render.
TileImage make_preview_tile(const TileJob& job) {
  catalogue::Catalogue& cat = *job.catalogue;
  // The stored render is shown whatever look it was made with, and it keeps its own hash. If that
  // differs from the entry's current hash, request sees the mismatch and asks for a fresh render
  // while this one stays on screen.
  if (auto stored = cat.read_render(job.id); !stored) {
    log::warn(kThumbsTarget, "{}: {}", job.path.string(), stored.message());
  } else if (*stored) {
    if (auto picture = decode_stored((*stored)->bytes))
      return TileImage{std::move(picture), (*stored)->look_hash};
  }
  if (auto stored = cat.read_preview(job.id); !stored) {
    log::warn(kThumbsTarget, "{}: {}", job.path.string(), stored.message());
  } else if (*stored) {
    if (auto picture = decode_stored(**stored)) return TileImage{std::move(picture), std::nullopt};
  }
  auto bytes = imageload::read_file(job.path);
  if (!bytes) {
    log::warn(kThumbsTarget, "{}: {}", job.path.string(), bytes.message());
    return no_image();
  }
  auto thumbnail = librawload::libraw_thumbnail(*bytes);
  // Checked after the thumbnail was taken out, so that a file cut short during the extraction is
  // noticed too and its result is discarded.
  if (!bytes->intact()) {
    log::warn(kThumbsTarget, "{}: {}", job.path.string(), imageload::kFileCutWhileRead);
    return no_image();
  }
  // A raw file without a usable embedded thumbnail is no event worth logging; the render follows
  // instead.
  if (!thumbnail || !*thumbnail) return no_image();
  auto decoded = imageload::decode_jpeg((*thumbnail)->jpeg);
  if (!decoded) {
    log::warn(kThumbsTarget, "{}: {}", job.path.string(), decoded.message());
    return no_image();
  }
  // Turned and reduced before storing, so a later read_preview gives a finished tile without
  // needing the orientation code.
  Rgb8Image tile = fit_tile(orient_thumbnail(std::move(decoded).value(), (*thumbnail)->flip));
  tile = store_tile(job, std::move(tile),
                    [&](std::vector<std::uint8_t> jpeg) { return cat.store_preview(job.id, jpeg); });
  return TileImage{std::move(tile), std::nullopt};
}

TileImage make_render_tile(const TileJob& job) {
  catalogue::Catalogue& cat = *job.catalogue;
  // The hash must match here, unlike in make_preview_tile: a render of an earlier look would
  // satisfy nothing. A read error, an absent render or one that does not decode all lead to a new
  // render, which replaces it under the job's hash.
  if (auto stored = cat.read_render(job.id); stored && *stored && (*stored)->look_hash == job.look_hash) {
    if (auto picture = imageload::decode_jpeg((*stored)->bytes))
      return TileImage{std::move(picture).value(), job.look_hash};
  }
  auto picture = render_tile_picture(job);
  if (!picture) {
    log::warn(kThumbsTarget, "{}: {}", job.path.string(), picture.message());
    return no_image();
  }
  Rgb8Image tile = store_tile(job, std::move(picture).value(), [&](std::vector<std::uint8_t> jpeg) {
    return cat.store_render(job.id, catalogue::Rendered{job.look_hash, std::move(jpeg)});
  });
  return TileImage{std::move(tile), job.look_hash};
}

namespace {

// One pool's job queue, shared by its threads behind "the queue lock".
struct JobQueue {
  explicit JobQueue(Channel<TileJob>::Receiver r) : jobs(std::move(r)) {}
  std::mutex lock;
  Channel<TileJob>::Receiver jobs;
};

// Answers the job in hand with no picture when its thread leaves before answering
// (the maker threw, or the thread is being ended), so the job does not stay in flight.
class PendingAnswer {
 public:
  PendingAnswer(const Channel<TileResult>::Sender& results, const TileJob& job)
      : results_(results), job_(job) {}
  // Covers every way out of the worker's loop body that has not answered. Without it the key would
  // stay in in_flight_, the picture would not be requested again and the pools would not count as
  // idle.
  ~PendingAnswer() {
    if (!answered_) (void)send(TileImage{});
  }
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  bool send(TileImage image) {
    // Set before sending, so a send that fails is not repeated by the destructor.
    answered_ = true;
    return results_.send(TileResult{std::move(image), job_.id, job_.generation, job_.kind});
  }

 private:
  // References only: the worker declares the answer after the job, so the answer is destroyed
  // first and the job is still alive in the destructor.
  const Channel<TileResult>::Sender& results_;
  const TileJob& job_;
  bool answered_ = false;
};

// Runs until its job channel ends or nobody takes results any more. Thread names are cut to the 15
// characters Linux allows, which "sheet-preview-0" fills exactly.
void run_tile_worker(const std::string& name, std::shared_ptr<JobQueue> queue, TileMaker maker,
                     std::shared_ptr<std::atomic<std::uint64_t>> generation,
                     Channel<TileResult>::Sender results) {
  (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  while (true) {
    std::optional<TileJob> job;
    {
      // Held while waiting, so one thread waits on the channel and the others on the lock. It is
      // released before the maker runs, so jobs are worked on in parallel.
      std::lock_guard g(queue->lock);
      job = queue->jobs.receive();
    }
    // Nothing received means the sender is gone, as after pools_ was reset; this is how a pool
    // ends.
    if (!job) return;
    // Superseded by a reset while queued. No answer is owed, because reset has already emptied
    // in_flight_.
    if (job->generation != generation->load()) continue;
    PendingAnswer answer(results, *job);
    TileImage image;
    // An exception leaves the image empty, so the job is answered as a failure and the thread goes
    // on to the next one.
    try {
      image = maker(*job);
    } catch (const std::exception& e) {
      log::warn(kThumbsTarget, "{}: {}", job->path.string(), e.what());
    }
    if (!answer.send(std::move(image))) return;
  }
}

}  // namespace

SheetThumbs::SheetThumbs(bool use_gpu)
    : SheetThumbs(use_gpu, make_preview_tile, make_render_tile,
                  [] { return std::chrono::steady_clock::now(); }) {}

SheetThumbs::SheetThumbs(bool use_gpu, TileMaker preview, TileMaker render, MonotonicClock clock)
    : generation_counter_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      use_gpu_(use_gpu),
      preview_maker_(std::move(preview)),
      render_maker_(std::move(render)),
      clock_(std::move(clock)) {}

// Destroying pools_ drops the job senders, and the detached threads then end by themselves. They
// own copies or shares of all they use, so they may outlive this object.
SheetThumbs::~SheetThumbs() = default;

void SheetThumbs::reset(catalogue::SharedCatalogue catalogue) {
  catalogue_ = std::move(catalogue);
  // fetch_add gives the old value, so the first reset makes generation 1. Workers compare queued
  // jobs with the shared counter, while generation_ is this object's own copy for new jobs and for
  // checking results.
  generation_ = generation_counter_->fetch_add(1) + 1;
  tiles_.clear();
  in_flight_.clear();
  failed_.clear();
}

void SheetThumbs::start_pools() {
  // The local sender goes away on return, leaving the workers with the only ones.
  auto [result_sender, result_receiver] = Channel<TileResult>::make();
  auto start = [&](std::string_view pool, std::size_t threads, const TileMaker& maker) {
    auto [sender, receiver] = Channel<TileJob>::make();
    auto queue = std::make_shared<JobQueue>(std::move(receiver));
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        std::thread(run_tile_worker, fmt::format("{}-{}", pool, i), queue, maker, generation_counter_,
                    result_sender)
            .detach();
      } catch (const std::system_error&) {
        stop("a thread for the contact sheet tiles");
      }
    }
    return std::move(sender);
  };
  Channel<TileJob>::Sender preview = start("sheet-preview", kPreviewThreads, preview_maker_);
  Channel<TileJob>::Sender render = start("sheet-render", kRenderThreads, render_maker_);
  // last_use starts at the present time, so the idle period is measured from the start of the
  // pools.
  pools_.emplace(Pools{std::move(preview), std::move(render), std::move(result_receiver), clock_()});
  log::info(kThumbsTarget, "tile threads started");
}

namespace {

// The same bytes, or the same path component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native() || a == b;
}

}  // namespace

// Tells whether the open picture's look has kept one hash for kOpenSettle. Needs `open` to be set.
// A look first seen at 0 ms gives false then and at 300 ms, and true from 500 ms; a change at 300
// ms moves that to 800 ms.
bool SheetThumbs::open_settled(const Sheet& sheet) {
  // An entry with identical bytes is preferred over one that is merely equal by components, such
  // as "a//b" for "a/b".
  const auto exact = std::find_if(sheet.entries.begin(), sheet.entries.end(), [&](const SheetEntry& e) {
    return e.path.native() == open->path.native();
  });
  const auto found = exact != sheet.entries.end()
                         ? exact
                         : std::find_if(sheet.entries.begin(), sheet.entries.end(),
                                        [&](const SheetEntry& e) { return same_path(e.path, open->path); });
  if (found == sheet.entries.end() || !found->info) return false;
  const std::uint64_t h = look::look_hash(found->info->frame.look);
  const auto now = clock_();
  if (open_settle_ && open_settle_->first == h) return now - open_settle_->second >= kOpenSettle;
  open_settle_ = std::pair{h, now};
  return false;
}

void SheetThumbs::request(const Sheet& sheet, std::span<const std::size_t> visible) {
  if (!catalogue_) return;
  // Asked once per call and even when the open picture is not visible, so that its clock keeps
  // following the look.
  const bool settled = open && open_settled(sheet);
  bool sent = false;
  for (const std::size_t index : visible) {
    // Indices may be out of date, and an entry the scan has not identified has no identity to file
    // a tile under.
    if (index >= sheet.entries.size() || !sheet.entries[index].info) continue;
    const SheetEntry& entry = sheet.entries[index];
    const FrameId id = entry.info->id;
    const std::uint64_t h = look::look_hash(entry.info->frame.look);
    const auto tile = tiles_.find(id);
    if (tile != tiles_.end() && tile->second.look_hash == h) continue;
    // With no tile yet the preview comes first, unless it failed. A preview made from the
    // thumbnail has no look hash, so it never equals h and the next request asks for the render.
    TileKind kind = TileKind::Render;
    if (tile == tiles_.end() && !failed_.contains({id, TileKind::Preview})) kind = TileKind::Preview;
    if (kind == TileKind::Render && failed_.contains({id, TileKind::Render})) continue;
    const bool is_open = open && same_path(entry.path, open->path);
    // While the look is still changing no job is sent, which spares a render for each step of an
    // edit.
    if (is_open && !settled) continue;
    // The open picture on its way into memory: its render waits for it rather than
    // reading the file a second time.
    if (is_open && kind == TileKind::Render && !open->picture) continue;
    // The key leaves out the look, so a picture has at most one job of each kind under way. If the
    // look changes meanwhile, the arriving tile has the old hash and the next request renders
    // again.
    if (!in_flight_.insert({id, kind}).second) continue;
    // Started with the first job after they stopped for want of work.
    if (!pools_) start_pools();
    TileJob job{entry.info->frame.look,
                is_open ? open : std::nullopt,
                id,
                entry.path,
                generation_,
                h,
                kind,
                use_gpu_,
                catalogue_,
                memory};
    const Channel<TileJob>::Sender& pool = kind == TileKind::Preview ? pools_->preview : pools_->render;
    if (!pool.send(std::move(job))) {
      // No worker is left to answer it, and with the pools stopped no earlier job
      // will be answered either.
      in_flight_.clear();
      pools_.reset();
      return;
    }
    sent = true;
  }
  // Moves only when a job was sent, so looking at finished tiles does not keep the threads alive.
  if (sent && pools_) pools_->last_use = clock_();
}

// Drains what has arrived without waiting, and returns true when a texture was added or replaced.
bool SheetThumbs::collect_finished(render::TextureSink& sink) {
  if (!pools_) return false;
  bool changed = false;
  while (auto result = pools_->results.try_receive()) {
    in_flight_.erase({result->id, result->kind});
    // Made for an earlier folder or catalogue, so it must enter neither tiles_ nor failed_.
    if (result->generation != generation_) continue;
    if (!result->image.picture) {
      // Remembered until the next reset, so that request does not send the same failing job on
      // every pass.
      failed_.insert({result->id, result->kind});
      continue;
    }
    const auto existing = tiles_.find(result->id);
    // A preview that arrives late must not replace a render.
    if (!result->image.look_hash && existing != tiles_.end() && existing->second.look_hash) continue;
    const Rgb8Image& picture = *result->image.picture;
    // Three bytes per pixel become four with full opacity: 512 x 341 goes from 523776 to 698368
    // bytes.
    film_simulation::Rgba8 rgba{picture.width, picture.height, PictureBytes(picture.bytes.size() / 3 * 4)};
    for (std::size_t p = 0; p < picture.bytes.size() / 3; ++p) {
      std::copy_n(picture.bytes.begin() + static_cast<std::ptrdiff_t>(p * 3), 3,
                  rgba.pixels.begin() + static_cast<std::ptrdiff_t>(p * 4));
      rgba.pixels[p * 4 + 3] = 255;
    }
    tiles_.insert_or_assign(result->id,
                            Tile{result->image.look_hash, sink.upload(tile_texture_name(result->id), rgba)});
    changed = true;
  }
  return changed;
}

void SheetThumbs::stop_when_idle() {
  // A render longer than the idle period keeps its key in in_flight_, so the pools are not stopped
  // beneath it. The next request that has work starts new ones.
  if (pools_ && in_flight_.empty() && clock_() - pools_->last_use >= kIdleStop) {
    pools_.reset();
    log::info(kThumbsTarget, "tile threads stopped: idle");
  }
}

bool SheetThumbs::settling() const {
  return open_settle_ && clock_() - open_settle_->second < kOpenSettle;
}

// Gives the tile even when its look is out of date, so the old picture stays visible until the new
// one arrives.
std::optional<render::TextureHandle> SheetThumbs::tile_for(std::size_t index, const Sheet& sheet) const {
  if (index >= sheet.entries.size() || !sheet.entries[index].info) return std::nullopt;
  const auto tile = tiles_.find(sheet.entries[index].info->id);
  if (tile == tiles_.end()) return std::nullopt;
  return tile->second.texture;
}

bool SheetThumbs::refresh(render::TextureSink& sink, const Sheet& sheet,
                          std::span<const std::size_t> visible) {
  // Collecting comes first, so a preview that has just arrived can lead to its render job in the
  // same pass.
  const bool changed = collect_finished(sink);
  request(sheet, visible);
  return changed || !in_flight_.empty();
}

}  // namespace tintaver::sheet
