// Tests of a type's kind that generic record code dispatches on: a fixed std::array,
// a std::vector, a std::optional.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace tintaver {

template <typename T>
inline constexpr bool kIsStdArray = false;
template <typename T, std::size_t N>
inline constexpr bool kIsStdArray<std::array<T, N>> = true;
template <typename T>
inline constexpr bool kIsVector = false;
template <typename T>
inline constexpr bool kIsVector<std::vector<T>> = true;
template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

}  // namespace tintaver
