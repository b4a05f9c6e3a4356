/*
 * Builds the text of a 3-D LUT and writes it to disk, and makes the titles and file names that go
 * with it. The writer formats the whole text in memory first, then makes the parent folder and
 * hands the text over for an atomic write. Title cleaning and file naming walk the string with the
 * same UTF-8 decoder, stepping by the length it reports, so a multi-byte character is kept,
 * dropped or replaced as a whole.
 */
#include "export/cube.hpp"

#include <fmt/format.h>

#include <system_error>

#include "util/atomic_file.hpp"

namespace tintaver::lut_export {
namespace {

// Decodes one UTF-8 sequence at `i`; invalid bytes count as themselves.
char32_t next_code_point(std::string_view s, std::size_t& i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = 1;
  if (len == 1) return b;
  // The mask strips the length bits of the lead byte: C3 A9 gives 3, then 3 * 64 + 0x29 = 233.
  char32_t cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 0x2) {
      // Only the lead byte is consumed, so a quote right after a broken lead is still seen and
      // dropped from a title.
      len = 1;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

}  // namespace

std::string sanitise_cube_title(std::string_view title) {
  std::string out;
  for (std::size_t i = 0; i < title.size();) {
    std::size_t len = 1;
    const char32_t cp = next_code_point(title, i, len);
    const bool control = cp < 32 || cp == 127 || (cp >= 128 && cp <= 159);
    if (cp != U'"' && !control) out.append(title.substr(i, len));
    i += len;
  }
  return out;
}

std::string cube_text(std::string_view title, std::uint32_t size, const std::vector<Rgb>& nodes) {
  // Widened before multiplying, as 2048 points a side already pass 32 bits.
  const std::uint64_t want = std::uint64_t(size) * size * size;
  if (nodes.size() != want) stop("a {}-point cube wants {} nodes", size, want);
  std::string text;
  // A line of values from 0 to 1 takes 27 characters.
  text.reserve(nodes.size() * 30 + 256);
  text += fmt::format("TITLE \"{}\"\nLUT_3D_SIZE {}\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n",
                      sanitise_cube_title(title), size);
  for (const Rgb& n : nodes)
    fmt::format_to(std::back_inserter(text), "{:.6f} {:.6f} {:.6f}\n", n[0], n[1], n[2]);
  return text;
}

Status write_cube(const std::filesystem::path& path, std::string_view title, std::uint32_t size,
                  const std::vector<Rgb>& nodes) {
  const std::string text = cube_text(title, size, nodes);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return error("cannot create {}: {}", path.parent_path().string(), ec.message());
  }
  auto written = write_file_atomically(path, text);
  if (!written) return error("cannot write {}: {}", path.string(), written.message());
  return success();
}

std::string lut_title(std::string_view film_stock, std::string_view paper_or_slide, std::uint32_t size,
                      std::uint64_t look_key) {
  // Eight digits are a minimum: 0xabc gives 00000abc, while a key above 32 bits prints longer.
  return fmt::format("{} {} {} {:08x}", film_stock, paper_or_slide, size, look_key);
}

std::string lut_file_name(std::string_view title) {
  std::string name;
  for (std::size_t i = 0; i < title.size();) {
    std::size_t len = 1;
    const char32_t cp = next_code_point(title, i, len);
    const bool alnum = (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9');
    name += alnum ? static_cast<char>(cp) : '_';
    i += len;
  }
  return name + ".cube";
}

}  // namespace tintaver::lut_export
