#include "export/export.hpp"

#include <jpeglib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "export/icc_profile.hpp"
#include "export/png_deflate.hpp"
#include "film_simulation/lanes.hpp"
#include "util/atomic_file.hpp"
#include "util/frame_memory.hpp"
#include "util/parallel.hpp"

namespace tintaver {
namespace {

// Pixels per piece of the row pool's work when channels are dropped.
constexpr std::size_t kPixelPiece = std::size_t{1} << 16;

// Rows of the picture that are filtered and compressed as one independent piece:
// 64, fewer for rows so wide that a piece would pass 16 MiB.
std::size_t png_strip_rows(std::size_t width) {
  return std::clamp<std::size_t>((std::size_t{1} << 24) / (width * 3 + 1), 1, 64);
}

// Puts a 32-bit value big-endian at `out`.
void put_be32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

// Writes one PNG chunk (length, type, data, CRC); false when the file refuses it.
bool write_png_chunk(std::FILE* file, const char* type, std::span<const std::uint8_t> data) {
  std::uint8_t head[8];
  put_be32(head, static_cast<std::uint32_t>(data.size()));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());
  std::uint8_t tail[4];
  put_be32(tail, static_cast<std::uint32_t>(crc));
  // An empty chunk (IEND) has no data to write, and its span may hold no pointer.
  return std::fwrite(head, 1, 8, file) == 8 &&
         (data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size()) &&
         std::fwrite(tail, 1, 4, file) == 4;
}

// One piece of the picture data: its rows Sub-filtered and deflated on their own,
// ending on a byte boundary (a sync flush) so that the pieces join into one stream.
struct PngStrip {
  png_deflate::DeflatedBytes deflated;
  uLong adler = 0;  // Adler-32 of the filtered rows
  uLong crc = 0;    // CRC-32 of the deflated bytes, made beside the compression
  std::size_t filtered_bytes = 0;
};

// Writes one data chunk of the bytes `before`, `body` and `after` in turn, the CRC of
// `body` alone given (its chunk's CRC joins it to the others'); false when the file
// refuses it.
bool write_data_chunk(std::FILE* file, std::span<const std::uint8_t> before,
                      std::span<const std::uint8_t> body, uLong body_crc,
                      std::span<const std::uint8_t> after) {
  std::uint8_t head[8];
  put_be32(head, static_cast<std::uint32_t>(before.size() + body.size() + after.size()));
  std::memcpy(head + 4, "IDAT", 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (!before.empty()) crc = crc32_z(crc, before.data(), before.size());
  crc = crc32_combine(crc, body_crc, static_cast<z_off_t>(body.size()));
  if (!after.empty()) crc = crc32_z(crc, after.data(), after.size());
  std::uint8_t tail[4];
  put_be32(tail, static_cast<std::uint32_t>(crc));
  const auto put = [file](std::span<const std::uint8_t> bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  };
  return std::fwrite(head, 1, 8, file) == 8 && put(before) && put(body) && put(after) &&
         std::fwrite(tail, 1, 4, file) == 4;
}

// Rows of `channels` bytes a pixel (3, or 4 with an alpha the PNG leaves out) are
// Sub-filtered as RGB into a buffer the thread keeps for its next piece, and deflated
// into the strip's own bytes.
#if defined(__x86_64__)
// The Sub filter's differences of the RGBA pixels from x on, the fourth bytes dropped,
// four pixels at a time while sixteen bytes still fit in the row's `out` (which starts
// at pixel 0's first channel): each pixel's bytes less the ones before them, wrapping
// as bytes do, and a byte shuffle that keeps three of every four. Returns the pixel
// the rest start at.
[[gnu::target("avx2")]] std::size_t sub_filtered_rgba(const std::uint8_t* in, std::size_t x,
                                                      std::size_t width, std::uint8_t* out) {
  const __m128i keep = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (; x + 4 <= width && 3 * x + 16 <= 3 * width; x += 4) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x - 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                     _mm_shuffle_epi8(_mm_sub_epi8(now, before), keep));
  }
  return x;
}
#endif

