/*
 * Builds the state of a scratch window and draws one chosen scene of sidebar components from it
 * with Dear ImGui. demo_sidebar makes the base state for a scene, apply_demo_options then layers
 * the caller's options onto it, and demo_open_folder can swap the sample contact sheet for a real
 * listing. On each frame demo_ui picks the scene function, which reads and edits the shared
 * DemoState, so a dragged slider or an open menu survives to the next frame. demo_sheet_step runs
 * after that and feeds scan results and thumbnails into the real listing. The order of the options
 * matters, because the sample presets are captured from the develop settings as they stand at that
 * moment.
 */
#include "sidebar/panels/demo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "catalogue/identity.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "look/look.hpp"
#include "sidebar/controls/module_header.hpp"
#include "sidebar/controls/modules/pinned.hpp"
#include "sidebar/controls/panel_cards.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/pin.hpp"
#include "sidebar/kit/widgets/slider.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/panels/contact_sheet_panel.hpp"
#include "sidebar/panels/dialog.hpp"
#include "sidebar/panels/menu.hpp"
#include "sidebar/panels/presets_panel_view.hpp"
#include "sidebar/panels/right_panel.hpp"
#include "sidebar/panels/titlebar.hpp"

namespace tintaver::sidebar::demo {

using look::SidebarTab;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

namespace {

// 2024-07-04 16:59:04 UTC and the day before.
constexpr std::int64_t kJuly4 = 1720112344;
constexpr std::int64_t kDay = 86400;

// Rounds to the nearest 1/32 of a point: 5.02 * 32 = 160.64 becomes 161, which gives 5.03125.
float snap(float v) {
  return std::round(v * 32.0f) / 32.0f;
}
// ImGui adds ItemSpacing.y after an item, so the gap is exact just while that spacing is zero, as
// demo_ui sets it around the scenes.
void add_space(float v) {
  ImGui::Dummy(ImVec2(0.0f, snap(v)));
}

ModuleSources sources_of(DemoState& s) {
  return ModuleSources{s.develop, s.as_shot};
}

paint::Colour card_fill() {
  return widgets::themed(0xFF171717u, 0xFFFFFFFFu);
}

// A plain card of the slider and chip scenes around `content`.
void scene_card(float width, const std::function<void()>& content) {
  // The height of the card is known only after `content` has run, so the content is drawn first
  // and the fill afterwards, into a draw channel that lies beneath it. ImGui does not nest splits
  // on one draw list, so `content` must not split this window's list itself.
  const float pad = metric(&Metrics::card_pad);
  // A row inset by the padding keeps a corner concentric with the card's when the card's radius is
  // the row's radius plus that padding.
  const float radius = std::clamp(std::round(metric(&Metrics::row_r) + pad), 0.0f, 255.0f);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pad, start.y + pad));
  ImGui::BeginGroup();
  // An item of no height but full inner width, so the group is at least that wide even when its
  // content is narrow.
  ImGui::Dummy(ImVec2(width - 2.0f * pad, 0.0f));
  ImGui::PushItemWidth(width - 2.0f * pad);
  content();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so its bottom edge plus the padding is the
  // bottom of the card.
  const ImRect frame(start, ImVec2(start.x + width, ImGui::GetItemRectMax().y + pad));
  list->ChannelsSetCurrent(0);
  paint::fill_rect(list, frame, paint::Corners::all(radius), card_fill());
  list->ChannelsMerge();
  // Moves the cursor back to the card's corner and submits the whole frame as one item, so
  // whatever follows starts below the bottom padding and not right under the content.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(frame.GetSize());
}

// The width the user's layout holds, or one card with a row gap on both sides when none is set,
// kept between the sidebar's limits and rounded to whole points.
float panel_width(const DemoState& s) {
  const float lo = metric(&Metrics::min_right_w);
  return std::round(ui::safe_clamp(
      s.sidebar.right_w.value_or(metric(&Metrics::card_width) + 2.0f * metric(&Metrics::row_gap)), lo,
      metric(&Metrics::max_sidebar_w)));
}

// The right panel's scenes: the tab strip over the tab's cards, with the scene's menu
// open.
void panel_scene(DemoState& s, float width) {
  ModuleSources sources = sources_of(s);
  panel::FrameInputs in;
  // apply_demo_options fills this map with one fraction for the sidebar's modules when a progress
  // option is given; without it no module is marked busy here.
  in.cards.status.busy = s.progress;
  panel::show_right_panel(width, s.sidebar, sources, in, s.scroll);
}

