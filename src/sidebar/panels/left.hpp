// The left column: the file's own information, and the scope. From the top: a
// scrolling area with the Info and Scopes cards (each foldable to one row), a grip,
// the presets area, a second grip, and the rest, which the caller fills with the
// contact sheet. The folds and the two heights live in the sidebar layout. Beside
// it the width clamps of both side columns.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/kit/theme.hpp"

namespace tintaver::sidebar::left {

// The open picture's shot facts as its file states them.
struct PictureFacts {
  std::string make;
  std::string model;
  std::string lens;
  std::int64_t captured = 0;  // Unix seconds; 0 or less when missing
  float iso = 0.0f;
  float shutter = 0.0f;   // seconds
  float aperture = 0.0f;  // f-number
  float focal_length = 0.0f;
  std::uint32_t width = 0, height = 0;
  std::uint16_t focal_length_35mm = 0;
};

using Histogram = std::array<std::uint32_t, 256>;

// What the presets area draws: the height the presets panel asks for at a width, and
// the drawing of the panel into its card.
struct PresetsArea {
  std::function<float(float width)> height;
  std::function<void(const ImRect& card)> draw;
};

struct LeftColumnInput {
  std::string as_shot_text{};
  PresetsArea presets{};
  std::string file_name{};
  const PictureFacts* facts = nullptr;
  const Histogram* luma_histogram = nullptr;
  const std::array<Histogram, 3>* channel_histograms = nullptr;  // only with `luma_histogram`
};

struct LeftColumnResult {
  ImRect sheet_rect;
  bool layout_changed = false;  // a fold, or the end of a grip's drag
};

// The layout fields the column changes.
struct LeftLayout {
  std::set<look::LeftSection>& folded;
  std::optional<float>& accordion;
  std::optional<float>& presets;
};

LeftColumnResult show_left_column(const ImRect& rect, LeftLayout layout, const LeftColumnInput& in);

// The grip in row `row` over the height `current` (0 to `limit`); true when its drag ended.
bool grip(const ImRect& row, std::string_view id, float current, float limit, std::optional<float>& field);

// Heights of the two upper areas for a column `column_h` tall: their shared room (what
// is left once the grips, a row gap and `left_min_sheet` for the sheet are taken), the
// sections area's limit (60 % of the column) and height (the stored one, else its
// content's `content_h`), the presets area's limit (40 % of the column, and what the
// sections leave of the room) and height (the stored one, else `presets_wanted` and
// two row gaps).
struct ColumnHeights {
  float usable = 0.0f, max_sections = 0.0f, sections = 0.0f, max_presets = 0.0f, presets = 0.0f;
};
ColumnHeights column_heights(float column_h, std::optional<float> accordion, std::optional<float> presets,
                             float content_h, float presets_wanted);

// The folded rows' summaries: "6000 x 4000" for Info, the clipped share for Scopes.
std::string folded_summary(look::LeftSection section, const LeftColumnInput& in);

// The texts of the information card; "–" stands for what is missing.
inline constexpr std::string_view kMissing = "\u2013";
std::string type_badge(std::string_view file_name);
std::string megapixel_badge(const PictureFacts* facts);
std::string date_text(const PictureFacts* facts);
std::string pixel_size_text(const PictureFacts* facts);
std::string aperture_text(const PictureFacts* facts);
std::string shutter_text(const PictureFacts* facts);
std::string iso_text(const PictureFacts* facts);
std::string lens_second_line(const PictureFacts* facts);
// The text cut a whole UTF-8 character at a time, trailing white space dropped, with
// "…" appended, until it fits `width`; unchanged when it fits or `width` <= 0; empty
// when not even "…" fits.
std::string elide_text(std::string_view text, float width, std::string_view family, float size);
// The pair block's widths: the body's and the lens entry's, from their natural widths.
std::pair<float, float> pair_widths(float room, float body, float lens);

// The information card's content, `width` wide from `x`, at the cursor.
void info_body(const LeftColumnInput& in, float x, float width);

// Binomial smoothing with indices clamped to the histogram.
std::vector<float> smooth_histogram(std::span<const std::uint32_t> h, std::size_t first, std::size_t last,
                                    float divisor);
std::string clipped_text(const Histogram* luma);
std::string ev_mean_text(const Histogram* luma);
// Draws the scope card at the cursor, `width` wide from `x`, and returns its rectangle.
ImRect scopes_card(const LeftColumnInput& in, float x, float width);

// The width of a side column: the stored one or the card column's, held between the
// lower bound and `max_sidebar_w` (the lower bound when they cross).
float clamp_to_token_bounds(std::optional<float> width, float lower);
// Stores the shown width rounded to a whole point; true (and `dirty`) when it changed.
bool clamp_left_width(look::SidebarState& state, float width);
bool clamp_right_width(look::SidebarState& state, float width);

}  // namespace tintaver::sidebar::left
