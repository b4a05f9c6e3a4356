/*
 * Puts RGBA8 pictures on screen as OpenGL textures by two roads: host bytes are uploaded, cut into
 * tiles where a side passes the limit, or a device texture's memory is imported through a file
 * descriptor and drawn in place. show_host_picture tries the second road and falls back to the
 * first. Both end in GlTexture handles, whose destructor either hands the texture to a pool for
 * reuse or waits for OpenGL and frees the import. tile_quads maps a window of the picture onto the
 * screen. The GL calls act on the current context, so loading, drawing and letting go of handles
 * need the right one current.
 */
#include "app/gl_texture.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gpu/context.hpp"
#include "gpu/registry.hpp"
#include "gpu/texture.hpp"
#include "util/log.hpp"
#include "util/stop.hpp"

namespace tintaver::app {

namespace {

// The entry points past OpenGL 1.1 that the shared textures use, looked up once.
struct SharingCalls {
  PFNGLGETSTRINGIPROC get_stringi = nullptr;
  PFNGLGETUNSIGNEDBYTEI_VEXTPROC get_uuid = nullptr;
  PFNGLCREATEMEMORYOBJECTSEXTPROC create_memory = nullptr;
  PFNGLDELETEMEMORYOBJECTSEXTPROC delete_memory = nullptr;
  PFNGLMEMORYOBJECTPARAMETERIVEXTPROC memory_parameter = nullptr;
  PFNGLIMPORTMEMORYFDEXTPROC import_fd = nullptr;
  PFNGLTEXSTORAGEMEM2DEXTPROC storage = nullptr;
  PFNGLFENCESYNCPROC fence = nullptr;
  PFNGLCLIENTWAITSYNCPROC wait = nullptr;
  PFNGLDELETESYNCPROC delete_sync = nullptr;
};

// Needs a current context. A non-null address does not prove that the driver supports the call, so
// gl_sharing_facts checks the extension names as well.
template <class F>
F gl_call(const char* name) {
  return reinterpret_cast<F>(glfwGetProcAddress(name));
}

const SharingCalls& sharing_calls() {
  // Filled by position, so the order here has to follow the fields of SharingCalls. The lookup
  // runs at the first call, and its results, nulls included, stay for the rest of the process.
  static const SharingCalls calls{
      gl_call<PFNGLGETSTRINGIPROC>("glGetStringi"),
      gl_call<PFNGLGETUNSIGNEDBYTEI_VEXTPROC>("glGetUnsignedBytei_vEXT"),
      gl_call<PFNGLCREATEMEMORYOBJECTSEXTPROC>("glCreateMemoryObjectsEXT"),
      gl_call<PFNGLDELETEMEMORYOBJECTSEXTPROC>("glDeleteMemoryObjectsEXT"),
      gl_call<PFNGLMEMORYOBJECTPARAMETERIVEXTPROC>("glMemoryObjectParameterivEXT"),
      gl_call<PFNGLIMPORTMEMORYFDEXTPROC>("glImportMemoryFdEXT"),
      gl_call<PFNGLTEXSTORAGEMEM2DEXTPROC>("glTexStorageMem2DEXT"),
      gl_call<PFNGLFENCESYNCPROC>("glFenceSync"),
      gl_call<PFNGLCLIENTWAITSYNCPROC>("glClientWaitSync"),
      gl_call<PFNGLDELETESYNCPROC>("glDeleteSync"),
  };
  return calls;
}

// Textures of host pictures let go, kept by size for the next picture of that size: a
// software GL gives a large new texture its storage afresh (about 19 ms for 3000 x 2000
// pixels against 3 ms for an upload into a kept one). At most kIdlePerSize of a size and
// kIdleBytes in all, the oldest going first; those of another GL context are forgotten
// (they went with it).
constexpr std::size_t kIdlePerSize = 3;
// 268,435,456 bytes at 4 bytes a pixel, which is one texture of 8192 x 8192. A 3000 x 2000 texture
// takes 24,000,000, so for that size the limit of three is reached first.
constexpr std::uint64_t kIdleBytes = 256ull << 20;

class IdleTextures {
 public:
  // A kept texture of the size, or 0.
  GLuint take(std::uint32_t width, std::uint32_t height) {
    follow_context();
    // Goes from the newest entry to the oldest.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
      if (it->width == width && it->height == height) {
        const GLuint id = it->id;
        // The base of a reverse iterator lies one element after the one it refers to, so it is
        // advanced first to get the forward iterator of the entry found.
        kept_.erase(std::next(it).base());
        return id;
      }
    return 0;
  }
  // Takes over the id, which must have no other owner left. The limit per size is applied first: a
  // fourth texture of one size pushes out the oldest of that size, even if older ones of other
  // sizes are there. The limit on bytes then drops from the front, and a texture that alone
  // exceeds it empties the pool, itself included.
  void keep(GLuint id, std::uint32_t width, std::uint32_t height) {
    follow_context();
    kept_.push_back({id, width, height});
    const auto same = [&](const Kept& k) { return k.width == width && k.height == height; };
    while (std::size_t(std::count_if(kept_.begin(), kept_.end(), same)) > kIdlePerSize)
      drop(std::find_if(kept_.begin(), kept_.end(), same));
    while (bytes() > kIdleBytes) drop(kept_.begin());
  }

