/*
 * Rasterizes the embedded SVG icons to premultiplied RGBA and checks the pixels, the size limits
 * and the painting through the texture cache. The first test also lays the icons out on one PNG
 * sheet for looking at. Failures come back as empty results, and painting such an icon adds
 * neither vertices nor a cache entry.
 */
#include "sidebar/kit/icons.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "export/export.hpp"
#include "support/imgui_frame.hpp"
#include "support/paint_sink.hpp"
#include "support/paths.hpp"
#include "util/embedded_assets.hpp"

namespace tintaver::sidebar {
namespace {

// The last four characters are the file extension, which rasterize_icon does not accept as part of
// a name: heart.svg is listed here as heart.
std::vector<std::string> icon_names() {
  std::vector<std::string> names;
  for (std::string_view file : assets::names("icons")) names.emplace_back(file.substr(0, file.size() - 4));
  return names;
}

// Pastes premultiplied white icons over a grey ground, ten to a row.
void paste(std::vector<std::uint8_t>& sheet, std::uint32_t sheet_w, std::uint32_t x0, std::uint32_t y0,
           const IconImage& icon) {
  for (std::uint32_t y = 0; y < icon.height; ++y) {
    for (std::uint32_t x = 0; x < icon.width; ++x) {
      const std::uint8_t* p = &icon.rgba[(y * icon.width + x) * 4];
      std::uint8_t* q = &sheet[((y0 + y) * sheet_w + x0 + x) * 3];
      // The icon's colour already carries its alpha, so the ground alone is weighted. White at
      // alpha 128 over 38 gives 128 + 38 * 127 / 255 = 146. The sum cannot pass 255 as long as no
      // colour exceeds its alpha, which the test asserts before pasting.
      for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(p[c] + q[c] * (255 - p[3]) / 255);
    }
  }
}

TEST(Icons, EveryIconHasInkAndNoTwoAreAlike) {
  const auto names = icon_names();
  // The sheet below is sized for 86 icons, nine rows of ten, so a different count must stop the
  // test before anything is pasted. Update both numbers when an icon is added.
  ASSERT_EQ(names.size(), 86u);
  constexpr std::uint32_t kCell = 72, kColumns = 10;
  const std::uint32_t rows = (86 + kColumns - 1) / kColumns;
  const std::uint32_t sheet_w = kColumns * kCell, sheet_h = rows * kCell;
  std::vector<std::uint8_t> sheet(std::size_t{sheet_w} * sheet_h * 3, 38);
  std::set<std::vector<std::uint8_t>> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::uint32_t size : {16u, 64u}) {
      const auto icon = rasterize_icon(names[i], size, size, false);
      ASSERT_TRUE(icon) << names[i];
      std::size_t inked = 0;
      // Starting at 3 and stepping by 4 visits the alpha bytes; the byte before each is blue,
      // which stands for the colour in the premultiplied check.
      for (std::size_t p = 3; p < icon->rgba.size(); p += 4) {
        inked += icon->rgba[p] > 0;
        ASSERT_LE(icon->rgba[p - 1], icon->rgba[p]) << names[i];  // premultiplied
      }
      // At least a twentieth of the pixels must be inked, more than 12 at size 16 and more than
      // 204 at size 64. The upper bound catches an icon that comes out as a full square.
      EXPECT_GT(inked, size * size / 20) << names[i] << " at " << size;
      EXPECT_LT(inked, size * size) << names[i] << " at " << size;
      if (size == 64) {
        // Likeness means identical bytes at size 64; insert reports false when the same picture is
        // already in the set.
        EXPECT_TRUE(seen.insert(icon->rgba).second) << names[i] << " repeats another icon";
        paste(sheet, sheet_w, static_cast<std::uint32_t>(i % kColumns) * kCell + 4,
              static_cast<std::uint32_t>(i / kColumns) * kCell + 4, *icon);
      } else {
        // The small copy goes over the large one's bottom right corner: both end at pixel 67 of
        // the 72 pixel cell, as 4 + 64 = 52 + 16.
        paste(sheet, sheet_w, static_cast<std::uint32_t>(i % kColumns) * kCell + 52,
              static_cast<std::uint32_t>(i / kColumns) * kCell + 52, *icon);
      }
    }
  }
  // The review sheet lands beside the built program, in "test-artifacts".
  const std::filesystem::path folder =
      std::filesystem::path(testing::kTintaverBinary).parent_path() / "test-artifacts";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(write_png(folder / "icons.png", sheet, sheet_w, sheet_h).ok());
}

