/*
 * Gets facts, sensor planes, developed pictures, thumbnails and white balance gains out of camera
 * raw files through LibRaw. Every function given a raw file opens a handle of its own, goes only
 * as far as it needs (open, then unpack, then process) and lets the handle close on return, so
 * calls share no LibRaw state. Results are copied out of the handle, except a borrowed plane,
 * which points into the caller's bytes. A sensor plane is copied straight from the file when
 * LibRaw would have done no more than that, and unpacked by LibRaw otherwise. The decode measures
 * the capture radius on the unpacked mosaic before processing it into linear float RGB.
 */
#include "raw/librawload.hpp"

#include <libraw/libraw.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "raw/imageload.hpp"
#include "spectral/working_space.hpp"
#include "util/float_cast.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"

namespace tintaver::librawload {

namespace {

constexpr std::string_view kTarget = "tintaver::librawload";

// One LibRaw handle from init to close; closed on every path.
class Handle {
 public:
  // `libraw_init` gives null when it cannot set up a handle, so callers test the handle before
  // they open anything with it.
  Handle() : p_(libraw_init(0)) {
    if (p_) libraw_set_dataerror_handler(p_, &quiet_data_error, nullptr);
  }
  ~Handle() {
    if (p_) libraw_close(p_);
  }
  // A copy would hold the same pointer, and LibRaw would be asked to close it twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  libraw_data_t* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // LibRaw keeps reading from this buffer after the open, when it unpacks for instance, so the
  // bytes must outlive the handle.
  int open(std::span<const std::uint8_t> bytes) {
    // LibRaw only reads the buffer.
    return libraw_open_buffer(p_, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
  }
  int open(const std::filesystem::path& path) { return libraw_open_file(p_, path.c_str()); }

 private:
  // LibRaw would print damaged-data notices on standard error; they go to the log.
  static void quiet_data_error(void*, const char* file, const int offset) {
    log::debug(kTarget, "LibRaw data error in {} at {}", file ? file : "", offset);
  }
  libraw_data_t* p_;
};

CameraColour read_colour(const libraw_data_t& d) {
  CameraColour c;
  for (int i = 0; i < 4; ++i) {
    c.cam_mul[i] = d.color.cam_mul[i];
    c.pre_mul[i] = d.color.pre_mul[i];
  }
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) c.rgb_cam[r][i] = d.color.rgb_cam[r][i];
  c.colors = d.idata.colors;
  return c;
}

// The header's colour data, or nothing when a multiplier in it cannot be used. `libraw_facts`
// hands out both this and the unchecked values.
std::optional<CameraColour> valid_colour(const libraw_data_t& d) {
  CameraColour c = read_colour(d);
  if (!colour_is_valid(c)) return std::nullopt;
  return c;
}

// The tests run from the broadest exclusion down. Foveon data, no filter word, X-Trans (9) and
// half-size output all give 255, whatever the colour count; then a fourth colour, the camera's own
// or asked for by `four_color_rgb`, gives 3. What is left is told apart by `fuji_width`: zero
// gives 5, anything else 4.
std::uint8_t mosaic_code_of(const libraw_data_t& d, bool four_color_rgb, bool half_size) {
  const unsigned filters = d.idata.filters;
  if (d.idata.is_foveon || filters == 0 || filters == 9 || half_size) return 255;
  if (d.idata.colors > 3 || four_color_rgb) return 3;
  return d.rawdata.ioparams.fuji_width == 0 ? 5 : 4;
}

}  // namespace

// Only the first three channels are tested, so a three-colour camera that leaves its fourth
// multiplier at 0 still passes. The lower bound of 1e-5 also turns away zeros and negative values,
// which would be useless as divisors.
bool colour_is_valid(const CameraColour& c) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(c.cam_mul[i]) || !(c.cam_mul[i] > 1e-5f)) return false;
    if (!std::isfinite(c.pre_mul[i]) || !(c.pre_mul[i] > 1e-5f)) return false;
  }
  return true;
}

// Reads the four lowest two-bit fields of the filter word as the colours of a 2x2 cell, row by
// row, and looks for the pattern that has the same cell. For example 0xb4b4b4b4 ends in the byte
// 0xb4, whose fields are 0, 1, 3, 2 from the lowest up; the 3 is LibRaw's second green and is
// folded into green, so the word gives the same code as 0x94949494, whose fields are 0, 1, 1, 2.
// Words below 1000 are LibRaw's special values and not a Bayer layout.
std::uint8_t cfa_code(unsigned filters) {
  if (filters < 1000) return cfa::kNotBayer;
  std::array<int, 4> colours{};
  for (int s = 0; s < 4; ++s) {
    const int c = static_cast<int>((filters >> (2 * s)) & 3u);
    colours[s] = c == 3 ? cfa::kGreen : c;
  }
  for (std::uint8_t p = 0; p < 4; ++p) {
    bool same = true;
    for (int s = 0; s < 4; ++s) same = same && cfa::colour_at(p, s / 2, s % 2) == colours[s];
    if (same) return p;
  }
  return cfa::kNotBayer;
}

