// Fallible operations return a value or an error sentence.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>
#include <variant>

#include "util/stop.hpp"

namespace tintaver {

// An error is a formatted sentence, such as "Stock 'x' not found".
struct Error {
  std::string message;
};

template <typename... Args>
Error error(fmt::format_string<Args...> f, Args&&... args) {
  return Error{fmt::format(f, std::forward<Args>(args)...)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) stop("a failed result is not read as a value: {}", error().message);
    return std::get<0>(v_);
  }
  const T& value() const& {
    if (!ok()) stop("a failed result is not read as a value: {}", error().message);
    return std::get<0>(v_);
  }
  T&& value() && {
    if (!ok()) stop("a failed result is not read as a value: {}", error().message);
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }
  const std::string& message() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

// A fallible operation without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status success() {
  return Status(Unit{});
}

}  // namespace tintaver
