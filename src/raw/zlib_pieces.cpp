#include "raw/zlib_pieces.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "util/parallel.hpp"

namespace tintaver::imageload {

namespace {

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kLongestMatch = 258;
constexpr std::uint64_t kNoBit = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kNoRoomCheck = std::numeric_limits<std::size_t>::max();

// The stream's bits, least significant first, through a 64-bit buffer. Past the end of
// the stream it reads zeros; `overrun` says when it has read well past it.
class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

  void seek(std::uint64_t bit) {
    at_ = static_cast<std::size_t>(bit / 8);
    buf_ = 0;
    count_ = 0;
    refill();
    drop(static_cast<unsigned>(bit % 8));
  }
  // At least 56 bits in the buffer. A whole word is read where the stream has one: its
  // bits above the count are the stream's next bits, so reading them again later ORs
  // in the same values.
  void refill() {
    if (at_ + 8 <= size_) {
      std::uint64_t word;
      std::memcpy(&word, data_ + at_, 8);
      buf_ |= word << count_;
      at_ += (63 - count_) >> 3;
      count_ |= 56;
    } else {
      while (count_ < 56) {
        if (at_ < size_) buf_ |= std::uint64_t{data_[at_]} << count_;
        ++at_;
        count_ += 8;
      }
    }
  }
  std::uint64_t peek() const { return buf_; }
  void drop(unsigned n) {
    buf_ >>= n;
    count_ -= n;
  }
  std::uint32_t take(unsigned n) {
    const auto v = static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return v;
  }
  std::uint64_t bit() const { return std::uint64_t{at_} * 8 - count_; }
  bool overrun() const { return at_ > size_ + 8; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint64_t buf_ = 0;
  unsigned count_ = 0;
};

// A canonical Huffman code: codes of up to kTableBits bits are looked up in one table,
// longer ones (rare by their nature) are decoded a bit at a time. An entry is the symbol
// with its length in bits 16 and up; kNoSymbol has length 0 and is no symbol of any code.
constexpr std::uint32_t kNoSymbol = 0xffff;

template <unsigned kTableBits, unsigned kSymbols>
class Code {
 public:
  // False when `lengths` do not make a whole code; where `partial` allows it, a code of
  // one 1-bit word, or of none, passes (a distance code may be so).
  bool build(const std::uint8_t* lengths, unsigned n, bool partial) {
    counts_.fill(0);
    for (unsigned i = 0; i < n; ++i) ++counts_[lengths[i]];
    counts_[0] = 0;
    int left = 1;
    unsigned used = 0;
    for (unsigned len = 1; len < 16; ++len) {
      left = (left << 1) - counts_[len];
      if (left < 0) return false;
      used += counts_[len];
    }
    if (left > 0 && !(partial && (used == 0 || (used == 1 && counts_[1] == 1)))) return false;
    std::array<std::uint16_t, 16> offsets{};
    for (unsigned len = 1; len < 15; ++len)
      offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + counts_[len]);
    for (unsigned i = 0; i < n; ++i)
      if (lengths[i]) sorted_[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
    table_.fill(0);
    unsigned code = 0, index = 0;
    for (unsigned len = 1; len < 16; ++len, code <<= 1)
      for (unsigned j = 0; j < counts_[len]; ++j, ++code) {
        const std::uint32_t entry = sorted_[index++] | len << 16;
        if (len > kTableBits) continue;
        unsigned reversed = 0;
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        for (unsigned k = reversed; k < table_.size(); k += 1u << len) table_[k] = entry;
      }
    return true;
  }
  std::uint32_t entry(std::uint64_t bits) const {
    const std::uint32_t e = table_[bits & (table_.size() - 1)];
    return e ? e : long_entry(bits);
  }

 private:
  std::uint32_t long_entry(std::uint64_t bits) const {
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len < 16; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      const int count = counts_[len];
      if (code - count < first) return sorted_[index + (code - first)] | len << 16;
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return kNoSymbol;
  }

