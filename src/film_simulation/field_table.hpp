// The field table of a settings record: one row per field with its persisted key, its
// member, the range its control offers, how its slider shows it, the name of that
// control, whether it enters the record's hash and a check run on a stored value as it
// is read. The table is the one list of a record's fields: the record's hash (in the
// table's order unless the record states `kHashOrder`), its finite-number check and its
// persisted form are walks over it, and the develop panel's controls take their names,
// ranges, labels, units, decimals and resets from the field's row (`field_row`,
// `find_field_row`). A field's default is the member's own initialiser, read from a
// fresh record (`field_default`).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/result.hpp"
#include "util/siphash.hpp"
#include "util/type_kinds.hpp"

namespace tintaver::film_simulation {

// The closed span a control offers for a numeric field.
struct FieldRange {
  float lo = 0.0f;
  float hi = 0.0f;
  constexpr bool holds(float v) const { return lo <= v && v <= hi; }
};

// One row of a field table. The row of a field `f` of record `R` is made with
// `field("f", &R::f)` and refined with `within`, `label`, `unit`, `decimals`,
// `unkeyed`, `read_check`, `control` and `control_prefix`.
template <typename R, typename T>
struct Field {
  using Record = R;
  using Type = T;

  std::string_view key;  // the persisted key
  T R::*member;
  std::optional<FieldRange> range;  // none for switches, choices, texts, triples, lists and records
  bool keyed = true;                // enters the record's hash, and so the chain key
  Status (*on_read)(T&) = nullptr;  // runs on a stored value right after it is read
  // The name of the develop panel's control over the field; empty for a field no control
  // shows. A record's field gives instead the words its fields' control names start with
  // there, as the enlarger's diffusion filter's controls all start with "print_".
  std::string_view control_name{};
  std::string_view control_prefix_words{};
  // How the develop panel's slider over the field shows it: its label, the unit after
  // the value (" EV", with its space) and the decimals the value is written with.
  std::string_view slider_label{};
  std::string_view slider_unit{};
  std::size_t slider_decimals = 0;

  constexpr Field within(float lo, float hi) const {
    Field row = *this;
    row.range = FieldRange{lo, hi};
    return row;
  }
  constexpr Field label(std::string_view text) const {
    Field row = *this;
    row.slider_label = text;
    return row;
  }
  constexpr Field unit(std::string_view text) const {
    Field row = *this;
    row.slider_unit = text;
    return row;
  }
  constexpr Field decimals(std::size_t places) const {
    Field row = *this;
    row.slider_decimals = places;
    return row;
  }
  constexpr Field unkeyed() const {
    Field row = *this;
    row.keyed = false;
    return row;
  }
  // A check that may adjust a value read from a stored record or refuse it.
  constexpr Field read_check(Status (*check)(T&)) const {
    Field row = *this;
    row.on_read = check;
    return row;
  }
  constexpr Field control(std::string_view name) const {
    Field row = *this;
    row.control_name = name;
    return row;
  }
  constexpr Field control_prefix(std::string_view words) const {
    Field row = *this;
    row.control_prefix_words = words;
    return row;
  }
};

template <typename R, typename T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
  return Field<R, T>{key, member, std::nullopt, true, nullptr, {}, {}, {}, {}, 0};
}

// The row of R's table whose member is `member`; none when the table has no such row.
template <typename R, typename T>
constexpr std::optional<Field<R, T>> find_field_row(T R::*member) {
  std::optional<Field<R, T>> found;
  std::apply(
      [&](const auto&... row) {
        const auto look_at = [&](const auto& candidate) {
          if constexpr (std::is_same_v<std::decay_t<decltype(candidate)>, Field<R, T>>) {
            if (!found && candidate.member == member) found = candidate;
          }
        };
        (look_at(row), ...);
      },
      R::fields());
  return found;
}

// The member pointer `M`'s record and field type.
template <auto M>
struct MemberOf;
template <typename R, typename T, T R::*M>
struct MemberOf<M> {
  using Record = R;
  using Type = T;
};

// The row of member `M`, found when the program is compiled: a member without a row
// does not compile.
template <auto M>
consteval Field<typename MemberOf<M>::Record, typename MemberOf<M>::Type> field_row() {
  const auto row = find_field_row(M);
  if (!row) throw "the member has no row in its record's field table";
  return *row;
}

