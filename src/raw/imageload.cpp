#include "raw/imageload.hpp"

#include <jerror.h>
#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>
#include <tbb/task_group.h>
#include <tiffio.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include "raw/zlib_pieces.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"
#include "util/regular_file.hpp"

namespace tintaver::imageload {

namespace {

// A fuzzing build (the macro is libFuzzer's convention) reads pictures of up to four
// million pixels: a few bytes can claim a picture of any size, and one near the limit
// costs a fuzzer more memory and seconds than its runs allow while it reaches no other
// code.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr std::uint64_t kReadPixels = 4'000'000;
#else
constexpr std::uint64_t kReadPixels = kMaxPixels;
#endif

Status check_size(std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0) return error("the picture has no pixels ({}x{})", w, h);
  if (w > kMaxSide || h > kMaxSide || w * h > kReadPixels)
    return error("a {}x{} picture is larger than this program reads", w, h);
  return check_memory(w, h, available_memory_bytes());
}

// The first number after `key` in a "key: value" text file, such as /proc/meminfo.
std::optional<std::uint64_t> keyed_number(const char* file, std::string_view key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) {
      std::uint64_t v = 0;
      if (std::sscanf(line.c_str() + key.size(), " %" SCNu64, &v) == 1) return v;
    }
  return std::nullopt;
}

// A number alone in a file, as the control group's memory files hold it ("max" is none).
std::optional<std::uint64_t> file_number(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::uint64_t v = 0;
  if (in >> v) return v;
  return std::nullopt;
}

// The control group (version 2) this process belongs to, as a folder of /sys/fs/cgroup.
std::optional<std::filesystem::path> cgroup_folder() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("0::", 0) == 0) return std::filesystem::path("/sys/fs/cgroup") / line.substr(4);
  return std::nullopt;
}

// An integer sample taken to 16 bits (8-bit values times 257) and divided by 65535.
float unit_sample(std::uint16_t v16) {
  return static_cast<float>(v16) / 65535.0f;
}

StillSamples from_codes(std::uint32_t w, std::uint32_t h, FrameCodes codes) {
  return StillSamples{w, h, std::move(codes), {}, false, 0, {}};
}

// 8-bit samples taken to 16-bit codes.
StillSamples from_bytes(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgb) {
  FrameCodes codes(rgb.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) codes[i] = static_cast<std::uint16_t>(rgb[i] * 257u);
  return from_codes(w, h, std::move(codes));
}

// ---- PNG ----

struct PngSource {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

struct PngFailure {
  std::jmp_buf jump;
  char message[256] = {};
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->bytes.size() - src->pos < n) png_error(png, "the file ends inside the picture");
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
}

void png_fail(png_structp png, png_const_charp message) {
  auto* f = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(f->message, sizeof f->message, "%s", message);
  std::longjmp(f->jump, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// Gives every page of a large buffer that is about to be written whole (by the
// inflate) its memory, from the threads of the row pool: the system clears a fresh page
// when it is first touched, and that clearing then runs beside the inflate instead of
// in its writers. Each page is touched by a locked or of zero, a write access that
// leaves its byte as it is, so that the writers may already be at work in it. The
// touches fault the pages in as the writers' own would, under the lock of the one
// mapping: a populate request would hold the lock of the whole address space while the
// system found memory, and every change of the address space by another thread (a
// heap that grows, a block that is mapped) would wait for it, and every fault behind
// that change.
void populate_pages(std::uint8_t* data, std::size_t bytes) {
  constexpr std::size_t kPage = 4096, kSmall = std::size_t{8} << 20, kPiece = std::size_t{2} << 20;
  if (bytes < kSmall) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data) / kPage * kPage;
  const std::size_t span = reinterpret_cast<std::uintptr_t>(data) + bytes - first;
  parallel_chunks((span + kPiece - 1) / kPiece, 1, [&](std::size_t b, std::size_t e) {
    const std::uintptr_t from = first + b * kPiece, to = std::min(first + e * kPiece, first + span);
    for (std::uintptr_t page = std::max(from, reinterpret_cast<std::uintptr_t>(data)); page < to;
         page = (page + kPage) / kPage * kPage)
      __atomic_fetch_or(reinterpret_cast<std::uint8_t*>(page), std::uint8_t{0}, __ATOMIC_RELAXED);
  });
}

// The common PNG, non-interlaced RGB or RGBA of 8 or 16 bits, read by our own chunk
// walk with the whole picture inflated in one call (several times zlib's speed on a
// large picture) and its rows unfiltered here. Anything else, and anything irregular
// (a CRC that does not match, a short or long picture stream, an unknown critical
// chunk), gives nothing, and libpng reads the file and gives its own answer.
struct PngHeader {
  std::uint32_t width = 0, height = 0;
  std::uint8_t depth = 0, colour = 0, interlace = 0;
};

std::uint32_t big_endian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = int{a} + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes a row's filter over its bytes [b, e) in place, the bytes before b already
// undone; `prev` is the row above, unfiltered (zeros above the first), and `raw` the
// row's filtered bytes as `cur` holds them at the start, read where `cur` may already
// be written. Nothing at or past e is read or written, in either row, so that the
// next piece of the row above may be undone by another thread meanwhile; b is a whole
// number of pixels. False for an unknown filter type.
template <std::size_t Bpp>
bool unfilter_span(std::uint8_t type, std::uint8_t* cur, const std::uint8_t* prev, const std::uint8_t* raw,
                   std::size_t b, std::size_t e) {
  const std::size_t after_first = std::max(b, Bpp);
  switch (type) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = after_first; i < e; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - Bpp]);
      return true;
    case 2:
      for (std::size_t i = b; i < e; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
      return true;
    case 3:
      for (std::size_t i = b; i < std::min(Bpp, e); ++i)
        cur[i] = static_cast<std::uint8_t>(cur[i] + (prev[i] >> 1));
      for (std::size_t i = after_first; i < e; ++i)
        cur[i] = static_cast<std::uint8_t>(cur[i] + ((unsigned{cur[i - Bpp]} + prev[i]) >> 1));
      return true;
    case 4: {
      for (std::size_t i = b; i < std::min(Bpp, e); ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
      std::size_t i = after_first;
#if defined(__SSE2__)
      // A pixel's bytes at once, as 16-bit lanes: the predictor chains from pixel to
      // pixel, but not between a pixel's bytes. Eight bytes are read and written at a
      // time, the lanes beyond the pixel dropped or written over by the next pixel:
      // the filtered bytes come from `raw`, so that no read waits on a narrower write
      // just made to the same place.
      const auto load = [](const std::uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
      };
      const auto absolute = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
      __m128i a = load(cur + i - Bpp);
      for (; i + 8 <= e; i += Bpp) {
        const __m128i b8 = load(prev + i), c = load(prev + i - Bpp);
        const __m128i pa = absolute(_mm_sub_epi16(b8, c)), pb = absolute(_mm_sub_epi16(a, c));
        const __m128i pc = absolute(_mm_add_epi16(_mm_sub_epi16(b8, c), _mm_sub_epi16(a, c)));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const auto choose = [](__m128i mask, __m128i yes, __m128i no) {
          return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
        };
        __m128i nearest = choose(_mm_cmpeq_epi16(smallest, pb), b8, c);
        nearest = choose(_mm_cmpeq_epi16(smallest, pa), a, nearest);
        a = _mm_and_si128(_mm_add_epi16(load(raw + i), nearest), _mm_set1_epi16(0xff));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cur + i), _mm_packus_epi16(a, a));
      }
#endif
      for (; i < e; ++i)
        cur[i] = static_cast<std::uint8_t>(raw[i] + paeth(cur[i - Bpp], prev[i], prev[i - Bpp]));
      return true;
    }
    default:
      return false;
  }
}