std::string libraw_error_text(int code) {
  const char* text = libraw_strerror(code);
  if (!text) return {};
  // Replace bytes outside printable ASCII so the text is always valid UTF-8.
  std::string out;
  for (const char* p = text; *p; ++p) {
    // The cast matters where `char` is signed: a byte such as 0xC3 would be negative and pass the
    // test below. Each byte from 0x80 up becomes one U+FFFD, so a two-byte character turns into
    // two of them.
    const auto ch = static_cast<unsigned char>(*p);
    if (ch < 0x80)
      out.push_back(*p);
    else
      out += "\xEF\xBF\xBD";
  }
  return out;
}

// Opens the file without unpacking it, so this costs only the header. The mosaic code is the one
// for a full-size decode, hence the fixed false for half size.
Result<Facts> libraw_facts(std::span<const std::uint8_t> bytes, const look::DemosaicParams& demosaic) {
  Handle h;
  if (!h) return error("Failed to initialize LibRaw");
  if (int rc = h.open(bytes); rc != LIBRAW_SUCCESS)
    return error("libraw_open_buffer failed: {}", libraw_error_text(rc));
  const libraw_data_t& d = *h.get();
  Facts f;
  f.colour = valid_colour(d);
  f.raw_colour = read_colour(d);
  f.colors = d.idata.colors;
  f.width = d.sizes.width;
  f.height = d.sizes.height;
  f.top_margin = d.sizes.top_margin;
  f.left_margin = d.sizes.left_margin;
  f.flip = d.sizes.flip;
  f.cfa = cfa_code(d.idata.filters);
  f.mosaic_code = mosaic_code_of(d, demosaic.four_color_rgb, false);
  return f;
}

namespace {

// The crop of an unpacked handle's sensor plane with its per-colour levels.
Result<cfa::RawMosaic> unpacked_mosaic(const libraw_data_t& d, const Crop& crop, std::uint8_t mosaic_code) {
  // This pattern belongs to the corner of the visible area, while the crop counts from the first
  // photosite of the whole plane. As the cell repeats every two photosites, the code describes the
  // crop when its corner lies an even number of rows and columns from the visible corner.
  const std::uint8_t pattern = cfa_code(d.idata.filters);
  if (pattern > 3) return error("filters {}", d.idata.filters);
  if (!d.rawdata.raw_image) return error("");
  // `raw_pitch` is in bytes and samples are two bytes wide, so half of it is the row length in
  // samples. It can exceed the visible width because of margins and padding.
  const std::uint64_t row_length = d.sizes.raw_pitch / 2;
  const std::uint64_t rows = d.sizes.raw_height;
  if (crop.top + crop.height > rows || crop.left + crop.width > row_length)
    return error("a {}x{} crop at ({}, {}) does not fit a {}x{} plane", crop.width, crop.height, crop.top,
                 crop.left, row_length, rows);
  const auto levels =
      cfa::libraw_levels(d.color.black, std::span<const unsigned>(d.color.cblack, LIBRAW_CBLACK_SIZE),
                         d.idata.filters, d.color.maximum);
  // The mosaic carries one black level for each colour, so levels that vary in another way cannot
  // be expressed and are refused.
  if (!levels) return error("the black levels are not one per colour");
  cfa::RawMosaic m;
  m.width = crop.width;
  m.height = crop.height;
  m.black = levels->black;
  m.white = levels->white;
  m.pattern = pattern;
  m.mosaic_code = mosaic_code;
  m.samples.resize(crop.width * crop.height);
  // The rows are copied one at a time because the source advances by the plane's row length and
  // the destination by the crop's width.
  for (std::uint64_t r = 0; r < crop.height; ++r)
    std::memcpy(m.samples.data() + r * crop.width,
                d.rawdata.raw_image + (crop.top + r) * row_length + crop.left,
                crop.width * sizeof(std::uint16_t));
  return m;
}

}  // namespace

