// The design tokens: the named sizes every panel, card, row and widget draws with.
// One process-wide live record, `TOKENS`, starts at the design values; it may be
// scaled as a whole at start-up and replaced by the token editor. Readers take the
// shared lock for one value at a time and never keep a token across frames.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/kit/tokens/token_table.hpp"

namespace tintaver::sidebar::theme {

// Lengths in points, with a few angles, fractions and one device-pixel size.
struct Metrics {
#define TINTAVER_TOKEN_FIELD(name, design, description) float name = design;
  TINTAVER_METRIC_TOKENS(TINTAVER_TOKEN_FIELD)
  bool operator==(const Metrics&) const = default;
};

// Font sizes in points; `line_height` is a factor on the font size.
struct Fonts {
  TINTAVER_FONT_TOKENS(TINTAVER_TOKEN_FIELD)
#undef TINTAVER_TOKEN_FIELD
  bool operator==(const Fonts&) const = default;
};

inline constexpr std::size_t kMetricCount = 401;
inline constexpr std::size_t kFontCount = 46;

struct Tokens {
  Metrics metrics{};
  Fonts fonts{};
  bool tab_icon_ink = false;  // tab icons scaled to fill their box by their inked bounds

  static const Tokens DESIGN;
  // Field by field with floating-point equality: a NaN token never equals itself.
  bool operator==(const Tokens&) const = default;
};
inline constexpr Tokens Tokens::DESIGN{};

// One token of a list: its name, its description (possibly empty) and the field it
// refers to in the record the list was built over.
struct TokenEntry {
  std::string_view name;
  std::string_view description;
  float& value;
};

// The 401 metric entries in record order, referring into `metrics`.
std::vector<TokenEntry> metric_tokens(Metrics& metrics);
// The 46 font entries in record order, referring into `fonts`; the last is `line_height`.
std::vector<TokenEntry> font_tokens(Fonts& fonts);

// `tokens` with every metric and every font size but `line_height` multiplied by
// `factor` in single precision; nothing rounded, clamped or checked.
Tokens scaled_tokens(Tokens tokens, float factor);

// The live store: one record behind a reader-writer lock, holding the design values
// from process start.
class TokenStore {
 public:
  constexpr TokenStore() = default;
  float metric(float Metrics::*field) const {
    std::shared_lock lock(mutex_);
    return tokens_.metrics.*field;
  }
  float font(float Fonts::*field) const {
    std::shared_lock lock(mutex_);
    return tokens_.fonts.*field;
  }
  bool tab_icon_ink() const {
    std::shared_lock lock(mutex_);
    return tokens_.tab_icon_ink;
  }
  // The one way to write: the whole record in one assignment under the exclusive lock.
  void replace(const Tokens& tokens) {
    std::unique_lock lock(mutex_);
    tokens_ = tokens;
  }

 private:
  mutable std::shared_mutex mutex_;
  Tokens tokens_{};
};

extern constinit TokenStore TOKENS;

// One read of the live store: `metric(&Metrics::row_h)`, `font(&Fonts::label)`.
inline float metric(float Metrics::*field) {
  return TOKENS.metric(field);
}
inline float font(float Fonts::*field) {
  return TOKENS.font(field);
}

// The changed line of a token: "    name = value; // was design".
std::string changed_line(std::string_view name, float value, float design);
// The value text of a changed line: whole numbers with one decimal ("32.0", "-0.0"),
// others as the shortest plain decimal that reads back ("40.625"), "NaN", "inf", "-inf".
std::string token_value_text(float x);
// The shortest plain decimal that reads back as `x`, without a fraction for whole
// numbers and never in exponent form: "32", "32.5", "0.04".
std::string shortest_decimal(float x);

// The changed lines of every token that differs from its design value, in record order.
std::vector<std::string> dump_metric_tokens(const Metrics& metrics);
std::vector<std::string> dump_font_tokens(const Fonts& fonts);

// How many tokens moved off the design: the changed lines of both sets, and one for
// `tab_icon_ink` when it is on.
std::size_t moved_count(const Tokens& tokens);

// The text the token editor copies: the flag block, the metric block and the font
// block of what moved, each under its header line, or "// nothing moved off the
// design" when nothing did. Every line ends in a line feed.
std::string changed_lines_text(const Tokens& tokens);

// The factor of a `--tune-scale` value: a 32-bit float in decimal text with optional
// sign and exponent. A value that does not parse, or a factor that is not finite and
// above zero (such sizes break the drawing), gives none and one warning line.
std::optional<float> tune_scale_factor(std::string_view text);

// The start-up replacement: with a usable factor, `TOKENS` becomes the design values
// scaled by it, before the window opens; the factor is returned for the editor.
std::optional<float> apply_tune_scale(std::optional<std::string_view> text);

}  // namespace tintaver::sidebar::theme