bool unfilter(std::size_t bpp, std::uint8_t type, std::uint8_t* cur, const std::uint8_t* prev,
              const std::uint8_t* raw, std::size_t b, std::size_t e) {
  switch (bpp) {
    case 3:
      return unfilter_span<3>(type, cur, prev, raw, b, e);
    case 4:
      return unfilter_span<4>(type, cur, prev, raw, b, e);
    case 6:
      return unfilter_span<6>(type, cur, prev, raw, b, e);
    default:
      return unfilter_span<8>(type, cur, prev, raw, b, e);
  }
}

// A row of the file's big-endian 16-bit samples written as native ones, eight samples
// at a time where SSE2 is there.
void swap_sample_bytes(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
  }
#endif
  for (; i + 1 < n; i += 2) {
    const auto sample = static_cast<std::uint16_t>((in[i] << 8) | in[i + 1]);
    std::memcpy(out + i, &sample, 2);
  }
}

// Where a PNG's chunks lie: its header, and the offset and length of the body of each
// of its data chunks.
struct PngChunk {
  std::uint64_t offset;
  std::uint32_t length;
};
struct PngLayout {
  PngHeader header;
  std::vector<PngChunk> data;
  std::size_t data_bytes = 0;
};

// Walks a PNG of `size` bytes from after its signature up to the end of its picture
// data; `read(offset, n)` gives the n bytes at `offset`, which the walk has found to be
// in the file. The header's CRC is checked here, the data chunks' by the caller. The
// walk ends where the picture's data does: libpng reads no chunk after it either (not
// even the end chunk's CRC). Nothing for anything irregular.
template <typename Read>
std::optional<PngLayout> walk_png(std::uint64_t size, Read&& read) {
  constexpr std::uint64_t kSignature = 8;
  std::uint64_t pos = kSignature;
  std::optional<PngHeader> header;
  PngLayout layout;
  while (true) {
    if (size < pos || size - pos < 12) {
      if (!layout.data.empty()) break;
      return std::nullopt;
    }
    const std::span<const std::uint8_t> head = read(pos, 8);
    if (head.size() != 8) return std::nullopt;
    const std::uint32_t length = big_endian32(head.data());
    std::uint8_t type[4];
    std::memcpy(type, head.data() + 4, 4);
    const auto is = [&](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (!layout.data.empty() && !is("IDAT")) break;
    if (length > 0x7fffffffu || size - pos - 12 < length) return std::nullopt;
    const bool critical = (type[0] & 0x20) == 0;
    if (!header) {
      if (!is("IHDR") || length != 13) return std::nullopt;
      const std::span<const std::uint8_t> chunk = read(pos + 4, 4 + 13 + 4);
      if (chunk.size() != 21 || big_endian32(chunk.data() + 17) != libdeflate_crc32(0, chunk.data(), 17))
        return std::nullopt;
      const std::uint8_t* body = chunk.data() + 4;
      header = PngHeader{big_endian32(body), big_endian32(body + 4), body[8], body[9], body[12]};
      if (body[10] != 0 || body[11] != 0) return std::nullopt;
    } else if (is("IDAT")) {
      layout.data.push_back({pos + 8, length});
      layout.data_bytes += length;
    } else if (critical) {
      return std::nullopt;  // PLTE, IEND before the data and unknown critical chunks: libpng's
    }
    pos += 12 + std::uint64_t{length};
  }
  if (!header) return std::nullopt;
  const PngHeader& h = *header;
  if (h.interlace != 0 || (h.depth != 8 && h.depth != 16) || (h.colour != 2 && h.colour != 6))
    return std::nullopt;
  if (!check_size(h.width, h.height)) return std::nullopt;
  layout.header = h;
  return layout;
}

// Where each data chunk's body starts in the joined stream.
std::vector<std::size_t> joined_offsets(const PngLayout& layout) {
  std::vector<std::size_t> offsets(layout.data.size());
  for (std::size_t k = 1; k < offsets.size(); ++k) offsets[k] = offsets[k - 1] + layout.data[k - 1].length;
  return offsets;
}

// Whether the stored CRC of every data chunk matches its type and body, checked across
// the row pool; `body(k)` and `stored(k)` give chunk k's body and the CRC stored after it.
template <typename Body, typename Stored>
bool data_crcs_match(std::size_t chunks, Body&& body, Stored&& stored) {
  std::atomic<bool> failed{false};
  const std::uint32_t of_type = libdeflate_crc32(0, "IDAT", 4);
  parallel_chunks(chunks, 4, [&](std::size_t b, std::size_t e) {
    for (std::size_t k = b; k < e && !failed.load(std::memory_order_relaxed); ++k) {
      const std::span<const std::uint8_t> bytes = body(k);
      if (stored(k) != libdeflate_crc32(of_type, bytes.data(), bytes.size()))
        failed.store(true, std::memory_order_relaxed);
    }
  });
  return !failed.load();
}

// The block of frame memory of the float picture's size (and at least the picture
// data's) that the data is joined in and that the picture's conversion to floats takes
// up again once the decoder hands it on: the pages the join touched are touched once,
// not twice (a page's first touch costs more than the copy), and the rest are given
// their memory beside the inflate. A large picture in one chunk takes that block too,
// for the conversion to find it ready; a small one in one chunk takes none.
FrameSamples float_block(const PngLayout& layout, bool joining) {
  const PngHeader& h = layout.header;
  const std::size_t samples = std::size_t{h.width} * h.height * 3;
  FrameSamples block;
  if (joining || samples * sizeof(float) >= kFrameBlockBytes)
    block.resize(std::max(samples, (layout.data_bytes + sizeof(float) - 1) / sizeof(float)));
  return block;
}

std::optional<StillSamples> png_from_stream(const PngHeader& h, std::span<const std::uint8_t> stream,
                                            FrameSamples joined, std::size_t joined_bytes_written,
                                            const CodeConversion* convert);

std::optional<StillSamples> decode_png_fast(std::span<const std::uint8_t> bytes) {
  auto layout = walk_png(bytes.size(), [&](std::uint64_t offset, std::size_t n) {
    return bytes.subspan(static_cast<std::size_t>(offset), n);
  });
  if (!layout) return std::nullopt;
  const auto body = [&](std::size_t k) {
    return bytes.subspan(static_cast<std::size_t>(layout->data[k].offset), layout->data[k].length);
  };
  if (!data_crcs_match(layout->data.size(), body, [&](std::size_t k) {
        return big_endian32(bytes.data() + layout->data[k].offset + layout->data[k].length);
      }))
    return std::nullopt;
  // Data in several chunks is joined first, its parts copied to their places from the
  // threads of the row pool, which first touch their pages too.
  const std::size_t parts = layout->data.size();
  FrameSamples joined = float_block(*layout, parts > 1);
  if (parts == 1) return png_from_stream(layout->header, body(0), std::move(joined), 0, nullptr);
  auto* at = reinterpret_cast<std::uint8_t*>(joined.data());
  const std::vector<std::size_t> offsets = joined_offsets(*layout);
  parallel_chunks(parts, 4, [&](std::size_t b, std::size_t e) {
    for (std::size_t k = b; k < e; ++k) std::copy_n(body(k).data(), layout->data[k].length, at + offsets[k]);
  });
  const std::span<const std::uint8_t> stream(at, layout->data_bytes);
  return png_from_stream(layout->header, stream, std::move(joined), layout->data_bytes, nullptr);
}

// The common PNG read from its file, its data read straight into the block it is
// inflated from, in pieces across the row pool; nothing where `decode_png_fast` would
// give nothing, or where the file cannot be read as its walk found it.
std::optional<StillSamples> read_png_fast(const RegularFile& file, const CodeConversion* convert) {
  constexpr std::size_t kSignatureBytes = 8;
  static constexpr std::uint8_t kSignature[kSignatureBytes] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> scratch;
  const auto read = [&](std::uint64_t offset, std::size_t n) -> std::span<const std::uint8_t> {
    scratch.resize(n);
    auto got = file.read_at(scratch, offset);
    return got ? std::span<const std::uint8_t>(scratch.data(), *got) : std::span<const std::uint8_t>();
  };
  const std::span<const std::uint8_t> signature = read(0, kSignatureBytes);
  if (signature.size() != kSignatureBytes || !std::equal(signature.begin(), signature.end(), kSignature))
    return std::nullopt;
  auto layout = walk_png(file.size(), read);
  if (!layout) return std::nullopt;
  const std::size_t parts = layout->data.size();
  FrameSamples joined = float_block(*layout, true);
  auto* at = reinterpret_cast<std::uint8_t*>(joined.data());
  const std::vector<std::size_t> offsets = joined_offsets(*layout);
  // Each chunk is read in pieces of a few megabytes, with the CRC stored after it.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  struct Piece {
    std::size_t chunk;
    std::size_t from, bytes;  // within the chunk's body
  };
  std::vector<Piece> pieces;
  for (std::size_t k = 0; k < parts; ++k)
    for (std::size_t from = 0; from == 0 || from < layout->data[k].length; from += kPiece)
      pieces.push_back({k, from, std::min<std::size_t>(kPiece, layout->data[k].length - from)});
  std::vector<std::uint32_t> stored(parts, 0);
  std::atomic<bool> short_read{false};
  parallel_chunks(pieces.size(), 1, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      const Piece& p = pieces[i];
      const PngChunk& c = layout->data[p.chunk];
      auto got =
          file.read_at(std::span<std::uint8_t>(at + offsets[p.chunk] + p.from, p.bytes), c.offset + p.from);
      if (!got || *got != p.bytes) short_read.store(true, std::memory_order_relaxed);
      if (p.from + p.bytes == c.length) {
        std::uint8_t crc[4];
        auto tail = file.read_at(crc, c.offset + c.length);
        if (!tail || *tail != 4)
          short_read.store(true, std::memory_order_relaxed);
        else
          stored[p.chunk] = big_endian32(crc);
      }
    }
  });
  if (short_read.load()) return std::nullopt;
  const auto body = [&](std::size_t k) {
    return std::span<const std::uint8_t>(at + offsets[k], layout->data[k].length);
  };
  if (!data_crcs_match(parts, body, [&](std::size_t k) { return stored[k]; })) return std::nullopt;
  const std::span<const std::uint8_t> stream(at, layout->data_bytes);
  return png_from_stream(layout->header, stream, std::move(joined), layout->data_bytes, convert);
}