void slider_scene(DemoState& s, float width) {
  struct Sample {
    std::string_view label, unit;
    float min, max;
    std::size_t decimals;
    std::string_view note;
    widgets::Heart heart = widgets::Heart::None;
  };
  // The first card shows the heart beside the value in both its forms.
  const std::array<std::array<Sample, 3>, 3> cards{{
      {{{"Radius", " px", 1, 9, 1, {}},
        {"Mix", "", 0, 1, 2, {}, widgets::Heart::Outline},
        {"Halation", "", 0, 2, 2, {}, widgets::Heart::Filled}}},
      {{{"Temperature", " K", 2000, 12000, 0, {}},
        {"Tint", " CC", -50, 50, 0, {}},
        {"Yellow", " CC", 0, 100, 0, {}}}},
      {{{"Amount", "", 0.01f, 8, 2, {}},
        {"Green", "", 0, 2, 2, {}},
        {"DCB Iterations", "", 0, 10, 0, "Only used by the DCB algorithm"}}},
  }};
  // Runs on across the three cards, so a sample finds its value by its overall position:
  // Temperature is the fourth sample, k is 3, and slider_values[3] is 5600. It restarts at zero
  // every frame, which keeps that pairing stable. A sample added, removed or moved shifts the
  // values of those after it.
  std::size_t k = 0;
  add_space(metric(&Metrics::row_gap));
  for (const auto& card : cards) {
    scene_card(width, [&] {
      for (const Sample& sample : card) {
        SliderSpec spec{.label = sample.label,
                        .unit = sample.unit,
                        .range_min = sample.min,
                        .range_max = sample.max,
                        .decimals = sample.decimals};
        // A reference into the state, so an edit by the slider is still there on the next frame.
        // The modulo keeps the index inside the ten values should the samples outgrow them; two
        // samples would then share a value.
        float& value = s.slider_values[k++ % std::size(s.slider_values)];
        value = std::clamp(value, sample.min, sample.max);
        // PushID reads up to a terminating null, which a string_view does not promise; it holds
        // here because the labels are string literals.
        ImGui::PushID(sample.label.data());
        widgets::SliderArgs args = slider_args(spec, value, sample.min);
        args.heart = sample.heart;
        widgets::slider_widget(args);
        ImGui::PopID();
        // Goes through "%s" so that a percent sign in a note is printed and not read as a format,
        // and through std::string for the terminating null.
        if (!sample.note.empty()) ImGui::TextDisabled("%s", std::string(sample.note).c_str());
      }
    });
    add_space(metric(&Metrics::group_gap));
  }
}

void mini_scene(DemoState& s, float width) {
  add_space(metric(&Metrics::row_gap));
  struct Chip {
    std::string_view label;
    float* value;
    float min, max;
  };
  // The chips point straight at the fields of the state, so the strips can be rebuilt on every
  // frame without losing an edit. Each inner vector is one row of chips.
  const std::array<std::vector<Chip>, 3> strips{
      std::vector<Chip>{{"DIR", &s.dir, 0, 2}, {"Gamma", &s.gamma, 0.5f, 2}},
      std::vector<Chip>{{"Exposure", &s.exposure, -4, 4}},
      std::vector<Chip>{{"Blk", &s.black, -0.1f, 0.1f}, {"Wht", &s.white, 0.5f, 1.5f}}};
  scene_card(width, [&] {
    for (std::size_t i = 0; i < strips.size(); ++i) {
      if (i > 0) add_space(metric(&Metrics::row_gap));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float h = metric(&Metrics::pin_height);
      float x = at.x;
      for (const Chip& c : strips[i]) {
        // The id comes from "mini" and the label alone, not from the strip, so labels have to
        // differ across all the strips. The minimum doubles as the default: DIR stands at 0.8
        // against a default of 0.
        const widgets::PinArgs args{.default_value = c.min,
                                    .format = {.decimals = 2},
                                    .value = c.value,
                                    .label = c.label,
                                    .id = ui::id_of(ui::id_of("mini"), c.label),
                                    .min = c.min,
                                    .max = c.max,
                                    .fill = true};
        // The width depends on the chip's arguments, so it is measured before the rectangle is
        // made; x then moves on by that width and the gap.
        const float w = widgets::pin::width(args);
        widgets::pin::show_at(args, ImRect(ImVec2(x, at.y), ImVec2(x + w, at.y + h)));
        x += w + metric(&Metrics::pin_gap);
      }
      // The chips are placed by explicit rectangles, so this item reserves the height of the strip
      // in the layout. scene_card measures its content from such items.
      ImGui::Dummy(ImVec2(width, h));
    }
  });
}