 private:
  struct Kept {
    GLuint id;
    std::uint32_t width, height;
  };
  void follow_context() {
    // The old ids are cleared without glDeleteTextures, because in the new context the same
    // numbers may name unrelated textures.
    if (GLFWwindow* now = glfwGetCurrentContext(); now != context_) {
      kept_.clear();
      context_ = now;
    }
  }
  std::uint64_t bytes() const {
    std::uint64_t total = 0;
    // Widened before the multiplication, so that large sides do not wrap at 32 bits.
    for (const Kept& k : kept_) total += std::uint64_t(k.width) * k.height * 4;
    return total;
  }
  void drop(std::vector<Kept>::iterator it) {
    // The id is read from the entry, so the GL call has to come before the erase. The erase
    // invalidates iterators, which is why keep looks its entry up afresh on each turn.
    glDeleteTextures(1, &it->id);
    kept_.erase(it);
  }
  GLFWwindow* context_ = nullptr;
  std::vector<Kept> kept_;  // oldest first
};

// Never destroyed: the textures go with the GL context at exit.
IdleTextures& idle_textures() {
  static auto* idle = new IdleTextures;
  return *idle;
}

}  // namespace

GlTexture::~GlTexture() {
  // The constructors report the id too: through the pool, one id can come to stand for a different
  // picture.
  note_texture_change(id_);
  GLuint id = id_;
  if (memory_ == 0) {
    // A texture of host pixels waits for the next picture of its size.
    idle_textures().keep(id, width_, height_);
    return;
  }
  // The device may write into the memory as soon as it has it back: OpenGL finishes
  // the draws that read it first.
  const SharingCalls& gl = sharing_calls();
  // The fence completes once the commands issued before it have finished. The flush bit sends it
  // on its way, as an unflushed fence might never signal. Each wait lasts up to one second (in
  // nanoseconds) and is repeated on a timeout; a failed wait ends the loop too.
  GLsync done = gl.fence(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  while (gl.wait(done, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000) == GL_TIMEOUT_EXPIRED) {
  }
  gl.delete_sync(done);
  glDeleteTextures(1, &id);
  // source_ is a member and so is released after this body, when the wait is over and the memory
  // object has been deleted.
  const GLuint memory = memory_;
  gl.delete_memory(1, &memory);
}

ImTextureID GlTexture::im_id() const {
  // Goes through intptr_t to widen the 32-bit id to the size of a pointer.
  return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(id_));
}

// Takes a kept texture of exactly this size if there is one and overwrites its pixels; otherwise
// it makes a new one with its own storage. The rows must be tightly packed and already
// premultiplied, as nothing is converted here.
std::shared_ptr<GlTexture> load_gl_texture(std::string_view name, std::uint32_t width, std::uint32_t height,
                                           const std::uint8_t* rgba, TextureOptions options) {
  GLuint id = idle_textures().take(width, height);
  const bool kept = id != 0;
  if (!kept) glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Set for kept textures too, since one may still carry the magnification filter of its last
  // picture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, options.nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Unpack state belongs to the context, not the texture, so values left by other code would shear
  // or misread the rows.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (kept)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba);
  return std::make_shared<GlTexture>(std::string(name), id, width, height);
}

std::uint32_t max_texture_side() {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  // side stays 0 if the query writes nothing; the floor keeps the result usable as a tile size.
  return std::uint32_t(std::max(side, 64));
}

// Divides rounding up. For 10000 x 3000 with a limit of 4096, (10000 + 4095) / 4096 gives 3
// columns and (3000 + 4095) / 4096 gives 1 row; the columns span 0-4096, 4096-8192 and 8192-10000.
// An empty picture still gives one rectangle, with no area.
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

bool opaque(std::span<const std::uint8_t> rgba) {
  std::uint8_t all = 255;
  // An alpha below 255 has a zero bit, which the AND keeps cleared to the end. Without any pixels
  // the result stays 255, so an empty picture counts as opaque.
  for (std::size_t i = 3; i < rgba.size(); i += 4) all &= rgba[i];
  return all == 255;
}

TiledTexture show_tiled_texture(std::string_view name, const film_simulation::Rgba8& picture,
                                TextureOptions options, std::uint32_t max_side) {
  const std::size_t row = std::size_t(picture.width) * 4;
  // The copies into tiles below compute their offsets from width and height, so the buffer has to
  // match them.
  if (picture.pixels.size() != row * picture.height) stop("a display picture holds width x height x 4 bytes");
  // A render's pixels are opaque, and so their own premultiplied form: they go to the
  // texture as they are, without a copy on the frame's thread.
  std::vector<std::uint8_t> premultiplied;
  const std::uint8_t* pixels = picture.pixels.data();
  if (!opaque(picture.pixels)) {
    premultiplied.assign(picture.pixels.begin(), picture.pixels.end());
    sidebar::paint::premultiply_rgba(premultiplied);
    pixels = premultiplied.data();
  }

  TiledTexture out;
  out.size = {picture.width, picture.height};
  // The pointer still refers to the picture's own bytes only if no premultiplied copy was needed.
  out.opaque = pixels == picture.pixels.data();
  const std::vector<PixelRect> layout = tile_layout(picture.width, picture.height, max_side);
  if (layout.size() > 1)
    fmt::print(stderr, "[texture] {}x{} exceeds the {}px texture limit; showing it as {} tiles\n",
               picture.width, picture.height, max_side, layout.size());
  // At least 1, so that an empty picture does not divide by zero below.
  const float w = float(std::max(picture.width, 1u)), h = float(std::max(picture.height, 1u));
  std::vector<std::uint8_t> tile;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const PixelRect& r = layout[i];
    const std::uint32_t tw = r.x1 - r.x0, th = r.y1 - r.y0;
    const std::uint8_t* data = pixels;
    // A lone tile uses the picture's rows directly. Several tiles are first cut out into packed
    // rows, because load_gl_texture takes no row stride; the buffer can be reused for the next
    // tile since OpenGL has copied the bytes when the upload returns.
    if (layout.size() > 1) {
      tile.resize(std::size_t(tw) * th * 4);
      // In a picture 10000 wide a row is 40000 bytes, so row y of a tile at x0 = 4096 on the top
      // row starts at y * 40000 + 16384.
      for (std::uint32_t y = 0; y < th; ++y)
        std::memcpy(&tile[std::size_t(y) * tw * 4],
                    pixels + (std::size_t(r.y0) + y) * row + std::size_t(r.x0) * 4, std::size_t(tw) * 4);
      data = tile.data();
    }
    // The tile's corners as fractions of the whole picture: columns 4096 to 8192 of 10000 become
    // 0.4096 to 0.8192.
    out.tiles.push_back({load_gl_texture(tile_name(name, i, layout.size()), tw, th, data, options),
                         ImVec2(float(r.x0) / w, float(r.y0) / h), ImVec2(float(r.x1) / w, float(r.y1) / h)});
  }
  return out;
}

