/*
 * Converts one picture into an uncompressed float TIFF and prints what the samples look like. The
 * command checks both paths, loads the picture, prints its statistics and then hands the samples
 * to the TIFF writer inside an atomic file write. The writer works out the whole layout from the
 * dimensions first, because the header at the front must already point to the directory behind the
 * samples. It then writes header, samples and directory in one forward pass without seeking.
 * Errors travel up as a Status, and the command turns them into a message and an exit status.
 */
#include "cli/raw_to_tiff.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/options.hpp"
#include "raw/imageload.hpp"
#include "raw/raw_processing.hpp"
#include "util/atomic_file.hpp"

namespace tintaver::cli {

// NaN samples are kept out of the range but not out of the sum, so a single one makes the mean NaN
// and thereby shows up in the printout.
SampleStats sample_stats(std::span<const float> samples) {
  SampleStats s;
  // Starting from opposite infinities lets the first real sample replace both. With no such sample
  // they remain, and the range reads from inf to -inf.
  s.min = std::numeric_limits<float>::infinity();
  s.max = -std::numeric_limits<float>::infinity();
  // A single-precision running sum stops growing once its step exceeds a sample
  // (a quarter off at 12 megapixels); a double keeps the mean exact to a float.
  double sum = 0.0;
  for (float v : samples) {
    if (!std::isnan(v)) {
      s.min = std::min(s.min, v);
      s.max = std::max(s.max, v);
    }
    sum += static_cast<double>(v);
  }
  s.mean = static_cast<float>(sum / static_cast<double>(samples.size()));
  return s;
}

namespace {

std::string number(float v) {
  return std::isnan(v) ? std::string("NaN") : fmt::format("{:.6f}", v);
}

// Little-endian TIFF field types.
constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5;

// Collects bytes with the low byte first, by shifting and not by copying memory, so the result
// does not depend on the byte order of the machine.
class TiffBuilder {
 public:
  void u16(std::uint16_t v) {
    bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct Entry {
  std::uint16_t tag, type;
  std::vector<std::uint32_t> values;  // shorts and longs; a rational is two longs
};

// Size of an entry's values in the file. Three shorts take 6 bytes, and a rational, held as two
// longs, takes 8.
std::size_t value_bytes(const Entry& e) {
  const std::size_t unit = e.type == kShort ? 2 : 4;
  return e.values.size() * unit;
}

// The header and directory of the file; strips start at offset 8.
Result<std::vector<std::uint8_t>> tiff_layout(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t row_bytes = 12ull * width;
  // Rounds up to whole rows so that a full strip holds at least 1,000,000 bytes. At width 6000 a
  // row has 72,000 bytes, which gives 14 rows or 1,008,000 bytes per strip. A height of 4000 then
  // makes 286 strips, the last with 10 rows.
  const std::uint64_t rows_per_strip = std::max<std::uint64_t>((1'000'000 + row_bytes - 1) / row_bytes, 1);
  const std::uint64_t strips = (height + rows_per_strip - 1) / rows_per_strip;
  const std::uint64_t data_bytes = row_bytes * height;
  std::vector<std::uint32_t> offsets, counts;
  for (std::uint64_t s = 0; s < strips; ++s) {
    const std::uint64_t rows = std::min<std::uint64_t>(rows_per_strip, height - s * rows_per_strip);
    // Offsets and counts are capped so that the casts cannot wrap round. A capped value never
    // reaches a file, since the size check further down refuses such a picture.
    offsets.push_back(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(8 + s * rows_per_strip * row_bytes, UINT32_MAX)));
    counts.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(rows * row_bytes, UINT32_MAX)));
  }
  // TIFF requires directory entries in ascending tag order, so a new tag must be inserted at its
  // place and not appended.
  const std::vector<Entry> entries{
      {256, kLong, {width}},
      {257, kLong, {height}},
      {258, kShort, {32, 32, 32}},
      {259, kShort, {1}},
      {262, kShort, {2}},
      {273, kLong, offsets},
      {277, kShort, {3}},
      {278, kLong, {static_cast<std::uint32_t>(std::min<std::uint64_t>(rows_per_strip, UINT32_MAX))}},
      {279, kLong, counts},
      {282, kRational, {1, 1}},
      {283, kRational, {1, 1}},
      {296, kShort, {1}},
      {317, kShort, {1}},
      {339, kShort, {3, 3, 3}},
  };
  // The directory has to begin on an even offset. write_float_tiff adds its padding byte by the
  // same rule, and the two must change together or the header will point to the wrong place.
  const std::uint64_t ifd_offset = 8 + data_bytes + (data_bytes & 1);
  // The directory takes 2 bytes for the entry count, 12 per entry and 4 for the link to the next
  // directory. With the 14 entries above, the outlying values start 174 bytes after it.
  const std::uint64_t extra_offset = ifd_offset + 2 + 12 * entries.size() + 4;
  std::uint64_t extra_size = 0;
  for (const auto& e : entries)
    if (value_bytes(e) > 4) extra_size += value_bytes(e);
  // Checks the end of the whole file, not just the samples, because the directory and its outlying
  // values lie last and are also reached through 32-bit offsets.
  if (extra_offset + extra_size > UINT32_MAX)
    return error("a {}x{} float TIFF needs offsets beyond 32 bits", width, height);
  TiffBuilder header;
  header.u16(0x4949);
  header.u16(42);
  header.u32(static_cast<std::uint32_t>(ifd_offset));
  TiffBuilder ifd, extra;
  ifd.u16(static_cast<std::uint16_t>(entries.size()));
  for (const auto& e : entries) {
    ifd.u16(e.tag);
    ifd.u16(e.type);
    // The count field is in units of the type, so the two longs of a rational count as one.
    ifd.u32(static_cast<std::uint32_t>(e.type == kRational ? e.values.size() / 2 : e.values.size()));
    // An entry has room for 4 bytes of values. Longer ones go to `extra` and the entry holds their
    // offset: one short stays in place, while the three bit depths, at 6 bytes, move out.
    TiffBuilder& dst = value_bytes(e) > 4 ? extra : ifd;
    // Must be written before the values are appended, while extra.size() is still the position at
    // which they will begin.
    if (&dst == &extra) ifd.u32(static_cast<std::uint32_t>(extra_offset + extra.size()));
    const std::size_t start = dst.size();
    for (std::uint32_t v : e.values) e.type == kShort ? dst.u16(static_cast<std::uint16_t>(v)) : dst.u32(v);
    // Fills short values up to 4 bytes so that each entry keeps its fixed length of 12.
    if (&dst == &ifd)
      while (dst.size() - start < 4) dst.u16(0);
  }
  // A zero link marks this as the last directory.
  ifd.u32(0);
  // The pieces are joined here, but only the first 8 bytes belong at the front of the file; the
  // caller writes the rest after the samples.
  std::vector<std::uint8_t> out = header.bytes();
  out.insert(out.end(), ifd.bytes().begin(), ifd.bytes().end());
  out.insert(out.end(), extra.bytes().begin(), extra.bytes().end());
  return out;
}

// A short write counts as a failure, and errno is read at once, before another call can change it.
// Zero bytes succeed without touching the file.
Status write_all(std::FILE* file, const void* data, std::size_t n) {
  if (n != 0 && std::fwrite(data, 1, n, file) != n) return error("{}", imageload::system_error_text(errno));
  return success();
}

}  // namespace