void header_scene(DemoState& s, float width) {
  ModuleSources sources = sources_of(s);
  const std::vector<titlebar::BarItem> items = titlebar::show_pinned_strip(sources, s.sidebar);
  titlebar::TitlebarInput in;
  in.folder = "Jul_04_Riverside";
  in.name = "DSCF4182.RAF";
  in.zoom = "68%";
  in.items = items;
  in.tab = s.sidebar.tab;
  in.can_undo = true;
  const float bar_h = metric(&Metrics::bar_height);
  // The same input is laid out at five widths, one bar under the other, to show how the title bar
  // copes as its room shrinks.
  for (float w : {1180.0f, 820.0f, 560.0f, 360.0f, 300.0f}) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const titlebar::TitlebarResponse out =
        titlebar::show_scratch_titlebar(in, ImRect(at, ImVec2(at.x + w, at.y + bar_h)));
    // A request names a control, not a module, so the module is looked up from the control's
    // group. Requests are applied one at a time, because two from the same bar may belong to
    // different modules.
    for (const ControlRequest& r : out.requests) {
      const ModuleId module = look::group_module(r.id.control_group());
      (void)apply_module_requests(module, sources, s.sidebar, std::span(&r, 1));
    }
    ImGui::Dummy(ImVec2(w, bar_h));
  }
  add_space(metric(&Metrics::row_gap));
  // A height of zero lets the child take what is left below the bars.
  ImGui::BeginChild("header-card", ImVec2(width, 0.0f), false, ImGuiWindowFlags_NoBackground);
  scene_card(width, [&] {
    bool first = true;
    for (ModuleId id : {ModuleId::FilmDensity, ModuleId::Grain, ModuleId::Enlarger, ModuleId::Scanner}) {
      // The hairline goes between two headers, so the first one has none above it.
      if (!first) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        paint::fill_rect(ImGui::GetWindowDrawList(), ImRect(at, ImVec2(at.x + width, at.y + cards::pixel())),
                         {}, widgets::themed(paint::argb(6, 6, 6, 6), paint::argb(8, 0, 0, 0)));
        ImGui::Dummy(ImVec2(0.0f, cards::pixel()));
      }
      first = false;
      // The header needs facts that come from running the module's body: its rows, its head, the
      // band count and whether it differs from the default. The body therefore runs first,
      // although just the header is drawn from it.
      const ModuleRows rows = run_module_body(id, sources, s.sidebar);
      const HeadSource source{rows.band_count, &module_descriptor(id), rows.head, rows.rows, false,
                              rows.differs};
      // The headers hold the same widgets, so the module id goes on the ID stack to keep their
      // ImGui ids apart.
      ImGui::PushID(static_cast<int>(id));
      widgets::module_header(pinned_values(source, ToolFlags{}, HeadStatus{}, s.sidebar));
      ImGui::PopID();
    }
  });
  ImGui::EndChild();
}

