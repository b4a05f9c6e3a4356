/*
 * Checks the field tables of the film simulation's settings records, from which keys, ranges and
 * hashes are taken. Each record type is paired with its writer and reader in a Form, and the typed
 * tests run once per Form: keys are distinct, defaults lie in range, the default record survives a
 * trip through JSON text, and the hash reacts to keyed fields alone. A small Probe record then
 * covers what needs a known layout: an unkeyed field, a hash order that differs from the table's,
 * and the check for finite numbers.
 */
#include "look/stage_forms.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "film_simulation/field_table.hpp"
#include "util/json.hpp"

namespace tintaver::look {
namespace {

// A value of another kind of field that differs from `v`.
template <typename T>
void change(T& v) {
  // The order of the branches matters: bool also counts as unsigned, so it must be caught before
  // the += 1 branch. Adding 1.0f changes ordinary defaults, but from 2^24 upwards a float can
  // round back to its old value.
  if constexpr (std::is_same_v<T, float>) {
    v += 1.0f;
  } else if constexpr (std::is_same_v<T, bool>) {
    v = !v;
  } else if constexpr (std::is_enum_v<T>) {
    // Flipping the lowest bit always gives another value, 0 to 1 or 2 to 3, though the result need
    // not be a named enumerator.
    v = static_cast<T>(static_cast<std::underlying_type_t<T>>(v) ^ 1);
  } else if constexpr (std::is_unsigned_v<T>) {
    v += 1;
  } else if constexpr (std::is_same_v<T, std::string>) {
    v += "x";
  } else if constexpr (std::is_array_v<T> || kIsStdArray<T>) {
    // Changing the first element is enough to make the whole array differ, and the call recurses
    // for whatever type the element has.
    change(v[0]);
  } else if constexpr (kIsVector<T>) {
    v.emplace_back();
  } else if constexpr (kIsOptional<T>) {
    if (v) {
      v.reset();
    } else {
      v.emplace();
    }
  } else {
    // What is left must be a record with a fields() table; its first field is changed, recursing
    // until a plain value is reached.
    change(v.*std::get<0>(T::fields()).member);
  }
}

template <typename R>
std::uint64_t hash_of(const R& r) {
  HashStream h;
  fs::hash_record(h, r);
  return h.finish();
}

// Changing one field at a time moves the hash exactly when the field is keyed.
template <typename R>
void expect_hash_follows_keyed_fields() {
  const R defaults{};
  fs::for_each_field<R>([&](const auto& row) {
    // A fresh record for each row keeps changes from adding up, so a moved hash can be blamed on
    // this field alone.
    R changed{};
    change(changed.*row.member);
    if (row.keyed) {
      EXPECT_NE(hash_of(changed), hash_of(defaults)) << row.key;
    } else {
      // An unkeyed field must leave the hash alone, so two records that differ only there hash the
      // same.
      EXPECT_EQ(hash_of(changed), hash_of(defaults)) << row.key;
    }
  });
}

// Wraps a record's writer and reader as template arguments, because typed tests are parameterised
// by types and cannot take functions directly.
template <typename R, json::Value (*Write)(const R&), Result<R> (*Read)(const json::Value&)>
struct Form {
  using Record = R;
  static json::Value write(const R& r) { return Write(r); }
  static Result<R> read(const json::Value& v) { return Read(v); }
};

template <typename F>
class StageTables : public ::testing::Test {};

using Forms = ::testing::Types<
    Form<fs::ExposureSettings, serialize_exposure_settings, deserialize_exposure_settings>,
    Form<fs::SelectiveSettings, serialize_selective_settings, deserialize_selective_settings>,
    Form<fs::ColorizeSettings, serialize_colorize_settings, deserialize_colorize_settings>,
    Form<fs::HdrSettings, serialize_hdr_settings, deserialize_hdr_settings>,
    Form<fs::SpectralSettings, serialize_spectral_settings, deserialize_spectral_settings>,
    Form<fs::OpticalSettings, serialize_optical_settings, deserialize_optical_settings>,
    Form<fs::DensitySettings, serialize_density_settings, deserialize_density_settings>,
    Form<fs::GrainSettings, serialize_grain_settings, deserialize_grain_settings>,
    Form<fs::EnlargerSettings, serialize_enlarger_settings, deserialize_enlarger_settings>,
    Form<fs::PaperSettings, serialize_paper_settings, deserialize_paper_settings>,
    Form<fs::ScannerSettings, serialize_scanner_settings, deserialize_scanner_settings>,
    Form<fs::SharpenSettings, serialize_sharpen_settings, deserialize_sharpen_settings>,
    Form<fs::selective::Band, serialize_selective_band, deserialize_selective_band>,
    Form<fs::colorize::Band, serialize_colorize_band, deserialize_colorize_band>,
    Form<fs::Qualifier, serialize_qualifier, deserialize_qualifier>,
    Form<fs::AxisWindow, serialize_axis_window, deserialize_axis_window>,
    Form<fs::Wire, serialize_wire, deserialize_wire>,
    Form<fs::LutParams, serialize_lut_params, deserialize_lut_params>,
    Form<fs::Chemistry, serialize_chemistry, deserialize_chemistry>,
    Form<fs::HalationSettings, serialize_halation_settings, deserialize_halation_settings>,
    Form<fs::DiffusionSettings, serialize_diffusion_settings, deserialize_diffusion_settings>,
    Form<fs::PrintExposureFactor, serialize_print_exposure_factor, deserialize_print_exposure_factor>,
    Form<fs::GamutCompression, serialize_gamut_compression, deserialize_gamut_compression>>;
TYPED_TEST_SUITE(StageTables, Forms);

TYPED_TEST(StageTables, KeysAreDistinctAndDefaultsLieWithinTheirRanges) {
  using R = typename TypeParam::Record;
  const R defaults{};
  std::set<std::string_view> keys;
  fs::for_each_field<R>([&](const auto& row) {
    // insert reports false in second when the key is already there, which names the repeated key
    // at once.
    EXPECT_TRUE(keys.insert(row.key).second) << "key given twice: " << row.key;
    using T = typename std::decay_t<decltype(row)>::Type;
    // bool is arithmetic in C++ but has no meaningful range, so it goes to the branch that demands
    // none. A number without a range passes unchecked.
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
      if (row.range) {
        const float v = static_cast<float>(defaults.*row.member);
        EXPECT_TRUE(row.range->holds(v)) << row.key << " = " << v;
      }
    } else {
      EXPECT_FALSE(row.range) << row.key << " is not a number and has no range";
    }
  });
  EXPECT_EQ(keys.size(), fs::kFieldCount<R>);
}

TYPED_TEST(StageTables, DefaultRecordRoundTripsThroughItsKeys) {
  using R = typename TypeParam::Record;
  const json::Value written = TypeParam::write(R{});
  std::set<std::string> table_keys, written_keys;
  fs::for_each_field<R>([&](const auto& row) { table_keys.emplace(row.key); });
  for (const json::Member& m : written.as_object()) written_keys.insert(m.key);
  // Comparing sets finds a key missing on either side but ignores the order in which they are
  // written.
  EXPECT_EQ(written_keys, table_keys);

  // Goes through printed text rather than the value in memory, so number formatting and parsing
  // are part of the round trip.
  auto parsed = json::parse(json::write_pretty(written));
  ASSERT_TRUE(parsed) << parsed.message();
  auto back = TypeParam::read(*parsed);
  ASSERT_TRUE(back) << back.message();
  // Comparing the written text asks no operator== of the records; the hash below then checks the
  // keyed fields.
  EXPECT_EQ(json::write_compact(TypeParam::write(*back)), json::write_compact(written));
  EXPECT_EQ(hash_of(*back), hash_of(R{}));
}

TYPED_TEST(StageTables, EveryKeyedFieldMovesTheHash) {
  expect_hash_follows_keyed_fields<typename TypeParam::Record>();
}

// A record with an unkeyed field, and a table whose hash order is not its own.
struct Probe {
  float kept = 1.0f;
  float ignored = 2.0f;
  bool flag = false;
  static constexpr auto fields() {
    return std::tuple{fs::field("kept", &Probe::kept), fs::field("ignored", &Probe::ignored).unkeyed(),
                      fs::field("flag", &Probe::flag)};
  }
  // Positions in fields(): flag is hashed first, then kept, then ignored, which is unkeyed and so
  // adds nothing.
  static constexpr std::array<std::size_t, 3> kHashOrder{2, 0, 1};
};

TEST(StageTables, UnkeyedFieldsStayOutOfTheHashAndTheOrderIsTheHashOrder) {
  expect_hash_follows_keyed_fields<Probe>();
  HashStream expected;
  // Built by hand in hash order, flag before kept; with table order the two streams would differ.
  expected.boolean(false).f32(1.0f);
  EXPECT_EQ(hash_of(Probe{}), expected.finish());
}

TEST(StageTables, FiniteCheckNamesTheFirstFieldThatIsNotANumber) {
  Probe p;
  EXPECT_TRUE(fs::check_finite_fields(p, "Probe").ok());
  p.ignored = std::numeric_limits<float>::infinity();
  // Both fields are now bad, and kept must be the one named because it comes first in the table,
  // although ignored was set first.
  p.kept = std::nanf("");
  EXPECT_EQ(fs::check_finite_fields(p, "Probe").message(), "Probe: kept must be a finite number, not nan");
}

}  // namespace
}  // namespace tintaver::look
