// The shared rules by which a parameter record becomes a JSON value and is read back:
// how each kind of field is written and accepted, the object and array forms of a
// record, lenient and strict records, and the exact failure texts of a read.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "film_simulation/field_table.hpp"
#include "look/enums.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/type_kinds.hpp"

namespace tintaver::look {

using json::Value;

// One field of a record: its key, how it is written, and how it is read into a
// record that already holds the field's default.
template <typename R>
struct FieldDef {
  std::string_view name;
  Value (*write)(const R&);
  Status (*read)(const Value&, R&);
  std::string (*text)(const R&);  // the value as written straight into a settings file
  bool required;                  // only strict records demand their required fields
};

// A record's persisted form: its type name in failure texts, its discipline and its
// fields in declaration order.
template <typename R>
struct RecordDef {
  std::string_view type_name;
  bool strict;
  std::span<const FieldDef<R>> fields;
};

// Specialised for every record that has a persisted form, with a static `def()`.
template <typename R>
struct RecordDefOf;

// ---- Failure texts ----------------------------------------------------------

inline Error invalid_type(const Value& found, std::string_view wanted) {
  return Error{"invalid type: " + json::describe(found) + ", expected " + std::string(wanted)};
}

inline Error invalid_length(std::size_t n, std::string_view wanted) {
  return error("invalid length {}, expected {}", n, wanted);
}

// "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
std::string alternatives_text(std::span<const std::string_view> names);

// ---- Field kinds ------------------------------------------------------------

template <typename U>
constexpr std::string_view unsigned_name() {
  if constexpr (std::is_same_v<U, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<U, std::uint32_t>)
    return "u32";
  else
    return "usize";
}

Value write_f32(float x);
// A float field: any number, rounded to the nearest 32-bit float. A null (what a
// non-finite value is written as) leaves the field at the default it holds.
Status read_f32(const Value& v, float& out);
Status read_bool(const Value& v, bool& out);
Status read_string(const Value& v, std::string& out);
// An unsigned integer not above `max`, named `type` in failure texts.
Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view type);
// A variant name given as a string or as a one-member object with a null value.
Result<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names);

template <typename T>
Value write_field(const T& x);
template <typename T>
Status read_field(const Value& v, T& out);

template <typename T>
Value write_list(std::span<const T> items) {
  json::Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(write_field(item));
  return Value(std::move(out));
}

// A fixed array of floats: exactly `N` numbers.
template <std::size_t N>
Status read_float_array(const Value& v, std::span<float, N> out) {
  const std::string wanted = fmt::format("an array of length {}", N);
  if (v.kind() != json::Kind::Array) return invalid_type(v, wanted);
  const json::Array& items = v.as_array();
  for (std::size_t i = 0; i < std::min(N, items.size()); ++i) {
    if (auto s = read_f32(items[i], out[i]); !s) return s;
  }
  if (items.size() < N) return invalid_length(items.size(), wanted);
  if (items.size() > N) return invalid_length(items.size(), "fewer elements in array");
  return success();
}

template <typename R>
Value write_record(const R& r, const RecordDef<R>& def);
template <typename R>
Result<R> read_record(const Value& v, const RecordDef<R>& def);

template <typename T>
Value write_field(const T& x) {
  if constexpr (std::is_same_v<T, float>) {
    return write_f32(x);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Value(x);
  } else if constexpr (std::is_unsigned_v<T>) {
    return Value(static_cast<std::uint64_t>(x));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Value(x);
  } else if constexpr (std::is_enum_v<T>) {
    return Value(written_name(x));
  } else if constexpr (std::is_array_v<T>) {
    return write_list(std::span<const std::remove_extent_t<T>>(x));
  } else if constexpr (kIsStdArray<T> || kIsVector<T>) {
    return write_list(std::span<const typename T::value_type>(x));
  } else if constexpr (kIsOptional<T>) {
    return x ? write_field(*x) : Value(nullptr);
  } else {
    return write_record(x, RecordDefOf<T>::def());
  }
}

