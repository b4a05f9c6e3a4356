// A device pass's uniform record written once. The record lists its members in order,
// each with its GLSL name and type (`uniform_field`), or a nested record whose rows are
// printed with a name prefix (`uniform_record`); the kernel's block is printed from that
// list as a macro when the kernel file is preprocessed (`element_fields` for the
// ELEMENT_FIELDS of `element.glsl`), so the GLSL text and the C++ record cannot drift
// apart. The list's std140 layout is computed when the program is compiled and the
// record's size checked against it; each member's offset is checked against the
// record when the block is printed, which stops the program on a mismatch.
//
// The GLSL types are float, int, uint and their vec2 and vec4; a member is a scalar, a
// std::array of as many scalars as the vector has lanes, a std::array of such arrays
// (a GLSL array), or a flat std::array of a multiple of four scalars read as an array
// of vec4 (`std::array<float, 12>` as `vec4 m[3]`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "gpu/shaders.hpp"
#include "util/result.hpp"
#include "util/stop.hpp"
#include "util/type_kinds.hpp"

namespace tintaver::gpu {

// One member of a uniform record: its GLSL name and type.
template <typename R, typename T>
struct UniformField {
  using Record = R;
  using Type = T;
  std::string_view name;
  T R::*member;
  std::string_view glsl;
};

// A nested record whose own list is printed in place, each name after `prefix`.
template <typename R, typename T>
struct UniformRecord {
  using Record = R;
  using Type = T;
  std::string_view prefix;
  T R::*member;
};

template <typename R, typename T>
constexpr UniformField<R, T> uniform_field(std::string_view name, T R::*member, std::string_view glsl) {
  return {name, member, glsl};
}
template <typename R, typename T>
constexpr UniformRecord<R, T> uniform_record(std::string_view prefix, T R::*member) {
  return {prefix, member};
}

namespace uniform_detail {

template <typename T>
inline constexpr bool kIsRecordRow = false;
template <typename R, typename T>
inline constexpr bool kIsRecordRow<UniformRecord<R, T>> = true;

// A GLSL type's scalar ('f', 'i', 'u') and lane count.
struct GlslType {
  char scalar = 0;
  std::size_t lanes = 0;
};
constexpr GlslType parse_glsl(std::string_view t) {
  if (t == "float") return {'f', 1};
  if (t == "int") return {'i', 1};
  if (t == "uint") return {'u', 1};
  char scalar = 'f';
  if (t.starts_with("u") || t.starts_with("i")) {
    scalar = t[0];
    t.remove_prefix(1);
  }
  if (t == "vec2") return {scalar, 2};
  if (t == "vec4") return {scalar, 4};
  throw "a uniform field's GLSL type is float, int, uint or one of their vec2 and vec4";
}

template <typename S>
constexpr char scalar_of() {
  if constexpr (std::is_same_v<S, float>) {
    return 'f';
  } else if constexpr (std::is_same_v<S, std::int32_t>) {
    return 'i';
  } else if constexpr (std::is_same_v<S, std::uint32_t>) {
    return 'u';
  } else {
    return 0;
  }
}

// A C++ member's shape: its scalar, its lane count and its GLSL array length (0 for
// no array), as read against the GLSL type it is printed as.
struct Shape {
  char scalar = 0;
  std::size_t lanes = 0;
  std::size_t count = 0;
};
template <typename T>
constexpr Shape shape_of(GlslType g) {
  if constexpr (kIsStdArray<T>) {
    using E = typename T::value_type;
    constexpr std::size_t m = std::tuple_size_v<T>;
    if constexpr (kIsStdArray<E>) {
      return {scalar_of<typename E::value_type>(), std::tuple_size_v<E>, m};
    } else {
      if (m == g.lanes) return {scalar_of<E>(), m, 0};
      if (g.lanes == 4 && m % 4 == 0) return {scalar_of<E>(), 4, m / 4};
      return {scalar_of<E>(), m, 0};
    }
  } else {
    return {scalar_of<T>(), 1, 0};
  }
}

constexpr std::size_t round_up(std::size_t v, std::size_t to) {
  return (v + to - 1) / to * to;
}

// The std140 placement of one row after `at`: its offset and the end of what it holds.
struct Placed {
  std::size_t offset = 0;
  std::size_t end = 0;
};
constexpr Placed place(std::size_t at, GlslType g, Shape s) {
  if (s.scalar != g.scalar || s.lanes != g.lanes)
    throw "a uniform field's member does not hold its GLSL type";
  const std::size_t size = 4 * g.lanes;
  if (s.count == 0) {
    const std::size_t offset = round_up(at, size);
    return {offset, offset + size};
  }
  // An array's elements are aligned and strided to 16 bytes.
  const std::size_t offset = round_up(at, 16);
  return {offset, offset + s.count * round_up(size, 16)};
}

}  // namespace uniform_detail

// The end of R's rows laid out by std140 from `at`.
template <typename R>
constexpr std::size_t std140_end(std::size_t at = 0) {
  std::apply(
      [&](const auto&... row) {
        const auto step = [&](const auto& r) {
          using Row = std::decay_t<decltype(r)>;
          if constexpr (uniform_detail::kIsRecordRow<Row>) {
            at = std140_end<typename Row::Type>(uniform_detail::round_up(at, 16));
          } else {
            const auto g = uniform_detail::parse_glsl(r.glsl);
            at = uniform_detail::place(at, g, uniform_detail::shape_of<typename Row::Type>(g)).end;
          }
        };
        (step(row), ...);
      },
      R::uniform_fields());
  return at;
}

// A record's size as its block's: the std140 end of its rows, padded to 16 bytes.
template <typename R>
inline constexpr std::size_t kStd140Size = uniform_detail::round_up(std140_end<R>(), 16);

namespace uniform_detail {

template <typename R, typename T>
std::size_t member_offset(T R::*member) {
  static const R fresh{};
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(fresh.*member)) -
                                  reinterpret_cast<const char*>(&fresh));
}