// A field's default: the member's own initialiser, read from a fresh record.
template <typename R, typename T>
const T& field_default(const Field<R, T>& row) {
  static const R fresh{};
  return fresh.*row.member;
}

// How a record's floats and fixed arrays enter its hash: floats as canonical words
// and arrays as lists (length, then elements), or floats as their raw bit patterns
// and arrays element by element (the band records and their parts).
enum class HashForm : std::uint8_t { Canonical, RawBits };

// A record states `kHashForm` when it hashes as raw bits, and `kHashOrder` (a
// permutation of its row indices) when its hash takes the fields in another order
// than its table.
template <typename R>
constexpr HashForm hash_form_of() {
  if constexpr (requires { R::kHashForm; }) {
    return R::kHashForm;
  } else {
    return HashForm::Canonical;
  }
}

template <typename R>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(R::fields())>;

template <std::size_t N>
constexpr bool is_permutation(const std::array<std::size_t, N>& order) {
  std::array<bool, N> seen{};
  for (std::size_t i : order) {
    if (i >= N || seen[i]) return false;
    seen[i] = true;
  }
  return true;
}

template <typename R>
constexpr std::array<std::size_t, kFieldCount<R>> hash_order_of() {
  if constexpr (requires { R::kHashOrder; }) {
    static_assert(is_permutation<kFieldCount<R>>(R::kHashOrder), "kHashOrder names every row once");
    return R::kHashOrder;
  } else {
    std::array<std::size_t, kFieldCount<R>> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    return order;
  }
}

// Calls `visit(row)` for every row of R's table, in table order.
template <typename R, typename Visit>
void for_each_field(Visit&& visit) {
  std::apply([&](const auto&... row) { (visit(row), ...); }, R::fields());
}

template <typename R>
void hash_record(HashStream& h, const R& r, std::string_view skip = {});

// One value in the hash stream, by its kind.
template <typename T>
void hash_value(HashStream& h, const T& v, HashForm form) {
  if constexpr (std::is_same_v<T, float>) {
    if (form == HashForm::RawBits) {
      h.f32_bits(v);
    } else {
      h.f32(v);
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    h.boolean(v);
  } else if constexpr (std::is_enum_v<T>) {
    h.enumeration(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    h.u32(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    h.text(v);
  } else if constexpr (std::is_array_v<T> || kIsStdArray<T>) {
    if (form == HashForm::Canonical) h.usize(std::size(v));
    for (const auto& e : v) hash_value(h, e, form);
  } else if constexpr (kIsVector<T>) {
    h.usize(v.size());
    for (const auto& e : v) hash_value(h, e, form);
  } else if constexpr (kIsOptional<T>) {
    h.boolean(v.has_value());
    if (v) hash_value(h, *v, form);
  } else {
    hash_record(h, v);
  }
}

template <typename R, std::size_t... K>
void hash_rows(HashStream& h, const R& r, std::string_view skip, std::index_sequence<K...>) {
  constexpr auto table = R::fields();
  constexpr auto order = hash_order_of<R>();
  const auto hash_row = [&](const auto& row) {
    if (row.keyed && row.key != skip) hash_value(h, r.*row.member, hash_form_of<R>());
  };
  (hash_row(std::get<order[K]>(table)), ...);
}

// The keyed fields of a record in its hash order, nested records in place; `skip`
// names a top-level field left out.
template <typename R>
void hash_record(HashStream& h, const R& r, std::string_view skip) {
  hash_rows(h, r, skip, std::make_index_sequence<kFieldCount<R>>{});
}

// Refuses a record whose float fields do not all hold finite numbers, naming the
// first such field after `owner`.
template <typename R>
Status check_finite_fields(const R& r, std::string_view owner) {
  Status out = success();
  for_each_field<R>([&](const auto& row) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(row)>::Type, float>) {
      const float v = r.*row.member;
      if (out && !std::isfinite(v)) out = error("{}: {} must be a finite number, not {}", owner, row.key, v);
    }
  });
  return out;
}

}  // namespace tintaver::film_simulation
