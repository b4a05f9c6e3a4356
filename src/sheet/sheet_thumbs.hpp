// The contact-sheet tiles: one small picture per listed picture, first a quick preview
// (a stored render or preview, else the raw file's embedded thumbnail) and then a
// render through the picture's stored look. Two pools of named threads make them,
// started on the first request and stopped after 30 seconds without work; finished
// tiles become GUI textures named "sheet-" and the picture's identity in hexadecimal.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "raw/imageload.hpp"
#include "raw/raw_processing.hpp"
#include "render/texture_sink.hpp"
#include "sheet/sheet.hpp"
#include "util/channel.hpp"

namespace tintaver::render_core {
struct RenderMemory;
}

namespace tintaver::sheet {

inline constexpr std::string_view kThumbsTarget = "tintaver::sheet_thumbs";
inline constexpr std::uint32_t kTileSide = 512;  // the longer side of a tile, at most
inline constexpr int kTileQuality = 88;
inline constexpr std::size_t kPreviewThreads = 4, kRenderThreads = 2;
inline constexpr std::chrono::seconds kIdleStop{30};
inline constexpr std::chrono::milliseconds kOpenSettle{500};

// The picture open in the editor, so that its tile is rendered from memory; without
// `picture` it is still loading, and its tile shows no more than its preview until then.
struct OpenPicture {
  std::filesystem::path path;
  std::optional<std::array<float, 3>> as_shot_gains;
  raw_processing::SharedPicture picture;
};

enum class TileKind : std::uint8_t { Preview = 0, Render = 1 };

struct TileJob {
  std::optional<look::Look> look;
  std::optional<OpenPicture> open;
  catalogue::FrameId id;
  std::filesystem::path path;
  std::uint64_t generation = 0;
  std::uint64_t look_hash = 0;
  TileKind kind = TileKind::Preview;
  bool use_gpu = false;
  // The catalogue of the generation the job belongs to.
  catalogue::SharedCatalogue catalogue;
  // The memory of the renders the tiles belong to; none: each tile remembers on its own.
  std::shared_ptr<render_core::RenderMemory> memory{};
};

// What a maker gives: no picture, a preview (no look hash) or a render with the hash
// of the look it shows. Pictures are 8-bit RGB, at most kTileSide on the longer side.
struct TileImage {
  std::optional<imageload::Rgb8Image> picture;
  std::optional<std::uint64_t> look_hash;
};

struct TileResult {
  TileImage image;
  catalogue::FrameId id;
  std::uint64_t generation = 0;
  TileKind kind = TileKind::Preview;
};

struct Tile {
  std::optional<std::uint64_t> look_hash;
  render::TextureHandle texture;
};

// Finished tiles are kept in a hash map keyed with a random per-process seed.
struct FrameIdHash {
  std::size_t operator()(const catalogue::FrameId& id) const;
};

using TileMaker = std::function<TileImage(const TileJob&)>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The stored render, else the stored preview, else the embedded thumbnail made into a
// tile and stored as the preview.
TileImage make_preview_tile(const TileJob& job);
// The stored render when it shows the job's look, else a render through the look at a
// sixteenth of the resolution, stored with the look's hash.
TileImage make_render_tile(const TileJob& job);

// Turns an 8-bit RGB picture by its orientation code: 3 half a turn, 5 a quarter
// counter-clockwise, 6 a quarter clockwise; other codes leave it.
imageload::Rgb8Image orient_thumbnail(imageload::Rgb8Image image, int orientation);
// Lanczos-3 down to kTileSide on the longer side when it is longer.
imageload::Rgb8Image fit_tile(imageload::Rgb8Image image);

// "sheet-" and the identity as 32 lower-case hexadecimal digits.
std::string tile_texture_name(const catalogue::FrameId& id);

// How the contact-sheet panel sees the tiles.
class TileSource {
 public:
  virtual ~TileSource() = default;
  virtual std::optional<render::TextureHandle> tile_for(std::size_t index, const Sheet& sheet) const = 0;
  // Collects finished tiles and requests the visible ones; true while there is more to draw.
  virtual bool refresh(render::TextureSink& sink, const Sheet& sheet,
                       std::span<const std::size_t> visible) = 0;
};

class SheetThumbs : public TileSource {
 public:
  explicit SheetThumbs(bool use_gpu);
  // With other makers and clock (tests).
  SheetThumbs(bool use_gpu, TileMaker preview, TileMaker render, MonotonicClock clock);
  ~SheetThumbs() override;
  SheetThumbs(const SheetThumbs&) = delete;
  SheetThumbs& operator=(const SheetThumbs&) = delete;

  // A new folder or catalogue: a new generation, no tiles.
  void reset(catalogue::SharedCatalogue catalogue);
  void request(const Sheet& sheet, std::span<const std::size_t> visible);
  bool collect_finished(render::TextureSink& sink);
  void stop_when_idle();

  std::optional<render::TextureHandle> tile_for(std::size_t index, const Sheet& sheet) const override;
  bool refresh(render::TextureSink& sink, const Sheet& sheet, std::span<const std::size_t> visible) override;

  // The open picture's look was seen changing less than half a second ago.
  bool settling() const;
  bool running() const { return pools_.has_value(); }
  // When the running pools may stop for want of work, if nothing is sent before.
  std::optional<std::chrono::steady_clock::time_point> idle_stop_due() const {
    if (!pools_) return std::nullopt;
    return pools_->last_use + kIdleStop;
  }
  bool busy() const { return !in_flight_.empty(); }
  const std::unordered_map<catalogue::FrameId, Tile, FrameIdHash>& tiles() const { return tiles_; }
  bool has_failed(const catalogue::FrameId& id, TileKind kind) const { return failed_.contains({id, kind}); }

  std::optional<OpenPicture> open;
  // What the tiles' renders share with the owner's other renders; none: each its own.
  std::shared_ptr<render_core::RenderMemory> memory;

 private:
  struct Pools {
    Channel<TileJob>::Sender preview, render;
    Channel<TileResult>::Receiver results;
    std::chrono::steady_clock::time_point last_use;
  };
  using JobKey = std::pair<catalogue::FrameId, TileKind>;

  void start_pools();
  bool open_settled(const Sheet& sheet);

  std::optional<Pools> pools_;
  std::optional<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> open_settle_;
  std::unordered_map<catalogue::FrameId, Tile, FrameIdHash> tiles_;
  std::set<JobKey> in_flight_;
  std::set<JobKey> failed_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_counter_;
  catalogue::SharedCatalogue catalogue_;
  std::uint64_t generation_ = 0;
  bool use_gpu_;
  TileMaker preview_maker_, render_maker_;
  MonotonicClock clock_;
};

}  // namespace tintaver::sheet
