/*
 * Encodes synthetic pictures with libtiff, libjpeg and libpng, and finds the folders and real
 * camera files that tests work with. A DngSpec drives the DNG side: colour_at reads its pattern,
 * one_colour_mosaic uses that to make samples, and write_dng stores samples and pattern through
 * the same letter mapping, so they agree on each photosite's colour. A JPEG from flat_jpeg can go
 * into the spec as the preview. Failures that go through check, and a missing data file, are
 * thrown as runtime_error.
 */
#include "support/raw_fixtures.hpp"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/paths.hpp"

namespace tintaver::testing {

namespace {

// Any letter other than R or G counts as blue, so a misspelt pattern raises no error here.
int colour_of(char c) {
  return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

// DNG's photometric interpretation of a linear (demosaiced) plane.
constexpr std::uint16_t kPhotometricLinearRaw = 34892;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

// The pattern repeats from the stored plane's top left corner, not from the active area's. For
// RGGB, row 3, column 4 reduces to cell row 1, column 0, which is letter 2, a G, so the result is
// 1. Any length other than 36 is read as a 2x2 cell and needs at least 4 letters.
int colour_at(const DngSpec& spec, std::uint32_t r, std::uint32_t c) {
  const std::uint32_t side = spec.pattern.size() == 36 ? 6 : 2;
  return colour_of(spec.pattern[side * (r % side) + c % side]);
}

// Gives one sample per pixel in row order, the layout write_dng expects in spec.samples when
// samples_per_pixel is 1.
std::vector<std::uint16_t> one_colour_mosaic(const DngSpec& spec, int colour, std::uint16_t on,
                                             std::uint16_t off) {
  std::vector<std::uint16_t> s(static_cast<std::size_t>(spec.width) * spec.height);
  for (std::uint32_t r = 0; r < spec.height; ++r)
    for (std::uint32_t c = 0; c < spec.width; ++c)
      s[r * spec.width + c] = colour_at(spec, r, c) == colour ? on : off;
  return s;
}

// Writes the main plane as the first directory and the optional JPEG preview as the second. Tags
// must be set before the first scanline, because libtiff fixes the layout when writing starts.
void write_dng(const std::filesystem::path& path, const DngSpec& spec) {
  // The letter after w sets the file's byte order: b for big-endian, l for little-endian.
  TIFF* tif = TIFFOpen(path.c_str(), spec.big_endian ? "wb" : "wl");
  check(tif != nullptr, "cannot create the DNG");
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  const bool linear = spec.samples_per_pixel == 3;
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples_per_pixel);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, linear ? kPhotometricLinearRaw : PHOTOMETRIC_CFA);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rows_per_strip == 0 ? spec.height : spec.rows_per_strip);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
  TIFFSetField(tif, TIFFTAG_MAKE, "Tintaver");
  TIFFSetField(tif, TIFFTAG_MODEL, "Test Mosaic");
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Tintaver Test Mosaic");
  const std::uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  // Only a mosaic carries the pattern tags; a linear plane already has three colours at each
  // pixel.
  if (!linear) {
    const auto side = static_cast<std::uint16_t>(spec.pattern.size() == 36 ? 6 : 2);
    const std::uint16_t dims[2] = {side, side};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
    std::vector<std::uint8_t> cfa(spec.pattern.size());
    for (std::size_t i = 0; i < cfa.size(); ++i)
      cfa[i] = static_cast<std::uint8_t>(colour_of(spec.pattern[i]));
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, static_cast<int>(cfa.size()), cfa.data());
  }
  // The arrays hold three entries, but the count passed is samples_per_pixel, so a mosaic stores
  // one black and one white level and a linear plane stores three.
  const float blacks[3] = {spec.black, spec.black, spec.black};
  const std::uint32_t whites[3] = {spec.white, spec.white, spec.white};
  TIFFSetField(tif, TIFFTAG_BLACKLEVEL, static_cast<int>(spec.samples_per_pixel), blacks);
  TIFFSetField(tif, TIFFTAG_WHITELEVEL, static_cast<int>(spec.samples_per_pixel), whites);
  // XYZ to linear sRGB (IEC 61966-2-1), each row scaled by the colour's sensitivity.
  const float xyz_to_srgb[9] = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                                0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};
  // Rows of the matrix are camera colours, hence i / 3. A red sensitivity of 0.5 halves the first
  // three entries, turning 3.2404542 into about 1.62. A given xyz_to_camera replaces the whole
  // product, and sensitivity then has no effect.
  float xyz_to_cam[9];
  for (int i = 0; i < 9; ++i)
    xyz_to_cam[i] = spec.xyz_to_camera ? (*spec.xyz_to_camera)[i] : xyz_to_srgb[i] * spec.sensitivity[i / 3];
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyz_to_cam);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  if (spec.as_shot_neutral) TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, spec.as_shot_neutral->data());
  if (spec.active_area) TIFFSetField(tif, TIFFTAG_ACTIVEAREA, spec.active_area->data());
  // This tag takes a 32-bit count before the data, so the size is cast to exactly that type for
  // the variadic call.
  if (!spec.linearization.empty())
    TIFFSetField(tif, TIFFTAG_LINEARIZATIONTABLE, static_cast<std::uint32_t>(spec.linearization.size()),
                 spec.linearization.data());
  if (spec.masked_area) TIFFSetField(tif, TIFFTAG_MASKEDAREAS, 4, spec.masked_area->data());
  // A copy is needed because TIFFWriteScanline takes a mutable buffer and may swap its bytes in
  // place when the file's order differs from the machine's. Samples are therefore given in the
  // machine's own order.
  std::vector<std::uint16_t> samples = spec.samples;
  // Counted in samples, not bytes. Samples that are not empty must hold at least row * height
  // values, since the loop below reads that many.
  const std::size_t row = static_cast<std::size_t>(spec.width) * spec.samples_per_pixel;
  if (samples.empty()) samples.assign(row * spec.height, spec.fill);
  for (std::uint32_t r = 0; r < spec.height; ++r)
    check(TIFFWriteScanline(tif, samples.data() + r * row, r, 0) >= 0, "scanline");
  // Ends the first directory and starts an empty one, so the preview has to set all its tags
  // again.
  check(TIFFWriteDirectory(tif) != 0, "directory");
  if (!spec.preview_jpeg.empty()) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.preview_width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.preview_height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    // The strip is written raw, so the JPEG bytes land in the file as they are and this tag only
    // names their encoding. YCbCr below matches what flat_jpeg produces, as libjpeg converts RGB
    // input to it by default.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip covers the whole preview, which is why strip 0 takes the complete JPEG. The
    // preview width and height must be those the JPEG was encoded with.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.preview_height);
    check(TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(spec.preview_jpeg.data()),
                            static_cast<tmsize_t>(spec.preview_jpeg.size())) >= 0,
          "preview strip");
    check(TIFFWriteDirectory(tif) != 0, "preview directory");
  }
  TIFFClose(tif);
}

