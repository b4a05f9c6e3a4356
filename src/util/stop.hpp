// Broken invariants: the program stops with a sentence that states the invariant.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace tintaver {

// Writes the sentence to standard error and aborts the process.
[[noreturn]] void stop(std::string_view sentence);

template <typename... Args>
[[noreturn]] void stop(fmt::format_string<Args...> f, Args&&... args) {
  stop(std::string_view(fmt::format(f, std::forward<Args>(args)...)));
}

}  // namespace tintaver
