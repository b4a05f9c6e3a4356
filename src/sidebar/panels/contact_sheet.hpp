// The contact sheet's model: the per-frame input, the persistent view state and the
// one action the sheet hands the application frame; the grid geometry; the cell's
// selection rules and trash confirmation; the action bar, the lens menu and the
// selection menu as rows and choices; and the question a destructive batch action
// asks before it reaches any file. No drawing: the panel feeds these its responses.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sheet/sheet.hpp"
#include "sheet/sheet_thumbs.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/panels/dialog.hpp"

namespace tintaver::sidebar::contact_sheet {

using look::SheetDensity;

// Which head the panel shows.
enum class SheetHead : std::uint8_t { Browsing, Folders, Selection, Plain };
enum class KindFilter : std::uint8_t { All, Vanilla, Edited };

struct LensFilter {
  enum class Kind : std::uint8_t { Any, Lens, Unknown };
  Kind kind = Kind::Any;
  std::string name;  // with `Lens`

  static LensFilter any() { return {}; }
  static LensFilter lens(std::string name) { return {Kind::Lens, std::move(name)}; }
  static LensFilter unknown() { return {Kind::Unknown, {}}; }
  bool operator==(const LensFilter&) const = default;
};

// The actions, one struct per variant.
struct OpenFrame {
  std::size_t index = 0;
  bool operator==(const OpenFrame&) const = default;
};
struct OpenFolder {
  std::filesystem::path path;
  bool operator==(const OpenFolder&) const = default;
};
struct OpenParent {
  bool operator==(const OpenParent&) const = default;
};
struct SetRating {
  std::vector<std::size_t> entries;
  std::uint8_t rating = 0;  // 0 unrated
  bool operator==(const SetRating&) const = default;
};
struct TrashFrames {
  std::vector<std::size_t> entries;
  bool operator==(const TrashFrames&) const = default;
};
struct CopyLook {
  std::size_t index = 0;
  bool operator==(const CopyLook&) const = default;
};
struct PasteLook {
  std::vector<std::size_t> entries;
  bool operator==(const PasteLook&) const = default;
};
struct ClearLook {
  std::vector<std::size_t> entries;
  bool operator==(const ClearLook&) const = default;
};
struct ExportFrames {
  std::vector<std::size_t> entries;
  bool operator==(const ExportFrames&) const = default;
};

using SheetAction = std::variant<OpenFrame, OpenFolder, OpenParent, SetRating, TrashFrames, CopyLook,
                                 PasteLook, ClearLook, ExportFrames>;

struct MenuTarget {
  std::size_t index = 0;
  ImRect picture;
};

// A destructive batch action held back until the user answers its question.
struct SheetConfirm {
  SheetAction action;  // carried out on "yes"
  dialog::Question question;
};

struct SheetViewState {
  std::optional<std::size_t> anchor;
  std::optional<MenuTarget> menu_target;
  std::optional<std::size_t> pending_trash;
  std::optional<SheetConfirm> pending_confirm;
  LensFilter lens;
  std::uint8_t rating_min = 0;
  std::uint8_t rating_max = 5;
  bool rating_max_exclusive = false;
  KindFilter kind = KindFilter::All;
  bool filters_open = true;
  std::optional<std::uint8_t> rating_drag;
  std::set<std::size_t> selected;
  std::optional<ImRect> lens_anchor;
  float scroll = 0.0f;
  sheet::SortKey sort_key = sheet::SortKey::CaptureTime;
  bool sort_descending = false;
  bool by_day = true;
  bool lens_menu_open = false;
  bool expanded = false;
  SheetDensity density = SheetDensity::Roomy;
};

// The view state the application starts with, at the saved density.
SheetViewState initial_view_state(SheetDensity density);

// Forgets everything that names entries of the listed folder (selection, anchor,
// pending trash, menu target, pending question), so that nothing picked in one
// listing reaches the entries of the next. Called on every listing.
void clear_folder_state(SheetViewState& view);

// The sheet model's filter for the view's filter members.
sheet::SheetFilter filter_of(const SheetViewState& view);
// Kind `All`, lens `Any`, the range 0 to 5 and `rating_max_exclusive` off.
bool filters_at_default(const SheetViewState& view);

// The contact sheet's input for one frame.
struct Show {
  std::optional<std::size_t> current;  // the entry open in the viewer
  const sheet::Sheet& sheet;
  SheetViewState& view;
  const sheet::TileSource* thumbs = nullptr;
  std::vector<std::size_t>& visible;
  float radius = 22.0f;
  paint::Colour fill = paint::argb(255, 23, 23, 23);
  SheetHead form = SheetHead::Browsing;
};

// The head's corner-button inset from the panel edge and its plain left pad.
std::pair<float, float> corner_inset(float radius);

// Grid geometry.
std::size_t columns(SheetDensity density, SheetHead form, float width);
float cell_gap(std::size_t columns);
float picture_r(std::size_t columns);
ImVec2 cell_size(std::size_t columns, float width, SheetHead form);
// The room the action bar takes at the panel's foot: 0 without a selection.
float foot_h(std::size_t selected);

struct GroupPlan {
  std::vector<std::pair<std::size_t, ImRect>> cells;
  std::optional<std::pair<std::string, ImRect>> title;  // dated groups only
  std::size_t count = 0;
};

struct SheetPlan {
  std::vector<std::pair<std::size_t, ImRect>> folders;  // subfolder index, row
  std::vector<GroupPlan> groups;
  float height = 0.0f;
};

SheetPlan plan(const ImRect& rect, const sheet::Sheet& sheet, const SheetViewState& view, SheetHead form);
// The cells' entry indices in plan order: what a shift click ranges over.
std::vector<std::size_t> display_order(const SheetPlan& plan);
// "4 July 2024": the day, the English month and the year; empty for a month out of range.
std::string group_title(const std::array<std::int32_t, 3>& date);

// What the user did to one cell this frame, read from its widgets.
struct CellInput {
  std::optional<std::uint8_t> star;  // star 1..5 of the hover pill clicked
  bool trash = false;                // the hover trash button clicked
  bool confirm_yes = false;          // the trash confirmation's buttons
  bool confirm_no = false;
  bool secondary = false;  // a secondary click or a long touch
  bool double_clicked = false;
  bool clicked = false;  // a primary click or keyboard activation
  bool shift = false;
  bool command = false;
};

// Applies the cell's input to the view state in the cell's order (confirmation or
// hover controls, right click, then the primary click when nothing came before) and
// returns its action. `picture` is the cell's picture rectangle.
std::optional<SheetAction> cell_step(SheetViewState& view, const sheet::Sheet& sheet, std::size_t index,
                                     std::span<const std::size_t> order, const ImRect& picture,
                                     const CellInput& input);

// What a destructive batch action asks first: trash always, a paste when a target
// already carries a look, a clear when any target has a look to lose. The action's
// entries are kept only where they name an entry of the sheet; none when nothing is
// left to act on.
struct BatchStep {
  std::optional<SheetAction> action;    // carry out at once
  std::optional<SheetConfirm> confirm;  // ask first
};
BatchStep batch_step(const sheet::Sheet& sheet, SheetAction action);
// Either returns the action or parks its question in `pending_confirm`.
std::optional<SheetAction> take_step(SheetViewState& view, const sheet::Sheet& sheet, SheetAction action);
// The answer to the pending question: "yes" gives the held action; either answer
// clears it.
std::optional<SheetAction> answer_confirm(SheetViewState& view, bool yes);

// Shows the pending question as a modal card centred in `area` and carries out the
// answer: the held action on the destructive button, nothing on "Cancel".
std::optional<SheetAction> show_confirm(const ImRect& area, SheetViewState& view);

// The action bar's controls, in the order they run.
enum class BarControl : std::uint8_t { Star, Close, Paste, Export, Trash };
std::optional<SheetAction> bar_step(SheetViewState& view, const sheet::Sheet& sheet, BarControl control,
                                    std::uint8_t star = 0);
// The bar star lit through by the pointer at `x` over a pill whose stars start at
// `stars_left`: (x − stars_left) / max(glyph + gap, 1) truncated, 0 to 4.
std::size_t hovered_star(float x, float stars_left);

struct LensChoice {
  LensFilter filter;
  std::size_t count = 0;
  bool operator==(const LensChoice&) const = default;
};
// "Any lens" with every scanned entry, each lens by descending count (ties in byte
// order), "Unknown" when some scanned entry has no lens.
std::vector<LensChoice> lens_choices(const sheet::Sheet& sheet);
std::string_view lens_label(const LensFilter& filter);

// The selection menu.
std::vector<std::size_t> menu_targets(const SheetViewState& view);
// Targets within the sheet whose record is read and holds a stored look.
std::size_t edited_count(const sheet::Sheet& sheet, std::span<const std::size_t> targets);

enum class MenuChoice : std::uint8_t { Open, CopyLook, PasteLook, ClearLook, Export, Trash };
struct SheetMenuItem {
  std::string hint;
  std::string_view icon;
  std::string_view label;
  bool destructive = false;
  bool disabled = false;
  MenuChoice choice = MenuChoice::Open;
};
std::array<SheetMenuItem, 6> menu_items(const sheet::Sheet& sheet, const SheetViewState& view,
                                        bool clipboard_has_look);
// The chosen row: closes the menu and returns its action, asking first where the
// action is destructive. A disabled row changes nothing.
std::optional<SheetAction> menu_choose(SheetViewState& view, const sheet::Sheet& sheet, MenuChoice choice);
// The card's height with `px` points to a physical pixel.
float menu_height(float px);
float menu_row_r_foot();

}  // namespace tintaver::sidebar::contact_sheet
