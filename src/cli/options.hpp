// What every one-shot mode shares of its command line: the exit statuses, the option
// look-ups, and the parsing of `--set` pairs, the dichroic filter set and the
// `--render` options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tintaver::cli {

// Exit statuses of the command-line modes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Option helpers shared by every mode: exact, case-sensitive matches scanned over
// the whole list; the first occurrence counts; the value is the next argument.
bool has_flag(const std::vector<std::string>& args, std::string_view name);
const std::string* option_value(const std::vector<std::string>& args, std::string_view name);

// A `--set` pair: the control name (unresolved) and its value.
struct SetPair {
  std::string name;
  float value = 0;
};

// Every `--set` with a following argument, in command-line order. Errors: "--set:
// expected id=value, got {}" and "--set {}: {} is not a number".
Result<std::vector<SetPair>> collect_set_pairs(const std::vector<std::string>& args);

enum class DichroicSet { Durst, Analytic };
// "durst" and "durst_digital_light" are the measured set, "analytic" and "custom" the
// analytic one.
Result<DichroicSet> parse_dichroic_set(const std::string& name);

// An unsigned decimal with an optional leading "+".
std::optional<std::uint64_t> parse_unsigned(const std::string& text, std::uint64_t max);
// A 32-bit float in the standard decimal syntax (the whole text).
std::optional<float> parse_float(const std::string& text);

struct RoiRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
Result<RoiRect> parse_roi_option(const std::string& text);

enum class Isolation { Truncation, Context, Resolution };
Result<Isolation> parse_isolate_option(const std::string& text);
std::string_view isolation_word(Isolation i);

struct SweepText {
  std::string control;
  float from = 0, to = 0;
};
// `--sweep id=from..to`; `known` tells whether a control of that name exists, and is
// asked before the numbers are read.
Result<SweepText> parse_sweep_text(const std::string& text,
                                   const std::function<bool(const std::string&)>& known);

}  // namespace tintaver::cli
