#include "app/app.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/fonts.hpp"
#include "app/icon.hpp"
#include "app/panel_facts.hpp"
#include "cli/controls.hpp"
#include "cli/dispatch.hpp"
#include "film_data/profile_store.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "look/develop_state.hpp"
#include "raw/picture_paths.hpp"
#include "render/stock_bundle.hpp"
#include "settings/settings.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/panels/demo.hpp"
#include "sidebar/panels/dialog.hpp"
#include "sidebar/panels/gui_texture.hpp"
#include "sidebar/panels/left.hpp"
#include "util/log.hpp"
#include "util/siphash.hpp"
#include "util/utf8.hpp"

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app";
constexpr std::string_view kRootLog = "tintaver";

// The heading and small styles scale the body text size.
constexpr float kHeadingScale = 1.4f;
constexpr float kSmallScale = 0.85f;

constexpr ImGuiWindowFlags kAreaFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;

float round_to_32nd(float v) {
  return std::round(v * 32.0f) / 32.0f;
}

// The width of the strip along a side panel's inner edge that drags the panel's width.
constexpr float kDividerGrip = 6.0f;

// A borderless area at a fixed rectangle, filled with `fill`, its content `margin`
// points inside its edges. `extra` adds window flags (the viewer paints its own fill).
bool begin_area(const char* name, ImVec2 pos, ImVec2 size, ImU32 fill, float margin = 0.0f,
                ImGuiWindowFlags extra = 0) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  const bool open = ImGui::Begin(name, nullptr, kAreaFlags | extra);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return open;
}

void centred_text(const char* text, ImFont* font, float scale, ImU32 colour) {
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(scale);
  const float width = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - width) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

// The viewer's placeholder while no picture is open.
void draw_placeholder() {
  ImGui::Dummy(ImVec2(0, round_to_32nd(ImGui::GetContentRegionAvail().y / 3.0f)));
  centred_text("Drop RAW file here", font_family("InterTightSemiBold"), kHeadingScale,
               IM_COL32(160, 160, 160, 255));
  ImGui::Dummy(ImVec2(0, 10));
  centred_text("or click 'Load RAW' in the sidebar", font_family("Inter"), 1.0f, IM_COL32(96, 96, 96, 255));
  ImGui::Dummy(ImVec2(0, 20));
  centred_text("Supported formats: DNG, NEF, CR2, CR3, ARW, RAF, ORF, RW2, PEF, and more",
               font_family("Inter"), kSmallScale, IM_COL32(96, 96, 96, 255));
}

void apply_theme() {
  if (light_theme())
    ImGui::StyleColorsLight();
  else
    ImGui::StyleColorsDark();
  sidebar::paint::premultiply_style(ImGui::GetStyle());
}

}  // namespace

// Fonts and style for premultiplied drawing: the atlas is premultiplied before the
// renderer uploads it, and every frame's lists start with the matching blend.
void install_look(Window& window) {
  install_fonts(kBodyFontSize, window.pixels_per_point());
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (pixels) sidebar::paint::premultiply_rgba({pixels, std::size_t(w) * std::size_t(h) * 4});
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  apply_theme();
  window.set_draw_data_hook(
      [](ImDrawData& data) { sidebar::paint::premultiply_draw_data(data, premultiplied_blend); });
}

bool light_theme() {
  return theme_choice() == ThemeChoice::Light;
}

ImU32 panel_fill() {
  return light_theme() ? IM_COL32(214, 214, 214, 255) : IM_COL32(11, 11, 11, 255);
}

catalogue::SharedCatalogue open_catalogue(std::optional<std::filesystem::path>* held_elsewhere) {
  const std::optional<std::filesystem::path> dir = config_dir();
  if (!dir) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) {
    log::warn(kRootLog, "{}: {}", dir->string(), ec.message());
    return nullptr;
  }
  const std::filesystem::path file = *dir / catalogue::kCatalogueFileName;
  auto opened = catalogue::Catalogue::open_or_set_aside(file);
  if (!opened) {
    log::warn(kRootLog, "{}", opened.message());
    if (held_elsewhere &&
        opened.message() == catalogue::open_error(file, catalogue::kLockedByAnother).message)
      *held_elsewhere = file;
    return nullptr;
  }
  return std::move(opened).value();
}

// A side column's width: the stored one, else the card column's, held between the
// column's narrowest and the widest a sidebar may be.
static float column_width(std::optional<float> stored, float sidebar::theme::Metrics::*narrowest) {
  return std::round(sidebar::left::clamp_to_token_bounds(stored, sidebar::theme::metric(narrowest)));
}