// Each module's card in three forms, from layouts of their own: open with the
// Advanced rows closed, open with them open, and closed. Two row gaps stand above each
// module's cards.
void module_scene(DemoState& s, std::span<const ModuleId> modules, float width) {
  // Needs at least one module, since it reads front(); demo_ui ensures that by passing the scene's
  // own module when the state lists none. The first module alone decides the tab, and the layout
  // is marked dirty only when the tab really changes, not on every frame.
  const SidebarTab tab = module_tab(modules.front());
  if (s.sidebar.tab != tab) {
    s.sidebar.tab = tab;
    s.sidebar.dirty = true;
  }
  ImGui::BeginChild("module-scroll", ImVec2(width, 0.0f), false, ImGuiWindowFlags_NoBackground);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // Takes the gaps beside the card and the padding inside it off the panel's width, so the cards
  // get the content width that this leaves.
  const float content_w =
      panel_width(s) - 2.0f * metric(&Metrics::row_gap) - 2.0f * metric(&Metrics::card_pad);
  ModuleSources sources = sources_of(s);
  CardInputs inputs;
  inputs.status.busy = s.progress;
  for (const ModuleId id : modules) {
    add_space(metric(&Metrics::row_gap));
    add_space(metric(&Metrics::row_gap));
    ImGui::PushID(static_cast<int>(id));
    for (int form = 0; form < 3; ++form) {
      if (form > 0) add_space(metric(&Metrics::group_gap));
      // A fresh copy for each form, so forcing a card open or closed leaves the shared layout
      // alone. Whatever is changed in the copy is gone by the next frame.
      look::SidebarState layout = s.sidebar;
      // Forms 0 and 1 are open and form 2 is closed. Form 0 alone closes the Advanced rows; form 2
      // has them open as well, which the closed card does not show.
      layout.open[id] = form < 2;
      if (form == 0)
        layout.advanced_closed.insert(id);
      else
        layout.advanced_closed.erase(id);
      panel_cards::PanelResponse response;
      // Sets x anew for each card, one row gap in from the window's edge, and keeps the y the
      // layout has reached.
      ImGui::SetCursorScreenPos(
          ImVec2(ImGui::GetWindowPos().x + metric(&Metrics::row_gap), ImGui::GetCursorScreenPos().y));
      // The three forms repeat the same controls of one module, so the form number goes on the ID
      // stack under the module id; otherwise their ImGui ids would clash.
      ImGui::PushID(form);
      show_module_card(sources, layout, module_descriptor(id), content_w, inputs, response);
      ImGui::PopID();
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

// Divides the display into three equal columns with one sample dialog in each: at a width of 1200
// the second card gets 400 to 800. The cards are an offer without progress, a running download and
// a failure with a single button.
void dialog_scene() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float third = size.x / 3.0f;
  dialog::DialogCard offer{
      std::nullopt,
      "Tintaver 0.7.0 is available",
      "The viewport renders the window rather than the whole picture. Undo and redo arrive with the "
      "history they walk.",
      {{"Released", "2026-08-24"}, {"You are running", "0.6.2"}, {"Download", "38.4 MB"}},
      {{"Later", false}, {"Update now", true}}};
  // The sample figures agree with each other: 16.1 of 38.4 MB is 0.419, shown as 0.42 and as 42%.
  dialog::DialogCard updating{0.42f,
                              "Updating",
                              "Downloading the update",
                              {{"Downloaded", "16.1 MB / 38.4 MB"}},
                              {{"Cancel", false}, {"42%", true}}};
  dialog::DialogCard failed{
      std::nullopt,
      "This file did not open",
      "The file is a compressed RAF variant this build does not decode. Everything else in the folder "
      "opened normally.",
      {},
      {{"Open another", true}}};
  const std::array<const dialog::DialogCard*, 3> cards_shown{&offer, &updating, &failed};
  for (std::size_t i = 0; i < cards_shown.size(); ++i)
    dialog::show(ImRect(ImVec2(third * float(i), 0.0f), ImVec2(third * float(i + 1), size.y)),
                 *cards_shown[i]);
}

// The presets scene: the presets panel over the sample presets for the file
// "DSCF4182" on a card, with its preset menu.
void presets_scene(DemoState& s, float width) {
  namespace pp = presets_panel;
  add_space(metric(&Metrics::row_gap));
  const std::vector<presets::PresetEntry>& entries = s.presets.presets();
  // The panel is asked for its height first, so that the card behind it can be painted to fit
  // before the panel is drawn on top.
  const float h =
      pp::presets_panel_height(s.presets_view, entries, s.presets.error(), s.sidebar.preset_view, width);
  const ImVec2 at(ImGui::GetCursorScreenPos().x + metric(&Metrics::row_gap), ImGui::GetCursorScreenPos().y);
  const ImRect card(at, ImVec2(at.x + width, at.y + h));
  // A menu opened by name has no row it was opened from: it hangs from the first row.
  if (s.presets_view.menu_target && s.presets_view.menu_anchor.GetArea() <= 0.0f)
    s.presets_view.menu_anchor = ImRect(card.Min, ImVec2(card.Max.x, card.Min.y + metric(&Metrics::row_h)));
  pp::paint_presets_card(card);
  const pp::PresetsPanelInputs inputs{s.presets, nullptr, s.presets_view, s.sidebar.preset_view, "DSCF4182"};
  (void)pp::show_presets_panel(card, inputs);
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(card.GetSize());
  // The popups get the whole display as their area and not the card, so a menu is not confined to
  // the card's rectangle.
  const ImRect area(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  (void)pp::show_presets_popups(area, s.presets_view, entries, s.sidebar.bar_pinned);
}

// A real listing takes precedence; without one, the sample sheet is shown. The reference points
// into `s`, so it must not outlive a change of the listing.
const sheet::Sheet& shown_sheet(const DemoState& s) {
  return s.listed.sheet ? *s.listed.sheet : s.sheet;
}

// The contact-sheet scene: the sheet in a box 380 by 900 points.
void sheet_scene(DemoState& s) {
  add_space(metric(&Metrics::row_gap));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect box(at, ImVec2(at.x + 380.0f, at.y + 900.0f));
  const contact_sheet::Show show{std::nullopt,
                                 shown_sheet(s),
                                 s.sheet_view,
                                 s.thumbs.get(),
                                 s.sheet_visible,
                                 metric(&Metrics::sheet_radius_alone),
                                 widgets::themed(0xFF1F1F1Fu, 0xFFF5F5F5u),
                                 s.sheet_form};
  (void)contact_sheet::show_contact_sheet(box, show);
  // Puts the cursor back to the box's corner and reserves its full size, so the layout advances by
  // 900 points whatever the sheet itself did to the cursor.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(box.GetSize());
}

// The looks the sample presets are captured over, in module order: every module a look
// carries but the crop.
constexpr std::array<ModuleId, look::kLookModules.size() - 1> kPresetModules = [] {
  // The array has one slot fewer than kLookModules, which fits only while Crop occurs there
  // exactly once. Were it missing, the last write would run past the end, and since this is a
  // constant expression that would stop the build.
  std::array<ModuleId, look::kLookModules.size() - 1> out{};
  std::size_t n = 0;
  for (ModuleId id : look::kLookModules)
    if (id != ModuleId::Crop) out[n++] = id;
  return out;
}();

// Keeps the order of kPresetModules and leaves the crop out. The result reflects the settings at
// the time of the call, so edits meant to count have to come first.
std::vector<ModuleId> differing_modules(DemoState& s) {
  ModuleSources sources = sources_of(s);
  std::vector<ModuleId> out;
  for (ModuleId id : kPresetModules)
    if (module_differs_from_default(id, sources)) out.push_back(id);
  return out;
}

// Applies `edit` to the first stage whose settings are of type T and then stops. A list without
// such a stage is left unchanged. T has to be named by the caller, as it cannot be deduced.
template <class T, class F>
void edit_stage(SettingsList& stages, F&& edit) {
  for (auto& stage : stages)
    if (T* t = stage->template as_mut<T>()) {
      edit(*t);
      return;
    }
}

}  // namespace

// Values below kModuleCount are module ids as they stand. Scene::Denoise lies above that range and
// yet shows a module, so it is mapped by hand; the other named scenes give nullopt, which sends
// demo_ui to its switch.
std::optional<ModuleId> scene_module(Scene scene) {
  const auto v = static_cast<std::uint8_t>(scene);
  if (v < kModuleCount) return static_cast<ModuleId>(v);
  if (scene == Scene::Denoise) return ModuleId::Denoise;
  return std::nullopt;
}

// Makes DSCF4178.RAF to DSCF4191.RAF. The frame at index 4 is DSCF4182, the name that the title
// bar and the presets scene also use.
std::vector<SampleFrame> sample_frames() {
  constexpr std::array<std::uint8_t, 14> ratings{3, 0, 2, 0, 0, 3, 2, 0, 3, 0, 2, 0, 3, 2};
  constexpr std::array<std::optional<std::string_view>, 4> lenses{"XF 35mm f/1.4", "XF 16-55mm",
                                                                  "XF 56mm f/1.2", std::nullopt};
  std::vector<SampleFrame> frames;
  for (std::int64_t i = 0; i < 14; ++i) {
    SampleFrame f;
    f.file = fmt::format("DSCF{}.RAF", 4178 + i);
    // The first six frames fall on one day and the other eight on the day before, so grouping by
    // day has two groups to show. Within both, a frame is a minute later than its predecessor.
    f.captured = (i < 6 ? kJuly4 : kJuly4 - kDay) + 60 * i;
    f.rating = ratings[std::size_t(i)];
    // The lenses repeat every four frames and the fourth is empty, so frames 3, 7 and 11 have
    // none.
    f.lens = lenses[std::size_t(i % 4)];
    f.flagged = i % 3 == 0;
    frames.push_back(std::move(f));
  }
  return frames;
}

std::vector<SampleFolder> sample_folders() {
  // 2024-06-28, 2024-05-05 and 2024-03-12 at 16:59:04 UTC.
  return {{"Jul_04_Riverside", 142, kJuly4},
          {"Jun_28_Studio", 86, kJuly4 - 6 * kDay},
          {"May_Portraits", 0, kJuly4 - 60 * kDay, 3, 412},
          {"Scans", 58, kJuly4 - 114 * kDay}};
}

sheet::Sheet sample_sheet() {
  sheet::Sheet sheet;
  sheet.folder = std::filesystem::path(std::string(kSampleFolder));
  for (const SampleFrame& f : sample_frames()) {
    const std::string stem = std::filesystem::path(f.file).stem().string();
    catalogue::FrameInfo info;
    // The id is derived from the bytes of the name without its extension, so DSCF4178.RAF is
    // identified by "DSCF4178". It stays the same from run to run and differs between the samples
    // because their names do.
    info.id =
        catalogue::frame_id_of(std::span(reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size()));
    info.facts.captured = f.captured;
    if (f.lens) info.facts.lens = std::string(*f.lens);
    info.frame.rating = static_cast<catalogue::Rating>(f.rating);
    sheet.entries.push_back({std::move(info), sheet.folder / f.file});
  }
  for (const SampleFolder& folder : sample_folders()) {
    sheet::SubfolderSummary sub;
    sub.newest = folder.dated;
    // Goes through the parent, so these entries stand beside the sample folder and not inside it;
    // the one named like the sample folder gets that folder's own path.
    sub.path = sheet.folder.parent_path() / std::string(folder.name);
    sub.pictures = folder.frames;
    sub.folders = folder.folders;
    sub.nested_pictures = folder.nested;
    sheet.subfolders.push_back(std::move(sub));
  }
  return sheet;
}

DemoState demo_sidebar(Scene scene) {
  DemoState s;
  s.scene = scene;
  look::SidebarState& l = s.sidebar;
  // Everything below adjusts this default layout, so it has to be set first.
  l = look::default_sidebar_state();
  l.curation_mode = scene == Scene::CurateFav    ? look::CurationMode::Star
                    : scene == Scene::CuratePins ? look::CurationMode::Pin
                                                 : look::CurationMode::Off;
  if (scene == Scene::Menu) l.menu_module = ModuleId::Denoise;
  if (scene == Scene::RowMenu) {
    // The parse result is dereferenced directly, so this name must remain one that
    // parse_control_id knows.
    l.menu_control = *look::parse_control_id("denoise_strength");
    l.menu_submenu = look::ControlSubmenu::Module;
  }
  if (scene == Scene::PanelCollapsed)
    for (const SidebarSection& section : sidebar_sections())
      for (const ModuleDescriptor& m : section.modules) l.open[m.id] = false;
  if (scene == Scene::Basic) l.tab = SidebarTab::Basic;
  if (scene == Scene::Favs) l.tab = SidebarTab::Favs;
  // These scenes all draw the right panel, so its tab is fixed to File. Module scenes need no
  // entry here, because module_scene picks the tab on its own.
  if (scene == Scene::Panel || scene == Scene::PanelCollapsed || scene == Scene::CurateFav ||
      scene == Scene::CuratePins || scene == Scene::Menu || scene == Scene::RowMenu)
    l.tab = SidebarTab::File;
  seed_default_sets(l);
  s.develop = look::default_settings_snapshot();
  // Starts as a copy of the default white balance and then gets its own temperature and tint;
  // other fields stay equal to the develop settings.
  s.as_shot = s.develop.modules.white_balance;
  s.as_shot.temperature_k = 5003.0f;
  s.as_shot.tint = 16.0f;
  s.frames = sample_frames();
  s.sheet = sample_sheet();
  return s;
}

void demo_sections(DemoState& state, std::string_view text) {
  std::vector<ModuleId> listed;
  std::size_t start = 0;
  // The bound includes text.size() so that the piece after the last comma is read too. For "a,b",
  // the first piece ends at 1 and start becomes 2; no further comma is found, so the second ends
  // at 3 and start becomes 4, which ends the loop. Names that are not recognised are dropped
  // without notice.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    if (auto id = look::module_id_from_name(text.substr(start, comma - start))) listed.push_back(*id);
    start = comma + 1;
  }
  // Writes the flag for every module of every section, so modules that were visible before and are
  // not named become hidden.
  for (const SidebarSection& section : sidebar_sections())
    for (const ModuleDescriptor& m : section.modules)
      state.sidebar.visible[m.id] = std::find(listed.begin(), listed.end(), m.id) != listed.end();
  state.sidebar.dirty = true;
}

void demo_pick_film_stock(DemoState& state, std::uint64_t index) {
  const std::vector<film_data::StockEntry> films = stock_catalogue(false);
  if (films.empty()) return;
  // The comparison is made in 64 bits before indexing: with ten stocks, index 25 picks entry 9. An
  // empty catalogue has returned above, since size() - 1 would wrap around there.
  state.develop.modules.film_stock = std::string(films[std::min<std::uint64_t>(index, films.size() - 1)].id);
}

void colorize_and_selective_settings(SettingsList& stages, std::uint64_t count) {
  // A scratch window needs a few bands; a huge count must not allocate without bound.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, 64));
  auto& selective = look::find_stage_settings<film_simulation::SelectiveSettings>(stages);
  selective.enabled = true;
  selective.bands.assign(n, film_simulation::selective::Band{});
  auto& colorize = look::find_stage_settings<film_simulation::ColorizeSettings>(stages);
  colorize.enabled = true;
  colorize.bands.assign(n, film_simulation::colorize::Band{});
}

void demo_looks(DemoState& state, std::uint64_t base) {
  SettingsList& stages = state.develop.stages;
  // These edits stay in the develop settings, so the scratch window itself shows the warm look.
  // They come before differing_modules, which would otherwise miss the modules they change.
  state.develop.modules.white_balance.temperature_k = 6100.0f;
  edit_stage<film_simulation::OpticalSettings>(stages, [](auto& t) { t.enable_halation = true; });
  edit_stage<film_simulation::GrainSettings>(stages, [](auto& t) { t.enable_grain = false; });
  edit_stage<film_simulation::EnlargerSettings>(stages, [](auto& t) { t.print_exposure = 1.2f; });
  edit_stage<film_simulation::ScannerSettings>(stages, [](auto& t) { t.tone_contrast = 1.15f; });
  edit_stage<film_simulation::DensitySettings>(stages, [](auto& t) { t.dir_amount = 0.8f; });
  const std::vector<ModuleId> differing = differing_modules(state);
  struct Sample {
    std::string_view name;
    std::vector<ModuleId> modules;
    std::uint8_t colour;
  };
  const std::array<Sample, 5> samples{{{"Warm Portra", differing, 1},
                                       {"Warm Highlights", {ModuleId::WhiteBalance, ModuleId::Enlarger}, 0},
                                       {"Warmer Scan", {ModuleId::Scanner}, 4},
                                       {"Gold 200 Base", differing, 2},
                                       {"HP5 Push", differing, 3}}};
  std::vector<presets::PresetEntry> entries;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    presets::Preset p;
    p.name = std::string(samples[i].name);
    p.colour = presets::PresetColour::palette(samples[i].colour);
    // Consecutive values give the presets distinct creation times in list order: a base of 100
    // yields 100 to 104.
    p.created = base + i;
    // More than two modules make a whole look. Warm Highlights has two and Warmer Scan one, so
    // both are layered.
    p.mode = samples[i].modules.size() > 2 ? presets::PresetMode::WholeLook : presets::PresetMode::Layered;
    p.modules = look::capture_look_modules(state.develop, samples[i].modules);
    // Braces evaluate from left to right, so the slug is taken from the name before the preset is
    // moved away.
    entries.push_back({presets::preset_slug(p.name), std::move(p)});
  }
  state.presets = presets::PresetStore::of_entries(std::move(entries));
}

