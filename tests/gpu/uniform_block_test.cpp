// A uniform record's block printed from its field list: the members in order with their
// GLSL types, nested records under their prefix, arrays with their length; and a record
// whose C++ layout is not the block's std140 layout is refused, naming the member.
#include "gpu/uniform_block.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <tuple>

namespace tintaver::gpu {
namespace {

struct Slot {
  float resolution = 0;
  std::uint32_t read = 0, pad0 = 0, pad1 = 0;
  std::array<float, 4> input_min{};

  static constexpr auto uniform_fields() {
    return std::tuple(uniform_field("resolution", &Slot::resolution, "float"),
                      uniform_field("read", &Slot::read, "uint"), uniform_field("pad0", &Slot::pad0, "uint"),
                      uniform_field("pad1", &Slot::pad1, "uint"),
                      uniform_field("input_min", &Slot::input_min, "vec4"));
  }
};

struct Record {
  std::uint32_t n = 0, row_stride = 0;
  std::int32_t radius = 0;
  float gain = 0;
  std::array<std::uint32_t, 4> offset{};
  Slot a, b;
  std::array<float, 12> matrix{};
  std::array<std::array<float, 4>, 2> floors{};

  static constexpr auto uniform_fields() {
    using R = Record;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("radius", &R::radius, "int"), uniform_field("gain", &R::gain, "float"),
                      uniform_field("offset", &R::offset, "uvec4"), uniform_record("a_", &R::a),
                      uniform_record("b_", &R::b), uniform_field("matrix", &R::matrix, "vec4"),
                      uniform_field("floors", &R::floors, "vec4"));
  }
};

// A float followed by a vec4 without the three words of padding std140 puts between them.
struct Unpadded {
  std::uint32_t n = 0, row_stride = 0;
  float keep = 0;
  std::array<float, 4> offsets{};
  static constexpr auto uniform_fields() {
    using R = Unpadded;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("keep", &R::keep, "float"),
                      uniform_field("offsets", &R::offsets, "vec4"));
  }
};

// Two members listed in the other order than the record holds them.
struct Swapped {
  std::uint32_t n = 0, row_stride = 0, width = 0, height = 0;
  static constexpr auto uniform_fields() {
    using R = Swapped;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("height", &R::height, "uint"), uniform_field("width", &R::width, "uint"));
  }
};

TEST(UniformBlockTest, PrintsTheRowsInOrderWithPrefixesAndArrayLengths) {
  static_assert(kStd140Size<Record> == sizeof(Record));
  static_assert(kStd140Size<Record> == 176);
  const KernelMacro macro = element_fields<Record>();
  EXPECT_EQ(macro.name, "ELEMENT_FIELDS");
  EXPECT_EQ(
      macro.value,
      "int radius; float gain; uvec4 offset; float a_resolution; uint a_read; uint a_pad0; uint a_pad1; "
      "vec4 a_input_min; float b_resolution; uint b_read; uint b_pad0; uint b_pad1; vec4 b_input_min; "
      "vec4 matrix[3]; vec4 floors[2];");
  const auto all = uniform_rows<Record>();
  ASSERT_TRUE(all) << all.message();
  EXPECT_TRUE(all->starts_with("uint n; uint row_stride; int radius;"));
}

TEST(UniformBlockTest, RefusesARecordWhoseLayoutIsNotTheBlocks) {
  // The block's std140 layout puts `offsets` at 16; the record holds it at 12.
  static_assert(kStd140Size<Unpadded> == 32);
  const auto unpadded = uniform_rows<Unpadded>(2);
  ASSERT_FALSE(unpadded);
  EXPECT_EQ(unpadded.message(), "the uniform field 'offsets' stands at byte 12, its block's at 16");

  const auto swapped = uniform_rows<Swapped>(2);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.message(), "the uniform field 'height' stands at byte 12, its block's at 8");
}

}  // namespace
}  // namespace tintaver::gpu
