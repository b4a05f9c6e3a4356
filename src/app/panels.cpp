// The main window's panels around the viewer: the title bar with the chips pinned to
// it, the left column, and the menu the title bar opens; what they report is applied
// to the look, the layout and the window here.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/app.hpp"
#include "app/panel_facts.hpp"
#include "look/module_values.hpp"
#include "settings/settings.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/panels/left.hpp"
#include "sidebar/panels/menu.hpp"
#include "sidebar/panels/right_panel.hpp"

namespace tintaver::app {

namespace titlebar = sidebar::titlebar;

// Gathers the title bar's input from the session, view, history and layout, draws it, and passes
// the response straight to apply_titlebar.
void App::draw_titlebar(Window& window) {
  sidebar::ModuleSources sources{develop_, as_shot_};
  // Kept in a member because host_bar_menu looks up the open item's caption in the same list.
  bar_items_ = titlebar::show_pinned_strip(sources, sidebar_);
  titlebar::TitlebarInput in;
  in.open_popup = sidebar_.bar_menu;
  in.progress_shown = session_.loading();
  in.progress = session_.status_fraction();
  if (session_.path()) {
    in.folder = session_.path()->parent_path().filename().string();
    in.name = session_.path()->filename().string();
  } else {
    in.name = "No image";
  }
  if (!renders_.display().tiles.empty())
    in.zoom = view_.fit ? "Fit" : fmt::format("{:.0f}%", view_.zoom * 100.0f);
  in.items = bar_items_;
  in.can_undo = history_.can_undo();
  in.can_redo = history_.can_redo();
  in.left_shown = !sidebar_.left_closed;
  in.right_shown = !sidebar_.right_closed;
  in.tab = sidebar_.tab;
  in.export_progress = job_progress_.shown;
  in.export_fill = job_progress_.flash;
  // The job index stays below the size: with 3 of 3 done it is 2. The size check also keeps the
  // subtraction from wrapping at 0.
  if (sheet_.batch_size() > 0)
    in.export_job = sidebar::widgets::PillJob{std::min(sheet_.batch_done(), sheet_.batch_size() - 1),
                                              sheet_.batch_size()};
  apply_titlebar(window, titlebar::show_titlebar(in));
}

// Applies one title bar response in a fixed order: history step, chip edits, menu, panels and tab,
// commands, then window moves. Several of these can take effect in one call.
void App::apply_titlebar(Window& window, const titlebar::TitlebarResponse& r) {
  // The step comes first, so chip edits from the same response act on the look it leaves.
  if (r.step != titlebar::Step::None) step_history(r.step == titlebar::Step::Redo);
  // Chip edits, applied by each module's body in its apply pass.
  std::map<sidebar::ModuleId, std::vector<sidebar::ControlRequest>> by_module;
  // Grouping gives each module one call with its requests in their original order.
  for (const sidebar::ControlRequest& request : r.requests)
    by_module[look::group_module(request.id.control_group())].push_back(request);
  sidebar::ModuleSources sources{develop_, as_shot_};
  for (const auto& [module, requests] : by_module)
    if (auto applied = sidebar::apply_module_requests(module, sources, sidebar_, requests); !applied)
      fmt::print(stderr, "{}\n", applied.message());
  if (r.popup_request) {
    // Asking for the menu that is already set resets it to the default, so the same request works
    // as a toggle.
    const bool same = sidebar_.bar_menu == *r.popup_request;
    sidebar_.bar_menu = same ? look::BarMenu{} : *r.popup_request;
  }
  // Rewritten on each call; without an anchor host_bar_menu draws nothing.
  bar_anchor_ = r.anchor_shown ? std::optional<ImRect>(r.anchor) : std::nullopt;
  if (r.panel_toggle != titlebar::PanelToggle::None) {
    (r.panel_toggle == titlebar::PanelToggle::Left ? sidebar_.left_closed : sidebar_.right_closed) ^= true;
    sidebar_.dirty = true;
  }
  if (r.gear_clicked && sidebar_.tab != look::SidebarTab::App) {
    sidebar_.tab = look::SidebarTab::App;
    sidebar_.dirty = true;
  }
  take_actions(r.actions);
  if (r.start_window_move) dragging_window_ = true;
  // The flag carries the drag across calls until the left button is up. Testing the button after
  // the start request means a press already released starts no drag.
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) dragging_window_ = false;
  if (dragging_window_) {
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    window.drag_by(delta.x, delta.y);
  }
  if (r.toggle_maximised) toggle_maximised(window);
}

void App::take_actions(std::span<const sidebar::panel_cards::AppAction> actions) {
  // Commands are queued here, not run, and actions for which command_of yields none are dropped.
  for (const sidebar::panel_cards::AppAction& action : actions)
    if (auto command = command_of(action)) commands_.push_back(*command);
}

void App::reset_all() {
  for (const sidebar::SidebarSection& section : sidebar::sidebar_sections())
    for (const sidebar::ModuleDescriptor& m : section.modules) look::reset_module(m.id, develop_);
  // Runs after the module resets, so that none of them can overwrite the as-shot white balance.
  develop_.modules.white_balance = as_shot_;
}