void demo_presets_state(DemoState& state, std::string_view name) {
  namespace pp = presets_panel;
  pp::PresetsPanelState& view = state.presets_view;
  const std::vector<presets::PresetEntry>& entries = state.presets.presets();
  // Null when the store is empty. The states that need a preset then match no branch and change
  // nothing, so the presets option has to be applied before this.
  const presets::PresetEntry* first = entries.empty() ? nullptr : &entries.front();
  if (name == "new") {
    view.draft = pp::new_preset_draft(entries, "DSCF4182", differing_modules(state));
    view.draft->name = "Warm Portra Hi";
  } else if (name == "menu" && first) {
    // Sets no anchor for the menu, as there is no row that was clicked; presets_scene supplies one
    // when it draws.
    view.menu_target = first->stem;
  } else if (name == "edit" && first) {
    view.draft = pp::edit_preset_draft(first->preset, differing_modules(state));
    // The draft alone would look like a new preset; the stem records which stored one it belongs
    // to.
    view.editing = first->stem;
  } else if (name == "rename" && first) {
    view.renaming = pp::Renaming{first->stem, first->preset.name, true};
  } else if (name == "thumbs") {
    state.sidebar.preset_view = look::PresetView::Thumbs;
  } else if (name == "rename-thumbs") {
    state.sidebar.preset_view = look::PresetView::Thumbs;
    // The thumbnail view is set even when there is no preset to rename, unlike the plain "rename"
    // state.
    if (first) view.renaming = pp::Renaming{first->stem, first->preset.name, true};
  } else if (name == "search") {
    view.search_open = true;
    view.search_text = "warm";
  } else if (name == "applied" && first) {
    view.applied = first->stem;
  }
}