// The picture of a walked PNG from its data stream, which `joined` holds in its first
// `joined_bytes_written` bytes when they are not 0; `joined` is handed on as the
// samples' spare memory, or, with a conversion, holds the converted samples.
std::optional<StillSamples> png_from_stream(const PngHeader& h, std::span<const std::uint8_t> stream,
                                            FrameSamples joined, std::size_t joined_bytes_written,
                                            const CodeConversion* convert) {
  const std::size_t sample_bytes = h.depth / 8u;
  const std::size_t bpp = (h.colour == 6 ? 4 : 3) * sample_bytes;
  const std::size_t stride = h.width * bpp, filtered = h.height * (stride + 1);
  const std::size_t out_stride = std::size_t{h.width} * 3 * sample_bytes;
  const std::size_t samples = std::size_t{h.width} * h.height * 3;
  // One allocation holds the inflated stream and, row by row as it is unfiltered, the
  // picture: a row's output never reaches the stream of a row still to come.
  FrameCodes codes((std::max(filtered, h.height * out_stride) + 1) / 2);
  auto* base = reinterpret_cast<std::uint8_t*>(codes.data());
  // The pages of the joined block that hold none of the stream.
  constexpr std::size_t kPage = 4096;
  const std::size_t joined_bytes = joined.size() * sizeof(float);
  const std::size_t untouched_from =
      std::min((joined_bytes_written + kPage - 1) / kPage * kPage, joined_bytes);
  // The allocation's pages are given their memory beside the inflate, whose first pass
  // over the pieces writes none of them.
  tbb::task_group populating;
  populating.run([&] {
    populate_pages(base, codes.size() * sizeof(std::uint16_t));
    populate_pages(reinterpret_cast<std::uint8_t*>(joined.data()) + untouched_from,
                   joined_bytes - untouched_from);
  });
  // A long stream is inflated in pieces across the pool; one that gives no pieces, or a
  // broken one, whole.
  const std::size_t threads = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t piece_bytes = zlib_piece_bytes(stream.size(), threads);
  // The pieces keep what they make, before they know where it belongs, in the pages of
  // the joined block past the stream: the float picture's memory, written only once
  // the stream is inflated.
  const std::span<std::uint8_t> scratch(reinterpret_cast<std::uint8_t*>(joined.data()) + untouched_from,
                                        joined_bytes - untouched_from);
  bool inflated_whole =
      piece_bytes > 0 &&
      inflate_zlib_in_pieces(stream, std::span<std::uint8_t>(base, filtered), piece_bytes, scratch) > 0;
  if (!inflated_whole) {
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    std::size_t inflated = 0;
    inflated_whole = inflater &&
                     libdeflate_zlib_decompress(inflater, stream.data(), stream.size(), base, filtered,
                                                &inflated) == LIBDEFLATE_SUCCESS &&
                     inflated == filtered;
    if (inflater) libdeflate_free_decompressor(inflater);
  }
  populating.wait();
  if (!inflated_whole) return std::nullopt;
  // The rows are undone in place, in cells of a band of rows by a piece of a row, as a
  // wavefront across the pool: a cell needs the rows above it undone over its piece and
  // the pixel before its piece, so it runs once the cell above and the cell before it
  // have. A cell's pixels are then converted on its thread while the cells after it go
  // on elsewhere.
  const std::size_t in_stride = stride + 1;
  const std::size_t piece = bpp * 256, pieces = (stride + piece - 1) / piece;
  constexpr std::size_t kBandRows = 8;
  const std::size_t bands = (h.height + kBandRows - 1) / kBandRows;
  const std::vector<std::uint8_t> zeros(stride, 0);
  std::atomic<bool> failed{false};
  const auto undo_cell = [&](std::size_t band, std::size_t k) {
    const std::size_t b = k * piece, e = std::min(stride, b + piece);
    // The filtered bytes of the cell's piece of a row, read by the Paeth filter apart
    // from the bytes it writes over them.
    thread_local std::vector<std::uint8_t> raw;
    raw.resize(stride);
    for (std::size_t r = band * kBandRows; r < std::min<std::size_t>(h.height, (band + 1) * kBandRows); ++r) {
      std::uint8_t* cur = base + r * in_stride + 1;
      const std::uint8_t* prev = r == 0 ? zeros.data() : cur - in_stride;
      if (failed.load(std::memory_order_relaxed)) return;
      std::copy(cur + b, cur + e, raw.data() + b);
      if (!unfilter(bpp, cur[-1], cur, prev, raw.data(), b, e)) failed.store(true, std::memory_order_relaxed);
    }
  };
  // A cell's pixels as 16-bit codes, three a pixel, handed to `convert` with their place
  // in the float picture.
  FrameSamples floats;
  const auto convert_cell = [&](std::size_t band, std::size_t k) {
    if (!convert || failed.load(std::memory_order_relaxed)) return;
    const std::size_t x0 = k * piece / bpp, x1 = std::min(stride, (k + 1) * piece) / bpp;
    thread_local std::vector<std::uint16_t> cell_codes;
    cell_codes.resize((x1 - x0) * 3);
    const std::size_t channels = bpp / sample_bytes;
    for (std::size_t r = band * kBandRows; r < std::min<std::size_t>(h.height, (band + 1) * kBandRows); ++r) {
      const std::uint8_t* row = base + r * in_stride + 1;
      for (std::size_t x = x0; x < x1; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          const std::uint8_t* s = row + (x * channels + c) * sample_bytes;
          cell_codes[(x - x0) * 3 + c] =
              static_cast<std::uint16_t>(sample_bytes == 1 ? s[0] * 257u : (unsigned{s[0]} << 8) | s[1]);
        }
      (*convert)(cell_codes.data(), floats.data() + (r * h.width + x0) * 3, x1 - x0);
    }
  };
  if (convert) {
    floats = std::move(joined);
    if (floats.size() < samples) floats = FrameSamples(samples);
    floats.resize(samples);
  }
  parallel_wavefront(bands, pieces, undo_cell, convert_cell);
  if (failed.load()) return std::nullopt;
  if (convert) {
    StillSamples out = from_codes(h.width, h.height, {});
    out.floats = std::move(floats);
    out.converted = true;
    return out;
  }
  // Without a conversion the rows are written as codes in the same allocation, in order:
  // a row's codes reach back only over the undone bytes of rows already written.
  for (std::size_t r = 0; r < h.height; ++r) {
    const std::uint8_t* cur = base + r * in_stride + 1;
    std::uint8_t* dst = base + r * out_stride;
    if (sample_bytes == 1) {
      if (bpp == 3)
        std::memmove(dst, cur, stride);
      else
        for (std::size_t x = 0; x < h.width; ++x) std::memmove(dst + 3 * x, cur + 4 * x, 3);
    } else if (bpp == 6) {
      swap_sample_bytes(cur, dst, stride);
    } else {
      auto* out = reinterpret_cast<std::uint16_t*>(dst);
      for (std::size_t x = 0; x < h.width; ++x)
        for (std::size_t k = 0; k < 3; ++k) {
          const std::uint8_t* s = cur + (x * 4 + k) * 2;
          out[x * 3 + k] = static_cast<std::uint16_t>((s[0] << 8) | s[1]);
        }
    }
  }
  StillSamples out = sample_bytes == 1
                         ? from_bytes(h.width, h.height, std::span<const std::uint8_t>(base, samples))
                         : (codes.resize(samples), from_codes(h.width, h.height, std::move(codes)));
  out.spare = std::move(joined);
  return out;
}