PngStrip deflate_png_strip(std::span<const std::uint8_t> pixels, std::size_t channels, std::size_t width,
                           std::size_t first_row, std::size_t end_row, bool last) {
  const std::size_t row_bytes = width * 3;
  thread_local FrameBytes filtered;
  filtered.resize((end_row - first_row) * (row_bytes + 1));
#if defined(__x86_64__)
  const bool wide = channels == 4 && film_simulation::eight_lanes();
#endif
  for (std::size_t y = first_row; y < end_row; ++y) {
    const std::uint8_t* in = pixels.data() + y * width * channels;
    std::uint8_t* out = filtered.data() + (y - first_row) * (row_bytes + 1);
    out[0] = 1;  // the Sub filter
    for (std::size_t k = 0; k < 3; ++k) out[1 + k] = in[k];
    std::size_t from = 1;
#if defined(__x86_64__)
    if (wide) from = sub_filtered_rgba(in, from, width, out + 1);
#endif
    for (std::size_t x = from; x < width; ++x)
      for (std::size_t k = 0; k < 3; ++k)
        out[1 + x * 3 + k] = static_cast<std::uint8_t>(in[x * channels + k] - in[(x - 1) * channels + k]);
  }
  PngStrip strip;
  strip.filtered_bytes = filtered.size();
  strip.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
  // Raw deflate, the stream's header and check written around the pieces: literals
  // and runs at distance 1, what a Sub-filtered picture's redundancy is (runs of equal
  // differences), found at a fraction of a match search's time.
  png_deflate::deflate_piece(filtered, last, strip.deflated);
  strip.crc = libdeflate_crc32(0, strip.deflated.data(), strip.deflated.size());
  return strip;
}

std::string write_error_text() {
  return std::error_code(errno, std::generic_category()).message();
}

// Writes the PNG into an open file: signature, header and sRGB chunks, then the
// picture data as one zlib stream whose pieces are filtered and compressed in
// parallel and written in order, one data chunk each, then the end chunk.
Status encode_png(std::FILE* file, std::span<const std::uint8_t> pixels, std::size_t channels,
                  std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t kLargestSide = 0x7fffffffu;
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide)
    return Error{"Failed to write PNG header: Invalid image dimensions"};
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::uint8_t header[13];
  put_be32(header, width);
  put_be32(header + 4, height);
  header[8] = 8;   // bit depth
  header[9] = 2;   // RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering, each row naming its filter
  header[12] = 0;  // not interlaced
  const std::uint8_t perceptual = 0;
  if (std::fwrite(kSignature, 1, 8, file) != 8 || !write_png_chunk(file, "IHDR", header) ||
      !write_png_chunk(file, "sRGB", {&perceptual, 1}))
    return error("Failed to write PNG header: {}", write_error_text());
  if (pixels.size() != std::size_t(width) * height * channels)
    return Error{"Failed to write PNG data: wrong number of pixel bytes"};
  const std::size_t rows = png_strip_rows(width);
  const std::size_t strips = (height + rows - 1) / rows;
  uLong adler = adler32(0L, nullptr, 0);
  std::string failure;
  EarlyWriteback writeback(file);
  parallel_in_order(
      strips,
      [&](std::size_t s) {
        return deflate_png_strip(pixels, channels, width, s * rows,
                                 std::min<std::size_t>((s + 1) * rows, height), s + 1 == strips);
      },
      [&](std::size_t s, PngStrip strip) {
        if (!failure.empty()) return;
        adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.filtered_bytes));
        static constexpr std::uint8_t kStreamHeader[2] = {0x78, 0x01};  // deflate, 32K window, fast
        std::uint8_t check[4];
        put_be32(check, static_cast<std::uint32_t>(adler));
        const std::span<const std::uint8_t> before =
            s == 0 ? std::span<const std::uint8_t>(kStreamHeader) : std::span<const std::uint8_t>();
        const std::span<const std::uint8_t> after =
            s + 1 == strips ? std::span<const std::uint8_t>(check) : std::span<const std::uint8_t>();
        if (!write_data_chunk(file, before, strip.deflated, strip.crc, after))
          failure = write_error_text();
        else
          writeback.wrote();
      });
  if (failure.empty() && !write_png_chunk(file, "IEND", {})) failure = write_error_text();
  if (!failure.empty()) return error("Failed to write PNG data: {}", failure);
  return success();
}

struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  std::string message;
};

void jpeg_error_handler(j_common_ptr cinfo) {
  auto* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  failure->message = text;
  std::longjmp(failure->jump, 1);
}