std::string stats_lines(const SampleStats& stats) {
  return fmt::format("Image statistics:\n  Range: [{}, {}]\n  Mean:  {}\n", number(stats.min),
                     number(stats.max), number(stats.mean));
}

// `rgb` must hold exactly width x height x 3 samples, since the offsets are computed from the
// dimensions and not from the span. Writing must begin at the start of the file for them to hold.
Status write_float_tiff(std::FILE* file, std::span<const float> rgb, std::uint32_t width,
                        std::uint32_t height) {
  auto layout = tiff_layout(width, height);
  if (!layout) return layout.error();
  const std::size_t header_bytes = 8;
  if (auto s = write_all(file, layout->data(), header_bytes); !s) return s;
  static_assert(std::endian::native == std::endian::little, "the float samples are written as stored");
  // The samples go out in chunks through `sanitise_samples`, so no NaN or infinity
  // reaches the file whatever the caller holds.
  std::vector<float> chunk(std::min<std::size_t>(rgb.size(), 1u << 16));
  for (std::size_t at = 0; at < rgb.size(); at += chunk.size()) {
    // The last chunk may be shorter: 150,000 samples go out as 65,536, 65,536 and 18,928.
    const std::size_t n = std::min(chunk.size(), rgb.size() - at);
    std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(at), n, chunk.begin());
    imageload::sanitise_samples(std::span<float>(chunk.data(), n));
    if (auto s = write_all(file, chunk.data(), n * sizeof(float)); !s) return s;
  }
  if (rgb.size_bytes() & 1) {
    const std::uint8_t pad = 0;
    if (auto s = write_all(file, &pad, 1); !s) return s;
  }
  if (auto s = write_all(file, layout->data() + header_bytes, layout->size() - header_bytes); !s) return s;
  // Buffered bytes may fail only when they reach the disk, so they are flushed here, where the
  // error can still be returned.
  if (std::fflush(file) != 0) return error("{}", imageload::system_error_text(errno));
  return success();
}