  std::array<std::uint32_t, std::size_t{1} << kTableBits> table_{};
  std::array<std::uint16_t, 16> counts_{};
  std::array<std::uint16_t, kSymbols> sorted_{};
};

using LiteralCode = Code<11, 288>;
using DistanceCode = Code<10, 32>;
using LengthsCode = Code<7, 19>;

struct Codes {
  LiteralCode literal;
  DistanceCode distance;
};

const Codes& fixed_codes() {
  static const Codes codes = [] {
    Codes c;
    std::array<std::uint8_t, 288> lit{};
    std::fill(lit.begin(), lit.begin() + 144, 8);
    std::fill(lit.begin() + 144, lit.begin() + 256, 9);
    std::fill(lit.begin() + 256, lit.begin() + 280, 7);
    std::fill(lit.begin() + 280, lit.end(), 8);
    std::array<std::uint8_t, 32> dist{};
    dist.fill(5);
    c.literal.build(lit.data(), 288, false);
    c.distance.build(dist.data(), 32, false);
    return c;
  }();
  return codes;
}

// Reads a dynamic block's codes, after its three header bits. False where they are not
// codes a deflate stream can hold: this is also what tells a block's start from any other
// place in a stream.
bool read_dynamic_codes(Bits& b, Codes& codes) {
  b.refill();
  const unsigned nlit = b.take(5) + 257, ndist = b.take(5) + 1, nlen = b.take(4) + 4;
  if (nlit > 286 || ndist > 30) return false;
  static constexpr std::array<std::uint8_t, 19> kOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> lens{};
  for (unsigned i = 0; i < nlen; ++i) {
    b.refill();
    lens[kOrder[i]] = static_cast<std::uint8_t>(b.take(3));
  }
  LengthsCode lengths;
  if (!lengths.build(lens.data(), 19, false)) return false;
  std::array<std::uint8_t, 286 + 30> all{};
  const unsigned total = nlit + ndist;
  for (unsigned n = 0; n < total;) {
    b.refill();
    const std::uint32_t e = lengths.entry(b.peek());
    b.drop(e >> 16);
    const unsigned sym = e & 0xffff;
    if (sym < 16) {
      all[n++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    unsigned repeat;
    std::uint8_t value = 0;
    if (sym == 16) {
      if (n == 0) return false;
      value = all[n - 1];
      repeat = 3 + b.take(2);
    } else if (sym == 17) {
      repeat = 3 + b.take(3);
    } else if (sym == 18) {
      repeat = 11 + b.take(7);
    } else {
      return false;
    }
    if (repeat > total - n) return false;
    std::fill_n(all.begin() + n, repeat, value);
    n += repeat;
  }
  if (all[256] == 0) return false;
  return codes.literal.build(all.data(), nlit, false) && codes.distance.build(all.data() + nlit, ndist, true);
}

constexpr std::array<std::uint16_t, 29> kLengthBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Where a piece writes: elements [0, end) of `data`, `pos` of them made so far, and the
// kWindow elements before data[0] in `window` (none: a match may not reach before it).
// `lowest` is the lowest place in `window` a match has copied.
template <typename T>
struct Output {
  T* data;
  std::size_t pos;
  std::size_t end;
  const T* window;
  std::size_t lowest = kWindow;
};

enum class Step { kEnd, kRoom, kFault };

enum class Symbol { kMore, kEnd, kFault };

// Inflates one symbol into data[pos...]. A careful call checks every write against
// `end`; elsewhere the caller has seen that the longest match fits.
template <bool kCareful, typename T>
inline Symbol inflate_symbol(Bits& b, const Codes& codes, Output<T>& out, T* data, std::size_t& pos,
                             std::size_t end) {
  constexpr std::size_t kPerWord = 8 / sizeof(T);
  // 56 bits hold the longest symbol with its match: 15 + 5 + 15 + 13.
  b.refill();
  std::uint32_t e = codes.literal.entry(b.peek());
  b.drop(e >> 16);
  unsigned sym = e & 0xffff;
  if (sym < 256) {
    if (kCareful && pos >= end) return Symbol::kFault;
    data[pos++] = static_cast<T>(sym);
    // A second literal fits in what the buffer still holds.
    e = codes.literal.entry(b.peek());
    if ((e & 0xffff) >= 256) return Symbol::kMore;
    if (kCareful && pos >= end) return Symbol::kFault;
    b.drop(e >> 16);
    data[pos++] = static_cast<T>(e & 0xffff);
    return Symbol::kMore;
  }
  if (sym == 256) return Symbol::kEnd;
  sym -= 257;
  if (sym >= kLengthBase.size()) return Symbol::kFault;
  const std::size_t length = kLengthBase[sym] + b.take(kLengthExtra[sym]);
  e = codes.distance.entry(b.peek());
  b.drop(e >> 16);
  const unsigned ds = e & 0xffff;
  if (ds >= kDistanceBase.size()) return Symbol::kFault;
  const std::size_t distance = kDistanceBase[ds] + b.take(kDistanceExtra[ds]);
  if (kCareful && length > end - pos) return Symbol::kFault;
  T* to = data + pos;
  if (distance <= pos) {
    const T* from = to - distance;
    if (distance >= kPerWord && (!kCareful || length + kPerWord <= end - pos)) {
      for (std::size_t i = 0; i < length; i += kPerWord) std::memcpy(to + i, from + i, 8);
    } else {
      for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
  } else {
    const std::size_t before = distance - pos;
    if (!out.window || before > kWindow) return Symbol::kFault;
    const std::size_t first = kWindow - before;
    out.lowest = std::min(out.lowest, first);
    const std::size_t from_window = std::min(length, before);
    for (std::size_t i = 0; i < from_window; ++i) to[i] = out.window[first + i];
    for (std::size_t i = from_window; i < length; ++i) to[i] = data[pos + i - distance];
  }
  pos += length;
  return Symbol::kMore;
}

// Inflates the symbols of a block until its end, until more than `soft_end` elements are
// made (between two symbols: kRoom), or to a fault (a symbol no code has, a match
// reaching before the window or past `end`).
template <typename T>
Step inflate_symbols(Bits& bits, const Codes& codes, Output<T>& out, std::size_t soft_end) {
  // The reader is copied in and back out: bytes written through `data` could alias it,
  // which would keep its state out of registers.
  Bits b = bits;
  T* const data = out.data;
  const std::size_t end = out.end;
  // Below this no symbol can reach `end` or pass `soft_end` by more than one.
  const std::size_t far = std::min(end, soft_end == kNoRoomCheck ? end : soft_end + 1);
  const std::size_t margin = kLongestMatch + 8 / sizeof(T) + 2;
  std::size_t pos = out.pos;
  Symbol last = Symbol::kMore;
  Step step = Step::kFault;
  for (;;) {
    while (far >= margin && pos <= far - margin && last == Symbol::kMore)
      last = inflate_symbol<false>(b, codes, out, data, pos, end);
    if (last == Symbol::kMore) {
      if (pos > soft_end) {
        step = Step::kRoom;
        break;
      }
      if (b.overrun()) break;
      last = inflate_symbol<true>(b, codes, out, data, pos, end);
    }
    if (last == Symbol::kEnd) step = Step::kEnd;
    if (last != Symbol::kMore) break;
  }
  out.pos = pos;
  bits = b;
  return step;
}

// Inflates blocks from where `b` stands until one starts at or past `stop_bit` or the
// stream's last block ends; `final` says which. `make_room` is called when more than
// `soft_end` elements are made, and stops the inflate when it returns false. Between two
// blocks `pause()` may stop it too, `b` left at the next block. False at a fault.
template <typename T, typename MakeRoom, typename Pause>
bool inflate_blocks(Bits& b, std::span<const std::uint8_t> in, std::uint64_t stop_bit, Output<T>& out,
                    std::size_t soft_end, MakeRoom&& make_room, Pause&& pause, bool& final) {
  Codes dynamic;
  final = false;
  for (;;) {
    if (b.overrun()) return false;
    if (b.bit() >= stop_bit || pause()) return true;
    b.refill();
    const bool last = b.take(1) != 0;
    const unsigned type = b.take(2);
    const Codes* codes = &dynamic;
    if (type == 0) {
      b.drop(static_cast<unsigned>((8 - b.bit() % 8) % 8));
      const std::uint32_t len = b.take(16), nlen = b.take(16);
      if ((len ^ 0xffffu) != nlen) return false;
      std::size_t from = static_cast<std::size_t>(b.bit() / 8), n = len;
      if (from > in.size() || n > in.size() - from) return false;
      b.seek((std::uint64_t{from} + n) * 8);
      while (n > 0) {
        if (out.pos > soft_end && !make_room()) return false;
        const std::size_t k = std::min(n, out.end - out.pos);
        if (k == 0) return false;
        std::copy_n(in.data() + from, k, out.data + out.pos);
        out.pos += k;
        from += k;
        n -= k;
      }
      codes = nullptr;
    } else if (type == 1) {
      codes = &fixed_codes();
    } else if (type != 2 || !read_dynamic_codes(b, dynamic)) {
      return false;
    }
    if (codes) {
      for (;;) {
        const Step step = inflate_symbols(b, *codes, out, soft_end);
        if (step == Step::kEnd) break;
        if (step == Step::kFault || !make_room()) return false;
      }
    }
    if (last) {
      final = true;
      return !b.overrun();
    }
  }
}

// Whether a dynamic block that is not the stream's last starts at `bit`.
bool block_starts_at(Bits& b, Codes& codes, std::span<const std::uint8_t> in, std::uint64_t bit) {
  std::uint64_t word;
  std::memcpy(&word, in.data() + bit / 8, 8);
  word >>= bit % 8;
  // Not last, dynamic codes, and no more than 286 literal and 30 distance codes.
  if ((word & 7) != 4 || ((word >> 3) & 31) > 29 || ((word >> 8) & 31) > 29) return false;
  b.seek(bit + 3);
  return read_dynamic_codes(b, codes);
}

// The first place in [from, to) where a dynamic block starts, or kNoBit.
std::uint64_t find_block(std::span<const std::uint8_t> in, std::uint64_t from, std::uint64_t to) {
  Bits b(in);
  Codes codes;
  to = std::min<std::uint64_t>(to, in.size() < 8 ? 0 : (in.size() - 8) * 8);
  for (std::uint64_t bit = from; bit < to; ++bit)
    if (block_starts_at(b, codes, in, bit)) return bit;
  return kNoBit;
}

// Memory that pieces keep what they make in, in chunks taken as they go, before they
// know where in the output it belongs.
class Scratch {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 18;

  explicit Scratch(std::span<std::uint8_t> memory) : memory_(memory) {}
  // A chunk of kChunk bytes, or nullptr once they are all taken.
  std::uint8_t* take() {
    if (memory_.size() < kChunk) return nullptr;
    const std::size_t at = next_.fetch_add(kChunk, std::memory_order_relaxed);
    return at <= memory_.size() - kChunk ? memory_.data() + at : nullptr;
  }

 private:
  std::span<std::uint8_t> memory_;
  std::atomic<std::size_t> next_{0};
};

// What the first inflate of a piece learns, and what it kept of what it made.
struct Scan {
  bool ok = false;
  bool final = false;
  std::uint64_t end_bit = 0;
  std::size_t bytes = 0;
  // Its last kWindow bytes: values below 256 are bytes, 256 + i the byte at i of the
  // window before the piece.
  std::vector<std::uint16_t> window;
  // The lowest place of the window before it that the piece copies.
  std::size_t lowest = kWindow;
  // Whether all it made is kept: in `head`, its first elements in the form of `window`,
  // then in the bytes of `chunks`, in order. The first piece, whose place is known, is
  // kept where it belongs. A piece not kept is inflated again once its window is known.
  bool kept = false;
  std::vector<std::uint16_t> head;
  std::vector<std::span<const std::uint8_t>> chunks;
};

// The last kWindow elements an output has made, those before its data taken from its
// window (or zero without one), as `Scan::window` holds them.
template <typename T>
std::vector<std::uint16_t> last_window(const Output<T>& out) {
  std::vector<std::uint16_t> window(kWindow, 0);
  for (std::size_t i = 0; i < kWindow; ++i) {
    if (out.pos + i >= kWindow)
      window[i] = out.data[out.pos + i - kWindow];
    else if (out.window)
      window[i] = out.window[out.pos + i];
  }
  return window;
}

// The first inflate of a piece. Its first blocks are made as window places and bytes,
// until its last kWindow elements are all bytes: from then on no match can reach the
// window before the piece, and the rest is made as bytes into chunks of `scratch`, kept
// for the output. Where it takes longer than that to leave the window behind, or the
// scratch runs out, what is made only passes through a ring, and the piece is not kept.
Scan scan_piece(std::span<const std::uint8_t> in, std::uint64_t start, std::uint64_t stop,
                std::span<std::uint8_t> out_of_first, Scratch& scratch, std::size_t most_bytes) {
  Scan scan;
  Bits b(in);
  b.seek(start);
  bool final = false;
  const auto finish = [&](const auto& out, std::size_t made) {
    if (made > most_bytes) return;
    scan.final = final;
    scan.end_bit = b.bit();
    scan.bytes = made;
    scan.window = last_window(out);
    scan.ok = true;
  };
  const auto never = [] { return false; };
  if (!out_of_first.empty()) {
    // The first piece copies nothing from before it: it is made where it belongs.
    Output<std::uint8_t> out{out_of_first.data(), 0, out_of_first.size(), nullptr};
    if (!inflate_blocks(b, in, stop, out, kNoRoomCheck, never, never, final)) return scan;
    scan.kept = true;
    finish(out, out.pos);
    return scan;
  }

  constexpr std::size_t kRoom = std::size_t{1} << 18, kMargin = kLongestMatch + 8;
  // Only the window before the piece is written before the inflate writes the rest.
  const auto kept = std::make_unique_for_overwrite<std::uint16_t[]>(kWindow + kRoom + kMargin);
  std::uint16_t* const buf = kept.get();
  for (std::size_t i = 0; i < kWindow; ++i) buf[i] = static_cast<std::uint16_t>(256 + i);
  Output<std::uint16_t> head{buf + kWindow, 0, kRoom + kMargin, buf};
  std::size_t moved = 0;
  bool moved_once = false;
  // The last kWindow elements move to the front; a piece that makes more than the whole
  // stream may is not inflated further.
  const auto make_room = [&] {
    if (!moved_once) scan.lowest = head.lowest;
    moved_once = true;
    std::memmove(buf, head.data + head.pos - kWindow, kWindow * sizeof(std::uint16_t));
    moved += head.pos;
    head.pos = 0;
    head.window = buf;
    return moved <= most_bytes;
  };
  // Between blocks of the head, whether its last kWindow elements are bytes, with a
  // chunk to go on in: a window place found puts off the next look until it is out of
  // the last kWindow.
  std::size_t look_from = kWindow;
  std::uint8_t* chunk = nullptr;
  const auto left_window = [&] {
    if (moved_once || head.pos < look_from) return false;
    for (std::size_t i = head.pos; i-- > head.pos - kWindow;)
      if (head.data[i] >= 256) {
        look_from = i + 1 + kWindow;
        return false;
      }
    chunk = scratch.take();
    return chunk != nullptr;
  };
  if (!inflate_blocks(b, in, stop, head, kRoom, make_room, left_window, final)) return scan;
  if (!moved_once) scan.lowest = head.lowest;
  if (!chunk) {
    // The piece ended in its head: kept whole there, unless it went round the ring.
    if (!moved_once) {
      scan.kept = true;
      scan.head.assign(head.data, head.data + head.pos);
    }
    finish(head, moved + head.pos);
    return scan;
  }

  // The head is kept, and the rest made as bytes into chunks, each chunk's window the
  // end of the chunk before it (the head's end, as bytes, for the first).
  scan.head.assign(head.data, head.data + head.pos);
  std::array<std::uint8_t, kWindow> head_end;
  for (std::size_t i = 0; i < kWindow; ++i)
    head_end[i] = static_cast<std::uint8_t>(head.data[head.pos - kWindow + i]);
  const std::size_t head_bytes = head.pos;
  Output<std::uint8_t> body{chunk, 0, Scratch::kChunk, head_end.data()};
  std::unique_ptr<std::uint8_t[]> ring;
  std::size_t made = head_bytes;
  const auto next_chunk = [&] {
    made += body.pos;
    if (made > most_bytes) return false;
    if (!ring) {
      scan.chunks.emplace_back(body.data, body.pos);
      if (std::uint8_t* next = scratch.take()) {
        body.window = body.data + body.pos - kWindow;
        body.data = next;
        body.pos = 0;
        return true;
      }
      // Out of scratch: the rest passes through a ring, and the piece is inflated again.
      ring = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow + Scratch::kChunk);
    }
    std::memmove(ring.get(), body.data + body.pos - kWindow, kWindow);
    body.window = ring.get();
    body.data = ring.get() + kWindow;
    body.pos = 0;
    return true;
  };
  if (!inflate_blocks(b, in, stop, body, Scratch::kChunk - kMargin, next_chunk, never, final)) return scan;
  if (!ring) scan.chunks.emplace_back(body.data, body.pos);
  scan.kept = !ring;
  if (ring) scan.head = {}, scan.chunks = {};
  finish(body, made + body.pos);
  return scan;
}

}  // namespace

std::size_t zlib_piece_bytes(std::size_t in_bytes, std::size_t threads) {
  // A piece that finds no room to keep what it makes inflates its bytes twice, a little
  // slower than libdeflate inflates them once: on fewer than four threads the whole
  // stream is inflated sooner then.
  constexpr std::size_t kWholeBelow = std::size_t{4} << 20, kLeast = std::size_t{512} << 10;
  if (threads < 4 || in_bytes < kWholeBelow) return 0;
  return std::max(kLeast, in_bytes / (threads * 4));
}

std::size_t inflate_zlib_in_pieces(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                   std::size_t piece_bytes, std::span<std::uint8_t> scratch,
                                   std::size_t* inflated_again) {
  constexpr std::size_t kHeader = 2, kTrailer = 4;
  if (piece_bytes == 0 || in.size() < kHeader + kTrailer + 8) return 0;
  const unsigned cmf = in[0], flg = in[1];
  if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return 0;

  // A search for a block's start every `piece_bytes` of stream after the first piece.
  const std::size_t searches = (in.size() - kHeader - kTrailer) / piece_bytes;
  if (searches < 1) return 0;
  std::vector<std::uint64_t> found(searches + 1, kNoBit);
  found[0] = kHeader * 8;
  const std::uint64_t stream_end = std::uint64_t{in.size() - kTrailer} * 8;
  parallel_chunks(searches, 1, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b + 1; i <= e; ++i) {
      const std::uint64_t from = std::uint64_t{kHeader + i * piece_bytes} * 8;
      found[i] = find_block(in, from, std::min(stream_end, from + std::uint64_t{piece_bytes} * 8));
    }
  });
  std::vector<std::uint64_t> starts;
  for (const std::uint64_t bit : found)
    if (bit != kNoBit) starts.push_back(bit);
  const std::size_t pieces = starts.size();
  if (pieces < 2) return 0;
  const auto stop_of = [&](std::size_t j) { return j + 1 < pieces ? starts[j + 1] : kNoBit; };

