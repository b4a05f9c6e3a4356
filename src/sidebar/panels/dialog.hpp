// The modal card: a rounded card centred over the window with a title, wrapped prose,
// label-and-value facts, a scrolling body that fades where it is cut, and a row of
// right-aligned buttons, the primary ones in the accent (with a progress fill while a
// job runs). Immediate-mode: drawn while the caller keeps calling `show`, which
// returns the button clicked in that frame. Beside it, the program's own cards and
// the yes-or-no question the destructive actions ask.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tintaver::sidebar::dialog {

struct DialogFact {
  std::string label;
  std::string value;
};

struct DialogButton {
  std::string label;
  bool primary = false;
};

struct DialogCard {
  std::optional<float> progress;  // fraction done, shown on the primary buttons
  std::string title;
  std::string prose;
  std::vector<DialogFact> facts;
  std::vector<DialogButton> buttons;  // in reading order
};

// Derived sizes, from the tokens as they stand.
float title_h();
float row_h();
float button_inset();
float inner_width();
float header_h();
float foot_h(bool has_buttons);

// The card's height for content `content_h` tall in an area `area_h` high: it grows
// with its content up to the area less the padding, never below room for one fact.
float card_height(const DialogCard& card, float content_h, float area_h);
// Prose height + facts × (gap + row height).
float content_height(const DialogCard& card, float prose_h);
// The button rectangles of a card at `card`, in list order; the last is rightmost.
std::vector<ImRect> button_rects(const DialogCard& card, const ImRect& card_rect);

// Draws the card centred in `area` on the foreground and returns the position of the
// button clicked in this frame.
std::optional<std::size_t> show(const ImRect& area, const DialogCard& card);

// The program's cards.
DialogCard update_offer(std::string_view version, std::string_view notes, std::string_view released,
                        std::string_view running, std::string_view download_size);
// Downloading (with done and total as byte texts and the fraction), or another step.
DialogCard update_progress(std::string_view step,
                           std::optional<std::pair<std::string, std::string>> downloaded,
                           std::optional<float> fraction);
DialogCard update_finished();
DialogCard update_failed(std::string_view error);
DialogCard open_failed(std::string_view reason);
// The catalogue is held by another window of the program.
DialogCard catalogue_held();
DialogCard preset_overwrite(std::string_view name, std::size_t modules);

// A question before a destructive action: "Cancel" first, the destructive button
// (primary) second.
struct Question {
  std::string title;
  std::string prose;
  std::string confirm;  // the destructive button's label
  bool operator==(const Question&) const = default;
};
DialogCard question_card(const Question& question);
// Shows the question: true for the destructive button, false for "Cancel".
std::optional<bool> ask(const ImRect& area, const Question& question);

}  // namespace tintaver::sidebar::dialog
