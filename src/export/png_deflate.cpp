#include "export/png_deflate.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <queue>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tintaver::png_deflate {
namespace {

constexpr std::size_t kStoredMax = 65535;  // bytes of one stored block
// A block codes this many bytes of data at most, so that its codes follow the
// picture's changes much as zlib's blocks of 16384 symbols do, for a header of about
// 150 bytes, and so that a block stored instead is one stored block.
constexpr std::size_t kBlockBytes = kStoredMax;
constexpr unsigned kMinRun = 3, kMaxRun = 258;
constexpr unsigned kLiteralCodes = 286, kDistanceCodes = 2, kLengthCodes = 19;
constexpr unsigned kEndOfBlock = 256;

// The lengths' codes 257 to 285 (RFC 1951, 3.2.5): the first length of each and its
// extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order in which the code-length code's lengths are sent.
constexpr std::array<std::uint8_t, kLengthCodes> kLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// A run's code (0 to 28, for symbols 257 to 285) and extra bits, by run length.
struct RunCode {
  std::uint8_t code = 0, extra_bits = 0;
  std::uint16_t extra = 0;
};
const std::array<RunCode, kMaxRun + 1>& run_codes() {
  static const auto table = [] {
    std::array<RunCode, kMaxRun + 1> t{};
    for (unsigned len = kMinRun; len <= kMaxRun; ++len) {
      unsigned code = 28;
      while (kLengthBase[code] > len) --code;
      t[len] = {static_cast<std::uint8_t>(code), kLengthExtra[code],
                static_cast<std::uint16_t>(len - kLengthBase[code])};
    }
    return t;
  }();
  return table;
}

// Bits written least significant first, as DEFLATE packs them, into memory sized
// beforehand with eight bytes to spare: each put stores the whole word held and moves
// on by the bytes it completed, with no test. It is passed by value, so that the
// compiler keeps it in registers while the output is stored through its pointer.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* at) : at_(at) {}
  // At most 56 bits at a time (the at most 7 bits held and these fill one word).
  void put(std::uint64_t value, unsigned bits) {
    acc_ |= value << fill_;
    fill_ += bits;
    const std::uint64_t held = acc_;
    std::memcpy(at_, &held, 8);
    at_ += fill_ >> 3;
    acc_ >>= fill_ & ~7u;
    fill_ &= 7u;
  }
  // Pads with zero bits to the next byte boundary.
  void align() {
    if (fill_ == 0) return;
    *at_++ = static_cast<std::uint8_t>(acc_);
    acc_ = 0;
    fill_ = 0;
  }
  // Bytes copied at a byte boundary (after `align`).
  void bytes(const std::uint8_t* data, std::size_t n) {
    std::memcpy(at_, data, n);
    at_ += n;
  }
  std::uint8_t* end() const { return at_; }

 private:
  std::uint8_t* at_;
  std::uint64_t acc_ = 0;
  unsigned fill_ = 0;
};

// The canonical codes of code lengths (RFC 1951, 3.2.2), bit-reversed for writing
// least significant bit first.
template <std::size_t N>
std::array<std::uint16_t, N> canonical_codes(const std::array<std::uint8_t, N>& lengths) {
  std::array<unsigned, 16> count{}, next{};
  for (std::uint8_t l : lengths) ++count[l];
  count[0] = 0;
  unsigned code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::array<std::uint16_t, N> codes{};
  for (std::size_t s = 0; s < N; ++s) {
    const unsigned l = lengths[s];
    if (l == 0) continue;
    unsigned c = next[l]++, reversed = 0;
    for (unsigned b = 0; b < l; ++b, c >>= 1) reversed = (reversed << 1) | (c & 1u);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
  return codes;
}

// A block's runs (where each starts, after the byte it repeats, and its length) and the
// counts of its symbols: literals 0 to 255, the end of the block and the runs' codes.
struct Tokens {
  std::vector<std::uint32_t> run_at;
  std::vector<std::uint16_t> run_length;
  std::array<std::uint32_t, kLiteralCodes> counts{};
  std::size_t extra_bits = 0;  // of the runs' lengths
};

// The first place at or after `i` where a byte is followed by kMinRun copies of
// itself, or `n`; sixteen places at a time where the processor compares bytes so.
std::size_t next_run(const std::uint8_t* d, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  for (; i + 34 <= n; i += 16) {
    const auto at = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k)); };
    // Bit k: byte i + k equals the byte after it.
    const auto same =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(at(i), at(i + 1)))) |
        (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(at(i + 16), at(i + 17)))) << 16);
    const std::uint32_t starts = same & (same >> 1) & (same >> 2) & 0xffffu;
    if (starts != 0) return i + static_cast<std::size_t>(__builtin_ctz(starts));
  }
#endif
  for (; i + kMinRun < n; ++i)
    if (d[i + 1] == d[i] && d[i + 2] == d[i] && d[i + 3] == d[i]) return i;
  return n;
}