  std::vector<Scan> scans(pieces);
  Scratch chunks(scratch);
  parallel_chunks(pieces, 1, [&](std::size_t b, std::size_t e) {
    for (std::size_t j = b; j < e; ++j)
      scans[j] =
          scan_piece(in, starts[j], stop_of(j), j == 0 ? out : std::span<std::uint8_t>(), chunks, out.size());
  });
  // The pieces must meet: each ends where the next starts, only the last ends the
  // stream, and none copies bytes from before the stream's start.
  std::vector<std::size_t> offsets(pieces);
  std::size_t made = 0;
  for (std::size_t j = 0; j < pieces; ++j) {
    const Scan& s = scans[j];
    if (!s.ok || s.final != (j + 1 == pieces) || (j + 1 < pieces && s.end_bit != starts[j + 1])) return 0;
    if (j > 0 && s.lowest < kWindow - std::min(made, kWindow)) return 0;
    offsets[j] = made;
    made += s.bytes;
    if (made > out.size()) return 0;
  }
  if (made != out.size()) return 0;
  const std::size_t trailer = static_cast<std::size_t>((scans.back().end_bit + 7) / 8);
  if (trailer + kTrailer > in.size()) return 0;

  // Each piece's window in bytes, in order: a piece's window places stand for bytes of
  // the one before.
  std::vector<std::uint8_t> windows(pieces * kWindow);
  for (std::size_t j = 0; j < pieces; ++j) {
    std::uint8_t* w = windows.data() + j * kWindow;
    const std::uint8_t* before = j > 0 ? w - kWindow : nullptr;
    for (std::size_t i = 0; i < kWindow; ++i) {
      const std::uint16_t v = scans[j].window[i];
      w[i] = v < 256 ? static_cast<std::uint8_t>(v) : before ? before[v - 256] : 0;
    }
    scans[j].window = {};
  }