// Compresses into memory by feeding the same row height times.
std::vector<std::uint8_t> flat_jpeg(std::uint32_t width, std::uint32_t height,
                                    std::array<std::uint8_t, 3> rgb) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, or the
  // defaults would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (std::uint32_t x = 0; x < width; ++x)
    for (int k = 0; k < 3; ++k) row[x * 3 + k] = rgb[k];
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (cinfo.next_scanline < height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The pointer and size are final only after jpeg_finish_compress, as the buffer may be
  // reallocated while it grows.
  std::vector<std::uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  // libjpeg allocates this buffer with malloc and leaves it to the caller; destroying the
  // compressor does not release it.
  std::free(out);
  return bytes;
}

// Takes width * height * channels samples at the file's own depth: 0 to 255 for 8 bits, 0 to 65535
// for 16. Any channel count other than 1, 2 or 3 is written as RGBA.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int bits,
               int channels, const std::vector<std::uint16_t>& samples) {
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "cannot create the PNG");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  const int type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                   : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : channels == 3 ? PNG_COLOR_TYPE_RGB
                                   : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, width, height, bits, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t row_samples = static_cast<std::size_t>(width) * channels;
  std::vector<std::uint8_t> row(row_samples * (bits == 16 ? 2 : 1));
  for (std::uint32_t r = 0; r < height; ++r) {
    for (std::size_t i = 0; i < row_samples; ++i) {
      const std::uint16_t v = samples[r * row_samples + i];
      if (bits == 16) {
        // PNG stores 16-bit samples high byte first, so 0x1234 becomes 0x12, 0x34 on any machine.
        row[2 * i] = static_cast<std::uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<std::uint8_t>(v & 0xff);
      } else {
        row[i] = static_cast<std::uint8_t>(v);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Writes RGB only. At 32 bits the floats are stored unchanged, so values outside 0 to 1 survive;
// at 8 and 16 bits they are scaled to the full integer range.
void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int bits,
                const std::vector<float>& samples) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  check(tif != nullptr, "cannot create the TIFF");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  const std::size_t row_samples = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> row(row_samples * (bits / 8));
  for (std::uint32_t r = 0; r < height; ++r) {
    for (std::size_t i = 0; i < row_samples; ++i) {
      const float v = samples[r * row_samples + i];
      if (bits == 32)
        std::memcpy(&row[4 * i], &v, 4);
      else if (bits == 16) {
        // Rounds to nearest with halves going up: 0.5 gives 32767.5 and is stored as 32768. The
        // bytes are copied in machine order, which is the order mode "w" gives a new file.
        const auto q = static_cast<std::uint16_t>(std::lround(v * 65535.0f));
        std::memcpy(&row[2 * i], &q, 2);
      } else {
        row[i] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
      }
    }
    check(TIFFWriteScanline(tif, row.data(), r, 0) >= 0, "scanline");
  }
  TIFFClose(tif);
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened yields an empty vector, the same as an empty file.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// The test process's own scratch folder, removed when the process ends so that runs
// leave nothing behind in the temporary folder.
struct ScratchRoot {
  // The process id keeps test programs running at the same time out of each other's folders.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tintaver-raw-" + std::to_string(::getpid()));
  ~ScratchRoot() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

// The root is a function-local static, so its destructor runs at normal process exit. Asking for
// the same name again empties the folder, including files made through the earlier path.
std::filesystem::path scratch_dir(const std::string& name) {
  static const ScratchRoot root;
  const auto dir = root.path / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

namespace {

std::filesystem::path test_data_file(const char* name) {
  const auto path = std::filesystem::path(testing::kSourceDir) / "tests" / "data" / name;
  // An exception ends the test at once, from a helper or a fixture's SetUp as well,
  // where a failed assertion would only leave the helper and let the test go on.
  if (!std::filesystem::is_regular_file(path))
    throw std::runtime_error("the test raw " + path.string() + " is missing from the checkout");
  return path;
}

}  // namespace

std::filesystem::path camera_raw_file() {
  return test_data_file("CanonEOSD30.CRW");
}

std::filesystem::path colour_chart_dng() {
  return test_data_file("canon-550d-colorchart.dng");
}

}  // namespace tintaver::testing