// Cuts `data` into literals and runs: a byte followed by at least kMinRun copies of
// itself is the byte and a run of those copies at distance 1. Every byte is counted
// as a literal first (four tables, so that equal bytes in a row do not wait on one
// another's count), and a run's copies are taken off its byte's count.
void tokenise(std::span<const std::uint8_t> data, Tokens& t) {
  const auto& codes = run_codes();
  t.run_at.clear();
  t.run_length.clear();
  t.extra_bits = 0;
  const std::size_t n = data.size();
  const std::uint8_t* d = data.data();
  std::array<std::array<std::uint32_t, 256>, 4> counts{};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++counts[0][d[i]];
    ++counts[1][d[i + 1]];
    ++counts[2][d[i + 2]];
    ++counts[3][d[i + 3]];
  }
  for (; i < n; ++i) ++counts[0][d[i]];
  t.counts.fill(0);
  for (unsigned b = 0; b < 256; ++b) t.counts[b] = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
  for (i = 0; (i = next_run(d, i, n)) < n;) {
    const std::uint8_t b = d[i];
    std::size_t j = i + 4;
    const std::size_t end = std::min(n, i + 1 + kMaxRun);
    while (j < end && d[j] == b) ++j;
    const auto run = static_cast<unsigned>(j - i - 1);
    const RunCode& rc = codes[run];
    t.run_at.push_back(static_cast<std::uint32_t>(i + 1));
    t.run_length.push_back(static_cast<std::uint16_t>(run));
    t.counts[b] -= run;
    ++t.counts[257 + rc.code];
    t.extra_bits += rc.extra_bits;
    i = j;
  }
  ++t.counts[kEndOfBlock];
}

BitWriter put_stored(BitWriter w, std::span<const std::uint8_t> data, bool final_block) {
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kStoredMax, data.size() - at);
    const bool final = final_block && at + n == data.size();
    w.put(final ? 1u : 0u, 3);  // BFINAL, BTYPE 00
    w.align();
    const std::uint8_t head[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)};
    w.bytes(head, 4);
    if (n > 0) w.bytes(data.data() + at, n);
    at += n;
  } while (at < data.size());
  return w;
}

// One block of `data` with its own codes, or stored where those would not make it
// smaller.
BitWriter put_block(BitWriter w, std::span<const std::uint8_t> data, bool final_block, Tokens& t) {
  tokenise(data, t);
  std::array<std::uint8_t, kLiteralCodes> lit_len{};
  code_lengths(t.counts, 15, lit_len);
  // Both distance codes (1 and 2) are given one bit, a complete code that every
  // decoder takes; only distance 1 is used.
  const std::array<std::uint8_t, kDistanceCodes> dist_len = {1, 1};
  // The code lengths, sent as the code-length code's symbols 0 to 15 (no repeats).
  std::array<std::uint32_t, kLengthCodes> length_counts{};
  for (std::uint8_t l : lit_len) ++length_counts[l];
  for (std::uint8_t l : dist_len) ++length_counts[l];
  std::array<std::uint8_t, kLengthCodes> length_len{};
  code_lengths(length_counts, 7, length_len);
  unsigned sent_lengths = kLengthCodes;
  while (sent_lengths > 4 && length_len[kLengthOrder[sent_lengths - 1]] == 0) --sent_lengths;
  std::size_t bits = 3 + 5 + 5 + 4 + 3 * std::size_t{sent_lengths} + t.extra_bits + t.run_at.size();
  for (std::size_t s = 0; s < kLengthCodes; ++s) bits += std::size_t{length_counts[s]} * length_len[s];
  for (std::size_t s = 0; s < kLiteralCodes; ++s) bits += std::size_t{t.counts[s]} * lit_len[s];
  if (bits >= 8 * (data.size() + 5)) return put_stored(w, data, final_block);
  const auto lit_code = canonical_codes(lit_len);
  const auto length_code = canonical_codes(length_len);
  w.put(final_block ? 1u : 0u, 1);
  w.put(2, 2);  // dynamic codes
  w.put(kLiteralCodes - 257, 5);
  w.put(kDistanceCodes - 1, 5);
  w.put(sent_lengths - 4, 4);
  for (unsigned k = 0; k < sent_lengths; ++k) w.put(length_len[kLengthOrder[k]], 3);
  for (std::uint8_t l : lit_len) w.put(length_code[l], length_len[l]);
  for (std::uint8_t l : dist_len) w.put(length_code[l], length_len[l]);
  const auto& runs = run_codes();
  // The literals' codes with their lengths, one table lookup a byte.
  std::array<std::uint32_t, 256> literal{};
  for (unsigned b = 0; b < 256; ++b)
    literal[b] = std::uint32_t{lit_code[b]} | (std::uint32_t{lit_len[b]} << 16);
  const std::uint8_t* d = data.data();
  std::size_t at = 0;
  // Three literals go in one put: their codes, of at most 15 bits each, side by side
  // in the order they are read, are the bits three puts would write.
  const auto literals_to = [&](std::size_t to) {
    for (; at + 3 <= to; at += 3) {
      const std::uint32_t a = literal[d[at]], b = literal[d[at + 1]], c = literal[d[at + 2]];
      const unsigned la = a >> 16, lb = b >> 16;
      w.put(std::uint64_t{a & 0xffffu} | (std::uint64_t{b & 0xffffu} << la) |
                (std::uint64_t{c & 0xffffu} << (la + lb)),
            la + lb + (c >> 16));
    }
    for (; at < to; ++at) w.put(literal[d[at]] & 0xffffu, literal[d[at]] >> 16);
  };
  for (std::size_t r = 0; r < t.run_at.size(); ++r) {
    literals_to(t.run_at[r]);
    const RunCode& rc = runs[t.run_length[r]];
    const unsigned sym = 257u + rc.code;
    // The run's code, its extra bits and distance code 0 (distance 1) in one put.
    w.put(lit_code[sym] | (std::uint32_t{rc.extra} << lit_len[sym]), lit_len[sym] + rc.extra_bits + 1u);
    at += t.run_length[r];
  }
  literals_to(data.size());
  w.put(lit_code[kEndOfBlock], lit_len[kEndOfBlock]);
  return w;
}

}  // namespace