Result<StillSamples> decode_png(std::span<const std::uint8_t> bytes) {
  if (auto fast = decode_png_fast(bytes)) return std::move(*fast);
  PngFailure failure;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, png_fail, png_quiet);
  if (!png) return error("the PNG reader could not be set up");
  png_infop info = png_create_info_struct(png);
  PngSource source{bytes};
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> buffer;
  FrameCodes codes;
  png_uint_32 w = 0, h = 0;
  if (setjmp(failure.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return error("PNG: {}", failure.message);
  }
  png_set_read_fn(png, &source, png_read_bytes);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  if (auto ok = check_size(w, h); !ok) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ok.error();
  }
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  const bool sixteen = png_get_bit_depth(png, info) == 16;
  if (sixteen) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 3) png_error(png, "the picture does not expand to RGB");
  const std::size_t row_samples = static_cast<std::size_t>(w) * 3;
  // A 16-bit picture is decoded straight into its codes, an 8-bit one into bytes.
  if (sixteen)
    codes.resize(static_cast<std::size_t>(h) * row_samples);
  else
    buffer.resize(static_cast<std::size_t>(h) * row_samples);
  auto* base = sixteen ? reinterpret_cast<std::uint8_t*>(codes.data()) : buffer.data();
  rows.resize(h);
  for (png_uint_32 r = 0; r < h; ++r) rows[r] = base + r * row_samples * (sixteen ? 2 : 1);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  if (!sixteen) return from_bytes(w, h, buffer);
  return from_codes(w, h, std::move(codes));
}