Result<cfa::RawMosaic> libraw_mosaic(std::span<const std::uint8_t> bytes, const Crop& crop,
                                     std::uint8_t mosaic_code) {
  Handle h;
  if (!h) return error("LibRaw would not initialise");
  if (int rc = h.open(bytes); rc != LIBRAW_SUCCESS) return error("open_buffer: {}", libraw_error_text(rc));
  if (int rc = libraw_unpack(h.get()); rc != LIBRAW_SUCCESS)
    return error("unpack: {}", libraw_error_text(rc));
  return unpacked_mosaic(*h.get(), crop, mosaic_code);
}

namespace {

// The name of the plane's pattern: LibRaw's visible-area pattern moved back by the
// margins, so that recentring it at the margins gives LibRaw's own code again.
std::string plane_cfa_name(const libraw_data_t& d) {
  const unsigned filters = d.idata.filters;
  // The value 9 must be caught before `cfa_code`, which would only call it not Bayer. A word that
  // is neither is named by its hexadecimal value, and 0, meaning no mosaic, gives an empty name.
  if (filters == 9) return "X-Trans";
  const std::uint8_t visible = cfa_code(filters);
  if (visible > 3) return filters == 0 ? std::string() : fmt::format("the filter word {:#010x}", filters);
  return std::string(
      cfa::pattern_name(cfa::recentre_pattern(visible, d.sizes.top_margin, d.sizes.left_margin)));
}

}  // namespace

namespace {

// The plane's size, pattern name and levels as an opened (or unpacked) handle gives them.
Result<SensorPlane> plane_facts(const libraw_data_t& d) {
  SensorPlane p;
  p.width = d.sizes.raw_width;
  p.height = d.sizes.raw_height;
  p.cfa_name = plane_cfa_name(d);
  if (const auto levels =
          cfa::libraw_levels(d.color.black, std::span<const unsigned>(d.color.cblack, LIBRAW_CBLACK_SIZE),
                             d.idata.filters, d.color.maximum)) {
    p.black = levels->black;
    p.white = levels->white;
  } else {
    return error("the black levels are not one per colour");
  }
  return p;
}

// Where an opened handle's sensor samples lie in the file when LibRaw would unpack
// them by copying one uncompressed run of 16-bit samples, row after row, each through
// its curve, and would measure no black level in masked areas of the plane: the byte
// offset of the run and whether its byte order is the processor's.
struct StoredRun {
  std::size_t offset = 0;
  bool native = true;
};

// Gives nothing whenever one condition fails, and the caller then leaves the work to LibRaw. It
// reads only what the open has found out, so no unpacking is needed before it.
std::optional<StoredRun> stored_run(const libraw_data_t& d, std::size_t file_bytes) {
  const char* loader = libraw_unpack_function_name(const_cast<libraw_data_t*>(&d));
  // The loader's name is how LibRaw tells which routine it would use; only this one reads the
  // plain layout that is copied here.
  if (!loader || std::string_view(loader) != "packed_dng_load_raw()") return std::nullopt;
  // With several pictures in the file, or another one selected, the offset found at opening need
  // not be that of the wanted plane.
  if (!d.parent_class || d.idata.raw_count != 1 || d.params.shot_select != 0) return std::nullopt;
  const auto& unpacker = static_cast<LibRaw*>(d.parent_class)->get_internal_data_pointer()->unpacker_data;
  // Tiled planes and samples of other depths or counts are read another way.
  if (unpacker.tiff_bps != 16 || unpacker.tiff_samples != 1 || unpacker.tile_length < INT_MAX)
    return std::nullopt;
  for (const auto& m : d.sizes.mask)
    if (m[0] < m[2] && m[1] < m[3]) return std::nullopt;  // a masked area LibRaw would measure black in
  const std::size_t w = d.sizes.raw_width, h = d.sizes.raw_height;
  if (w == 0 || h == 0 || unpacker.data_offset < 0) return std::nullopt;
  const auto offset = static_cast<std::size_t>(unpacker.data_offset);
  // Dividing the bytes left, in place of multiplying the sides, keeps a huge claimed size from
  // overflowing. A 6000x4000 plane needs 48,000,000 bytes: with two bytes fewer, 23,999,999
  // samples make 3999 whole rows, and the run is refused.
  if (offset > file_bytes || (file_bytes - offset) / 2 / w < h) return std::nullopt;  // a file cut short
  constexpr std::uint16_t kIntel = 0x4949;
  const bool little = std::endian::native == std::endian::little;
  // 0x4949 is the TIFF mark "II" for little-endian data. The two comparisons agree when file and
  // processor are both little-endian or both not, so the samples are native in either case.
  return StoredRun{offset, (static_cast<std::uint16_t>(unpacker.order) == kIntel) == little};
}

}  // namespace