// The note depends on how the picture was loaded: one that did not come through a raw route has no
// white balance to report. For raw files, as_shot_gains changes only the wording in brackets.
std::string white_balance_note(const raw_processing::DecodedPicture& decoded) {
  // Both raw routes develop with the camera's daylight multipliers; the as-shot white
  // is kept aside for the look and never applied to the samples.
  if (!decoded.raw_path) return "none (the picture's own colours)";
  if (decoded.as_shot_gains)
    return "Daylight (the camera's daylight multipliers; the as-shot white is not applied)";
  return "Daylight (the camera's daylight multipliers; the file states no as-shot white)";
}

// The cheap checks on the paths come before the slow load, so a mistake is reported at once.
// Unusable path arguments end through refuse_command_line, while failures in the work itself
// return kExitFailed.
int run_raw_to_tiff(const std::filesystem::path& input, const std::filesystem::path& output) {
  for (const auto* path : {&input, &output})
    if (auto ok = check_path_argument("--raw-to-tiff", path->string()); !ok)
      return refuse_command_line(ok.message());
  std::error_code ec;
  const auto status = std::filesystem::status(input, ec);
  // With the error_code overload nothing is thrown; a path whose status cannot be read is reported
  // like a missing one.
  if (ec || status.type() == std::filesystem::file_type::not_found) {
    fmt::print(stderr, "ERROR: Input file does not exist: {}\n", input.string());
    return kExitFailed;
  }
  if (auto ok = check_output_is_not_input(input, output); !ok) return refuse_command_line(ok.message());
  fmt::print("Converting RAW to TIFF:\n  Input:  {}\n  Output: {}\n\nLoading RAW file...\n", input.string(),
             output.string());
  // Pushes the progress text out before the long load, which would otherwise run with the message
  // still in the buffer.
  std::fflush(stdout);
  look::InputParams input_params;
  input_params.resolution_mode = look::ResolutionMode::Full;
  input_params.highlight_recovery = false;
  const auto options = raw_processing::load_options(input_params);
  auto loaded = raw_processing::load_picture(input, options, raw_processing::DevelopParams{}, std::nullopt);
  if (!loaded) {
    fmt::print(stderr, "ERROR: {}\n", loaded.message());
    return kExitFailed;
  }
  const auto& picture = *loaded->image;
  // The loader delivers linear ProPhoto RGB, the space the file is written in.
  const std::span<const float> prophoto = picture.host();
  fmt::print("  Dimensions: {}x{}\n", picture.width(), picture.height());
  // The statistics describe the samples as loaded. The clean-up happens later, on the writer's
  // copies, so a NaN can appear here although none is written.
  fmt::print("\n{}", stats_lines(sample_stats(prophoto)));
  fmt::print("\nSaving TIFF...\n");
  std::fflush(stdout);
  // The TIFF goes to a temporary file beside the output and is renamed over it once
  // whole, so a failed write leaves no partial file and keeps any earlier one.
  bool opened = false;
  Status encoded = success();
  const Status written = write_stream_atomically(output, [&](std::FILE* file) {
    opened = true;
    // setvbuf must come before any other operation on the stream, so it precedes the first write.
    std::setvbuf(file, nullptr, _IOFBF, 8192);
    encoded = write_float_tiff(file, prophoto, picture.width(), picture.height());
    return encoded;
  });
  if (!written) {
    if (!opened)
      fmt::print(stderr, "ERROR: Failed to create output file: {}\n", written.message());
    else
      fmt::print(stderr, "ERROR: Failed to write TIFF: {}\n", written.message());
    return kExitFailed;
  }
  fmt::print(
      "✓ Done!\n\nOutput file:\n  Format: TIFF 32-bit float\n  Color space: ProPhoto RGB (linear)\n"
      "  White balance: {}\n\nUse it as linear input in other tools with these settings:\n"
      "  input colour space: ProPhoto RGB\n  input transfer: linear (no decoding)\n",
      white_balance_note(*loaded->decoded));
  return kExitOk;
}

}  // namespace tintaver::cli