// ---- JPEG ----

struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  // The stream ended without its end marker: its text, kept for when data turns out
  // to be missing too.
  bool ended = false;
  char end_message[JMSG_LENGTH_MAX] = {};
};

// A failure after the stream ended early is told as the early end.
void jpeg_fail(j_common_ptr cinfo) {
  auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
  if (f->ended)
    std::memcpy(f->message, f->end_message, sizeof f->message);
  else
    (*cinfo->err->format_message)(cinfo, f->message);
  std::longjmp(f->jump, 1);
}

// libjpeg goes on past a file that ends early or holds corrupt data, filling the rest
// with grey, and only warns; those warnings fail the decode. A stream that only lacks
// its end marker warns that it ended (JWRN_JPEG_EOF) but never that the scan ran out
// of data (JWRN_HIT_MARKER): it is read, as long as every scanline came. Trace
// messages and other warnings stay quiet.
void jpeg_warn(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
      if (!f->ended) (*cinfo->err->format_message)(cinfo, f->end_message);
      f->ended = true;
      break;
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      jpeg_fail(cinfo);
      break;
    default:
      break;
  }
}

}  // namespace

Result<Rgb8Image> decode_jpeg(std::span<const std::uint8_t> bytes) {
  jpeg_decompress_struct cinfo{};
  JpegFailure failure;
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = jpeg_fail;
  failure.mgr.emit_message = jpeg_warn;
  Rgb8Image out;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return error("JPEG: {}", failure.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (auto ok = check_size(cinfo.image_width, cinfo.image_height); !ok) {
    jpeg_destroy_decompress(&cinfo);
    return ok.error();
  }
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    return error("JPEG: CMYK pictures are not read");
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  const std::size_t stride = static_cast<std::size_t>(out.width) * 3;
  out.bytes.resize(stride * out.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.bytes.data() + cinfo.output_scanline * stride;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  const bool complete = cinfo.output_scanline == cinfo.output_height;
  if (complete) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (!complete) return error("JPEG: {}", failure.ended ? failure.end_message : "the scan ended early");
  return out;
}

namespace {

// ---- TIFF ----

struct TiffSource {
  std::span<const std::uint8_t> bytes;
  toff_t pos = 0;
  std::string message;
};

tsize_t tiff_read(thandle_t h, tdata_t out, tsize_t n) {
  auto* s = static_cast<TiffSource*>(h);
  if (n < 0 || s->pos >= s->bytes.size()) return 0;
  const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), s->bytes.size() - s->pos);
  std::memcpy(out, s->bytes.data() + s->pos, count);
  s->pos += count;
  return static_cast<tsize_t>(count);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) {
  return 0;
}
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  const toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->bytes.size() : 0;
  s->pos = base + off;
  return s->pos;
}
int tiff_close(thandle_t) {
  return 0;
}
toff_t tiff_size(thandle_t h) {
  return static_cast<TiffSource*>(h)->bytes.size();
}
int tiff_map(thandle_t, tdata_t*, toff_t*) {
  return 0;
}
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