SideColumns fit_side_columns(float window_w, SideColumns wanted, SideColumns least) {
  least.left = std::min(least.left, wanted.left);
  least.right = std::min(least.right, wanted.right);
  const float excess = wanted.left + wanted.right + kViewerLeastWidth - std::max(window_w, 0.0f);
  if (!(excess > 0.0f)) return wanted;
  const float room_l = wanted.left - least.left, room_r = wanted.right - least.right;
  if (excess < room_l + room_r) {
    const float give_l = std::round(excess * room_l / (room_l + room_r));
    return {wanted.left - give_l, std::max(wanted.right - (excess - give_l), least.right)};
  }
  const float both = least.left + least.right;
  if (both <= window_w || !(both > 0.0f)) return least;
  const float left = std::floor(least.left * std::max(window_w, 0.0f) / both);
  return {left, std::max(window_w, 0.0f) - left};
}

std::array<float, 2> main_window_min_size() {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const float width = metric(&Metrics::min_left_w) + metric(&Metrics::min_right_w) + kViewerLeastWidth;
  const float column = 2.0f * metric(&Metrics::left_grip_h) + metric(&Metrics::left_min_sheet) +
                       metric(&Metrics::row_gap) + kUpperAreasLeast;
  return {std::round(width), std::round(metric(&Metrics::bar_height) + column)};
}

App::App() : preset_session_(presets::PresetStore::open()) {
  Settings settings = load_settings();
  develop_ = look::default_settings_snapshot();
  look::ModuleState& m = develop_.modules;
  m.viewing = settings.viewing;
  m.performance = settings.performance;
  m.behaviour = settings.behaviour;
  m.input.resolution_mode = settings.working_resolution;
  as_shot_ = m.white_balance;
  catalogue_ = open_catalogue(&held_catalogue_);
  if (catalogue_) catalogue_writer_.emplace(catalogue::CatalogueWriter::start(catalogue_));
  held_card_ = held_catalogue_.has_value();
  session_.set_dialog_folder(settings.last_dir);
  saved_size_ = settings.window_size;
  sidebar_ = std::move(settings.sidebar);
  sidebar::seed_default_sets(sidebar_);
  sheet_.view() = sidebar::contact_sheet::initial_view_state(sidebar_.sheet_density);
  const std::uint64_t key = look::look_digest(develop_.modules, develop_.stages);
  renders_.set_look_key(key);
  history_.reset(HistorySnapshot(develop_.modules, develop_.stages, develop_.crop, key));
}

// Released in this order: the load channel, the view workers (their request channels
// close and each ends at its next wait; a job in flight is cancelled so the join is
// short), the presets, the catalogue, the writer (which writes what is queued), the
// wait for a catalogue another window holds (which stores the looks kept for it when
// that window has let it go by now), the export.
App::~App() {
  session_.close();
  renders_.stop();
  preset_session_.store() = presets::PresetStore(std::nullopt);
  sheet_.close();
  preset_session_.thumbs().reset();
  catalogue_.reset();
  catalogue_writer_.reset();
  // A catalogue let go by now is taken once more, for the looks kept here.
  takeover_.reset();
  export_job_.reset();
  if (textures_) sidebar::paint::set_texture_sink(nullptr);
  if (texture_painter_) sidebar::set_texture_painter(nullptr);
  // "Restart now": everything that writes is released by now; the new executable
  // starts without arguments and this process goes on to end with status 0.
  if (updates_.relaunch())
    if (auto started = updater::restart_app(*updates_.relaunch()); !started)
      fmt::print(stderr, "{}\n", started.message());
}

void App::take_launch_options(LaunchOptions options) {
  screenshot_ = ScreenshotRequest::from_option(options.screenshot);
  view_.fixed_zoom = options.zoom;
  pending_set_ = std::move(options.set_pairs);
  export_requested_ = options.export_now;
  dev_mode_ = options.dev;
  preset_session_.startup_names() = std::move(options.preset_apply);
  sheet_.startup_select() = std::move(options.sheet_select);
  sheet_.startup_action() = options.sheet_action;
  preset_session_.view().forced_preview = std::move(options.preset_hover);
  progress_demo_ = options.progress;
  sheet_.view().expanded = options.sheet_expanded;
  if (options.sheet_density) sheet_.view().density = *options.sheet_density;
  if (options.bar_pins && !options.bar_pins->empty()) sidebar_.bar_pinned = *options.bar_pins;
}

void App::open_picture(const std::filesystem::path& path) {
  session_.open(path, *this);
}

void App::picture_opening(const std::filesystem::path& path) {
  sheet_.stored_look_key().reset();
  sheet_.unlisted_record().reset();
  sheet_.entry_look_path() = path;
  opening_key_.reset();
  kept_key_.reset();
  held_look_.reset();
  // A picture not edited here yet opens in the look its record stores.
  if (takeover_ && !takeover_->kept_look(path)) takeover_->ask_stored_look(path);
  list_folder_of(path);
}