namespace {

// Whether LibRaw's curve leaves every sample as it is.
bool identity_curve(const std::uint16_t* curve) {
  for (std::size_t v = 0; v < 0x10000; ++v)
    if (curve[v] != v) return false;
  return true;
}

}  // namespace

// Gives a plane whose samples stay where they are in `bytes`, so the caller must keep those bytes
// alive and unchanged while it uses `borrowed`. That works only if the stored samples are already
// the final ones: in the processor's byte order, unchanged by the curve, and aligned for 16-bit
// reads.
std::optional<SensorPlane> borrow_stored_plane(std::span<const std::uint8_t> bytes) {
  Handle h;
  if (!h || h.open(bytes) != LIBRAW_SUCCESS) return std::nullopt;
  const libraw_data_t& d = *h.get();
  const auto run = stored_run(d, bytes.size());
  if (!run || !run->native || !identity_curve(d.color.curve)) return std::nullopt;
  const std::uint8_t* stored = bytes.data() + run->offset;
  if (reinterpret_cast<std::uintptr_t>(stored) % alignof(std::uint16_t) != 0) return std::nullopt;
  auto p = plane_facts(d);
  if (!p) return std::nullopt;
  p->borrowed =
      std::span<const std::uint16_t>(reinterpret_cast<const std::uint16_t*>(stored), p->width * p->height);
  return std::move(p).value();
}

// Copies the stored run and does what LibRaw's loader would do to each sample. Unlike borrowing,
// this takes either byte order, any curve and any alignment, since the bytes go through `memcpy`.
std::optional<SensorPlane> read_stored_plane(std::span<const std::uint8_t> bytes) {
  Handle h;
  if (!h || h.open(bytes) != LIBRAW_SUCCESS) return std::nullopt;
  const libraw_data_t& d = *h.get();
  const auto run = stored_run(d, bytes.size());
  if (!run) return std::nullopt;
  auto p = plane_facts(d);
  if (!p) return std::nullopt;
  const std::size_t w = p->width;
  const std::uint16_t* curve = d.color.curve;
  const bool identity = identity_curve(curve);
  p->samples.resize(w * p->height);  // every row is written below, by the thread that first touches it
  const std::uint8_t* stored = bytes.data() + run->offset;
  const bool native = run->native;
  parallel_rows(p->height, [&](std::size_t r) {
    std::uint16_t* dst = p->samples.data() + r * w;
    std::memcpy(dst, stored + r * w * 2, w * sizeof(std::uint16_t));
    if (native && identity) return;
    for (std::size_t c = 0; c < w; ++c) {
      // The order is put right before the curve is looked up, since the curve is indexed by the
      // true value. A sample read as 0x3412 gives 0x341234 after the shifts, and the cast keeps
      // 0x1234.
      const std::uint16_t v = native ? dst[c] : static_cast<std::uint16_t>(dst[c] << 8 | dst[c] >> 8);
      dst[c] = curve[v];
    }
  });
  return std::move(p).value();
}

// An empty result from the direct copy is not an error; it sends the file through LibRaw, whose
// message is the one reported if that fails too.
Result<SensorPlane> read_sensor_plane(std::span<const std::uint8_t> bytes) {
  if (auto stored = read_stored_plane(bytes)) return std::move(*stored);
  return unpack_sensor_plane(bytes);
}

Result<SensorPlane> unpack_sensor_plane(std::span<const std::uint8_t> bytes) {
  Handle h;
  if (!h) return error("no reader could be set up");
  if (int rc = h.open(bytes); rc != LIBRAW_SUCCESS)
    return error("the file could not be opened: {}", libraw_error_text(rc));
  if (int rc = libraw_unpack(h.get()); rc != LIBRAW_SUCCESS)
    return error("the sensor data could not be unpacked: {}", libraw_error_text(rc));
  const libraw_data_t& d = *h.get();
  const libraw_rawdata_t& raw = d.rawdata;
  // A failure here is held back until the sample buffers have been looked at, so that a file
  // without samples is reported as such and not by its black levels.
  auto facts = plane_facts(d);
  SensorPlane p;
  if (facts) p = std::move(facts).value();
  if (raw.color4_image || raw.float4_image)
    p.components = 4;
  else if (raw.color3_image || raw.float3_image)
    p.components = 3;
  p.integer = !(raw.float_image || raw.float3_image || raw.float4_image);
  if (!raw.raw_image && !raw.color4_image && !raw.color3_image && !raw.float_image && !raw.float3_image &&
      !raw.float4_image)
    return error("the file holds no sensor samples");
  if (!facts) return facts.error();
  // Data with several components a pixel, or in float, has no `raw_image`. The plane is then
  // returned with its size, component count and `integer` flag but with no samples, so callers
  // must check before they read any.
  if (!raw.raw_image) return p;
  const std::size_t row_length = d.sizes.raw_pitch / 2;
  // The copy below takes `width` samples from each row, so a shorter row would make it run into
  // the next one and, at the last row, past the buffer.
  if (row_length < p.width) return error("a {}-sample row does not hold {} photosites", row_length, p.width);
  p.samples.resize(p.width * p.height);  // every row is copied in below, by the thread that first touches it
  parallel_rows(p.height, [&](std::size_t r) {
    std::memcpy(p.samples.data() + r * p.width, raw.raw_image + r * row_length,
                p.width * sizeof(std::uint16_t));
  });
  return p;
}