TiledTexture show_host_picture(std::string_view name, const film_simulation::Rgba8& picture,
                               TextureOptions options, std::uint32_t max_side) {
  // A display texture's bytes are drawn as their own premultiplied form: opaque
  // pixels only.
  if (picture.width <= max_side && picture.height <= max_side && gl_sharing_facts().memory_fd &&
      opaque(picture.pixels))
    if (const auto gpu = gpu::shared_gpu_context()) {
      const render_core::SharingFacts device{gpu->exports_memory(), gpu->offers_semaphore_fds(),
                                             gpu->device_uuid(), gpu->driver_uuid()};
      const std::uint32_t limit = gpu->limits().max_texture_side;
      const bool shared =
          render_core::choose_screen_road(device, gl_sharing_facts(), render_core::read_back_forced()).road ==
          render_core::ScreenRoad::SharedTexture;
      // The side has to fit the device's limit as well as the GL limit tested above.
      if (shared && picture.width <= limit && picture.height <= limit) {
        auto target = gpu::upload_rgba_texture(*gpu, picture.width, picture.height, picture.pixels);
        if (!target) stop("a frame that fits one texture failed to become one");
        // OpenGL draws from the memory once the upload and the reduction have finished.
        gpu::wait_for_texture(**target);
        // If the import fails, control falls through to the host road, which uploads the same
        // pixels again.
        if (auto tiles = import_display_texture(name, *target, options, max_side)) {
          log::debug("tintaver::app", "[texture] {} {}x{} through the device, {} levels", name, picture.width,
                     picture.height, (*target)->mip_levels);
          return std::move(*tiles);
        }
      }
    }
  return show_tiled_texture(name, picture, options, max_side);
}