void App::list_folder_of(const std::filesystem::path& picture) {
  // A bare file name lies in the working folder.
  std::error_code error;
  const std::filesystem::path folder =
      picture.has_parent_path() ? picture.parent_path() : std::filesystem::current_path(error);
  if (error) return;
  if (!sheet_.listed().sheet || !same_path(sheet_.listed().sheet->folder, folder)) rescan_sheet(folder);
}

// A new load's stage numbers start afresh: those still coming from the previous clean
// job are dropped unread.
void App::load_begins() {
  renders_.drop_progress();
  toast_step(toast_, 1);
}

void App::picture_read(const raw_processing::DecodedPicture& decoded, bool take_look) {
  as_shot_ = decoded.as_shot_gains ? look::as_shot_white_balance(*decoded.as_shot_gains)
                                   : look::WhiteBalanceParams{};
  // A picture without the camera's own rendering cannot be viewed that way.
  if (develop_.modules.input.display_mode == look::DisplayMode::Graded && !decoded.graded_preview())
    develop_.modules.input.display_mode = look::DisplayMode::Film;
  if (take_look) take_opening_look();
}

void App::apply_startup_controls() {
  if (pending_set_.empty()) return;
  auto resolved = cli::resolve_set_pairs(pending_set_);
  if (!resolved)
    fmt::print(stderr, "{}\n", resolved.message());
  else if (auto applied = cli::apply_controls(develop_, as_shot_, *resolved); !applied)
    fmt::print(stderr, "{}\n", applied.message());
  pending_set_.clear();
}

void App::picture_loaded(bool same_size) {
  renders_.forget_picture_facts();
  ReloadFlags& reload = session_.reload();
  if (!reload.keep_view) fit_view(view_);
  reload.keep_view = false;
  if (reload.pending)
    reload.pending = false;
  else
    crop_ = {};
  // A reload that keeps the look and the size keeps its detail on screen until the
  // new renders replace it.
  const std::uint64_t detail_revision = renders_.revision();
  renders_.take_picture(view_context(), reload.keep_look && same_size);
  // A new picture's history began when its look was put in place (take_opening_look).
  if (reload.keep_look) renders_.next_revision();
  // Only a reload that a settings change asked for keeps the look: the same file, in place.
  log::debug(kLog, "load   kept {} detail at v{}   base v{}   {}", renders_.patches().size(), detail_revision,
             renders_.revision(), reload.keep_look ? "in place" : "new file");
}

void App::picture_failed() {
  renders_.forget_picture();
}

ViewContext App::view_context() {
  return ViewContext{develop_,
                     view_,
                     session_.picture() ? &*session_.picture() : nullptr,
                     session_.loading(),
                     preset_session_.view().preview.has_value(),
                     show_mask_,
                     band_editor_stage(sidebar_),
                     band_editor_,
                     dropper_.eyedropper_radius,
                     [this] { return render_inputs(); },
                     !sidebar_.left_closed && !sidebar_.left_folded.contains(look::LeftSection::Scopes)};
}

// The replies of the view workers, and what the window does with them: the frame
// meter's times, the eyedropper's colour and the progress toast's step time.
void App::take_render_replies(Window& window) {
  RepliesTaken taken = renders_.take_replies(view_context(), window);
  if (taken.clean) take_pick();
  for (auto& [elapsed, device] : taken.timings) meter_push(meter_, elapsed, std::move(device));
  if (taken.clean && !session_.loading() && toast_.step_start)
    toast_learn(toast_,
                std::chrono::duration<float>(std::chrono::steady_clock::now() - *toast_.step_start).count());
}

void App::start_export() {
  if (export_job_ || !session_.path()) return;
  renders_.refresh_profiles(develop_.modules);
  export_job::ExportJob job{
      *session_.path(),        develop_.modules,         render_core::snapshot_of(develop_.stages),
      renders_.film_profile(), renders_.paper_profile(), develop_.modules.performance.cache_entries_per_stage,
      renders_.memory()};
  export_job_ = export_job::spawn_export(std::move(job));
}

// The export's events, the job progress eased towards them (across a batch, its share
// of the batch), and the flash after an export that succeeded.
void App::drain_export_events(Window& window) {
  const auto now = JobProgress::Clock::now();
  job_progress_.flash = done_flash_alpha(job_progress_, now);
  if (job_progress_.flash > 0) window.request_repaint();
  if (!export_job_) return;
  window.request_repaint();
  bool ended = false, written = false;
  while (auto event = export_job_->events.try_receive()) {
    export_job_->progress = export_job::progress_of(*event);
    if (const auto* w = std::get_if<export_job::event::Written>(&*event)) {
      fmt::print(stderr, "[Export] wrote {}\n", w->path.string());
      ended = written = true;
    } else if (const auto* failed = std::get_if<export_job::event::Failed>(&*event)) {
      fmt::print(stderr, "[Export] failed: {}\n", failed->message);
      ended = true;
    }
  }
  const bool batch = sheet_.batch_size() > 0;
  const float target = batch ? batch_target(export_job_->progress, sheet_.batch_done(), sheet_.batch_size())
                             : export_job_->progress;
  job_progress_.shown = smooth_progress(job_progress_.shown.value_or(0.0f), target, ImGui::GetIO().DeltaTime);
  if (!ended) return;
  export_job_.reset();
  if (batch) {
    ++sheet_.batch_done();
    if (!sheet_.batch_queue().empty()) {
      job_progress_.done_at.reset();
      return;
    }
    sheet_.batch_size() = sheet_.batch_done() = 0;
  }
  job_progress_.shown.reset();
  if (written)
    job_progress_.done_at = now;
  else
    job_progress_.done_at.reset();
}