// Translates the settings into LibRaw's numbers. Both tables are indexed by the value of an
// enumerator, so adding or reordering enumerators means changing the tables with them.
ProcessingParams processing_params(gpu::HighlightHandling highlights, const look::DemosaicParams& demosaic,
                                   look::Interpolation interpolation, unsigned filters) {
  constexpr std::array<int, 9> kQuality{-1, 3, 0, 1, 2, 3, 4, 11, 12};
  constexpr std::array<int, 3> kHighlight{0, 2, 3};
  const auto algorithm = static_cast<std::size_t>(demosaic.algorithm);
  ProcessingParams p;
  p.user_qual = kQuality[algorithm];
  // Only the automatic choice is lowered to LibRaw's quality 0, linear interpolation, for an
  // X-Trans (9) draft; an algorithm picked by name is kept even in a draft.
  if (interpolation == look::Interpolation::Draft && filters == 9 &&
      demosaic.algorithm == look::Demosaic::Auto)
    p.user_qual = 0;
  // The threshold is passed on only for algorithms up to and including `Dcb` in enumerator order;
  // later ones get 0, which turns the wavelet denoising off.
  p.threshold =
      algorithm <= static_cast<std::size_t>(look::Demosaic::Dcb) ? demosaic.wavelet_threshold : 0.0f;
  p.highlight = kHighlight[static_cast<std::size_t>(highlights)];
  p.fbdd_noiserd = static_cast<int>(demosaic.fbdd);
  p.med_passes = saturating_cast<int>(demosaic.median_passes);
  p.dcb_iterations = saturating_cast<int>(demosaic.dcb_iterations);
  return p;
}

namespace {

// Must run after the open and before `libraw_dcraw_process`, which reads these fields. A gamma of
// 1, no automatic brightening and 16-bit output keep the result linear. With both white balance
// switches off and `user_mul` at zero, LibRaw falls back on its `pre_mul` multipliers;
// `as_shot_gains` works out the step from those to the camera's own balance.
void write_params(libraw_output_params_t& o, const ProcessingParams& p, bool half_size,
                  const look::DemosaicParams& demosaic) {
  o.gamm[0] = 1.0;
  o.gamm[1] = 1.0;
  o.no_auto_bright = 1;
  o.output_bps = 16;
  o.output_color = kOutputColour;
  o.use_auto_wb = 0;
  o.use_camera_wb = 0;
  for (float& m : o.user_mul) m = 0.0f;
  o.half_size = half_size ? 1 : 0;
  o.highlight = p.highlight;
  o.user_qual = p.user_qual;
  o.threshold = p.threshold;
  o.fbdd_noiserd = p.fbdd_noiserd;
  o.med_passes = p.med_passes;
  o.four_color_rgb = demosaic.four_color_rgb ? 1 : 0;
  o.aber[0] = demosaic.ca_red;
  o.aber[2] = demosaic.ca_blue;
  o.green_matching = demosaic.green_matching ? 1 : 0;
  o.adjust_maximum_thr = demosaic.highlight_ceiling;
  o.dcb_iterations = p.dcb_iterations;
  o.dcb_enhance_fl = demosaic.dcb_enhance ? 1 : 0;
}

// Measures only a three-colour Bayer plane that LibRaw left as single 16-bit samples, with both
// visible sides above 15 photosites. Other files simply have no radius, which does not stop the
// decode.
std::optional<float> radius_from_unpacked(const libraw_data_t& d) {
  const std::uint8_t code = cfa_code(d.idata.filters);
  if (code > 3 || d.idata.colors != 3 || d.idata.is_foveon || !d.rawdata.raw_image) return std::nullopt;
  if (d.sizes.width <= 15 || d.sizes.height <= 15) return std::nullopt;
  const std::size_t row_length = d.sizes.raw_pitch / 2;
  const std::span<const std::uint16_t> samples(d.rawdata.raw_image, row_length * d.sizes.raw_height);
  return estimate_capture_radius(samples, row_length, d.sizes.top_margin, d.sizes.left_margin, d.sizes.width,
                                 d.sizes.height, code, static_cast<float>(d.color.black),
                                 static_cast<float>(d.color.maximum));
}

}  // namespace