// Cuts each tile to the window, then expresses the rest once in screen and once in tile
// coordinates. With a window of x 0.25-0.75 on a screen of 0-1000, a tile covering 0-0.5 keeps
// 0.25-0.5: it lands on 0-500 and shows its own right half, 0.5-1.
std::vector<TileQuad> tile_quads(std::span<const TextureTile> tiles, ImVec2 p, ImVec2 q, ImVec2 a, ImVec2 b) {
  std::vector<TileQuad> quads;
  // Written as negations so that NaN bounds are refused along with empty and reversed windows; the
  // divisions in screen need a positive extent.
  if (!(b.x > a.x) || !(b.y > a.y)) return quads;
  const auto screen = [&](ImVec2 uv) {
    return ImVec2(p.x + (q.x - p.x) * (uv.x - a.x) / (b.x - a.x),
                  p.y + (q.y - p.y) * (uv.y - a.y) / (b.y - a.y));
  };
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const TextureTile& t = tiles[i];
    const ImVec2 lo(std::max(t.uv_min.x, a.x), std::max(t.uv_min.y, a.y));
    const ImVec2 hi(std::min(t.uv_max.x, b.x), std::min(t.uv_max.y, b.y));
    // A tile that merely touches the window's edge is left out too. What passes has a positive
    // extent, so span is not zero below.
    if (!(hi.x > lo.x) || !(hi.y > lo.y)) continue;
    const ImVec2 span(t.uv_max.x - t.uv_min.x, t.uv_max.y - t.uv_min.y);
    quads.push_back({i, screen(lo), screen(hi),
                     ImVec2((lo.x - t.uv_min.x) / span.x, (lo.y - t.uv_min.y) / span.y),
                     ImVec2((hi.x - t.uv_min.x) / span.x, (hi.y - t.uv_min.y) / span.y)});
  }
  return quads;
}

// The draw list records just the texture id, so the tiles' handles must live until the list has
// been rendered.
void paint_texture_tiles(ImDrawList* list, std::span<const TextureTile> tiles, ImVec2 p, ImVec2 q, ImVec2 a,
                         ImVec2 b, ImU32 tint) {
  for (const TileQuad& quad : tile_quads(tiles, p, q, a, b))
    list->AddImage(tiles[quad.tile].texture->im_id(), quad.screen_min, quad.screen_max, quad.uv_min,
                   quad.uv_max, tint);
}

const render_core::SharingFacts& gl_sharing_facts() {
  static const render_core::SharingFacts facts = [] {
    render_core::SharingFacts f;
    const SharingCalls& gl = sharing_calls();
    // Without glGetStringi the extensions cannot be listed, and the facts keep their defaults,
    // which send pictures down the host road.
    if (!gl.get_stringi) return f;
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
      const auto* name = reinterpret_cast<const char*>(gl.get_stringi(GL_EXTENSIONS, GLuint(i)));
      if (name == nullptr) continue;
      const std::string_view e(name);
      f.memory_fd = f.memory_fd || e == "GL_EXT_memory_object_fd";
      f.semaphore_fd = f.semaphore_fd || e == "GL_EXT_semaphore_fd";
    }
    const bool callable = gl.get_uuid && gl.create_memory && gl.delete_memory && gl.memory_parameter &&
                          gl.import_fd && gl.storage && gl.fence && gl.wait && gl.delete_sync;
    // Both are needed: the extension's name and the full set of entry points. Code that has seen
    // memory_fd true calls the pointers without testing them again.
    f.memory_fd = f.memory_fd && callable;
    if (f.memory_fd) {
      gl.get_uuid(GL_DEVICE_UUID_EXT, 0, f.device_uuid.data());
      gl.get_uuid(GL_DRIVER_UUID_EXT, 0, f.driver_uuid.data());
    }
    return f;
  }();
  return facts;
}

