/*
 * Serialises a complete ICC profile into a byte vector, field by field in file order. The builder
 * writes the header and tag table with zeros where sizes and offsets belong, appends the data
 * blocks while noting where each landed, then goes back and patches the zeros. The public function
 * runs it once and hands out views of the kept result.
 */
#include "export/icc_profile.hpp"

#include <cmath>
#include <string_view>
#include <vector>

namespace tintaver {
namespace {

// Appends numbers high byte first, the order ICC requires. The order of the calls is the layout of
// the file.
class IccWriter {
 public:
  std::vector<std::uint8_t> bytes;
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void sig(std::string_view s) {
    for (char c : s) u8(static_cast<std::uint8_t>(c));
  }
  // Signed 15.16 fixed point, rounded to nearest: 0.9642 * 65536 = 63189.8 is stored as 63190,
  // bytes 00 00 F6 D6.
  void s15f16(double v) {
    u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0))));
  }
  void xyz(double x, double y, double z) {
    s15f16(x);
    s15f16(y);
    s15f16(z);
  }
  void pad4() {
    while (bytes.size() % 4) u8(0);
  }
  // Overwrites four bytes already written; it neither grows the vector nor checks that at + 4
  // stays within it.
  void put_u32_at(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
};

// sRGB EOTF (IEC 61966-2-1).
double srgb_to_linear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::vector<std::uint8_t> build_profile() {
  IccWriter w;
  // Header (128 bytes); the size is patched in at the end.
  w.u32(0);
  w.u32(0);           // preferred CMM: none
  w.u32(0x02100000);  // version 2.1.0
  w.sig("mntr");
  w.sig("RGB ");
  w.sig("XYZ ");
  for (std::uint16_t v : {2026, 1, 1, 0, 0, 0}) w.u16(v);  // creation date
  w.sig("acsp");
  w.u32(0);  // platform
  w.u32(0);  // flags
  w.u32(0);  // manufacturer
  w.u32(0);  // model
  w.u32(0);
  w.u32(0);                    // attributes
  w.u32(0);                    // rendering intent: perceptual
  w.xyz(0.9642, 1.0, 0.8249);  // PCS illuminant D50
  w.u32(0);                    // creator
  while (w.bytes.size() < 128) w.u8(0);

  struct Tag {
    std::string_view sig;
    std::size_t data;  // index into the shared data list
  };
  // The three curve tags share block 6. The indices follow the order in which the blocks are
  // appended below, so moving a block means renumbering them.
  const Tag tags[] = {{"desc", 0}, {"cprt", 1}, {"wtpt", 2}, {"rXYZ", 3}, {"gXYZ", 4},
                      {"bXYZ", 5}, {"rTRC", 6}, {"gTRC", 6}, {"bTRC", 6}};
  w.u32(9);
  const std::size_t table = w.bytes.size();
  for (std::size_t i = 0; i < 9; ++i) {
    w.sig(tags[i].sig);
    w.u32(0);
    w.u32(0);
  }

  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // offset, size
  auto begin = [&] { return w.bytes.size(); };
  // The size is recorded before padding, because a tag's size leaves out the filler: the
  // description is 95 bytes, and one zero brings the next block to a multiple of four.
  auto end = [&](std::size_t at) {
    blocks.emplace_back(at, w.bytes.size() - at);
    w.pad4();
  };
  {  // textDescriptionType
    const std::size_t at = begin();
    const std::string_view text = "sRGB";
    w.sig("desc");
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(text.size() + 1));
    w.sig(text);
    w.u8(0);
    w.u32(0);  // Unicode language
    w.u32(0);  // Unicode count
    w.u16(0);  // ScriptCode code
    w.u8(0);   // ScriptCode count
    for (int i = 0; i < 67; ++i) w.u8(0);
    end(at);
  }
  {  // textType
    const std::size_t at = begin();
    w.sig("text");
    w.u32(0);
    w.sig("CC0");
    w.u8(0);
    end(at);
  }
  // White point D50 and the sRGB colorants adapted to D50 (Bradford).
  const double xyz[4][3] = {
      {0.9642, 1.0, 0.8249}, {0.4360, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
  for (const auto& v : xyz) {
    const std::size_t at = begin();
    w.sig("XYZ ");
    w.u32(0);
    w.xyz(v[0], v[1], v[2]);
    end(at);
  }
  {  // curveType: 42 samples of the sRGB transfer curve
    const std::size_t at = begin();
    w.sig("curv");
    w.u32(0);
    w.u32(42);
    for (int i = 0; i < 42; ++i)
      w.u16(static_cast<std::uint16_t>(std::lround(srgb_to_linear(i / 41.0) * 65535.0)));
    end(at);
  }
  // Each 12-byte entry holds signature, offset and size. The table starts at 132, so the first
  // block is at 132 + 108 = 240.
  for (std::size_t i = 0; i < 9; ++i) {
    w.put_u32_at(table + i * 12 + 4, static_cast<std::uint32_t>(blocks[tags[i].data].first));
    w.put_u32_at(table + i * 12 + 8, static_cast<std::uint32_t>(blocks[tags[i].data].second));
  }
  w.put_u32_at(0, static_cast<std::uint32_t>(w.bytes.size()));
  return w.bytes;
}

}  // namespace

std::span<const std::uint8_t> srgb_icc_profile() {
  // Built on the first call, which the language guards against concurrent callers; the returned
  // span points into this vector.
  static const std::vector<std::uint8_t> profile = build_profile();
  return profile;
}

}  // namespace tintaver