// Prints R's rows from `skip` on into `text` ("uint w; vec4 m[3];"), each name after
// `prefix`, and checks each member's offset in the record (from `base`) against its
// std140 offset; `at` is the std140 position, carried across nested records.
template <typename R>
Status print_rows(std::string& text, std::string_view prefix, std::size_t base, std::size_t& at,
                  std::size_t skip = 0) {
  Status out = success();
  std::size_t index = 0;
  std::apply(
      [&](const auto&... row) {
        const auto step = [&](const auto& r) {
          using Row = std::decay_t<decltype(r)>;
          const std::size_t offset = base + member_offset(r.member);
          if constexpr (kIsRecordRow<Row>) {
            at = round_up(at, 16);
            if (out && offset != at)
              out = error("the uniform record '{}{}' stands at byte {}, its block's at {}", prefix, r.prefix,
                          offset, at);
            const std::string nested = std::string(prefix) + std::string(r.prefix);
            if (out) out = print_rows<typename Row::Type>(text, nested, offset, at);
          } else {
            const GlslType g = parse_glsl(r.glsl);
            const Shape s = shape_of<typename Row::Type>(g);
            const Placed p = place(at, g, s);
            at = p.end;
            if (out && offset != p.offset)
              out = error("the uniform field '{}{}' stands at byte {}, its block's at {}", prefix, r.name,
                          offset, p.offset);
            if (index >= skip) {
              if (!text.empty()) text += ' ';
              text += std::string(r.glsl) + " " + std::string(prefix) + std::string(r.name);
              if (s.count != 0) text += "[" + std::to_string(s.count) + "]";
              text += ';';
            }
          }
          ++index;
        };
        (step(row), ...);
      },
      R::uniform_fields());
  return out;
}

}  // namespace uniform_detail

// R's rows from the `skip`th on as a block's members ("uint w; vec4 m[3];"), or the
// first member whose offset in the record is not its std140 offset.
template <typename R>
Result<std::string> uniform_rows(std::size_t skip = 0) {
  std::string text;
  std::size_t at = 0;
  if (auto checked = uniform_detail::print_rows<R>(text, "", 0, at, skip); !checked) return checked.error();
  return text;
}

// The macro ELEMENT_FIELDS of a kernel of `element.glsl` whose uniform record is R: the
// rows after R's head `uint n; uint row_stride;`, which `element.glsl` writes itself.
template <typename R>
KernelMacro element_fields() {
  static_assert(sizeof(R) == kStd140Size<R>, "the record's size is its block's std140 size");
  constexpr auto rows = R::uniform_fields();
  static_assert(std::tuple_size_v<decltype(rows)> >= 2 && std::get<0>(rows).name == "n" &&
                    std::get<0>(rows).glsl == "uint" && std::get<1>(rows).name == "row_stride" &&
                    std::get<1>(rows).glsl == "uint",
                "an element record starts with uint n and uint row_stride");
  auto text = uniform_rows<R>(2);
  if (!text) stop("{}", text.error().message);
  return {"ELEMENT_FIELDS", std::move(*text)};
}

// The macro PARAMS_FIELDS of a kernel without the element head whose uniform block,
// `uniform Params { PARAMS_FIELDS } params;`, is the whole of record R.
template <typename R>
KernelMacro block_fields() {
  static_assert(sizeof(R) == kStd140Size<R>, "the record's size is its block's std140 size");
  auto text = uniform_rows<R>();
  if (!text) stop("{}", text.error().message);
  return {"PARAMS_FIELDS", std::move(*text)};
}

// A kernel's macros with its ELEMENT_FIELDS after them.
template <typename R>
std::vector<KernelMacro> with_element_fields(std::vector<KernelMacro> macros) {
  macros.push_back(element_fields<R>());
  return macros;
}

// A kernel's macros with its PARAMS_FIELDS after them.
template <typename R>
std::vector<KernelMacro> with_block_fields(std::vector<KernelMacro> macros) {
  macros.push_back(block_fields<R>());
  return macros;
}

// The record of a kernel that reads only the element head: the count, the fold and
// two words of padding.
struct PlainElementParams {
  std::uint32_t n, row_stride, pad0, pad1;

  static constexpr auto uniform_fields() {
    using R = PlainElementParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"));
  }
};

}  // namespace tintaver::gpu