template <typename T>
Status read_field(const Value& v, T& out) {
  if constexpr (std::is_same_v<T, float>) {
    return read_f32(v, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(v, out);
  } else if constexpr (std::is_unsigned_v<T>) {
    auto n = read_unsigned(v, std::numeric_limits<T>::max(), unsigned_name<T>());
    if (!n) return n.error();
    out = static_cast<T>(*n);
    return success();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(v, out);
  } else if constexpr (std::is_enum_v<T>) {
    auto i = read_variant(v, variant_names<T>());
    if (!i) return i.error();
    out = static_cast<T>(*i);
    return success();
  } else if constexpr (std::is_array_v<T>) {
    return read_float_array(v, std::span<float, std::extent_v<T>>(out));
  } else if constexpr (kIsStdArray<T>) {
    return read_float_array(v, std::span<float, std::tuple_size_v<T>>(out));
  } else if constexpr (kIsVector<T>) {
    if (v.kind() != json::Kind::Array) return invalid_type(v, "a sequence");
    T items;
    items.reserve(v.as_array().size());
    for (const Value& element : v.as_array()) {
      typename T::value_type item{};
      if (auto s = read_field(element, item); !s) return s;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return success();
  } else if constexpr (kIsOptional<T>) {
    if (v.is_null()) {
      out.reset();
      return success();
    }
    typename T::value_type inner{};
    if (auto s = read_field(v, inner); !s) return s;
    out = std::move(inner);
    return success();
  } else {
    auto r = read_record(v, RecordDefOf<T>::def());
    if (!r) return r.error();
    out = std::move(*r);
    return success();
  }
}

// The text of a field written straight into a settings file: floats in their
// shortest 32-bit form, non-finite ones as null.
template <typename T>
std::string field_text(const T& x) {
  if constexpr (std::is_same_v<T, float>) {
    return std::isfinite(x) ? json::format_float(x) : "null";
  } else {
    return json::write_compact(write_field(x));
  }
}

// ---- Field definitions from members -----------------------------------------

// A field read and written by its kind. `Check` (optional) runs on the value right
// after it is read: it may adjust it or fail the read.
template <auto M, auto Check = nullptr>
constexpr FieldDef<typename film_simulation::MemberOf<M>::Record> field(std::string_view name,
                                                                        bool required = true) {
  using R = typename film_simulation::MemberOf<M>::Record;
  using T = typename film_simulation::MemberOf<M>::Type;
  return FieldDef<R>{name, [](const R& r) { return write_field<T>(r.*M); },
                     [](const Value& v, R& r) -> Status {
                       if (auto s = read_field<T>(v, r.*M); !s) return s;
                       if constexpr (!std::is_same_v<decltype(Check), std::nullptr_t>) return Check(r.*M);
                       return success();
                     },
                     [](const R& r) { return field_text<T>(r.*M); }, required};
}

// ---- Records ----------------------------------------------------------------

template <typename R>
Value write_record(const R& r, const RecordDef<R>& def) {
  json::Object out;
  for (const FieldDef<R>& f : def.fields) out.insert_or_assign(std::string(f.name), f.write(r));
  return Value(std::move(out));
}

template <typename R>
const FieldDef<R>* find_field(const RecordDef<R>& def, std::string_view key) {
  for (const FieldDef<R>& f : def.fields) {
    if (f.name == key) return &f;
  }
  return nullptr;
}

template <typename R>
Result<R> read_record(const Value& v, const RecordDef<R>& def) {
  R out{};
  const std::size_t m = def.fields.size();
  if (v.kind() == json::Kind::Object) {
    std::vector<bool> seen(m, false);
    for (const json::Member& member : v.as_object()) {
      const FieldDef<R>* f = find_field(def, member.key);
      if (!f) continue;
      seen[static_cast<std::size_t>(f - def.fields.data())] = true;
      if (auto s = f->read(member.value, out); !s) return s.error();
    }
    if (def.strict) {
      for (std::size_t i = 0; i < m; ++i) {
        if (!seen[i] && def.fields[i].required) return error("missing field `{}`", def.fields[i].name);
      }
    }
    return out;
  }
  if (v.kind() == json::Kind::Array) {
    const json::Array& items = v.as_array();
    for (std::size_t i = 0; i < std::min(m, items.size()); ++i) {
      if (auto s = def.fields[i].read(items[i], out); !s) return s.error();
    }
    if (items.size() > m) return invalid_length(items.size(), "fewer elements in array");
    if (items.size() < m && def.strict) {
      return invalid_length(items.size(), fmt::format("struct {} with {} elements", def.type_name, m));
    }
    return out;
  }
  return invalid_type(v, fmt::format("struct {}", def.type_name));
}

// ---- Records read straight from the members of a text object ----------------

// A failed read of a record from text: which member failed, and the failure text
// with its position.
struct MemberFailure {
  std::string member;
  std::string message;
};

template <typename R>
class MemberResult {
 public:
  MemberResult(R r) : v_(std::move(r)) {}
  MemberResult(MemberFailure f) : v_(std::move(f)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const R& value() const {
    if (!ok()) stop("a failed read is not used as a record: {}", failure().message);
    return std::get<0>(v_);
  }
  const R& operator*() const { return value(); }
  const R* operator->() const { return &value(); }
  const MemberFailure& failure() const { return std::get<1>(v_); }

 private:
  std::variant<R, MemberFailure> v_;
};

// Reads a lenient record from the members of an object in text order, among keys
// that belong to other records; a member given twice fails.
template <typename R>
MemberResult<R> read_record_members(std::span<const json::TextMember> members, const RecordDef<R>& def) {
  R out{};
  std::vector<bool> seen(def.fields.size(), false);
  for (const json::TextMember& member : members) {
    const FieldDef<R>* f = find_field(def, member.key);
    if (!f) continue;
    const auto i = static_cast<std::size_t>(f - def.fields.data());
    if (seen[i]) {
      return MemberFailure{member.key, fmt::format("duplicate field `{}`", member.key) +
                                           json::position_suffix(member.key_position)};
    }
    seen[i] = true;
    if (auto s = f->read(member.value, out); !s) {
      return MemberFailure{member.key, s.message() + json::position_suffix(member.value_position)};
    }
  }
  return out;
}

// Writes the members of an object straight to text, in the order they are given,
// two spaces indented: the settings file's road.
class TextObjectWriter {
 public:
  void member(std::string_view key, std::string_view value_text);
  template <typename R>
  void record(const R& r, const RecordDef<R>& def) {
    for (const FieldDef<R>& f : def.fields) member(f.name, f.text(r));
  }
  std::string finish() const;

 private:
  std::string body_;
};

// ---- Field definitions from a field table -----------------------------------

// The persisted field of row I of R's field table: written and read by its kind, the
// row's read check run right after a read; required in a strict record unless the
// field is optional.
template <typename R, std::size_t I>
constexpr FieldDef<R> table_field() {
  using T = typename std::tuple_element_t<I, decltype(R::fields())>::Type;
  return FieldDef<R>{std::get<I>(R::fields()).key,
                     [](const R& r) {
                       constexpr auto member = std::get<I>(R::fields()).member;
                       return write_field<T>(r.*member);
                     },
                     [](const Value& v, R& r) -> Status {
                       constexpr auto member = std::get<I>(R::fields()).member;
                       // A plain test: a sanitizer build does not fold a function's address to a constant.
                       const auto check = std::get<I>(R::fields()).on_read;
                       if (auto s = read_field<T>(v, r.*member); !s) return s;
                       if (check != nullptr) return check(r.*member);
                       return success();
                     },
                     [](const R& r) {
                       constexpr auto member = std::get<I>(R::fields()).member;
                       return field_text<T>(r.*member);
                     },
                     !kIsOptional<T>};
}

template <typename R, std::size_t... I>
constexpr std::array<FieldDef<R>, sizeof...(I)> table_fields(std::index_sequence<I...>) {
  return {table_field<R, I>()...};
}

// The persisted fields of a record, in the order of its field table.
template <typename R>
inline constexpr auto kTableFields =
    table_fields<R>(std::make_index_sequence<film_simulation::kFieldCount<R>>{});

// The persisted form of a record with a field table: its type name in failure texts
// and whether it is strict.
#define TINTAVER_TABLE_FORM(Record, type_name, strict)                                             \
  template <>                                                                                      \
  struct RecordDefOf<Record> {                                                                     \
    static constexpr RecordDef<Record> def() { return {type_name, strict, kTableFields<Record>}; } \
  };

}  // namespace tintaver::look