bool App::busy() const {
  // An entry the scan could not identify keeps no record; once the scan has ended
  // that is as settled as an identified one.
  const bool scan_running = sheet_.listed().scan && !sheet_.listed().scan->results.ended();
  const bool sheet_pending =
      sheet_.listed().sheet &&
      ((sheet_.thumbs() && sheet_.thumbs()->busy()) ||
       (scan_running &&
        std::any_of(sheet_.listed().sheet->entries.begin(), sheet_.listed().sheet->entries.end(),
                    [](const sheet::SheetEntry& e) { return !e.info; })));
  const bool thumbs_pending = preset_session_.thumb_source() && (preset_session_.thumbs().busy() ||
                                                                 !preset_session_.thumbs().pending().empty());
  return session_.loading() || renders_.busy(session_.picture().has_value()) || export_job_ || lut_job_ ||
         export_requested_ || sheet_pending || !sheet_.batch_queue().empty() || thumbs_pending ||
         updates_.checking();
}

void App::update(Window& window) {
  sidebar::widgets::set_light_theme(light_theme());
  sidebar::widgets::set_neutral_accent(develop_.modules.viewing.neutral_accent);
  if (!textures_) {
    textures_ = std::make_unique<WindowTextureSink>(window.repaint_signal());
    sidebar::paint::set_texture_sink(textures_.get());
    texture_painter_ = make_texture_painter();
    sidebar::set_texture_painter(texture_painter_.get());
  }
  updates_.steps(window);
  follow_held_catalogue(window);
  session_.drain(window, toast_, *this);
  // The command line's controls go on top of the look of the picture opened at
  // start-up, before it develops (take_opening_look); without a picture to open, or
  // when it could not be read, on top of the look there is.
  if (!session_.loading()) apply_startup_controls();
  session_.take_drops(window, *this);
  renders_.follow_look(render_key());
  while (auto stage = renders_.next_progress()) toast_step(toast_, *stage + 2);
  take_render_replies(window);
  if (resolve_meter_timings(meter_)) window.request_repaint();
  const ViewContext view = view_context();
  renders_.update_graded_view(view);
  renders_.request_renders(view, window);
  renders_.update_mask_overlay(view);
  const PrefsCopy before = prefs_copy();
  const std::uint64_t key_before = look::look_digest(develop_.modules, develop_.stages);
  update_chrome(window);
  draw_frame(window);
  undo_keys(window);
  if (export_requested_ && !export_job_ && !session_.loading() && !renders_.display().tiles.empty()) {
    export_requested_ = false;
    start_export();
  }
  drain_export_events(window);
  drain_lut_events(window);
  // Scan counts on their way back from the device are taken in by a later frame.
  if (renders_.scan_pending()) window.request_repaint();
  // So are the histograms of the picture on screen; the frame after the one that takes
  // them in draws them.
  if (renders_.poll_histogram()) window.request_repaint();
  take_saves(window, before, key_before);
  run_commands();
  draw_cards();
  draw_held_card();
  updates_.draw(window);
  update_sheet(window);
  store_look_memo();
  keep_held_look();
  band_editor_keys();
  apply_wb_pick();
  if (!renders_.clean_in_flight() && !session_.loading()) toast_.step_start.reset();
  show_progress_demo();
  if (!window.hovered_paths().empty()) draw_drop_overlay(window.hovered_paths());
  if (!screenshot_.path && toast_paint(toast_, viewer_min_, viewer_max_, light_theme()))
    window.request_repaint();
  if (develop_.modules.performance.frame_meter) show_frame_meter(meter_, viewer_min_, light_theme());
  save_size_when_settled(window);
  sidebar::theme::show_token_editor(token_editor_);
  write_screenshot(screenshot_, window, busy());
  if (exit_status_) window.close();
}

// Control+Shift+Z redoes, Control+Z undoes, unless a text field has the keyboard.
void App::undo_keys(Window& window) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.WantTextInput || !io.KeyCtrl || !ImGui::IsKeyPressed('Z', false)) return;
  if (step_history(io.KeyShift)) window.request_repaint();
}