int tiff_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<TiffSource*>(user);
  if (s->message.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->message = buf;
  }
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

class TiffHandle {
 public:
  explicit TiffHandle(TiffSource& src) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kMaxPixels) * 16);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, &src);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, &src);
    tif_ = TIFFClientOpenExt("memory", "rm", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                             tiff_map, tiff_unmap, opts);
    TIFFOpenOptionsFree(opts);
  }
  ~TiffHandle() {
    if (tif_) TIFFClose(tif_);
  }
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  TIFF* get() const { return tif_; }

 private:
  TIFF* tif_ = nullptr;
};

template <typename T>
T tiff_field(TIFF* tif, ttag_t tag, T fallback) {
  T v = fallback;
  if (!TIFFGetFieldDefaulted(tif, tag, &v)) return fallback;
  return v;
}

// One sample of a scanline as a 16-bit value (integers) or a float (float data).
Result<StillSamples> tiff_scanlines(TIFF* tif, TiffSource& src, std::uint32_t w, std::uint32_t h,
                                    std::uint16_t bits, std::uint16_t spp, std::uint16_t format) {
  const bool is_float = format == SAMPLEFORMAT_IEEEFP;
  const std::size_t line_bytes = static_cast<std::size_t>(w) * spp * (bits / 8);
  if (static_cast<std::size_t>(TIFFScanlineSize64(tif)) < line_bytes)
    return error("TIFF: a scanline is too short");
  std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize64(tif)));
  const std::size_t n = static_cast<std::size_t>(w) * h * 3;
  FrameSamples out_float;
  FrameCodes out16;
  if (is_float)
    out_float.resize(n);
  else
    out16.resize(n);
  for (std::uint32_t r = 0; r < h; ++r) {
    if (TIFFReadScanline(tif, line.data(), r, 0) < 0)
      return error("TIFF: {}", src.message.empty() ? "a scanline could not be read" : src.message);
    for (std::uint32_t c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) {
        const std::size_t s = static_cast<std::size_t>(c) * spp + (spp >= 3 ? k : 0);
        const std::size_t o = (static_cast<std::size_t>(r) * w + c) * 3 + k;
        if (is_float) {
          float v;
          std::memcpy(&v, line.data() + s * 4, 4);
          out_float[o] = v;
        } else if (bits == 16) {
          std::uint16_t v;
          std::memcpy(&v, line.data() + s * 2, 2);
          out16[o] = v;
        } else {
          out16[o] = static_cast<std::uint16_t>(line[s] * 257u);  // 8 bits taken to 16
        }
      }
  }
  if (is_float) {
    const std::size_t replaced = sanitise_samples(out_float);
    return StillSamples{w, h, {}, std::move(out_float), true, replaced, {}};
  }
  return from_codes(w, h, std::move(out16));
}

Result<StillSamples> decode_tiff(std::span<const std::uint8_t> bytes) {
  TiffSource src{bytes, 0, {}};
  TiffHandle handle(src);
  TIFF* tif = handle.get();
  if (!tif) return error("TIFF: {}", src.message.empty() ? "not a readable TIFF file" : src.message);
  const auto w = tiff_field<std::uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
  const auto h = tiff_field<std::uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
  if (auto ok = check_size(w, h); !ok) return ok.error();
  const auto bits = tiff_field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
  const auto spp = tiff_field<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  // Colour and a few extra channels at most: a scanline of thousands of samples a pixel
  // would ask for gigabytes of a file of a few bytes.
  constexpr std::uint16_t kMostSamplesAPixel = 16;
  if (spp > kMostSamplesAPixel)
    return error("TIFF: {} samples a pixel are more than this program reads", spp);
  const auto format = tiff_field<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  const auto planar = tiff_field<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const auto photometric = tiff_field<std::uint16_t>(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  const bool plain_photometric = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK;
  const bool integer = format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16);
  const bool floating = format == SAMPLEFORMAT_IEEEFP && bits == 32;
  const bool channels_ok =
      (photometric == PHOTOMETRIC_RGB && spp >= 3) || (photometric == PHOTOMETRIC_MINISBLACK && spp >= 1);
  if (!TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG && plain_photometric && channels_ok &&
      (integer || floating))
    return tiff_scanlines(tif, src, w, h, bits, spp, format);
  if (floating) return error("TIFF: this layout of float samples is not read");
  // Every other layout goes through libtiff's 8-bit RGBA reader.
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(w) * h);
  if (!TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0))
    return error("TIFF: {}", src.message.empty() ? "the picture could not be read" : src.message);
  std::vector<std::uint8_t> rgb8(rgba.size() * 3);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    rgb8[i * 3 + 0] = static_cast<std::uint8_t>(TIFFGetR(rgba[i]));
    rgb8[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(rgba[i]));
    rgb8[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(rgba[i]));
  }
  rgba = {};
  return from_bytes(w, h, rgb8);
}

}  // namespace