void App::draw_left_column(const ImRect& rect) {
  sidebar::left::LeftColumnInput in;
  if (session_.picture()) in.as_shot_text = fmt::format("{:.0f}K", as_shot_.temperature_k);
  if (session_.path()) in.file_name = session_.path()->filename().string();
  // Must outlive show_left_column below, since in.facts points into it.
  const std::optional<sidebar::left::PictureFacts> facts = info_card_facts(session_.named_picture());
  if (facts) in.facts = &*facts;
  if (const auto& shown = renders_.shown_histogram()) {
    in.luma_histogram = &shown->luminance;
    in.channel_histograms = &shown->rgb.channels;
  }
  draw_column_panels(in);
  const sidebar::left::LeftColumnResult result = sidebar::left::show_left_column(
      rect, {sidebar_.left_folded, sidebar_.left_accordion, sidebar_.left_presets}, in);
  if (result.layout_changed) sidebar_.dirty = true;
  draw_column_sheet(rect, result.sheet_rect);
}

// Rebuilds body_facts_ from the session, the look and the last render results; draw_right_panel
// calls it before handing out a pointer to the record.
void App::refresh_body_facts() {
  FactsSource source{.cache_bytes = renders_.cache_bytes()};
  // Declared outside the block because source.file_name is a view of it and is read by body_facts
  // after the block ends.
  std::string file_name;
  // Without both a picture and a path source.file_name stays unset, which body_facts takes as no
  // picture being open.
  if (session_.picture() && session_.path()) {
    file_name = session_.path()->filename().string();
    source.file_name = file_name;
    if (session_.picture()->decoded) {
      source.capture_radius = session_.picture()->decoded->capture_radius;
      source.mosaic_code = session_.picture()->decoded->mosaic_code;
    }
    // The camera's rendering is only looked for while the Graded view asks for it.
    source.graded_view = develop_.modules.input.display_mode == look::DisplayMode::Graded;
    source.embedded_preview = source.graded_view && session_.picture()->decoded &&
                              session_.picture()->decoded->graded_preview().has_value();
  }
  body_facts_ = body_facts(source, renders_.scan_histograms());
  // body_facts returned a new record, so the LUT notes have to be added again each time.
  add_lut_notes(body_facts_, develop_, renders_.film_profile().get(), session_.path());
}

sidebar::HeadStatus App::head_status_now() const {
  StatusSource source;
  source.file_name = picture_file_name(session_.path());
  source.draft = develop_.modules.performance.preview_resolution;
  source.working = develop_.modules.input.resolution_mode;
  source.job_progress = job_progress_.shown;
  source.job_glow = job_progress_.flash;
  // A LUT job decides whose pill shows the progress; without one it is the Export pill, also when
  // just the flash remains.
  source.job_module = lut_job_ ? look::ModuleId::LutExport : look::ModuleId::Export;
  source.loading = session_.loading();
  const LoadSteps& steps = session_.load_steps();
  // The read step is passed on while loading; the denoise and sharpen steps go through whether or
  // not a load runs.
  if (session_.loading()) source.load_step = steps.step;
  source.denoise_step = steps.denoise;
  source.sharpen_step = steps.sharpen;
  return head_status(source);
}

void App::draw_right_panel(float width) {
  refresh_body_facts();
  sidebar::ModuleSources sources{develop_, as_shot_};
  sidebar::panel::FrameInputs in;
  in.cards.facts = &body_facts_;
  in.cards.status = head_status_now();
  if (const auto& sample = renders_.mask().sample()) {
    in.cards.band_sample = &*sample;
    in.cards.band_sample_stage = renders_.mask().stage();
  }
  // The header buttons lit by the tools in use: the white-balance eyedropper, the crop
  // button, the band eyedroppers, their mask "eye", and the crop toggle.
  in.cards.tools = {picker_.wb_picker_active, crop_.editing, band_editor_.target.has_value(), show_mask_,
                    crop_.editing || crop_setting().on};
  in.picker_active = picker_.wb_picker_active;
  if (band_editor_.target) {
    in.cards.band_pick = band_editor_.target->colorize ? film_simulation::BandStage::Colorize
                                                       : film_simulation::BandStage::Selective;
    in.cards.band_pick_value = band_editor_.target->index;
  }
  if (export_job_) in.export_progress = export_job_->progress;
  const sidebar::panel_cards::PanelResponse r =
      sidebar::panel::show_right_panel(width, sidebar_, sources, in);
  take_actions(r.actions);
}

void App::host_bar_menu() {
  if (sidebar_.bar_menu.kind == look::BarMenu::Kind::Closed) return;
  // The menu stays set but undrawn while there is no anchor, and comes back with it.
  if (!bar_anchor_) return;
  std::string caption = "Window";
  if (sidebar_.bar_menu.kind == look::BarMenu::Kind::Item) {
    // The open item may no longer be in the strip; the caption is then empty.
    const auto item = std::find_if(bar_items_.begin(), bar_items_.end(), [&](const titlebar::BarItem& b) {
      return b.entry == sidebar_.bar_menu.item;
    });
    caption = item != bar_items_.end() ? titlebar::item_caption(*item) : std::string();
  }
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // A display-sized host window with no background and no inputs, so it covers the picture without
  // being seen or catching the mouse.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(display);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("bar_menu", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Popped right after Begin, which has taken the padding by then, so the menu's own windows do
  // not inherit the zero padding.
  ImGui::PopStyleVar();
  sidebar::menu::show_pinned_bar(sidebar_, *bar_anchor_, caption);
  ImGui::End();
}

}  // namespace tintaver::app