// An undo or redo closes the crop editor first, putting its crop back: the restored
// look brings its own.
bool App::step_history(bool redo) {
  std::optional<HistorySnapshot> step = redo ? history_.redo() : history_.undo();
  if (!step) return false;
  restore_look(develop_, std::move(*step));
  if (crop_.editing) {
    crop_ = {};
    renders_.invalidate();
    renders_.drop_patches();
  }
  return true;
}

// The drawn window buttons sit in the title bar, grey while the accent is neutral;
// the title bar moves the window. The window layer's style is handed over when it
// changes, and the shadow recomputed with it.
void App::update_chrome(Window& window) {
  using sidebar::theme::Metrics;
  const ImVec2 first_button = sidebar::titlebar::titlebar_metrics();
  place_window_buttons(window, first_button.x, first_button.y);
  const std::pair<float, ImU32> style{sidebar::theme::metric(&Metrics::bar_radius),
                                      light_theme() ? IM_COL32(0, 0, 0, 26) : IM_COL32(33, 33, 33, 33)};
  chrome_.apply(window, develop_.modules.viewing.neutral_accent, style);
}

void App::draw_frame(Window& window) {
  using sidebar::theme::Metrics;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float bar_height = sidebar::theme::metric(&Metrics::bar_height);
  const ImU32 fill = panel_fill();

  if (begin_area("titlebar", ImVec2(0, 0), ImVec2(display.x, bar_height), fill)) draw_titlebar(window);
  ImGui::End();

  const float body_h = std::max(0.0f, display.y - bar_height);
  const SideColumns columns = fit_side_columns(
      display.x,
      {sidebar_.left_closed ? 0.0f : column_width(sidebar_.left_w, &Metrics::min_left_w),
       sidebar_.right_closed ? 0.0f : column_width(sidebar_.right_w, &Metrics::min_right_w)},
      {sidebar::theme::metric(&Metrics::min_left_w), sidebar::theme::metric(&Metrics::min_right_w)});
  const float left_w = columns.left, right_w = columns.right;
  divider_x_ = {left_w > 0 ? std::optional<float>(left_w) : std::nullopt,
                right_w > 0 ? std::optional<float>(display.x - right_w) : std::nullopt};
  if (left_w > 0) {
    if (begin_area("left_panel", ImVec2(0, bar_height), ImVec2(left_w, body_h), fill))
      draw_left_column(ImRect(ImVec2(0, bar_height), ImVec2(left_w, bar_height + body_h)));
    ImGui::End();
  }
  if (right_w > 0) {
    if (begin_area("right_panel", ImVec2(display.x - right_w, bar_height), ImVec2(right_w, body_h), fill))
      draw_right_panel(right_w);
    ImGui::End();
  }
  const look::ViewingParams& viewing = develop_.modules.viewing;
  // The viewer paints its fill itself, leaving out the pixels the picture paints.
  const ImU32 viewer_fill = viewing.enable_iso_viewing_conditions ? kIsoSurround : fill;
  if (begin_area("viewer", ImVec2(left_w, bar_height),
                 ImVec2(std::max(0.0f, display.x - left_w - right_w), body_h), viewer_fill,
                 float(central_margin(viewing.main_area_margin)), ImGuiWindowFlags_NoBackground))
    draw_viewer(window, viewer_fill);
  ImGui::End();
  if (left_w > 0) panel_divider("left_divider", left_w, bar_height, body_h, true);
  if (right_w > 0) panel_divider("right_divider", display.x - right_w, bar_height, body_h, false);
  host_bar_menu();
}

