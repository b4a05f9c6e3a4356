/*
 * Derives a picture's 128-bit identity with XXH3, in one call or piece by piece, and converts
 * identities and path memos to and from fixed-size byte strings. An encoded memo embeds an encoded
 * identity, so both formats rest on the same pair of 64-bit helpers. Shot facts come from LibRaw,
 * by bytes or by path, and both routes end in one filter that drops unusable values.
 */
#include "catalogue/identity.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include "raw/librawload.hpp"
#include "util/stop.hpp"
#include "util/utf8.hpp"

namespace tintaver::catalogue {
namespace {

// Fills backwards from the lowest byte, so the layout does not depend on the host: 0x0102 ends as
// 01 in out[6] and 02 in out[7]. `out` must have room for eight bytes.
void put_be64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

std::uint64_t get_be64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
  return v;
}

}  // namespace

FrameId frame_id_of(std::span<const std::uint8_t> bytes) {
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return FrameId{h.high64, h.low64};
}

FrameIdHasher::FrameIdHasher() : state_(XXH3_createState()) {
  if (!state_) stop("a streaming state for the picture digest");
  // A newly created state is not initialised; without this reset the first update would work on
  // garbage.
  XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

FrameIdHasher::~FrameIdHasher() {
  XXH3_freeState(static_cast<XXH3_state_t*>(state_));
}

void FrameIdHasher::update(std::span<const std::uint8_t> bytes) {
  XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), bytes.data(), bytes.size());
}

FrameId FrameIdHasher::digest() const {
  const XXH128_hash_t h = XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state_));
  return FrameId{h.high64, h.low64};
}

std::array<std::uint8_t, kFrameIdBytes> encode_frame_id(const FrameId& id) {
  std::array<std::uint8_t, kFrameIdBytes> out{};
  put_be64(out.data(), id.high);
  put_be64(out.data() + 8, id.low);
  return out;
}

FrameId decode_frame_id(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kFrameIdBytes) stop("a 16 byte id");
  return FrameId{get_be64(bytes.data()), get_be64(bytes.data() + 8)};
}

std::string frame_id_hex(const FrameId& id) {
  return fmt::format("{:016x}{:016x}", id.high, id.low);
}

std::array<std::uint8_t, kMemoBytes> encode_memo(const Memo& memo) {
  std::array<std::uint8_t, kMemoBytes> out{};
  put_be64(out.data(), memo.size);
  // The cast keeps the bit pattern, so a time before 1970 survives: -1 is stored as eight FF bytes
  // and `decode_memo` casts it back to -1.
  put_be64(out.data() + 8, static_cast<std::uint64_t>(memo.modified_ns));
  const auto id = encode_frame_id(memo.id);
  std::copy(id.begin(), id.end(), out.begin() + 16);
  return out;
}

std::optional<Memo> decode_memo(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kMemoBytes) return std::nullopt;
  const auto digest = bytes.subspan(16);
  if (digest.size() != kFrameIdBytes) stop("sixteen bytes of digest");
  return Memo{decode_frame_id(digest), get_be64(bytes.data()),
              static_cast<std::int64_t>(get_be64(bytes.data() + 8))};
}

namespace {

Facts facts_of(const std::optional<librawload::ShotFacts>& shot) {
  Facts facts;
  if (!shot) return facts;
  // A timestamp of zero or below counts as no capture time, and a lens name of white space alone
  // as no lens.
  if (shot->timestamp > 0) facts.captured = shot->timestamp;
  const std::string_view lens = trim_white_space(shot->lens);
  if (!lens.empty()) facts.lens = std::string(lens);
  return facts;
}

}  // namespace

Facts read_facts(std::span<const std::uint8_t> bytes) {
  return facts_of(librawload::libraw_shot_facts(bytes));
}

Facts read_facts(const std::filesystem::path& path) {
  return facts_of(librawload::libraw_shot_facts(path));
}

}  // namespace tintaver::catalogue