Status encode_jpeg(std::FILE* file, std::span<const std::uint8_t> rgb, std::uint32_t width,
                   std::uint32_t height, int quality) {
  jpeg_compress_struct cinfo{};
  JpegFailure failure;
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = jpeg_error_handler;
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&cinfo);
    return error("Failed to encode JPEG: {}", failure.message);
  }
  jpeg_create_compress(&cinfo);
  if (rgb.size() != std::size_t(width) * height * 3) {
    jpeg_destroy_compress(&cinfo);
    return Error{"Failed to encode JPEG: wrong number of pixel bytes"};
  }
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  for (int c = 0; c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const auto icc = srgb_icc_profile();
  jpeg_write_icc_profile(&cinfo, icc.data(), static_cast<unsigned>(icc.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return success();
}

// Streams an encoder into a temporary sibling that replaces `path` only when whole.
Status write_encoded(const std::filesystem::path& path, const std::function<Status(std::FILE*)>& encode) {
  Status encoded = success();
  auto written = write_stream_atomically(path, [&](std::FILE* f) {
    encoded = encode(f);
    return encoded;
  });
  if (!encoded) return encoded;
  if (!written) return error("Failed to create file: {}", written.message());
  return success();
}

}  // namespace

Status write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                 std::uint32_t height) {
  return write_encoded(path, [&](std::FILE* f) { return encode_png(f, rgb, 3, width, height); });
}

Status write_png_rgba(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                      std::uint32_t width, std::uint32_t height) {
  return write_encoded(path, [&](std::FILE* f) { return encode_png(f, rgba, 4, width, height); });
}

Status write_jpeg(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                  std::uint32_t height, int quality) {
  return write_encoded(path, [&](std::FILE* f) { return encode_jpeg(f, rgb, width, height, quality); });
}

Result<std::vector<std::uint8_t>> encode_jpeg_bytes(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                    std::uint32_t height, int quality) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = ::open_memstream(&buffer, &size);
  if (!stream)
    return error("Failed to encode JPEG: {}", std::error_code(errno, std::generic_category()).message());
  Status encoded = encode_jpeg(stream, rgb, width, height, quality);
  const bool closed = std::fclose(stream) == 0;
  std::vector<std::uint8_t> bytes(buffer, buffer + (closed ? size : 0));
  std::free(buffer);
  if (!encoded) return encoded.error();
  if (!closed) return Error{"Failed to encode JPEG: the memory stream did not close"};
  return bytes;
}

std::filesystem::path export_folder(const std::filesystem::path& source) {
  return source.has_parent_path() ? source.parent_path() / "tvr_exported"
                                  : std::filesystem::path("tvr_exported");
}

std::filesystem::path export_path(const std::filesystem::path& source, look::ExportFormat format,
                                  bool overwrite) {
  const std::string stem = source.stem().string();
  const std::string ext = format == look::ExportFormat::Jpeg ? "jpg" : "png";
  const std::filesystem::path folder = export_folder(source);
  std::filesystem::path candidate = folder / fmt::format("{}.{}", stem, ext);
  if (overwrite) return candidate;
  std::error_code ec;
  for (unsigned n = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n)
    candidate = folder / fmt::format("{}_{}.{}", stem, n, ext);
  return candidate;
}

PictureBytes rgba_to_rgb(std::span<const std::uint8_t> rgba) {
  PictureBytes rgb(rgba.size() / 4 * 3);  // every byte is written below, by the thread that first touches it
  parallel_chunks(rgba.size() / 4, kPixelPiece, [&](std::size_t b, std::size_t e) {
    for (std::size_t p = b; p < e; ++p)
      for (int k = 0; k < 3; ++k) rgb[p * 3 + k] = rgba[p * 4 + k];
  });
  return rgb;
}

Result<std::filesystem::path> write_export(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height, const look::ExportParams& params,
                                           bool overwrite, const std::filesystem::path& source) {
  const std::filesystem::path folder = export_folder(source);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      std::fprintf(stderr, "Failed to create export directory: %s\n", ec.message().c_str());
      return Error{""};
    }
  }
  const std::filesystem::path path = export_path(source, params.format, overwrite);
  const Status written = params.format == look::ExportFormat::Jpeg
                             ? write_jpeg(path, rgba_to_rgb(rgba), width, height, params.jpeg_quality)
                             : write_png_rgba(path, rgba, width, height);
  if (!written) {
    std::fprintf(stderr, "Failed to write export: %s\n", written.message().c_str());
    return Error{""};
  }
  return path;
}

}  // namespace tintaver
