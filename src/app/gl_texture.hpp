// Pictures on screen through OpenGL textures: RGBA8 bytes become one GUI texture, or
// a grid of tiles when a side is above the GL limit; tiles are painted into a screen
// rectangle through a window of picture coordinates. The window's texture sink, which
// the sidebar painter and the thumbnail caches register their pictures through, lives
// here too.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform.hpp"
#include "film_simulation/pipeline.hpp"
#include "render/screen_road.hpp"
#include "render/texture_sink.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::app {

// One GL texture; deleted with its last handle.
class GlTexture : public render::GuiTexture {
 public:
  GlTexture(std::string name, unsigned id, std::uint32_t width, std::uint32_t height)
      : name_(std::move(name)), id_(id), width_(width), height_(height) {
    note_texture_change(id);
  }
  // A texture over imported memory: `memory` is the GL memory object and `source` what
  // owns the memory on the other side, both let go after the texture, once OpenGL has
  // finished drawing from it (the other side may write into the memory again then).
  GlTexture(std::string name, unsigned id, std::uint32_t width, std::uint32_t height, unsigned memory,
            std::shared_ptr<const void> source)
      : name_(std::move(name)),
        id_(id),
        width_(width),
        height_(height),
        memory_(memory),
        source_(std::move(source)) {
    note_texture_change(id);
  }
  ~GlTexture() override;
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;

  const std::string& name() const override { return name_; }
  ImTextureID im_id() const;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::string name_;
  unsigned id_;
  std::uint32_t width_, height_;
  unsigned memory_ = 0;
  std::shared_ptr<const void> source_;
};

// Magnification nearest or linear; minification always linear, edges clamped, no mip levels.
struct TextureOptions {
  bool nearest = false;
};

// Loads premultiplied RGBA8 rows of `width` x `height` pixels as a texture.
std::shared_ptr<GlTexture> load_gl_texture(std::string_view name, std::uint32_t width, std::uint32_t height,
                                           const std::uint8_t* rgba, TextureOptions options);

// The largest texture side the GL driver takes.
std::uint32_t max_texture_side();

// A pixel rectangle of a picture, upper bounds exclusive.
struct PixelRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PixelRect&) const = default;
};

// The tiles of a width x height picture whose sides may not exceed `max_side`, row-major;
// one rectangle over the whole picture when it fits.
std::vector<PixelRect> tile_layout(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

struct TextureTile {
  std::shared_ptr<GlTexture> texture;
  ImVec2 uv_min{0, 0}, uv_max{1, 1};  // the part of the whole picture it covers
};

// A picture registered for display: its tiles and its full size in pixels.
struct TiledTexture {
  std::vector<TextureTile> tiles;
  std::array<std::uint32_t, 2> size{0, 0};
  bool opaque = false;  // every texel's alpha is 255
};

// The texture names of a picture's tiles: the name itself for one tile, else "{name}_{i}".
std::string tile_name(std::string_view name, std::size_t index, std::size_t count);

// Whether every alpha of RGBA8 bytes is 255.
bool opaque(std::span<const std::uint8_t> rgba);

// Uploads unmultiplied RGBA8 bytes (premultiplied on the way), tiled above `max_side`
// with the "[texture] …" line on standard error.
TiledTexture show_tiled_texture(std::string_view name, const film_simulation::Rgba8& picture,
                                TextureOptions options, std::uint32_t max_side);

// Host pixels as the view shows them: through the device's display texture where a
// device is there and OpenGL draws its memory in place (one upload, the texture's
// linear-light mip chain reduced on the device, drawn as a device render is), else as
// `show_tiled_texture` loads them.
TiledTexture show_host_picture(std::string_view name, const film_simulation::Rgba8& picture,
                               TextureOptions options, std::uint32_t max_side);

// One textured quad of a tile: where it goes on screen and which part of the tile.
struct TileQuad {
  std::size_t tile = 0;
  ImVec2 screen_min, screen_max, uv_min, uv_max;
};

// The quads that paint the picture window (a)-(b), in 0..1 picture coordinates, onto
// the screen rectangle (p)-(q); tiles outside the window give none.
std::vector<TileQuad> tile_quads(std::span<const TextureTile> tiles, ImVec2 p, ImVec2 q, ImVec2 a, ImVec2 b);
void paint_texture_tiles(ImDrawList* list, std::span<const TextureTile> tiles, ImVec2 p, ImVec2 q, ImVec2 a,
                         ImVec2 b, ImU32 tint);

// What the current OpenGL context offers for drawing device textures in place
// (GL_EXT_memory_object_fd, GL_EXT_semaphore_fd, its device and driver), read once.
const render_core::SharingFacts& gl_sharing_facts();

// The display texture of a device render as one tile that OpenGL draws from the
// device's memory with the texture's mip levels (linear between them); its memory
// goes back to the device's pool when the tile is let go. Nothing when the memory
// cannot be imported or a side is above `max_side`.
std::optional<TiledTexture> import_display_texture(std::string_view name,
                                                   const std::shared_ptr<gpu::RenderTarget>& target,
                                                   TextureOptions options, std::uint32_t max_side);

// The window's texture hand-off for the thumbnail caches and the sidebar painter.
// Textures the painter asks for are kept by name until the window closes.
class WindowTextureSink : public render::TextureSink, public sidebar::paint::TextureSink {
 public:
  explicit WindowTextureSink(std::shared_ptr<RepaintSignal> repaint) : repaint_(std::move(repaint)) {}
  render::TextureHandle upload(std::string_view name, const film_simulation::Rgba8& picture) override;
  ImTextureID upload(std::string_view name, int width, int height,
                     std::span<const std::uint8_t> rgba) override;
  void request_repaint() override;

 private:
  std::shared_ptr<RepaintSignal> repaint_;
  std::vector<std::shared_ptr<GlTexture>> painter_textures_;
};

// The draw callback that switches the renderer to premultiplied blending.
void premultiplied_blend(const ImDrawList* list, const ImDrawCmd* cmd);

}  // namespace tintaver::app