TEST(Icons, FitFillsTheBoxByTheInkedBounds) {
  const auto plain = rasterize_icon("caret-right", 32, 32, false);
  const auto fit = rasterize_icon("caret-right", 32, 32, true);
  ASSERT_TRUE(plain && fit);
  const auto ink_columns = [](const IconImage& img) {
    std::uint32_t lo = img.width, hi = 0;
    for (std::uint32_t y = 0; y < img.height; ++y)
      for (std::uint32_t x = 0; x < img.width; ++x)
        if (img.rgba[(y * img.width + x) * 4 + 3] > 0) lo = std::min(lo, x), hi = std::max(hi, x);
    // The distance between the outermost inked columns, one less than their count. Both images are
    // measured alike, so the comparison holds.
    return hi - lo;
  };
  EXPECT_GT(ink_columns(*fit), ink_columns(*plain));
}

TEST(Icons, UnknownNamesBadDocumentsAndSizesMakeNothing) {
  EXPECT_FALSE(rasterize_icon("no-such-icon", 16, 16, false));
  EXPECT_FALSE(rasterize_icon("heart.svg", 16, 16, false));
  // The document breaks off inside the path element, so it is not well-formed XML.
  const std::string broken = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 256 256\"><path d=";
  EXPECT_FALSE(
      rasterize_svg({reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()}, 16, 16, false));
  struct Size {
    std::uint32_t w, h;
  };
  // A zero side has no pixels, and 1 << 29 pixels at four bytes each would take 2^31 bytes. The
  // last case is one past the limit; the limit itself is accepted below.
  for (Size s : {Size{0, 16}, Size{16, 0}, Size{1u << 29, 1}, Size{1, 1u << 29}, Size{kMaxIconSide + 1, 1}}) {
    EXPECT_FALSE(rasterize_icon("heart", s.w, s.h, false)) << s.w << "x" << s.h;
  }
  EXPECT_TRUE(rasterize_icon("heart", kMaxIconSide, 1, false));

  EXPECT_EQ(icon_pixels(0.2f, 1.0f), 1u);  // under half a pixel still takes one
  EXPECT_EQ(icon_pixels(16.0f, 2.0f), 32u);
  EXPECT_EQ(icon_pixels(1e9f, 1.0f), std::nullopt);
  // Infinity and NaN have no integer value, and converting them is undefined in C++, so they have
  // to be turned away before the conversion.
  EXPECT_EQ(icon_pixels(std::numeric_limits<float>::infinity(), 1.0f), std::nullopt);
  EXPECT_EQ(icon_pixels(std::numeric_limits<float>::quiet_NaN(), 1.0f), std::nullopt);
}

// The icon cache and the texture sink belong to a thread: the painting runs on a
// thread of its own, whose cache starts empty whatever earlier tests on the test
// thread have cached.
TEST(Icons, TexturesAreCachedPerNameAndSize) {
  testing::ImGuiFrames frames;
  frames.begin();
  ImDrawList* list = frames.list();
  std::thread([list] {
    testing::PaintSink sink;
    EXPECT_EQ(icon_cache_size(), 0u);
    const int vertices = list->VtxBuffer.Size;
    // Colour is not part of the cache key: the first two calls share one 16x16 texture. The 24x16
    // box and the tiny one, rounded up to 1x1, add two more, so four quads make 16 vertices but
    // three entries.
    paint_icon(list, ImRect(ImVec2(0, 0), ImVec2(16, 16)), "star", 0xFFFFFFFFu);
    paint_icon(list, ImRect(ImVec2(0, 0), ImVec2(16, 16)), "star", 0xFFA3A3A3u);
    paint_icon(list, ImRect(ImVec2(0, 0), ImVec2(24, 16)), "star", 0xFFFFFFFFu);
    paint_icon(list, ImRect(ImVec2(0, 0), ImVec2(0.2f, 0.2f)), "star", 0xFFFFFFFFu);
    EXPECT_EQ(list->VtxBuffer.Size - vertices, 4 * 4);
    for (const char* bad : {"no-such-icon", "heart.svg"})
      paint_icon(list, ImRect(ImVec2(0, 0), ImVec2(16, 16)), bad, 0xFFFFFFFFu);
    paint_icon(list, ImRect(ImVec2(0, 0), ImVec2(1e9f, 1e9f)), "star", 0xFFFFFFFFu);
    EXPECT_EQ(list->VtxBuffer.Size - vertices, 4 * 4);
    EXPECT_EQ(icon_cache_size(), 3u);
    EXPECT_EQ(sink.names, (std::vector<std::string>{"icon:star:16x16", "icon:star:24x16", "icon:star:1x1"}));

    const int mirrored = list->VtxBuffer.Size;
    paint_icon_mirrored(list, ImRect(ImVec2(0, 0), ImVec2(16, 16)), "star", 0xFFFFFFFFu);
    // Mirroring is done with texture coordinates: the first vertex samples the picture's right
    // edge, u = 1.
    EXPECT_EQ(list->VtxBuffer[mirrored].uv.x, 1.0f);
  }).join();
  // The worker is joined before the frame ends, so the draw list is never used by two threads at
  // once.
  frames.end();
}

}  // namespace
}  // namespace tintaver::sidebar