// The inner edge of a side panel: dragged, it sets the panel's width within the
// panel's bounds; the layout is saved once the drag ends.
void App::panel_divider(const char* id, float x, float top, float height, bool left) {
  using sidebar::theme::Metrics;
  // A window shorter than its title bar has no body to divide, and a button may not
  // be empty.
  if (!(height >= 1.0f)) return;
  ImGui::SetNextWindowPos(ImVec2(x - kDividerGrip / 2, top));
  ImGui::SetNextWindowSize(ImVec2(kDividerGrip, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  // Without NoBringToFrontOnFocus: windows with it go behind all others, and the grip
  // must lie above the panels it separates.
  // Over a handle of the open crop editor the grip gives way: the pointer then reaches
  // the viewer beneath, so that a drag from the picture's corner takes the handle.
  ImGuiWindow* before = ImGui::FindWindowByName(id);
  const bool dragged = before != nullptr && ImGui::GetActiveID() == before->GetID("grip");
  const bool yields = !dragged && crop_handle_under_pointer();
  ImGui::Begin(id, nullptr,
               (kAreaFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus) | ImGuiWindowFlags_NoBackground |
                   (yields ? ImGuiWindowFlags_NoInputs : 0));
  ImGui::InvisibleButton("grip", ImVec2(kDividerGrip, height));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0) {
    const float display_w = ImGui::GetIO().DisplaySize.x, mouse = ImGui::GetIO().MousePos.x;
    std::optional<float>& stored = left ? sidebar_.left_w : sidebar_.right_w;
    const float wanted = left ? mouse : display_w - mouse;
    stored = column_width(wanted, left ? &Metrics::min_left_w : &Metrics::min_right_w);
  }
  if (ImGui::IsItemDeactivated()) sidebar_changed_ = true;
  ImGui::End();
  ImGui::PopStyleVar(3);
}

// Whether `p` lies on the grip strip of a side panel's inner edge.
bool App::on_divider(ImVec2 p) const {
  const float bar = sidebar::theme::metric(&sidebar::theme::Metrics::bar_height);
  if (!(p.y >= bar)) return false;
  return std::any_of(divider_x_.begin(), divider_x_.end(), [&](const std::optional<float>& x) {
    return x && std::fabs(p.x - *x) <= kDividerGrip / 2;
  });
}

// Whether the pointer lies on a corner or edge handle of the open crop editor, on the
// picture while the editor waits for its first rectangle, or a drag of the editor's
// holds on.
bool App::crop_handle_under_pointer() const {
  if (!crop_.editing) return false;
  if (crop_.drag_active) return true;
  if (!ImGui::IsMousePosValid()) return false;
  if (crop_.placing) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    return p.x >= view_.picture_min.x && p.x <= view_.picture_max.x && p.y >= view_.picture_min.y &&
           p.y <= view_.picture_max.y;
  }
  const std::optional<std::uint8_t> h =
      crop_handle_at(crop_.rect, view_.picture_min, view_.picture_max, ImGui::GetIO().MousePos);
  return h && *h < 8;
}

void App::draw_viewer(Window& window, ImU32 fill) {
  viewer_min_ = ImGui::GetWindowPos();
  viewer_max_ = ImVec2(viewer_min_.x + ImGui::GetWindowWidth(), viewer_min_.y + ImGui::GetWindowHeight());
  view_.opaque_area.reset();
  // Without a picture on screen the area is filled whole, as the window's background.
  if (session_.failure() || renders_.display().tiles.empty()) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(viewport->Pos,
                       ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y), false);
    list->AddRectFilled(viewer_min_, viewer_max_, fill);
    list->PopClipRect();
  }
  if (session_.failure()) {
    // The card in place of the picture; "Open another" asks for the open dialog.
    const ImRect area(ImVec2(round_to_32nd(viewer_min_.x), round_to_32nd(viewer_min_.y)),
                      ImVec2(round_to_32nd(viewer_max_.x), round_to_32nd(viewer_max_.y)));
    if (sidebar::dialog::show(area, sidebar::dialog::open_failed(*session_.failure()))) {
      session_.dismiss_failure();
      commands_.push_back(AppCommand{CommandKind::OpenFile, 0, 0});
    }
    return;
  }
  // The view's area is known before its first picture, so that the first renders of a
  // picture are asked at the size the view shows it.
  const look::ViewingParams& shown_viewing = develop_.modules.viewing;
  note_view_area(
      view_, window.pixels_per_point(),
      shown_viewing.enable_iso_viewing_conditions ? shown_viewing.iso_border_percent / 100.0f : 0.0f);
  const TiledTexture& display = renders_.display();
  if (display.tiles.empty()) {
    // A picture being read or waiting for its first render is no empty window: the
    // progress toast speaks for it.
    if (!session_.loading() && !session_.picture()) draw_placeholder();
    return;
  }
  const look::ViewingParams& viewing = develop_.modules.viewing;
  ViewInputs in;
  const auto& image = session_.picture() && session_.picture()->image ? session_.picture()->image : nullptr;
  in.picture_size = image ? std::array<float, 2>{float(image->width()), float(image->height())}
                          : std::array<float, 2>{float(display.size[0]), float(display.size[1])};
  // A crop shows only its part of the picture.
  if (const CropSetting crop = crop_setting(); crop.on && image) {
    const Extent region = render_region(develop_.modules, *image);
    in.picture_size = {float(region.width), float(region.height)};
  }
  in.pixels_per_point = window.pixels_per_point();
  in.iso_border = viewing.enable_iso_viewing_conditions ? viewing.iso_border_percent / 100.0f : 0.0f;
  in.keyboard_free = !ImGui::GetIO().WantTextInput;
  const std::vector<PatchPaint> patches = renders_.paint(view_context(), in, crop_.editing, window);
  in.patches = patches;
  in.gestures = !crop_.editing && !picker_.wb_picker_active && !band_editor_.target;
  in.wheel = !(band_editor_.target && ImGui::GetIO().KeyShift);
  in.keys = !picker_.wb_picker_active;
  in.fill = fill;
  show_view(view_, in);
  if (view_.opaque_area)
    window.note_opaque_area({view_.opaque_area->first.x, view_.opaque_area->first.y},
                            {view_.opaque_area->second.x, view_.opaque_area->second.y});
  if (const std::pair<bool, float> shown{view_.fit, view_.view_scale}; shown != logged_view_) {
    logged_view_ = shown;
    log::debug(kLog, "view   {}   {:.3f} device px a picture px", view_.fit ? "fit" : "zoomed",
               view_.view_scale);
  }
  const bool free_keys = in.keyboard_free && !ImGui::GetIO().KeyCtrl && !ImGui::GetIO().KeySuper;
  const bool escape = free_keys && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  crop_keys();
  if (crop_.editing) {
    crop_pointer(view_.picture_min, view_.picture_max);
    return;
  }
  if (picker_.wb_picker_active) {
    if (escape) {
      picker_.wb_picker_active = false;
      picker_.wb_hover.reset();
    } else {
      wb_pointer(view_.picture_min, view_.picture_max);
    }
    return;
  }
  if (band_editor_.target)
    eyedropper_pointer(view_.picture_min, view_.picture_max);
  else
    dropper_.eyedropper_hover.reset();
  if (free_keys && ImGui::IsKeyPressed('W', false)) picker_.wb_picker_active = true;
  if (ImGui::IsKeyPressed('F', false) && free_keys) fit_view(view_);
  if (ImGui::IsKeyPressed('1', false) && free_keys) actual_pixels(view_, window.pixels_per_point());
}