  // Each piece to its place: what was kept written out, its window places taken from
  // the window before it, and the others inflated again.
  if (inflated_again)
    *inflated_again = static_cast<std::size_t>(
        std::count_if(scans.begin(), scans.end(), [](const Scan& s) { return !s.kept; }));
  std::vector<std::uint32_t> adlers(pieces);
  std::atomic<bool> faulted{false};
  parallel_chunks(pieces, 1, [&](std::size_t b, std::size_t e) {
    for (std::size_t j = b; j < e; ++j) {
      std::uint8_t* const to = out.data() + offsets[j];
      const std::uint8_t* const before = j > 0 ? windows.data() + (j - 1) * kWindow : nullptr;
      Scan& s = scans[j];
      if (s.kept && j > 0) {
        std::size_t at = 0;
        for (const std::uint16_t v : s.head)
          to[at++] = v < 256 ? static_cast<std::uint8_t>(v) : before[v - 256];
        for (const auto chunk : s.chunks) {
          std::memcpy(to + at, chunk.data(), chunk.size());
          at += chunk.size();
        }
        if (at != s.bytes) faulted.store(true, std::memory_order_relaxed);
      } else if (!s.kept) {
        Output<std::uint8_t> o{to, 0, s.bytes, before};
        Bits bits(in);
        bits.seek(starts[j]);
        bool final = false;
        const auto never = [] { return false; };
        if (!inflate_blocks(bits, in, stop_of(j), o, kNoRoomCheck, never, never, final) || o.pos != s.bytes ||
            bits.bit() != s.end_bit) {
          faulted.store(true, std::memory_order_relaxed);
          continue;
        }
      }
      s.head = {};
      adlers[j] = libdeflate_adler32(1, to, s.bytes);
    }
  });
  if (faulted.load()) return 0;
  std::uint32_t adler = adlers[0];
  for (std::size_t j = 1; j < pieces; ++j)
    adler =
        static_cast<std::uint32_t>(adler32_combine(adler, adlers[j], static_cast<z_off_t>(scans[j].bytes)));
  const std::uint32_t stored = std::uint32_t{in[trailer]} << 24 | std::uint32_t{in[trailer + 1]} << 16 |
                               std::uint32_t{in[trailer + 2]} << 8 | in[trailer + 3];
  return adler == stored ? pieces : 0;
}

}  // namespace tintaver::imageload