bool demo_sheet_state(DemoState& state, std::string_view name) {
  using contact_sheet::SheetHead;
  contact_sheet::SheetViewState& view = state.sheet_view;
  if (name == "browsing") {
    state.sheet_form = SheetHead::Browsing;
    view.filters_open = view.by_day = true;
  } else if (name == "folders") {
    state.sheet_form = SheetHead::Folders;
    view.filters_open = view.by_day = false;
  } else if (name == "selection") {
    state.sheet_form = SheetHead::Browsing;
    // The highest number, 13, is the last position of the 14 sample frames, and the picks cover
    // both of their days.
    view.selected = {0, 1, 4, 5, 6, 9, 12, 13};
  } else if (name == "plain") {
    state.sheet_form = SheetHead::Plain;
  } else {
    return false;
  }
  return true;
}

// The catalogue is shared by the thumbnail workers and the scan, so it is handed to reset first
// and moved into the listing last; the other way round, reset would get a moved-from value.
void demo_open_folder(DemoState& state, const std::filesystem::path& folder,
                      catalogue::SharedCatalogue catalogue, bool use_gpu) {
  state.thumbs = std::make_unique<sheet::SheetThumbs>(use_gpu);
  state.thumbs->reset(catalogue);
  sheet::load_sheet_for_demo(state.listed, folder, std::move(catalogue));
  contact_sheet::clear_folder_state(state.sheet_view);
  // Switches to the Folders head only from Browsing and only when the listing has subfolders, so a
  // Plain head chosen by option is kept.
  if (state.listed.sheet && state.sheet_form == contact_sheet::SheetHead::Browsing &&
      !state.listed.sheet->subfolders.empty())
    state.sheet_form = contact_sheet::SheetHead::Folders;
}

