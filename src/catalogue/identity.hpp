// Picture identity: the XXH3-128 digest of a file's whole contents, the path memo
// that spares hashing an unchanged file again, and the shot facts read from a file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tintaver::catalogue {

// The 128-bit identity of a picture; stored as 16 big-endian bytes.
struct FrameId {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  auto operator<=>(const FrameId&) const = default;
};

inline constexpr std::size_t kFrameIdBytes = 16;
inline constexpr std::size_t kMemoBytes = 32;

// XXH3-128 (seed 0) of the bytes.
FrameId frame_id_of(std::span<const std::uint8_t> bytes);

// The same digest of a file fed in pieces: any split of the bytes gives the identity
// `frame_id_of` gives for the whole.
class FrameIdHasher {
 public:
  FrameIdHasher();
  ~FrameIdHasher();
  FrameIdHasher(const FrameIdHasher&) = delete;
  FrameIdHasher& operator=(const FrameIdHasher&) = delete;
  void update(std::span<const std::uint8_t> bytes);
  FrameId digest() const;

 private:
  void* state_;  // the digest's streaming state
};
std::array<std::uint8_t, kFrameIdBytes> encode_frame_id(const FrameId& id);
// Stops with "a 16 byte id" when the bytes are not 16 long.
FrameId decode_frame_id(std::span<const std::uint8_t> bytes);
// 32 lower-case hexadecimal digits, most significant first.
std::string frame_id_hex(const FrameId& id);

// What "paths" remembers of a file: its size and modification time when it was
// hashed, and the identity the hash gave.
struct Memo {
  FrameId id;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const Memo&) const = default;
};

// Size, modification time and identity, each big-endian: 8 + 8 + 16 bytes.
std::array<std::uint8_t, kMemoBytes> encode_memo(const Memo& memo);
// Nothing when the bytes are not 32 long; stops with "sixteen bytes of digest" when
// the identity inside cannot be read.
std::optional<Memo> decode_memo(std::span<const std::uint8_t> bytes);

// The shot facts the catalogue keeps of a picture.
struct Facts {
  std::optional<std::int64_t> captured;  // Unix seconds
  std::optional<std::string> lens;

  bool operator==(const Facts&) const = default;
};

// The capture time and lens name LibRaw's identification finds in the bytes; both
// none when LibRaw cannot open them. Never fails.
Facts read_facts(std::span<const std::uint8_t> bytes);
// The same facts read from the file at `path`, which is never held in memory whole.
Facts read_facts(const std::filesystem::path& path);

}  // namespace tintaver::catalogue