// The window size is stored whenever it differs from the stored one and no button is
// held, so a drag of the window's edge is saved once, at its end.
void App::save_size_when_settled(Window& window) {
  if (screenshot_.path || ImGui::IsAnyMouseDown()) return;
  const std::array<float, 2> size = window.inner_size();
  if (saved_size_ == size) return;
  saved_size_ = size;
  save_window_size(size[0], size[1]);
}

namespace {

sidebar::demo::Scene demo_scene_byte(const DemoScene& scene) {
  using sidebar::demo::Scene;
  if (const auto* modules = std::get_if<std::vector<look::ModuleId>>(&scene))
    return sidebar::demo::module_scene(modules->front());
  switch (std::get<NamedScene>(scene)) {
    case NamedScene::Slider:
      return Scene::Slider;
    case NamedScene::Mini:
      return Scene::Mini;
    case NamedScene::Header:
      return Scene::Header;
    case NamedScene::Panel:
      return Scene::Panel;
    case NamedScene::PanelCollapsed:
      return Scene::PanelCollapsed;
    case NamedScene::Denoise:
      return Scene::Denoise;
    case NamedScene::CurateFav:
      return Scene::CurateFav;
    case NamedScene::CuratePins:
      return Scene::CuratePins;
    case NamedScene::Menu:
      return Scene::Menu;
    case NamedScene::RowMenu:
      return Scene::RowMenu;
    case NamedScene::Basic:
      return Scene::Basic;
    case NamedScene::Favs:
      return Scene::Favs;
    case NamedScene::Dialog:
      return Scene::Dialog;
    case NamedScene::Presets:
      return Scene::Presets;
    case NamedScene::ContactSheet:
      return Scene::ContactSheet;
  }
  return Scene::Slider;
}

std::optional<sidebar::demo::FavsState> demo_favs_state(std::optional<FavsState> state) {
  if (!state) return std::nullopt;
  switch (*state) {
    case FavsState::Rename:
      return sidebar::demo::FavsState::Rename;
    case FavsState::Menu:
      return sidebar::demo::FavsState::Menu;
    case FavsState::Drag:
      return sidebar::demo::FavsState::Drag;
  }
  return std::nullopt;
}

}  // namespace

// The widget-scratch window's shell: its scene's panel filled in the theme's colour.
class DemoApp : public WindowApp {
 public:
  explicit DemoApp(DemoLaunchOptions options);
  void update(Window& window) override;

 private:
  DemoLaunchOptions options_;
  ScreenshotRequest screenshot_;
  sidebar::demo::DemoState state_;
  std::unique_ptr<WindowTextureSink> textures_;
};

DemoApp::DemoApp(DemoLaunchOptions options)
    : options_(std::move(options)),
      screenshot_(ScreenshotRequest::from_option(options_.screenshot)),
      state_(sidebar::demo::demo_sidebar(demo_scene_byte(options_.scene))) {
  if (!options_.set_pairs.empty()) {
    auto resolved = cli::resolve_set_pairs(options_.set_pairs);
    if (!resolved)
      fmt::print(stderr, "{}\n", resolved.message());
    else if (auto applied = cli::apply_controls(state_.develop, state_.as_shot, *resolved); !applied)
      fmt::print(stderr, "{}\n", applied.message());
  }
  if (const auto* modules = std::get_if<std::vector<look::ModuleId>>(&options_.scene))
    state_.modules = *modules;
  sidebar::demo::DemoOptions demo;
  demo.pin = options_.pin;
  demo.bar_pins = options_.bar_pins;
  demo.only = options_.only;
  demo.progress = options_.progress;
  demo.scroll = options_.scroll;
  demo.film = options_.film;
  demo.bands = options_.bands;
  demo.fav_groups = options_.fav_groups;
  demo.favs_state = demo_favs_state(options_.favs_state);
  demo.presets = options_.presets;
  demo.preset_state = options_.preset_state;
  demo.sheet_state = options_.sheet_state;
  demo.sheet_density = options_.sheet_density;
  sidebar::demo::apply_demo_options(state_, demo);
  if (options_.open) {
    // A path that is no folder stands for the folder it lies in.
    std::filesystem::path folder = *options_.open;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) && folder.has_parent_path()) folder = folder.parent_path();
    if (catalogue::SharedCatalogue catalogue = open_catalogue())
      sidebar::demo::demo_open_folder(state_, folder, std::move(catalogue), load_settings().performance.gpu);
  }
}

