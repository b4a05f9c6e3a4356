#include "export/export.hpp"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "export/icc_profile.hpp"
#include "util/atomic_file.hpp"
#include "util/parallel.hpp"

namespace tintaver {
namespace {

// Pixels per piece of the row pool's work when channels are dropped.
constexpr std::size_t kPixelPiece = std::size_t{1} << 16;

struct PngFailure {
  std::jmp_buf jump;
  std::string message;
};

void png_error_handler(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->message = message;
  std::longjmp(failure->jump, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

// Writes the PNG into an open file; `stage` tells which error text a failure gets.
Status encode_png(std::FILE* file, std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return Error{"Failed to write PNG header: Invalid image dimensions"};
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_error_handler, png_warning_handler);
  if (!png) return Error{"Failed to write PNG header: out of memory"};
  png_infop info = png_create_info_struct(png);
  volatile bool header_done = false;  // read after longjmp
  if (setjmp(failure.jump)) {
    png_destroy_write_struct(&png, &info);
    return Error{fmt::format("Failed to write PNG {}: {}", header_done ? "data" : "header", failure.message)};
  }
  if (!info) png_error(png, "out of memory");
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  header_done = true;
  if (rgb.size() != std::size_t(width) * height * 3) png_error(png, "wrong number of pixel bytes");
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + std::size_t(y) * width * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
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

Status encode_jpeg(std::FILE* file, std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                   int quality) {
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
  return write_encoded(path, [&](std::FILE* f) { return encode_png(f, rgb, width, height); });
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
  if (!stream) return error("Failed to encode JPEG: {}", std::error_code(errno, std::generic_category()).message());
  Status encoded = encode_jpeg(stream, rgb, width, height, quality);
  const bool closed = std::fclose(stream) == 0;
  std::vector<std::uint8_t> bytes(buffer, buffer + (closed ? size : 0));
  std::free(buffer);
  if (!encoded) return encoded.error();
  if (!closed) return Error{"Failed to encode JPEG: the memory stream did not close"};
  return bytes;
}

std::filesystem::path export_folder(const std::filesystem::path& source) {
  return source.has_parent_path() ? source.parent_path() / "tvr_exported" : std::filesystem::path("tvr_exported");
}

std::filesystem::path export_path(const std::filesystem::path& source, look::ExportFormat format, bool overwrite) {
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

std::vector<std::uint8_t> rgba_to_rgb(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
  parallel_chunks(rgba.size() / 4, kPixelPiece, [&](std::size_t b, std::size_t e) {
    for (std::size_t p = b; p < e; ++p)
      for (int k = 0; k < 3; ++k) rgb[p * 3 + k] = rgba[p * 4 + k];
  });
  return rgb;
}

Result<std::filesystem::path> write_export(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height, const look::ExportParams& params, bool overwrite,
                                           const std::filesystem::path& source) {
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
  const std::vector<std::uint8_t> rgb = rgba_to_rgb(rgba);
  const Status written = params.format == look::ExportFormat::Jpeg
                             ? write_jpeg(path, rgb, width, height, params.jpeg_quality)
                             : write_png(path, rgb, width, height);
  if (!written) {
    std::fprintf(stderr, "Failed to write export: %s\n", written.message().c_str());
    return Error{""};
  }
  return path;
}

}  // namespace tintaver