Result<Decoded> libraw_decode(std::span<const std::uint8_t> bytes, gpu::HighlightHandling highlights,
                              bool half_size, const look::DemosaicParams& demosaic,
                              look::Interpolation interpolation) {
  Handle h;
  if (!h) return error("Failed to initialize LibRaw");
  if (int rc = h.open(bytes); rc != LIBRAW_SUCCESS)
    return error("libraw_open_buffer failed: {}", libraw_error_text(rc));
  // A raw file's header can claim any size; the picture is refused before unpacking
  // when it cannot fit in memory.
  if (auto fits = imageload::check_memory(h.get()->sizes.raw_width, h.get()->sizes.raw_height,
                                          imageload::available_memory_bytes());
      !fits)
    return fits.error();
  if (int rc = libraw_unpack(h.get()); rc != LIBRAW_SUCCESS)
    return error("libraw_unpack failed: {}", libraw_error_text(rc));
  libraw_data_t& d = *h.get();
  Decoded out;
  // The code, the radius and the colour are read between unpacking and processing, because
  // `libraw_dcraw_process` works on this same handle and changes its levels and filter word.
  out.mosaic_code = mosaic_code_of(d, demosaic.four_color_rgb, half_size);
  out.capture_radius = radius_from_unpacked(d);
  out.colour = valid_colour(d);
  write_params(d.params, processing_params(highlights, demosaic, interpolation, d.idata.filters), half_size,
               demosaic);
  if (int rc = libraw_dcraw_process(&d); rc != LIBRAW_SUCCESS)
    return error("libraw_dcraw_process failed: {}", libraw_error_text(rc));
  // The loop below reads three channels of each pixel, and the result is laid out as RGB.
  if (d.idata.colors != 3) return error("decode produced {} colours, expected 3", d.idata.colors);
  if (!d.image) return error("decode produced no image");
  // The processed image is laid out iheight x iwidth, whatever the reported size.
  const Orientation orient{d.sizes.flip, d.sizes.iwidth, d.sizes.iheight};
  if (orient.width == 0 || orient.height == 0)
    return error("LibRaw reported an empty {}x{} picture", orient.width, orient.height);
  const float scale = decode_ceiling(highlights);
  // A code can take only 65536 values, so the curve and the scaling are worked out once for each.
  // A curve value of 65535 becomes exactly `scale`, and 0 stays 0.
  std::vector<float> table(65536);
  for (std::size_t v = 0; v < table.size(); ++v)
    table[v] = scale * static_cast<float>(d.color.curve[v]) / 65535.0f;
  const std::size_t ow = orient.out_width(), oh = orient.out_height();
  out.pixels.resize(ow * oh * 3);
  const auto* image = d.image;
  // `orient.index` finds the stored pixel for each output position, so the turn happens during the
  // copy. Each output row is written by one call alone, which lets the rows run in parallel.
  parallel_rows(oh, [&](std::size_t row) {
    float* dst = out.pixels.data() + row * ow * 3;
    for (std::size_t col = 0; col < ow; ++col) {
      const auto& px = image[orient.index(row, col)];
      for (int c = 0; c < 3; ++c) dst[col * 3 + c] = table[px[c]];
    }
  });
  if (out.pixels.size() != ow * 3 * oh) return error("{}x{} does not describe the decoded frame", ow, oh);
  out.width = static_cast<std::uint32_t>(ow);
  out.height = static_cast<std::uint32_t>(oh);
  return out;
}

// An error means the file could not be opened. A file with no thumbnail, one that will not unpack,
// or one that is not JPEG succeeds with an empty value.
Result<std::optional<Thumbnail>> libraw_thumbnail(std::span<const std::uint8_t> bytes) {
  Handle h;
  if (!h) return error("Failed to initialize LibRaw");
  if (int rc = h.open(bytes); rc != LIBRAW_SUCCESS)
    return error("libraw_open_buffer failed: {}", libraw_error_text(rc));
  const int flip = h.get()->sizes.flip;
  if (libraw_unpack_thumb(h.get()) != LIBRAW_SUCCESS) return std::optional<Thumbnail>();
  int errc = 0;
  libraw_processed_image_t* img = libraw_dcraw_make_mem_thumb(h.get(), &errc);
  std::optional<Thumbnail> out;
  // The bytes are copied here because `img` belongs to LibRaw and is released just below, whether
  // or not it was used. The flip goes along with them, as the JPEG is handed out unrotated.
  if (img && errc == 0 && img->type == LIBRAW_IMAGE_JPEG)
    out = Thumbnail{std::vector<std::uint8_t>(img->data, img->data + img->data_size), flip};
  if (img) libraw_dcraw_clear_mem(img);
  return out;
}