std::size_t sanitise_samples(std::span<float> samples) {
  std::size_t replaced = 0;
  for (float& v : samples) {
    if (v >= -kLargestWorkingValue && v <= kLargestWorkingValue) continue;
    v = std::isnan(v) || v == -std::numeric_limits<float>::infinity() ? 0.0f
        : v > 0                                                       ? kLargestWorkingValue
                                                                      : -kLargestWorkingValue;
    ++replaced;
  }
  return replaced;
}

std::uint64_t picture_memory_bytes(std::uint64_t width, std::uint64_t height) {
  // What a process holds beside the picture: the stocks' tables and bakes, the window's
  // textures, its view renders (sized by the screen, not the picture) and their caches.
  constexpr std::uint64_t kFixedBytes = 1ull << 30;
  // Per pixel: the decoder's buffers and the float still, the picture in the working
  // space and its half-size copy, and the frames of a whole-frame render. Measured
  // peaks stay well below this: 19.5 bytes a pixel for a 96-megapixel still rendered
  // from the command line, 22.5 for the window holding one at 2560 x 1440, 43 for a
  // 12-megapixel raw, and the window with a 24-megapixel still under a batch export
  // 1.9 GB, under the 2.5 GB this gives it.
  constexpr std::uint64_t kBytesPerPixel = 64;
  return kFixedBytes + width * height * kBytesPerPixel;
}

std::uint64_t available_memory_bytes() {
  std::uint64_t available = UINT64_MAX;
  if (auto kb = keyed_number("/proc/meminfo", "MemAvailable:")) available = *kb * 1024;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t used = keyed_number("/proc/self/status", "VmSize:").value_or(0) * 1024;
    available = std::min<std::uint64_t>(available, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
  }
  if (auto folder = cgroup_folder()) {
    if (auto max = file_number(*folder / "memory.max")) {
      const std::uint64_t current = file_number(*folder / "memory.current").value_or(0);
      available = std::min(available, *max > current ? *max - current : 0);
    }
  }
  return available;
}

Status check_memory(std::uint64_t width, std::uint64_t height, std::uint64_t available) {
  const std::uint64_t needed = picture_memory_bytes(width, height);
  if (needed <= available) return success();
  return error(
      "a {}x{} picture needs about {} MB to develop and render, more than the {} MB this process can have",
      width, height, needed >> 20, available >> 20);
}

namespace {

StillImage still_image_of(StillSamples& d) {
  if (d.was_float)
    return StillImage{d.width, d.height, std::vector<float>(d.floats.begin(), d.floats.end()), true,
                      d.replaced};
  StillImage out{d.width, d.height, std::vector<float>(d.codes.size()), false, 0};
  for (std::size_t i = 0; i < d.codes.size(); ++i) out.samples[i] = unit_sample(d.codes[i]);
  return out;
}

}  // namespace

Result<StillImage> decode_still(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_still_samples(bytes);
  if (!decoded) return decoded.error();
  return still_image_of(*decoded);
}

Result<StillSamples> decode_still_samples(std::span<const std::uint8_t> bytes) {
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return decode_png(bytes);
  if (starts({0xff, 0xd8, 0xff})) {
    auto jpeg = decode_jpeg(bytes);
    if (!jpeg) return jpeg.error();
    return from_bytes(jpeg->width, jpeg->height, jpeg->bytes);
  }
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) ||
      starts({'M', 'M', 0, 43}))
    return decode_tiff(bytes);
  return error("the file is not a PNG, JPEG or TIFF picture");
}

namespace {

// Opens a picture file; only a regular file is read: a pipe or a device would block or
// never end.
Result<RegularFile> open_picture_file(const std::filesystem::path& path) {
  int os_error = 0;
  auto file = RegularFile::open(path, kMaxFileBytes, &os_error);
  if (!file) return os_error ? error("{}", system_error_text(os_error)) : file.error();
  return file;
}

Result<FileBytes> read_whole(const RegularFile& file) {
  FileBytes bytes(static_cast<std::size_t>(file.size()));
  // A large file is read in pieces across the row pool: each thread's copy out of the
  // system's cache, and the first touch of the fresh pages it copies into, run side by
  // side. A piece that comes short ends the contents there.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  const std::size_t pieces = (bytes.size() + kPiece - 1) / kPiece;
  std::vector<std::size_t> got(pieces, 0);
  std::atomic<bool> failed{false};
  parallel_chunks(pieces, 1, [&](std::size_t b, std::size_t e) {
    for (std::size_t k = b; k < e; ++k) {
      const std::size_t from = k * kPiece, n = std::min(kPiece, bytes.size() - from);
      auto read = file.read_at(std::span<std::uint8_t>(bytes.data() + from, n), from);
      if (!read)
        failed.store(true, std::memory_order_relaxed);
      else
        got[k] = *read;
    }
  });
  if (failed.load()) return error("the file could not be read to its end");
  std::size_t size = 0;
  for (std::size_t k = 0; k < pieces; ++k) {
    size += got[k];
    if (got[k] < std::min(kPiece, bytes.size() - k * kPiece)) break;
  }
  bytes.resize(size);
  return bytes;
}

// The file's contents mapped, or read where they cannot be.
Result<FileContents> contents_of(const RegularFile& file) {
  if (auto mapped = file.map()) return std::move(*mapped);
  auto bytes = read_whole(file);
  if (!bytes) return bytes.error();
  return FileContents(std::move(*bytes));
}

}  // namespace

Result<FileContents> read_file(const std::filesystem::path& path) {
  auto file = open_picture_file(path);
  if (!file) return file.error();
  return contents_of(*file);
}

Result<StillSamples> read_still_samples(const std::filesystem::path& path, const CodeConversion* convert) {
  auto file = open_picture_file(path);
  if (!file) return file.error();
  if (auto fast = read_png_fast(*file, convert)) return std::move(*fast);
  auto bytes = contents_of(*file);
  if (!bytes) return bytes.error();
  auto decoded = decode_still_samples(*bytes);
  if (!bytes->intact()) return error("{}", kFileCutWhileRead);
  return decoded;
}