// Makes a GL texture over the device's memory without copying pixels. The caller must have waited
// for the device's writes, as nothing here does.
std::optional<TiledTexture> import_display_texture(std::string_view name,
                                                   const std::shared_ptr<gpu::RenderTarget>& target,
                                                   TextureOptions options, std::uint32_t max_side) {
  if (target->width > max_side || target->height > max_side || !gl_sharing_facts().memory_fd)
    return std::nullopt;
  const std::optional<gpu::SharedTextureMemory> shared = gpu::share_texture_memory(*target);
  if (!shared) return std::nullopt;
  const SharingCalls& gl = sharing_calls();
  // Clears errors left by earlier calls; otherwise the check after the setup would blame this
  // import for them.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint memory = 0;
  gl.create_memory(1, &memory);
  // Has to be set before the import, after which the memory object's parameters are fixed.
  const GLint dedicated = GL_TRUE;
  gl.memory_parameter(memory, GL_DEDICATED_MEMORY_OBJECT_EXT, &dedicated);
  gl.import_fd(memory, shared->bytes, GL_HANDLE_TYPE_OPAQUE_FD_EXT, shared->fd);  // OpenGL owns the fd now
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // The tiling too comes before the storage call, which lays the texture out by it.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_TILING_EXT, GL_OPTIMAL_TILING_EXT);
  gl.storage(GL_TEXTURE_2D, GLsizei(shared->levels), GL_RGBA8, GLsizei(shared->width),
             GLsizei(shared->height), memory, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, options.nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Levels count from 0, so 12 levels end at 11.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(shared->levels) - 1);
  // One check covers the setup since the errors were cleared. No GlTexture owns the two objects
  // yet, so they are deleted by hand.
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &id);
    gl.delete_memory(1, &memory);
    return std::nullopt;
  }
  // Every alpha is 255: the render's pixels are their own premultiplied form.
  TiledTexture out;
  out.size = {target->width, target->height};
  out.opaque = true;
  // The handle keeps target alive while OpenGL may draw from its memory. The tile's uv range stays
  // at its default, the whole picture.
  out.tiles.push_back(
      {std::make_shared<GlTexture>(std::string(name), id, target->width, target->height, memory, target)});
  return out;
}

render::TextureHandle WindowTextureSink::upload(std::string_view name,
                                                const film_simulation::Rgba8& picture) {
  // The picture is const and holds unmultiplied alpha, so the premultiplication works on a copy.
  std::vector<std::uint8_t> premultiplied(picture.pixels.begin(), picture.pixels.end());
  sidebar::paint::premultiply_rgba(premultiplied);
  return load_gl_texture(name, picture.width, picture.height, premultiplied.data(), {});
}

ImTextureID WindowTextureSink::upload(std::string_view name, int width, int height,
                                      std::span<const std::uint8_t> rgba) {
  // The signs are tested before the casts, which would turn a negative side into a huge one. The
  // bytes go up as they are, so they must be premultiplied already.
  if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4) return nullptr;
  // The returned id carries no ownership; the handle stored here keeps the texture alive for the
  // painter.
  painter_textures_.push_back(
      load_gl_texture(name, std::uint32_t(width), std::uint32_t(height), rgba.data(), {}));
  return painter_textures_.back()->im_id();
}

void WindowTextureSink::request_repaint() {
  repaint_->request();
}

void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) {
  using BlendFuncSeparate = void (*)(GLenum, GLenum, GLenum, GLenum);
  static const auto blend = reinterpret_cast<BlendFuncSeparate>(glfwGetProcAddress("glBlendFuncSeparate"));
  // The source's colour already contains its alpha and so gets a factor of one. White at alpha 128
  // is stored as 128; over a backdrop of 100 it gives 128 + 100 * 127 / 255, about 178. Scaling by
  // alpha again would darken it. The setting stays in force until something changes it.
  if (blend) blend(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace tintaver::app