namespace {

ShotFacts shot_facts_of(const libraw_data_t& d) {
  // The header fields are fixed arrays, and a name that fills one may have no terminator, so the
  // length is bounded by the array's size.
  auto text = [](const char* s, std::size_t n) { return std::string(s, strnlen(s, n)); };
  ShotFacts f;
  f.make = text(d.idata.make, sizeof d.idata.make);
  f.model = text(d.idata.model, sizeof d.idata.model);
  f.lens = text(d.lens.Lens, sizeof d.lens.Lens);
  f.timestamp = static_cast<std::int64_t>(d.other.timestamp);
  f.iso_speed = d.other.iso_speed;
  f.shutter = d.other.shutter;
  f.aperture = d.other.aperture;
  f.focal_len = d.other.focal_len;
  f.width = d.sizes.width;
  f.height = d.sizes.height;
  f.focal_35mm = d.lens.FocalLengthIn35mmFormat;
  return f;
}

}  // namespace

std::optional<ShotFacts> libraw_shot_facts(std::span<const std::uint8_t> bytes) {
  Handle h;
  if (!h || h.open(bytes) != LIBRAW_SUCCESS) return std::nullopt;
  return shot_facts_of(*h.get());
}

std::optional<ShotFacts> libraw_shot_facts(const std::filesystem::path& path) {
  Handle h;
  if (!h || h.open(path) != LIBRAW_SUCCESS) return std::nullopt;
  return shot_facts_of(*h.get());
}

// Finds the gains that take a picture developed with `pre_mul` to the balance of `cam_mul`,
// expressed in the ProPhoto working space. The ratio of the two multiplier sets goes through
// `rgb_cam` into Rec. 709 and from there into ProPhoto; each gain is `k` over that channel.
// Nothing is returned when a channel is zero, negative or not finite.
std::optional<std::array<float, 3>> as_shot_gains(const CameraColour& colour,
                                                  gpu::HighlightHandling highlights) {
  // `rgb_cam` has four columns and `colors` bounds the loop over them below.
  if (colour.colors > 4) stop("a camera has at most four colours, not {}", colour.colors);
  // Fills in missing multipliers so that none of these zeros is divided by. Green becomes 1 first,
  // because the fourth channel of a camera with fewer than four colours then takes green's value.
  auto fixed = [&](std::array<float, 4> m) {
    if (m[1] == 0.0f) m[1] = 1.0f;
    if (m[3] == 0.0f) m[3] = colour.colors < 4 ? m[1] : 1.0f;
    return m;
  };
  const auto pre = fixed(colour.pre_mul);
  const auto cam = fixed(colour.cam_mul);
  std::array<float, 4> d{};
  for (int c = 0; c < 4; ++c) d[c] = pre[c] / cam[c];
  std::array<float, 3> rgb{};
  for (int r = 0; r < 3; ++r)
    for (std::int64_t c = 0; c < colour.colors; ++c) rgb[r] += colour.rgb_cam[r][c] * d[c];
  float k;
  // `k` makes up for the overall scale of the two sets, by their largest values unless highlights
  // are clipped, and by their smallest if they are. With `pre_mul` 2, 1, 1.5 and `cam_mul` 2048,
  // 1024, 1536 on a three-colour camera, each ratio in `d` is 1/1024, and `k` is 1/1024 by either
  // rule, so the factor of 1024 cancels.
  if (highlights != gpu::HighlightHandling::Clip) {
    float pmax = 0.0f, cmax = 0.0f;
    for (int c = 0; c < 4; ++c) {
      pmax = std::max(pmax, pre[c]);
      cmax = std::max(cmax, cam[c]);
    }
    k = pmax / cmax;
  } else {
    k = *std::min_element(pre.begin(), pre.end()) / *std::min_element(cam.begin(), cam.end());
  }
  std::array<float, 3> gains{};
  for (int r = 0; r < 3; ++r) {
    double w = 0.0;
    for (int c = 0; c < 3; ++c) w += spectral::kProPhotoFromRec709[r][c] * static_cast<double>(rgb[c]);
    if (!(w > 0.0) || !std::isfinite(w)) return std::nullopt;
    gains[r] = static_cast<float>(static_cast<double>(k) / w);
  }
  return gains;
}

