#include "app/gl_texture.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "util/stop.hpp"

namespace tintaver::app {

GlTexture::~GlTexture() {
  const GLuint id = id_;
  glDeleteTextures(1, &id);
}

ImTextureID GlTexture::im_id() const { return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(id_)); }

std::shared_ptr<GlTexture> load_gl_texture(std::string_view name, std::uint32_t width, std::uint32_t height,
                                           const std::uint8_t* rgba, TextureOptions options) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, options.nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return std::make_shared<GlTexture>(std::string(name), id, width, height);
}

std::uint32_t max_texture_side() {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  return std::uint32_t(std::max(side, 64));
}

std::vector<PixelRect> tile_layout(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
  max_side = std::max(max_side, 1u);
  const std::uint32_t columns = std::max(1u, (width + max_side - 1) / max_side);
  const std::uint32_t rows = std::max(1u, (height + max_side - 1) / max_side);
  std::vector<PixelRect> tiles;
  tiles.reserve(std::size_t(columns) * rows);
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < columns; ++c)
      tiles.push_back({c * max_side, r * max_side, std::min(width, (c + 1) * max_side),
                       std::min(height, (r + 1) * max_side)});
  return tiles;
}

std::string tile_name(std::string_view name, std::size_t index, std::size_t count) {
  return count == 1 ? std::string(name) : fmt::format("{}_{}", name, index);
}

TiledTexture show_tiled_texture(std::string_view name, const film_simulation::Rgba8& picture, TextureOptions options,
                                std::uint32_t max_side) {
  const std::size_t row = std::size_t(picture.width) * 4;
  if (picture.pixels.size() != row * picture.height) stop("a display picture holds width x height x 4 bytes");
  std::vector<std::uint8_t> premultiplied(picture.pixels.begin(), picture.pixels.end());
  sidebar::paint::premultiply_rgba(premultiplied);

  TiledTexture out;
  out.size = {picture.width, picture.height};
  const std::vector<PixelRect> layout = tile_layout(picture.width, picture.height, max_side);
  if (layout.size() > 1)
    fmt::print(stderr, "[texture] {}x{} exceeds the {}px texture limit; showing it as {} tiles\n", picture.width,
               picture.height, max_side, layout.size());
  const float w = float(std::max(picture.width, 1u)), h = float(std::max(picture.height, 1u));
  std::vector<std::uint8_t> tile;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const PixelRect& r = layout[i];
    const std::uint32_t tw = r.x1 - r.x0, th = r.y1 - r.y0;
    const std::uint8_t* data = premultiplied.data();
    if (layout.size() > 1) {
      tile.resize(std::size_t(tw) * th * 4);
      for (std::uint32_t y = 0; y < th; ++y)
        std::memcpy(&tile[std::size_t(y) * tw * 4], &premultiplied[(std::size_t(r.y0) + y) * row + std::size_t(r.x0) * 4],
                    std::size_t(tw) * 4);
      data = tile.data();
    }
    out.tiles.push_back({load_gl_texture(tile_name(name, i, layout.size()), tw, th, data, options),
                         ImVec2(float(r.x0) / w, float(r.y0) / h), ImVec2(float(r.x1) / w, float(r.y1) / h)});
  }
  return out;
}

std::vector<TileQuad> tile_quads(std::span<const TextureTile> tiles, ImVec2 p, ImVec2 q, ImVec2 a, ImVec2 b) {
  std::vector<TileQuad> quads;
  if (!(b.x > a.x) || !(b.y > a.y)) return quads;
  const auto screen = [&](ImVec2 uv) {
    return ImVec2(p.x + (q.x - p.x) * (uv.x - a.x) / (b.x - a.x), p.y + (q.y - p.y) * (uv.y - a.y) / (b.y - a.y));
  };
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const TextureTile& t = tiles[i];
    const ImVec2 lo(std::max(t.uv_min.x, a.x), std::max(t.uv_min.y, a.y));
    const ImVec2 hi(std::min(t.uv_max.x, b.x), std::min(t.uv_max.y, b.y));
    if (!(hi.x > lo.x) || !(hi.y > lo.y)) continue;
    const ImVec2 span(t.uv_max.x - t.uv_min.x, t.uv_max.y - t.uv_min.y);
    quads.push_back({i, screen(lo), screen(hi),
                     ImVec2((lo.x - t.uv_min.x) / span.x, (lo.y - t.uv_min.y) / span.y),
                     ImVec2((hi.x - t.uv_min.x) / span.x, (hi.y - t.uv_min.y) / span.y)});
  }
  return quads;
}

void paint_texture_tiles(ImDrawList* list, std::span<const TextureTile> tiles, ImVec2 p, ImVec2 q, ImVec2 a, ImVec2 b,
                         ImU32 tint) {
  for (const TileQuad& quad : tile_quads(tiles, p, q, a, b))
    list->AddImage(tiles[quad.tile].texture->im_id(), quad.screen_min, quad.screen_max, quad.uv_min, quad.uv_max, tint);
}

render::TextureHandle WindowTextureSink::upload(std::string_view name, const film_simulation::Rgba8& picture) {
  std::vector<std::uint8_t> premultiplied(picture.pixels.begin(), picture.pixels.end());
  sidebar::paint::premultiply_rgba(premultiplied);
  return load_gl_texture(name, picture.width, picture.height, premultiplied.data(), {});
}

ImTextureID WindowTextureSink::upload(std::string_view name, int width, int height,
                                      std::span<const std::uint8_t> rgba) {
  if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4) return nullptr;
  painter_textures_.push_back(load_gl_texture(name, std::uint32_t(width), std::uint32_t(height), rgba.data(), {}));
  return painter_textures_.back()->im_id();
}

void WindowTextureSink::request_repaint() { repaint_->request(); }

void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) {
  using BlendFuncSeparate = void (*)(GLenum, GLenum, GLenum, GLenum);
  static const auto blend = reinterpret_cast<BlendFuncSeparate>(glfwGetProcAddress("glBlendFuncSeparate"));
  if (blend) blend(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace tintaver::app
