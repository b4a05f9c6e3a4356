// Reader of the profile JSON format: the record rules (object or array form, duplicate
// and missing members), the enumeration spellings, unmeasured values written as null,
// and the conversion of the data block into the in-memory arrays with its checks.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "film_data/data_json.hpp"
#include "film_data/profile.hpp"
#include "util/result.hpp"

namespace tintaver::film_data {

// The written spellings of each enumeration, indexed by the value.
template <typename E>
struct Spellings;
template <>
struct Spellings<ProfileType> {
  static constexpr std::array<std::string_view, 2> names{"negative", "positive"};
};
template <>
struct Spellings<ProfileSupport> {
  static constexpr std::array<std::string_view, 2> names{"film", "paper"};
};
template <>
struct Spellings<ProfileStage> {
  static constexpr std::array<std::string_view, 2> names{"filming", "printing"};
};
template <>
struct Spellings<ProfileUse> {
  static constexpr std::array<std::string_view, 2> names{"still", "cine"};
};
template <>
struct Spellings<Antihalation> {
  static constexpr std::array<std::string_view, 3> names{"strong", "weak", "no"};
};
template <>
struct Spellings<ChannelModel> {
  static constexpr std::array<std::string_view, 2> names{"color", "bw"};
};
template <>
struct Spellings<DensityCurvesModelType> {
  static constexpr std::array<std::string_view, 1> names{"cdfs"};
};

template <typename E>
std::string_view spelling(E v) {
  return Spellings<E>::names[static_cast<std::size_t>(v)];
}

// "unknown variant `{}`, expected {}" listing the accepted spellings.
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);

// An enumeration from its spelling, or the unknown-variant message.
template <typename E>
Result<E> enum_from_text(std::string_view text) {
  const auto& names = Spellings<E>::names;
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == text) return static_cast<E>(k);
  return Error{unknown_variant(text, names)};
}

// An enumeration from an already parsed tree: a string spelling, or an object whose
// only member has a spelling as its key and null as its value. The message carries
// no position.
template <typename E>
Result<E> enum_from_json(const json::Located& v);

// Parses one complete profile text. Errors end in " at line {} column {}".
Result<Profile> read_profile_text(std::string_view text);

}  // namespace tintaver::film_data