// Does nothing for other scenes or while the sample sheet is shown, since there is no scan to
// follow.
bool demo_sheet_step(DemoState& state, render::TextureSink* sink) {
  if (state.scene != Scene::ContactSheet || !state.listed.sheet) return false;
  sheet::Sheet& sheet = *state.listed.sheet;
  bool busy = state.listed.scan && sheet.apply_scan_results(*state.listed.scan);
  // Kept as a statement of its own, so thumbnails are refreshed even in a frame where the scan
  // already reported work; joined to it with ||, the call would be skipped.
  if (state.thumbs && sink && state.thumbs->refresh(*sink, sheet, state.sheet_visible)) busy = true;
  // An entry without info is still waiting for the scan, so the sheet counts as busy even in a
  // frame that brought no results.
  return busy || std::any_of(sheet.entries.begin(), sheet.entries.end(),
                             [](const sheet::SheetEntry& e) { return !e.info; });
}

// The order carries meaning: film and bands change the develop settings before the presets are
// captured from them, and the preset state comes after the presets because it refers to the first
// one.
void apply_demo_options(DemoState& state, const DemoOptions& o) {
  if (o.pin) curate_toggle(state.sidebar, *o.pin);
  if (o.only) demo_sections(state, *o.only);
  // std::clamp passes NaN through unchanged, so values that are not finite are ignored; 1.7 is
  // finite and becomes 1.
  if (o.progress && std::isfinite(*o.progress)) {
    const float p = std::clamp(*o.progress, 0.0f, 1.0f);
    for (const SidebarSection& section : sidebar_sections())
      for (const ModuleDescriptor& m : section.modules) state.progress[m.id] = p;
  }
  if (o.scroll && std::isfinite(*o.scroll)) state.scroll = *o.scroll;
  if (o.film) demo_pick_film_stock(state, *o.film);
  if (o.bands) colorize_and_selective_settings(state.develop.stages, *o.bands);
  if (o.presets) demo_looks(state, *o.presets);
  if (o.fav_groups) seed_demo_favourites(state.sidebar, *o.fav_groups);
  // An empty list counts as not given and leaves the seeded pins in place.
  if (o.bar_pins && !o.bar_pins->empty()) state.sidebar.bar_pinned = *o.bar_pins;
  // Assigned without a check, so a missing option clears the state instead of keeping an earlier
  // one.
  state.favs_state = o.favs_state;
  if (o.preset_state) demo_presets_state(state, *o.preset_state);
  // An unknown name is reported on stderr and the remaining options are still applied.
  if (o.sheet_state && !demo_sheet_state(state, *o.sheet_state))
    fmt::print(stderr, "no contact sheet state named {}\n", *o.sheet_state);
  if (o.sheet_density) state.sheet_view.density = *o.sheet_density;
}

