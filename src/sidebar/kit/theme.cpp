/*
 * Lists, scales, prints and replaces the design tokens. The table macros expand into entry lists
 * that refer into a caller's record, and scaling writes through those references. The dump
 * functions compare each field with its design value and return text lines, from which both the
 * moved count and the clipboard text are built. At start-up a scale given as text is parsed,
 * applied to the design values and stored in the live record.
 */
#include "sidebar/kit/theme.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <system_error>

#include "util/log.hpp"

namespace tintaver::sidebar::theme {
namespace {

constexpr std::string_view kLogTarget = "tintaver::sidebar::theme";

}  // namespace

// Initialised at compile time, so code that runs during static initialisation already finds the
// design values here.
constinit TokenStore TOKENS;

// The entries hold references, so the record must outlive the list. Lists built over two records
// have the same order, which lets callers pair them by index.
std::vector<TokenEntry> metric_tokens(Metrics& metrics) {
  std::vector<TokenEntry> entries;
  entries.reserve(kMetricCount);
#define TINTAVER_TOKEN_ENTRY(name, design, description) entries.push_back({#name, description, metrics.name});
  TINTAVER_METRIC_TOKENS(TINTAVER_TOKEN_ENTRY)
  return entries;
}

std::vector<TokenEntry> font_tokens(Fonts& fonts) {
  std::vector<TokenEntry> entries;
  entries.reserve(kFontCount);
#define TINTAVER_FONT_ENTRY(name, design, description) entries.push_back({#name, description, fonts.name});
  TINTAVER_FONT_TOKENS(TINTAVER_FONT_ENTRY)
#undef TINTAVER_FONT_ENTRY
#undef TINTAVER_TOKEN_ENTRY
  return entries;
}

// The parameter is a copy and the entries refer into it, so the caller's record stays as it was.
// The tab icon flag passes through unchanged.
Tokens scaled_tokens(Tokens tokens, float factor) {
  for (TokenEntry& e : metric_tokens(tokens.metrics)) e.value = factor * e.value;
  for (TokenEntry& e : font_tokens(tokens.fonts)) {
    // line_height multiplies a font size that is already scaled; scaling it too would apply the
    // factor twice to line spacing.
    if (e.name != "line_height") e.value = factor * e.value;
  }
  return tokens;
}

std::string shortest_decimal(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0.0f ? "inf" : "-inf";
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back to the same float. The
  // longest fixed form of a float is under 64 characters.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
  return ec == std::errc{} ? std::string(buffer, end) : fmt::format("{:.1f}", x);
}

std::string token_value_text(float x) {
  if (std::isfinite(x) && x - std::trunc(x) == 0.0f) return fmt::format("{:.1f}", static_cast<double>(x));
  return shortest_decimal(x);
}

std::string changed_line(std::string_view name, float value, float design) {
  return fmt::format("    {} = {}; // was {}", name, token_value_text(value), token_value_text(design));
}

std::vector<std::string> dump_metric_tokens(const Metrics& metrics) {
  std::vector<std::string> lines;
// A token holding NaN compares unequal to its design value and is therefore listed as moved.
#define TINTAVER_TOKEN_LINE(name, design, description) \
  if (metrics.name != (design)) lines.push_back(changed_line(#name, metrics.name, design));
  TINTAVER_METRIC_TOKENS(TINTAVER_TOKEN_LINE)
#undef TINTAVER_TOKEN_LINE
  return lines;
}

std::vector<std::string> dump_font_tokens(const Fonts& fonts) {
  std::vector<std::string> lines;
#define TINTAVER_TOKEN_LINE(name, design, description) \
  if (fonts.name != (design)) lines.push_back(changed_line(#name, fonts.name, design));
  TINTAVER_FONT_TOKENS(TINTAVER_TOKEN_LINE)
#undef TINTAVER_TOKEN_LINE
  return lines;
}

std::size_t moved_count(const Tokens& tokens) {
  return dump_metric_tokens(tokens.metrics).size() + dump_font_tokens(tokens.fonts).size() +
         (tokens.tab_icon_ink != Tokens::DESIGN.tab_icon_ink ? 1 : 0);
}

std::string changed_lines_text(const Tokens& tokens) {
  const std::vector<std::string> metrics = dump_metric_tokens(tokens.metrics);
  const std::vector<std::string> fonts = dump_font_tokens(tokens.fonts);
  // The design value of the flag is false, so testing the flag itself is the same as testing
  // whether it moved.
  if (metrics.empty() && fonts.empty() && !tokens.tab_icon_ink) return "// nothing moved off the design\n";
  std::string text;
  if (tokens.tab_icon_ink) {
    text += "// theme::Tokens::DESIGN\n";
    text +=
        fmt::format("    tab_icon_ink: {}, // was {}\n", tokens.tab_icon_ink, Tokens::DESIGN.tab_icon_ink);
  }
  const auto block = [&text](std::string_view header, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    text += header;
    text += '\n';
    for (const std::string& line : lines) {
      text += line;
      text += '\n';
    }
  };
  block("// theme::metric \u2014 token_set!(Metrics, ...)", metrics);
  block("// theme::font \u2014 token_set!(Fonts, ...)", fonts);
  return text;
}

std::optional<float> tune_scale_factor(std::string_view text) {
  std::string_view digits = text;
  // from_chars does not accept a leading plus, so one is dropped. In "+-2" it stays, so the text
  // fails to parse instead of being read as -2.
  if (digits.starts_with('+') && !digits.substr(1).starts_with('-')) digits.remove_prefix(1);
  float factor = 0.0f;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), factor);
  // The whole text must be consumed: "1.5x" stops before the x and is refused. "inf" and "nan" do
  // parse, and the finite test below catches them.
  const bool parsed = ec == std::errc{} && end == digits.data() + digits.size() && !digits.empty();
  if (!parsed || !std::isfinite(factor) || !(factor > 0.0f)) {
    log::warn(kLogTarget,
              "--tune-scale: expected a finite factor above zero, got \"{}\"; the design sizes stay", text);
    return std::nullopt;
  }
  return factor;
}

std::optional<float> apply_tune_scale(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::optional<float> factor = tune_scale_factor(*text);
  // Scaling starts from the design values, not from the live ones, so a repeated call does not
  // compound. An unusable factor leaves the store untouched.
  if (factor) TOKENS.replace(scaled_tokens(Tokens::DESIGN, *factor));
  return factor;
}

}  // namespace tintaver::sidebar::theme