void DemoApp::update(Window& window) {
  sidebar::widgets::set_light_theme(light_theme());
  if (!textures_) {
    textures_ = std::make_unique<WindowTextureSink>(window.repaint_signal());
    sidebar::paint::set_texture_sink(textures_.get());
  }
  // The window buttons sit at the left end of a strip as tall as the title bar over
  // the scene, where the main window has its title bar; the title-bar scene's first
  // bar is that strip and leaves room for them itself.
  const ImVec2 first_button = sidebar::titlebar::titlebar_metrics();
  place_window_buttons(window, first_button.x, first_button.y);
  const bool own_bar = std::holds_alternative<NamedScene>(options_.scene) &&
                       std::get<NamedScene>(options_.scene) == NamedScene::Header;
  const float top = own_bar ? 0.0f : sidebar::theme::metric(&sidebar::theme::Metrics::bar_height);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (begin_area("scratch", ImVec2(0, 0), display, panel_fill())) {
    ImGui::SetCursorScreenPos(ImVec2(0, top));
    sidebar::demo::demo_ui(state_);
  }
  ImGui::End();
  const bool sheet_busy = sidebar::demo::demo_sheet_step(state_, textures_.get());
  if (sheet_busy) window.request_repaint();
  write_screenshot(screenshot_, window, sheet_busy);
}

std::unique_ptr<WindowApp> create_main_app(Window& window, LaunchOptions options) {
  log::info(kRootLog, "the window draws with OpenGL; the pipelines negotiate a device of their own");
  install_look(window);
  auto app = std::make_unique<App>();
  app->token_editor() = sidebar::theme::make_token_editor(options.tune_scale, options.tune);
  std::optional<std::filesystem::path> start;
  if (options.open) {
    start = *options.open;
  } else if (auto last = load_settings().last_file) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*last, ec)) start = *last;
  }
  app->take_launch_options(std::move(options));
  if (start) app->open_picture(*start);
  return app;
}

std::unique_ptr<WindowApp> create_demo_app(Window& window, DemoLaunchOptions options) {
  install_look(window);
  return std::make_unique<DemoApp>(std::move(options));
}

int run_window_mode(const std::vector<std::string>& args) {
  WindowOptions parsed = parse_window_options(args);
  if (parsed.theme) set_theme_choice(*parsed.theme);
  if (const auto* exit = std::get_if<WindowExit>(&parsed.start)) {
    fmt::print(stderr, "{}\n", exit->message);
    return exit->status;
  }
  const std::string* tune = cli::option_value(args, "--tune-scale");
  const std::optional<float> tune_scale =
      sidebar::theme::apply_tune_scale(tune ? std::optional<std::string_view>(*tune) : std::nullopt);
  WindowConfig config;
  config.icon_rgba = window_icon();
  if (auto* main = std::get_if<LaunchOptions>(&parsed.start)) {
    main->tune_scale = tune_scale;
    config.title = kMainTitle;
    if (main->screenshot) {
      config.size = main->screenshot->size;
      config.pixels_per_point = main->screenshot->pixels_per_point;
    } else {
      config.size = load_settings().window_size;
      config.stored_size = true;
    }
    config.min_size = main_window_min_size();
    const int status = run_window(config, [options = std::move(*main)](Window& w) mutable {
      return create_main_app(w, std::move(options));
    });
    // The App has been released in its order (the catalogue writer wrote its queue);
    // the detached scan and tile threads may still be inside a picture, so the process
    // ends here instead of running the static destructors under them.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  auto& demo = std::get<DemoLaunchOptions>(parsed.start);
  demo.tune_scale = tune_scale;
  config.title = kDemoTitle;
  if (demo.screenshot) {
    config.size = demo.screenshot->size;
    config.pixels_per_point = demo.screenshot->pixels_per_point;
  }
  return run_window(config, [options = std::move(demo)](Window& w) mutable {
    return create_demo_app(w, std::move(options));
  });
}

}  // namespace tintaver::app
