// The information card: the file name with its type and megapixel badges, the date and
// pixel size, aperture, shutter and ISO, and the camera body beside the lens.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/civil.hpp"
#include "sidebar/controls/modules/panel_rows.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/panels/left.hpp"

namespace tintaver::sidebar::left {

using cards::black_alpha;
using cards::grey;
using cards::pick;
using cards::white_alpha;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

namespace {

// Rejects NaN, infinities, zero and negative values, which also keeps the division in shutter_text
// away from zero.
bool present(float v) {
  return std::isfinite(v) && v > 0.0f;
}

paint::Colour bright() {
  return pick(grey(240), grey(26));
}
paint::Colour dim() {
  return pick(grey(110), grey(92));
}
paint::Colour icon_ink() {
  return pick(grey(212), grey(26));
}

// Moves the cursor past a gap, a line one point thick and a second gap. The line's height is read
// after the first gap, because only then is the cursor where the line belongs.
void divider(float x, float width) {
  const float gap = std::round(metric(&Metrics::left_info_gap) * 32.0f) / 32.0f;
  ImGui::Dummy(ImVec2(0.0f, gap));
  const float y = ImGui::GetCursorScreenPos().y;
  paint::fill_rect(ImGui::GetWindowDrawList(),
                   ImRect(ImVec2(x + 8.0f, y), ImVec2(x + width - 8.0f, y + 1.0f)), {},
                   pick(white_alpha(6), black_alpha(8)));
  ImGui::Dummy(ImVec2(0.0f, 1.0f));
  ImGui::Dummy(ImVec2(0.0f, gap));
}

// A row `h` tall and `width` wide from `x` at the cursor.
ImRect take_row(float x, float width, float h) {
  // Reserves the row before anything is painted in it. The blocks paint at absolute positions and
  // never move the cursor, so this step alone makes the card grow.
  const ImVec2 at(x, ImGui::GetCursorScreenPos().y);
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(width, h));
  return ImRect(at, ImVec2(at.x + width, at.y + h));
}

void icon_at(ImDrawList* list, ImVec2 centre, float side, std::string_view name) {
  paint_icon(list,
             ImRect(ImVec2(centre.x - side / 2.0f, centre.y - side / 2.0f),
                    ImVec2(centre.x + side / 2.0f, centre.y + side / 2.0f)),
             name, icon_ink());
}

// Works from the right edge inwards: the badges are placed first, and the file name gets what they
// leave. The line below holds the date at the left and the pixel size at the right.
void title_block(const LeftColumnInput& in, const ImRect& row) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float pad = metric(&Metrics::left_title_pad);
  const float L = row.Min.x + pad, R = row.Max.x - pad, T = row.Min.y;
  float right = R;
  bool badge = false;
  // The type badge comes first and so sits at the far right, with the megapixel badge to its left.
  // An empty text takes no room, so a lone badge moves to the edge.
  for (const std::string& text : {type_badge(in.file_name), megapixel_badge(in.facts)}) {
    if (text.empty()) continue;
    const float size = font(&Fonts::chip);
    const float tw = paint::text_width(cards::kMedium, size, text);
    const float w = tw + metric(&Metrics::left_badge_pad);
    const ImRect b(ImVec2(right - w, T), ImVec2(right, T + metric(&Metrics::left_badge_h)));
    paint::fill_rect(
        list, b, paint::Corners::all(std::clamp(std::trunc(metric(&Metrics::left_badge_r)), 0.0f, 255.0f)),
        pick(grey(48), grey(228)));
    paint::text_left_middle(list, ImVec2(b.GetCenter().x - tw / 2.0f, b.GetCenter().y), cards::kMedium, size,
                            text, bright());
    right = b.Min.x - metric(&Metrics::left_badge_gap);
    badge = true;
  }
  // With the right edge at 300, one badge 40 wide, a badge gap of 4 and a clearance of 6, the name
  // must end by 300 - 40 - 4 - 6 = 250. Without badges it may run to 300.
  const float limit = badge ? right - metric(&Metrics::left_badge_clear) : R;
  const bool no_name = in.file_name.empty();
  const std::string name = no_name
                               ? std::string(kMissing)
                               : elide_text(in.file_name, limit - L, cards::kMedium, font(&Fonts::left_name));
  paint::text_left_middle(list, ImVec2(L, T + metric(&Metrics::left_name_mid)), cards::kMedium,
                          font(&Fonts::left_name), name, no_name ? dim() : bright());
  const float y = T + metric(&Metrics::left_second_line), size = font(&Fonts::readout);
  const std::string date = date_text(in.facts), px = pixel_size_text(in.facts);
  paint::text_left_middle(list, ImVec2(L, y), paint::kProportional, size, date,
                          date == kMissing ? dim() : pick(grey(138), grey(92)));
  const float pw = paint::text_width(paint::kProportional, size, px);
  paint::text_left_middle(list, ImVec2(R - pw, y), paint::kProportional, size, px,
                          px == kMissing ? dim() : pick(grey(138), grey(92)));
}

