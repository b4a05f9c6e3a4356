/*
 * Turns command-line text into checked values for the modes. The look-ups find options in the
 * argument list, and the parsers convert the text that belongs to them. Two number parsers carry
 * the rest: regions go through the unsigned one, while set pairs and sweeps go through the float
 * one. Both want the whole text to be a number, so trailing characters are refused and not
 * dropped. Nothing is printed here and no state is kept: failures return as an empty optional or
 * as an error with a message for the user.
 */
#include "cli/options.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "util/text.hpp"

namespace tintaver::cli {

bool has_flag(const std::vector<std::string>& args, std::string_view name) {
  for (const auto& a : args)
    if (a == name) return true;
  return false;
}

// The pointer refers into `args`, so it is valid only while that list is alive and unchanged. A
// name in last place has no value and gives the same null as an absent option.
const std::string* option_value(const std::vector<std::string>& args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == name) return i + 1 < args.size() ? &args[i + 1] : nullptr;
  return nullptr;
}

namespace {

constexpr std::string_view kListBlanks = " \t\r\n";  // around the items of a list

}  // namespace

std::optional<std::uint64_t> parse_unsigned(const std::string& text, std::uint64_t max) {
  std::string_view s = text;
  // from_chars does not accept a leading plus, so one is removed here. A lone "+" leaves nothing
  // and is refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses "12px", where parsing stops after the 2, and `ec` catches values beyond
  // 64 bits. `max` itself is still accepted.
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

std::optional<float> parse_float(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  std::string_view s = text;
  if (s.front() == '+') s.remove_prefix(1);
  // Infinity and NaN spellings as the usual float syntax knows them.
  std::string lower(s);
  // tolower is undefined for negative char values, hence the detour through unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool negative = !lower.empty() && lower.front() == '-';
  const std::string body = negative ? lower.substr(1) : lower;
  if (body == "inf" || body == "infinity") return negative ? -INFINITY : INFINITY;
  if (body == "nan") return NAN;
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // Tested before the range error so that trailing text is refused even after a huge number:
  // "1e50" goes on to become infinity, but "1e50x" is no number.
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of range: overflow becomes infinity and underflow zero, as decimal parsers round.
    const double d = std::strtod(std::string(s).c_str(), nullptr);
    return static_cast<float>(d);
  }
  // Reached by a lone "+": the text left is empty, so the end check passes and only the error code
  // shows that no number was read.
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Stops at the first bad pair. Repeated names are all kept in order, and a `--set` in last place
// is passed over.
Result<std::vector<SetPair>> collect_set_pairs(const std::vector<std::string>& args) {
  std::vector<SetPair> pairs;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--set") continue;
    const std::string& pair = args[i + 1];
    // Splits at the first equals sign, so "a=b=1" has the name "a" and fails on the number "b=1".
    const auto eq = pair.find('=');
    if (eq == std::string::npos) return error("--set: expected id=value, got {}", pair);
    const std::string name = pair.substr(0, eq), number = pair.substr(eq + 1);
    const auto value = parse_float(number);
    if (!value) return error("--set {}: {} is not a number", name, number);
    pairs.push_back({name, *value});
  }
  return pairs;
}

Result<DichroicSet> parse_dichroic_set(const std::string& name) {
  if (name == "durst" || name == "durst_digital_light") return DichroicSet::Durst;
  if (name == "analytic" || name == "custom") return DichroicSet::Analytic;
  return error("unknown dichroic set '{}' -- expected 'durst' or 'analytic'", name);
}

// Blanks around the numbers are allowed: "10, 20, 300, 200" gives x 10, y 20, width 300 and height
// 200. A trailing comma leaves an empty last piece, which is refused.
Result<RoiRect> parse_roi_option(const std::string& text) {
  std::vector<std::uint32_t> values;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    const std::string piece(trim(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), kListBlanks));
    // The limit is the largest 32-bit value, so the cast below cannot lose bits.
    const auto v = parse_unsigned(piece, 0xFFFFFFFFull);
    if (!v) return error("--roi: {} is not a whole number of pixels", piece);
    values.push_back(static_cast<std::uint32_t>(*v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != 4) return error("--roi: expected x,y,w,h, got {}", text);
  if (values[2] == 0 || values[3] == 0) return error("--roi: {} has no area", text);
  return RoiRect{values[0], values[1], values[2], values[3]};
}

Result<Isolation> parse_isolate_option(const std::string& text) {
  if (text == "truncation") return Isolation::Truncation;
  if (text == "context") return Isolation::Context;
  if (text == "resolution") return Isolation::Resolution;
  return error("--isolate: expected truncation, context or resolution, got {}", text);
}

// The inverse of parse_isolate_option; a new enumerator needs an entry in both.
std::string_view isolation_word(Isolation i) {
  switch (i) {
    case Isolation::Truncation:
      return "truncation";
    case Isolation::Context:
      return "context";
    case Isolation::Resolution:
      return "resolution";
  }
  return "";
}

Result<SweepText> parse_sweep_text(const std::string& text,
                                   const std::function<bool(const std::string&)>& known) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return error("--sweep: expected id=from..to, got {}", text);
  const std::string id = text.substr(0, eq), rest = text.substr(eq + 1);
  // The first double dot separates the ends, so decimals work: "0.5..1.5" splits into 0.5 and 1.5.
  // The order of the ends is not checked, and a falling sweep such as "1..-1" is accepted.
  const auto dots = rest.find("..");
  if (dots == std::string::npos) return error("--sweep {}: expected from..to, got {}", id, rest);
  if (!known(id)) return error("--sweep: no control named {}", id);
  const std::string from = rest.substr(0, dots), to = rest.substr(dots + 2);
  const auto f = parse_float(from);
  if (!f) return error("--sweep {}: {} is not a number", id, from);
  const auto t = parse_float(to);
  if (!t) return error("--sweep {}: {} is not a number", id, to);
  return SweepText{id, *f, *t};
}

}  // namespace tintaver::cli