std::string system_error_text(int code) {
  return fmt::format("{} (os error {})", std::error_code(code, std::generic_category()).message(), code);
}

Result<StillImage> read_still(const std::filesystem::path& path) {
  auto decoded = read_still_samples(path);
  if (!decoded) return decoded.error();
  return still_image_of(*decoded);
}

Rgb8Image rotate_clockwise(const Rgb8Image& image, int degrees) {
  const std::size_t w = image.width, h = image.height;
  const bool quarter = degrees == 90 || degrees == 270;
  Rgb8Image out{quarter ? image.height : image.width, quarter ? image.width : image.height,
                std::vector<std::uint8_t>(image.bytes.size())};
  const std::size_t ow = out.width;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::size_t ox = x, oy = y;
      if (degrees == 90)
        ox = h - 1 - y, oy = x;
      else if (degrees == 180)
        ox = w - 1 - x, oy = h - 1 - y;
      else if (degrees == 270)
        ox = y, oy = w - 1 - x;
      std::memcpy(&out.bytes[(oy * ow + ox) * 3], &image.bytes[(y * w + x) * 3], 3);
    }
  return out;
}

std::array<std::size_t, 2> fit_inside(std::size_t width, std::size_t height, std::size_t target_w,
                                      std::size_t target_h) {
  const double ratio = std::min(static_cast<double>(target_w) / static_cast<double>(width),
                                static_cast<double>(target_h) / static_cast<double>(height));
  const double nw = std::round(ratio * static_cast<double>(width));
  const double nh = std::round(ratio * static_cast<double>(height));
  constexpr double kMax = 4294967295.0;
  if (nw > kMax)
    return {static_cast<std::size_t>(kMax),
            std::max<std::size_t>(saturating_cast<std::uint32_t>(nh * kMax / nw), 1)};
  if (nh > kMax)
    return {std::max<std::size_t>(saturating_cast<std::uint32_t>(nw * kMax / nh), 1),
            static_cast<std::size_t>(kMax)};
  return {std::max<std::size_t>(saturating_cast<std::uint32_t>(nw), 1),
          std::max<std::size_t>(saturating_cast<std::uint32_t>(nh), 1)};
}

namespace {

float lanczos3(float x) {
  constexpr float kPi = 3.14159265358979f;
  if (x == 0.0f) return 1.0f;
  if (std::abs(x) >= 3.0f) return 0.0f;
  const float px = kPi * x;
  return 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

// The taps of one output position along an axis: first input index and weights.
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> axis_taps(std::size_t in, std::size_t out) {
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  const float scale = std::max(ratio, 1.0f);
  const float support = 3.0f * scale;
  std::vector<Taps> taps(out);
  for (std::size_t o = 0; o < out; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto lo =
        static_cast<std::size_t>(std::clamp(std::floor(centre - support), 0.0f, static_cast<float>(in - 1)));
    const auto hi =
        static_cast<std::size_t>(std::clamp(std::ceil(centre + support), 0.0f, static_cast<float>(in)));
    Taps& t = taps[o];
    t.first = lo;
    float sum = 0.0f;
    for (std::size_t i = lo; i < std::max(hi, lo + 1); ++i) {
      const float wgt = lanczos3((static_cast<float>(i) + 0.5f - centre) / scale);
      t.weights.push_back(wgt);
      sum += wgt;
    }
    if (sum != 0.0f)
      for (float& wgt : t.weights) wgt /= sum;
  }
  return taps;
}

}  // namespace

std::vector<float> resize_lanczos3(std::span<const float> rgb, std::size_t width, std::size_t height,
                                   std::size_t new_width, std::size_t new_height) {
  const auto tx = axis_taps(width, new_width);
  const auto ty = axis_taps(height, new_height);
  std::vector<float> across(height * new_width * 3);
  parallel_rows(height, [&](std::size_t y) {
    for (std::size_t x = 0; x < new_width; ++x)
      for (int k = 0; k < 3; ++k) {
        float acc = 0.0f;
        for (std::size_t i = 0; i < tx[x].weights.size(); ++i)
          acc += tx[x].weights[i] * rgb[(y * width + tx[x].first + i) * 3 + k];
        across[(y * new_width + x) * 3 + k] = acc;
      }
  });
  std::vector<float> out(new_height * new_width * 3);
  parallel_rows(new_height, [&](std::size_t y) {
    for (std::size_t x = 0; x < new_width; ++x)
      for (int k = 0; k < 3; ++k) {
        float acc = 0.0f;
        for (std::size_t i = 0; i < ty[y].weights.size(); ++i)
          acc += ty[y].weights[i] * across[((ty[y].first + i) * new_width + x) * 3 + k];
        out[(y * new_width + x) * 3 + k] = std::clamp(acc, 0.0f, 1.0f);
      }
  });
  return out;
}

std::vector<float> resize_nearest(std::span<const float> rgb, std::size_t width, std::size_t height,
                                  std::size_t new_width, std::size_t new_height) {
  auto source = [](std::size_t o, std::size_t in, std::size_t out) {
    const auto s = static_cast<std::size_t>(
        std::floor((static_cast<double>(o) + 0.5) * static_cast<double>(in) / static_cast<double>(out)));
    return std::min(s, in - 1);
  };
  std::vector<float> out(new_width * new_height * 3);
  parallel_rows(new_height, [&](std::size_t y) {
    const std::size_t sy = source(y, height, new_height);
    for (std::size_t x = 0; x < new_width; ++x) {
      const std::size_t sx = source(x, width, new_width);
      for (int k = 0; k < 3; ++k)
        out[(y * new_width + x) * 3 + k] = std::clamp(rgb[(sy * width + sx) * 3 + k], 0.0f, 1.0f);
    }
  });
  return out;
}

}  // namespace tintaver::imageload