// Both limits apply to samples with black already taken off. With white less black at 15871,
// `lower_` is about 242, below which a pair is too dark to count, and `upper_` is 15871, the
// clipping point.
CaptureRadiusRows::CaptureRadiusRows(std::span<const std::uint16_t> samples, std::size_t row_length,
                                     std::size_t top, std::size_t left, std::size_t width, std::size_t height,
                                     std::uint8_t cfa, float black, float white)
    : samples_(samples),
      row_length_(row_length),
      top_(top),
      left_(left),
      width_(width),
      cfa_(cfa),
      black_(black),
      lower_((white - black) * 1000.0f / 65535.0f),
      upper_(white - black) {
  // `rows_` is set only after these tests, so a plane that fails them has no rows to measure. The
  // eight rows taken off are four at the top and four at the bottom; a height of 9 leaves one row,
  // measured at `r` = 4.
  if (cfa > 3 || width < 10 || height < 9) return;
  if (left + width > row_length || (top + height) * row_length > samples.size()) return;
  rows_ = height - 8;
}

// Takes positions within the visible area. Samples at or below black come out as 0, which `ratio`
// skips, so it never divides by zero.
float CaptureRadiusRows::at(std::size_t r, std::size_t c) const {
  return std::max(static_cast<float>(samples_[(top_ + r) * row_length_ + left_ + c]) - black_, 0.0f);
}

// Finds the steepest step between a green photosite of one row and the two greens diagonally below
// it. It writes nothing to the object, so rows can be measured at the same time.
float CaptureRadiusRows::ratio(std::size_t k) const {
  const std::size_t r = k + 4;
  // Picks the starting column so that `c` lands on green: sites where `r + c` is odd for codes 0
  // and 1, even for 2 and 3. Stepping by two stays on them.
  const std::size_t g = ((r & 1) != 0) == (cfa_ <= 1) ? 1 : 0;
  float ratio = 1.0f;
  for (std::size_t c = 5 + g; c + 4 < width_; c += 2) {
    const float v = at(r, c);
    if (!(v > 0.0f)) continue;
    for (int side = 0; side < 2; ++side) {
      const float n = side == 0 ? at(r + 1, c - 1) : at(r + 1, c + 1);
      if (!(n > 0.0f)) continue;
      const float hi = std::max(v, n), lo = std::min(v, n);
      // A pair counts only if it beats the best ratio so far: after 1200 against 300 has given 4,
      // a later pair must exceed 4. This also spares looking at the neighbours of the rest.
      if (!(hi > lower_ && hi > ratio * lo)) continue;
      // The greens next to the brighter of the two. If one of them has reached the clipping point,
      // the step is not trusted as a measure of sharpness and is passed over.
      float around;
      if (v >= n)
        around = std::max({at(r - 1, c - 1), at(r - 1, c + 1), at(r + 1, c + 1)});
      else if (side == 0)
        around = std::max({at(r, c - 2), v, at(r + 2, c - 2), at(r + 2, c)});
      else
        around = std::max({v, at(r, c + 2), at(r + 2, c), at(r + 2, c + 2)});
      if (around >= upper_) continue;
      ratio = hi / lo;
    }
  }
  return ratio;
}

// Takes the largest row ratio and gives sqrt(1 / ln(ratio)), so a steeper step means a smaller
// radius. A ratio of 4 gives about 0.85, and anything below about 1.28 would exceed 2 and is held
// there. A ratio of 1, also the outcome of an empty list, means no step was found and gives no
// radius.
std::optional<float> CaptureRadiusRows::radius(std::span<const float> ratios) {
  float ratio = 1.0f;
  for (float r : ratios) ratio = std::max(ratio, r);
  if (!(ratio > 1.0f)) return std::nullopt;
  const float radius = std::sqrt(1.0f / std::log(ratio));
  if (!std::isfinite(radius)) return std::nullopt;
  return std::min(radius, 2.0f);
}

std::optional<float> estimate_capture_radius(std::span<const std::uint16_t> samples, std::size_t row_length,
                                             std::size_t top, std::size_t left, std::size_t width,
                                             std::size_t height, std::uint8_t cfa, float black, float white) {
  const CaptureRadiusRows measure(samples, row_length, top, left, width, height, cfa, black, white);
  // Each row writes its own slot and the maximum is taken afterwards, so the result does not
  // depend on the order in which the threads finish.
  std::vector<float> row_ratio(measure.rows(), 1.0f);
  parallel_rows(measure.rows(), [&](std::size_t k) { row_ratio[k] = measure.ratio(k); });
  return CaptureRadiusRows::radius(row_ratio);
}

}  // namespace tintaver::librawload