// Spreads three readings over the row, each an icon with its value and a caption centred under the
// pair.
void exposure_block(const LeftColumnInput& in, const ImRect& row) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float pad = metric(&Metrics::left_block_pad);
  const float inner = row.Min.x + pad, Wi = row.GetWidth() - 2.0f * pad, T = row.Min.y;
  struct Reading {
    std::string_view icon, caption;
    std::string value;
  };
  const std::array<Reading, 3> readings{Reading{"aperture", "Aperture", aperture_text(in.facts)},
                                        Reading{"timer", "Shutter", shutter_text(in.facts)},
                                        Reading{"film-strip", "ISO", iso_text(in.facts)}};
  const float icon = metric(&Metrics::left_reading_icon), gap = metric(&Metrics::left_reading_gap);
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const Reading& r = readings[i];
    const float anchor = inner + Wi * float(i) / 2.0f;
    // The group's width follows its value, so it is measured again for each reading.
    const float group =
        icon + gap + paint::text_width(paint::kProportional, font(&Fonts::left_reading), r.value);
    // The index shifts both the anchor and the share of the group left of it, so the first reading
    // is flush left, the second centred and the third flush right. With a row from 10 to 210 and
    // groups 40 wide, the anchors are 10, 110 and 210 and the groups start at 10, 90 and 170.
    const float start = anchor - group * float(i) / 2.0f;
    const float mid = T + metric(&Metrics::left_reading_mid);
    icon_at(list, ImVec2(start + icon / 2.0f, mid), icon, r.icon);
    paint::text_left_middle(list, ImVec2(start + icon + gap, mid), paint::kProportional,
                            font(&Fonts::left_reading), r.value, r.value == kMissing ? dim() : bright());
    const float cw = paint::text_width(cards::kMedium, font(&Fonts::chip), r.caption);
    paint::text_left_middle(
        list, ImVec2(start + group / 2.0f - cw / 2.0f, T + metric(&Metrics::left_reading_caption_mid)),
        cards::kMedium, font(&Fonts::chip), r.caption, dim());
  }
}

// Names the same families and sizes that pair_block draws with. They have to change together, or
// the room would be shared out by widths the texts do not have.
float entry_width(std::string_view first, std::string_view second) {
  return info_entry_width({paint::kProportional, font(&Fonts::left_pair)},
                          {cards::kMedium, font(&Fonts::chip)}, first, second);
}

void pair_block(const LeftColumnInput& in, const ImRect& row) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float pad = metric(&Metrics::left_block_pad);
  const float Li = row.Min.x + pad, Ri = row.Max.x - pad, M = (row.Min.y + row.Max.y) / 2.0f;
  const PictureFacts* f = in.facts;
  const std::string body = f != nullptr && !f->model.empty() ? f->model : std::string(kMissing);
  const std::string make = f != nullptr ? f->make : std::string();
  const std::string lens = f != nullptr && !f->lens.empty() ? f->lens : std::string(kMissing);
  const std::string equiv = lens_second_line(f);
  // The space between the entries is taken off before the split, so they stay apart even when both
  // are cut short.
  const auto [a, b] = pair_widths(Ri - Li - metric(&Metrics::left_between), entry_width(body, make),
                                  entry_width(lens, equiv));
  const float lead = metric(&Metrics::left_lead), dy = metric(&Metrics::left_pair_dy);
  // The width of an entry includes its icon: the texts start `lead` after its left edge and have
  // only the rest to fit into.
  auto entry = [&](float x, float w, std::string_view icon, const std::string& first,
                   const std::string& second) {
    icon_at(list, ImVec2(x + metric(&Metrics::left_pair_icon) / 2.0f, M), metric(&Metrics::left_pair_icon),
            icon);
    paint::text_left_middle(list, ImVec2(x + lead, M - dy), paint::kProportional, font(&Fonts::left_pair),
                            elide_text(first, w - lead, paint::kProportional, font(&Fonts::left_pair)),
                            first == kMissing ? dim() : bright());
    paint::text_left_middle(list, ImVec2(x + lead, M + dy), cards::kMedium, font(&Fonts::chip),
                            elide_text(second, w - lead, cards::kMedium, font(&Fonts::chip)), dim());
  };
  entry(Li, a, "camera", body, make);
  // Placed from the right edge, so spare room falls between the two entries. In a row from 10 to
  // 310, widths of 100 and 120 cover 10 to 110 and 190 to 310.
  entry(Ri - b, b, "cylinder", lens, equiv);
}

}  // namespace