void code_lengths(std::span<const std::uint32_t> counts, unsigned limit, std::span<std::uint8_t> lengths) {
  std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
  std::vector<std::uint32_t> used;
  for (std::uint32_t s = 0; s < counts.size(); ++s)
    if (counts[s] > 0) used.push_back(s);
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    lengths[used[0] == 0 ? 1 : 0] = 1;
    return;
  }
  // The Huffman tree's leaves' depths: nodes 0 .. m-1 are the used symbols, the
  // others the merges, each merging the two lightest nodes left.
  const std::size_t m = used.size();
  std::vector<std::uint64_t> weight(2 * m - 1);
  std::vector<std::size_t> parent(2 * m - 1, 0);
  using Entry = std::pair<std::uint64_t, std::size_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  for (std::size_t k = 0; k < m; ++k) {
    weight[k] = counts[used[k]];
    queue.push({weight[k], k});
  }
  for (std::size_t next = m; next < 2 * m - 1; ++next) {
    const auto a = queue.top();
    queue.pop();
    const auto b = queue.top();
    queue.pop();
    weight[next] = a.first + b.first;
    parent[a.second] = parent[b.second] = next;
    queue.push({weight[next], next});
  }
  std::vector<unsigned> depth(2 * m - 1, 0);
  for (std::size_t k = 2 * m - 2; k-- > 0;) depth[k] = depth[parent[k]] + 1;
  // The counts of each depth, brought within the limit without leaving the code
  // incomplete: two leaves below it move up, one to its parent's place and one to
  // split a shallower leaf (each step keeps the code's Kraft sum).
  std::vector<std::size_t> at_depth(m + 1, 0);
  unsigned deepest = 0;
  for (std::size_t k = 0; k < m; ++k) {
    ++at_depth[depth[k]];
    deepest = std::max(deepest, depth[k]);
  }
  for (unsigned i = deepest; i > limit; --i)
    while (at_depth[i] > 0) {
      unsigned j = i - 2;
      while (at_depth[j] == 0) --j;
      at_depth[i] -= 2;
      at_depth[i - 1] += 1;
      at_depth[j + 1] += 2;
      at_depth[j] -= 1;
    }
  // The most frequent symbols get the shortest lengths.
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return weight[a] > weight[b]; });
  std::size_t k = 0;
  for (unsigned len = 1; len <= std::min<unsigned>(limit, deepest); ++len)
    for (std::size_t c = 0; c < at_depth[len]; ++c)
      lengths[used[order[k++]]] = static_cast<std::uint8_t>(len);
}

std::size_t piece_bound(std::size_t bytes) {
  // Stored blocks at worst: five bytes a block of 65535 and the flush's empty block,
  // with a few bytes of alignment; a coded block is only taken when smaller.
  return bytes + 5 * (bytes / kStoredMax + 2) + 16;
}

void deflate_piece(std::span<const std::uint8_t> data, bool last, DeflatedBytes& out) {
  const std::size_t start = out.size();
  out.resize(start + piece_bound(data.size()) + 8);  // the writer stores whole words
  BitWriter w(out.data() + start);
  thread_local Tokens tokens;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kBlockBytes, data.size() - at);
    const bool final_block = last && at + n == data.size();
    w = n == 0 ? put_stored(w, {}, final_block) : put_block(w, data.subspan(at, n), final_block, tokens);
    at += n;
  } while (at < data.size());
  if (!last)
    w = put_stored(w, {}, false);  // the sync flush: an empty stored block
  else
    w.align();
  out.resize(static_cast<std::size_t>(w.end() - out.data()));
}

}  // namespace tintaver::png_deflate
