/*
 * Turns a named SVG into a tinted image on an ImGui draw list. Painting converts the rectangle's
 * points to pixels, asks the calling thread's cache for a texture and, on a miss, has librsvg draw
 * the embedded document into a cairo surface whose pixels are unpacked to RGBA bytes and uploaded.
 * Both libraries are opened at run time on first need and shared by later calls through one
 * function table. A failure at any stage travels up as an empty optional, and the paint call then
 * adds nothing to the list.
 */
#include "sidebar/kit/icons.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "util/embedded_assets.hpp"
#include "util/log.hpp"
#include "util/shared_library.hpp"

namespace tintaver::sidebar {
namespace {

constexpr std::string_view kTarget = "tintaver::sidebar";

// The side of every icon document, in user units.
constexpr double kDocument = 256.0;

// librsvg and cairo, opened on the first icon: a command-line run draws none and does
// not load them (they bring a few dozen libraries of their own).
#define RSVG_FUNCTIONS(X)                                   \
  X(new_from_data, rsvg_handle_new_from_data)               \
  X(geometry_for_layer, rsvg_handle_get_geometry_for_layer) \
  X(render_document, rsvg_handle_render_document)
TINTAVER_FUNCTION_TABLE(Rsvg, RSVG_FUNCTIONS);

#define CAIRO_FUNCTIONS(X)                          \
  X(surface_create, cairo_image_surface_create)     \
  X(surface_status, cairo_surface_status)           \
  X(surface_flush, cairo_surface_flush)             \
  X(surface_destroy, cairo_surface_destroy)         \
  X(surface_data, cairo_image_surface_get_data)     \
  X(surface_stride, cairo_image_surface_get_stride) \
  X(create, cairo_create)                           \
  X(destroy, cairo_destroy)                         \
  X(translate, cairo_translate)                     \
  X(scale, cairo_scale)
TINTAVER_FUNCTION_TABLE(Cairo, CAIRO_FUNCTIONS);

// The functions of both libraries, called as one renderer's.
struct Renderer : Rsvg, Cairo {};

// The first library that fails to open ends the attempt, so a Renderer exists only with both
// tables filled.
Result<Renderer> open_renderer() {
  auto drawing = open_function_table<Rsvg>("librsvg-2.so.2");
  if (!drawing) return drawing.error();
  auto painting = open_function_table<Cairo>("libcairo.so.2");
  if (!painting) return painting.error();
  return Renderer{*drawing, *painting};
}

// The renderer, or null when its libraries cannot be opened (said once, then no icon
// is drawn).
const Renderer* renderer() {
  // The static keeps a failed opening as well as a successful one, so the libraries are tried once
  // per process and the warning is not repeated for each icon. C++ runs this initialiser once even
  // when several threads arrive together.
  static const std::optional<Renderer> opened = []() -> std::optional<Renderer> {
    auto r = open_renderer();
    if (r) return *r;
    log::warn(kTarget, "icons are not drawn: {}", r.message());
    return std::nullopt;
  }();
  return opened ? &*opened : nullptr;
}

// Owns one cairo surface. Cairo hands back a surface object even when creation fails, so the
// destructor needs no null test; the caller must check the status before drawing.
struct Surface {
  const Renderer& r;
  cairo_surface_t* surface;
  ~Surface() { r.surface_destroy(surface); }
};
struct Context {
  const Renderer& r;
  cairo_t* cr;
  ~Context() { r.destroy(cr); }
};
// Owns the reference that parsing returned. The pointer is null when the document did not parse,
// and g_object_unref does not accept null.
struct Handle {
  RsvgHandle* handle;
  ~Handle() {
    if (handle != nullptr) g_object_unref(handle);
  }
};

bool within_bounds(std::uint32_t w, std::uint32_t h) {
  return w > 0 && h > 0 && w <= kMaxIconSide && h <= kMaxIconSide &&
         std::uint64_t{w} * std::uint64_t{h} <= kMaxIconPixels;
}

using CacheKey = std::tuple<std::string, std::uint32_t, std::uint32_t, bool>;

// Each thread has its own map, so lookups need no lock and a texture made through one thread's
// sink is not handed to another thread.
std::map<CacheKey, ImTextureID, std::less<>>& cache() {
  thread_local std::map<CacheKey, ImTextureID, std::less<>> textures;
  return textures;
}

void paint_textured(ImDrawList* list, const ImRect& rect, std::string_view name, paint::Colour tint, bool fit,
                    bool mirrored) {
  const float ppp = paint::pixels_per_point();
  const auto w = icon_pixels(rect.GetWidth(), ppp);
  const auto h = icon_pixels(rect.GetHeight(), ppp);
  if (!w || !h) return;
  const auto texture = icon_texture(name, *w, *h, fit);
  if (!texture) return;
  // Swapping only the horizontal coordinates flips the picture: the rectangle's left edge samples
  // u = 1 and its right edge u = 0, while v still runs from top to bottom.
  const ImVec2 uv0 = mirrored ? ImVec2(1.0f, 0.0f) : ImVec2(0.0f, 0.0f);
  const ImVec2 uv1 = mirrored ? ImVec2(0.0f, 1.0f) : ImVec2(1.0f, 1.0f);
  list->AddImage(*texture, rect.Min, rect.Max, uv0, uv1, paint::ink(tint));
}

}  // namespace

std::optional<IconImage> rasterize_svg(std::span<const std::uint8_t> svg, std::uint32_t w, std::uint32_t h,
                                       bool fit) {
  // Checked before the libraries are opened; it also guarantees that both sides fit the int
  // parameters cairo takes.
  if (!within_bounds(w, h)) return std::nullopt;
  const Renderer* r = renderer();
  if (r == nullptr) return std::nullopt;
  GError* error = nullptr;
  const Handle handle{r->new_from_data(svg.data(), svg.size(), &error)};
  if (handle.handle == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // Declared after the handle and before the context, so that destruction runs context, surface,
  // handle.
  const Surface surface{*r, r->surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h))};
  if (r->surface_status(surface.surface) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  const Context context{*r, r->create(surface.surface)};
  const RsvgRectangle document{0.0, 0.0, kDocument, kDocument};
  if (fit) {
    RsvgRectangle ink{}, logical{};
    // A drawing with no visible ink has zero width or height and would make the scale below divide
    // by zero. Writing the tests as !(x > 0) also turns away NaN. In that case no error is set,
    // and g_clear_error accepts that.
    if (!r->geometry_for_layer(handle.handle, nullptr, &document, &ink, &logical, &error) ||
        !(ink.width > 0.0) || !(ink.height > 0.0)) {
      g_clear_error(&error);
      return std::nullopt;
    }
    // The tighter axis decides the scale. For ink of 128 by 64 units in a 65 by 65 box, the
    // candidates are 64 / 128 = 0.5 and 64 / 64 = 1, so 0.5 is used and the ink covers 64 by 32
    // pixels.
    const double s = std::min((w - 1.0) / ink.width, (h - 1.0) / ink.height);
    // Cairo applies the last transform to the points first: the ink's centre moves to the origin,
    // is scaled there, and then moves to the middle of the picture. Another order would leave the
    // ink off centre.
    r->translate(context.cr, w / 2.0, h / 2.0);
    r->scale(context.cr, s, s);
    r->translate(context.cr, -(ink.x + ink.width / 2.0), -(ink.y + ink.height / 2.0));
  } else {
    // Each axis has its own factor: a 64 by 32 picture scales the document by 0.25 across and
    // 0.125 down.
    r->scale(context.cr, w / kDocument, h / kDocument);
  }
  if (!r->render_document(handle.handle, context.cr, &document, &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // Cairo requires a flush before its pixel memory is read directly, since drawing may still be
  // pending.
  r->surface_flush(surface.surface);

  // Cairo's ARGB32 is premultiplied, one native-endian 32-bit word per pixel.
  IconImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  const unsigned char* data = r->surface_data(surface.surface);
  const int stride = r->surface_stride(surface.surface);
  for (std::uint32_t y = 0; y < h; ++y) {
    // Rows are found by the stride cairo reports, which need not be assumed equal to w * 4; the
    // output rows are packed without gaps.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      std::uint8_t* out = &image.rgba[(std::size_t{y} * w + x) * 4];
      // Shifting the whole word gives the same channels on either byte order. The word 0x80402010
      // becomes the bytes 40 20 10 80, still premultiplied.
      out[0] = static_cast<std::uint8_t>(p >> 16);
      out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = static_cast<std::uint8_t>(p);
      out[3] = static_cast<std::uint8_t>(p >> 24);
    }
  }
  return image;
}

std::optional<IconImage> rasterize_icon(std::string_view name, std::uint32_t w, std::uint32_t h, bool fit) {
  std::string file = fmt::format("{}.svg", name);
  std::replace(file.begin(), file.end(), '\\', '/');
  const auto bytes = assets::file("icons", file);
  if (!bytes) return std::nullopt;
  return rasterize_svg(*bytes, w, h, fit);
}

std::optional<ImTextureID> icon_texture(std::string_view name, std::uint32_t w, std::uint32_t h, bool fit) {
  auto& textures = cache();
  // The fit flag is part of the key because the same name and size give different pixels with it
  // on and off.
  CacheKey key{std::string(name), w, h, fit};
  // A cached texture is returned before the sink is asked for, so a hit works even while the
  // thread has no sink.
  if (const auto it = textures.find(key); it != textures.end()) return it->second;
  paint::TextureSink* sink = paint::texture_sink();
  if (sink == nullptr) return std::nullopt;
  const auto image = rasterize_icon(name, w, h, fit);
  if (!image) return std::nullopt;
  const ImTextureID texture = sink->upload(fmt::format("icon:{}:{}x{}", name, w, h), static_cast<int>(w),
                                           static_cast<int>(h), image->rgba);
  textures.emplace(std::move(key), texture);
  return texture;
}

std::size_t icon_cache_size() {
  return cache().size();
}

std::optional<std::uint32_t> icon_pixels(float points, float pixels_per_point) {
  // Rounds to the nearest pixel: 12.5 points at 1.5 pixels per point is 18.75, giving 19. A tiny,
  // zero or negative side ends up as 1.
  const double px = std::round(static_cast<double>(points) * static_cast<double>(pixels_per_point));
  // Must come before the cast, because converting NaN or an out-of-range double to an integer is
  // undefined.
  if (!std::isfinite(px) || px > kMaxIconSide) return std::nullopt;
  return static_cast<std::uint32_t>(std::max(px, 1.0));
}

void paint_icon(ImDrawList* list, const ImRect& rect, std::string_view name, paint::Colour tint, bool fit) {
  paint_textured(list, rect, name, tint, fit, false);
}

void paint_icon_mirrored(ImDrawList* list, const ImRect& rect, std::string_view name, paint::Colour tint) {
  paint_textured(list, rect, name, tint, false, true);
}

}  // namespace tintaver::sidebar