// Takes what follows the last dot, so "a.b.nef" gives "NEF". A name without a dot, or with one at
// its end, gives an empty text and thus no badge. The cast to unsigned char is needed because
// toupper is undefined for negative values, which bytes above 127 can be.
std::string type_badge(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(file_name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

std::string megapixel_badge(const PictureFacts* facts) {
  if (facts == nullptr) return {};
  // Multiplied as doubles, since a product of two 32-bit sizes can wrap. 6000 by 4000 gives
  // "24MP"; a zero side gives no badge, while 640 by 480 still shows "0MP".
  const double mp = double(facts->width) * double(facts->height) / 1e6;
  return mp > 0.0 ? fmt::format("{:.0f}MP", mp) : std::string();
}

std::string date_text(const PictureFacts* facts) {
  if (facts == nullptr || facts->captured < 1) return std::string(kMissing);
  const sheet::CivilTime t = sheet::civil_from_unix(facts->captured);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

std::string pixel_size_text(const PictureFacts* facts) {
  if (facts == nullptr || facts->width == 0 || facts->height == 0) return std::string(kMissing);
  return fmt::format("{} x {}", facts->width, facts->height);
}

// A value within 0.05 of a whole number loses its decimal: 7.96 reads "f/8" instead of "f/8.0",
// while 2.8 stays "f/2.8".
std::string aperture_text(const PictureFacts* facts) {
  if (facts == nullptr || !present(facts->aperture)) return std::string(kMissing);
  const float a = facts->aperture;
  if (std::abs(a - std::round(a)) <= 0.05f) return fmt::format("f/{:.0f}", a);
  return fmt::format("f/{:.1f}", a);
}

// Times under a second are shown as a fraction, so 0.004 reads "1/250"; from one second on they
// are whole seconds, so 2 reads "2s".
std::string shutter_text(const PictureFacts* facts) {
  if (facts == nullptr || !present(facts->shutter)) return std::string(kMissing);
  if (facts->shutter < 1.0f) return fmt::format("1/{:.0f}", 1.0f / facts->shutter);
  return fmt::format("{:.0f}s", facts->shutter);
}

std::string iso_text(const PictureFacts* facts) {
  if (facts == nullptr || !present(facts->iso)) return std::string(kMissing);
  return fmt::format("{:.0f}", facts->iso);
}

// Empty rather than a dash when the value is 0, so the line under the lens name stays blank.
std::string lens_second_line(const PictureFacts* facts) {
  if (facts == nullptr || facts->focal_length_35mm == 0) return {};
  return fmt::format("{}mm equiv.", facts->focal_length_35mm);
}

std::string elide_text(std::string_view text, float width, std::string_view family, float size) {
  if (width <= 0.0f || paint::text_width(family, size, text) <= width) return std::string(text);
  // Character starts, so the text is cut a whole UTF-8 character at a time.
  std::vector<std::size_t> starts;
  // Continuation bytes have 10 as their top two bits; any other byte starts a character.
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  // Tries the longest cut first, so the first one that fits keeps the most text. "Planar 50" is
  // tried as "Planar 5…" and then, with the space dropped, as "Planar…"; the last try is "…"
  // alone. The test before the decrement ends the unsigned count at 0 without wrapping.
  for (std::size_t n = starts.size(); n-- > 0;) {
    std::string cut(text.substr(0, starts[n]));
    while (!cut.empty() && std::isspace(static_cast<unsigned char>(cut.back()))) cut.pop_back();
    cut += "\u2026";
    if (paint::text_width(family, size, cut) <= width) return cut;
  }
  return {};
}

// Only an entry wider than half the room gives way, so a short one is not cut for a long one's
// sake. In a room of 200, widths 80 and 90 stay as they are, 60 and 190 become 60 and 140, 150 and
// 70 become 130 and 70, and 150 and 150 become 100 each.
std::pair<float, float> pair_widths(float room, float body, float lens) {
  if (body + lens <= room) return {body, lens};
  const float half = room / 2.0f;
  if (body <= half) return {body, room - body};
  if (lens <= half) return {room - lens, lens};
  return {half, half};
}

// The order of the calls is the order on the card, since each row and divider starts where the
// cursor was left. section_card reads the cursor afterwards to find the card's height, so a new
// block has to reserve its own row too.
void info_body(const LeftColumnInput& in, float x, float width) {
  title_block(in, take_row(x, width, metric(&Metrics::left_second_line) + metric(&Metrics::left_title_air)));
  divider(x, width);
  exposure_block(in, take_row(x, width, metric(&Metrics::left_exposure_h)));
  divider(x, width);
  pair_block(in, take_row(x, width, metric(&Metrics::left_pair_h)));
}

}  // namespace tintaver::sidebar::left