void demo_ui(DemoState& s) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float column = metric(&Metrics::card_width) + 2.0f * metric(&Metrics::row_gap);
  // The dialogs divide the whole display, so they are drawn before the scene's child window is
  // opened.
  if (s.scene == Scene::Dialog) {
    dialog_scene();
    return;
  }
  // The title bars and the contact sheet's box are wider than the column.
  const bool wide = s.scene == Scene::Header || s.scene == Scene::ContactSheet;
  // BeginChild reads a height of zero or less as relative to the space left, so the height is held
  // to at least one point.
  ImGui::BeginChild("scene",
                    ImVec2(wide ? display.x : column, std::max(ImGui::GetContentRegionAvail().y, 1.0f)),
                    false, ImGuiWindowFlags_NoBackground);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // Runs on every frame ahead of the scene, so the panel is drawn with the requested state already
  // in place. Group 0 is indexed below, hence the check for an empty list.
  if (s.favs_state && !s.sidebar.fav_groups.empty()) {
    switch (*s.favs_state) {
      case FavsState::Rename:
        // Filled in only when no rename is under way, as setting it on every frame would overwrite
        // what is being typed.
        if (!s.sidebar.rename)
          s.sidebar.rename = look::GroupRename{s.sidebar.fav_groups[0].name.value_or(""), 0, true};
        break;
      case FavsState::Menu:
        s.sidebar.fav_menu_group = 0;
        break;
      case FavsState::Drag:
        s.sidebar.fav_drag_group = 0;
        break;
    }
  }
  if (const auto module = scene_module(s.scene)) {
    // Has to be a named vector, because the span passed on merely points into it.
    const std::vector<ModuleId> own{*module};
    module_scene(s, s.modules.empty() ? std::span<const ModuleId>(own) : std::span<const ModuleId>(s.modules),
                 column);
  } else {
    switch (s.scene) {
      case Scene::Slider:
        slider_scene(s, column - 2.0f * metric(&Metrics::row_gap));
        break;
      case Scene::Mini:
        mini_scene(s, metric(&Metrics::card_width));
        break;
      case Scene::Header:
        header_scene(s, metric(&Metrics::card_width));
        break;
      case Scene::Presets:
        presets_scene(s, column - 2.0f * metric(&Metrics::row_gap));
        break;
      case Scene::ContactSheet:
        sheet_scene(s);
        break;
      // The remaining scenes share the right panel and differ by what demo_sidebar put into the
      // layout: tab, curation mode, open menu or collapsed cards.
      default:
        panel_scene(s, column);
        break;
    }
  }
  // Popped before EndChild, since ImGui expects style changes made inside a window to be undone
  // inside it.
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

}  // namespace tintaver::sidebar::demo
