// The main window's application object and the widget-scratch window's shell: what
// each draws every frame, and the start-up values the window options gave them.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_command.hpp"
#include "app/catalogue_takeover.hpp"
#include "app/crop_editor.hpp"
#include "app/file_dialog.hpp"
#include "app/job_progress.hpp"
#include "app/look_history.hpp"
#include "app/picture_session.hpp"
#include "app/presets_session.hpp"
#include "app/screenshot.hpp"
#include "app/sheet_session.hpp"
#include "app/update_cards.hpp"
#include "app/view_renders.hpp"
#include "app/wb_picker.hpp"
#include "app/window_options.hpp"
#include "catalogue/writer.hpp"
#include "export/export_job.hpp"
#include "export/lut_bake.hpp"
#include "sidebar/controls/modules/pinned.hpp"
#include "sidebar/kit/tokens/token_editor.hpp"
#include "sidebar/panels/titlebar.hpp"

namespace tintaver::sidebar {
class GuiTexturePainter;
namespace left {
struct LeftColumnInput;
}  // namespace left
}  // namespace tintaver::sidebar

namespace tintaver::app {

inline constexpr const char* kMainTitle = "Tintaver v" TINTAVER_VERSION;
inline constexpr const char* kDemoTitle = "Tintaver \u2014 widget scratch";

// The pointer while it is over the picture (p0)-(p1), none while elsewhere, and `last`
// while its position is unknown.
std::optional<ImVec2> pointer_over(ImVec2 p0, ImVec2 p1, std::optional<ImVec2> last);

// The eyedropper's radius after a wheel step of `delta` points, held to 0.001..0.15 of
// the picture's height.
float eyedropper_radius_after(float radius, float delta);
// The picked Oklab colour as lightness, chroma and hue in degrees (0..360).
std::array<float, 3> picked_lch(const film_simulation::Lab& lab);

// The white-balance picker: on while the user picks a neutral, the pointer's place over
// the picture, the point clicked until the next clean render samples it, and the
// sample's radius in percent of the picture's width.
struct WhitePicker {
  bool wb_picker_active = false;
  std::optional<ImVec2> wb_hover;
  std::optional<std::array<float, 2>> wb_sample_point;
  float wb_radius_percent = kPickRadiusPercent;
};

// The band editor's eyedropper ring: its radius as a share of the picture's height, and
// the pointer's place over the picture.
struct Eyedropper {
  float eyedropper_radius = 0.01f;
  std::optional<ImVec2> eyedropper_hover;
};

// The main window: the title bar with the window buttons, the left and right columns
// at their stored widths, and the viewer between them, which shows the open picture
// rendered live through a draft and a clean view worker, or the drop placeholder.
class App : public WindowApp, private SessionHost {
 public:
  // Reads the settings file itself; never fails: what cannot be had stays absent.
  App();
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void update(Window& window) override;
  int exit_status() const override { return exit_status_.value_or(0); }

  // Opens a picture: its events arrive through the load channel; a file that does not
  // open is reported there.
  void open_picture(const std::filesystem::path& path);
  // Starts the export of the open picture unless one runs or no picture is open.
  void start_export();
  // The start-up values of the window options, taken once before the first frame.
  void take_launch_options(LaunchOptions options);

  sidebar::theme::TokenEditor& token_editor() { return token_editor_; }
  // The look the panels edit in place.
  look::DevelopState& develop() { return develop_; }
  const look::DevelopState& develop() const { return develop_; }
  // Whether the picture on screen is the render of the current look, as a draft or clean.
  bool shows_current_look(bool clean) const { return renders_.shows_current_look(clean); }
  const ViewState& view() const { return view_; }
  const std::vector<Patch>& patches() const { return renders_.patches(); }
  const LookHistory& history() const { return history_; }

  // The contact sheet: lists a folder (nothing without a catalogue) and carries out
  // what the sheet, its menu or its questions returned.
  void rescan_sheet(const std::filesystem::path& folder);
  void run_sheet_action(sidebar::contact_sheet::SheetAction action);
  void run_preset_action(sidebar::presets_panel::PresetAction action);
  // The open picture's look modules that differ from their defaults, as a look; none
  // when all are at their defaults. Its crop is the picture's, also while the crop
  // editor shows the whole frame.
  std::optional<look::Look> current_look() const;
  // What the view renders: the current look, or while a stored preset is previewed a
  // copy of it with that preset applied in its own mode; the look itself is untouched.
  RenderInputs render_inputs() const;
  // The key of what the view renders: the look key, joined by the previewed preset's
  // key and contents while one is previewed, so a change of preview renders anew.
  std::uint64_t render_key() const;

  // The commands of this frame: the panels append them, the frame carries them out in
  // order after the saves and drops the list.
  std::vector<AppCommand>& commands() { return commands_; }
  void run_command(const AppCommand& command);
  // The native file dialogs; GTK's unless replaced.
  void set_file_dialog(FileDialog dialog) { file_dialog_ = std::move(dialog); }
  // The open dialog of a picture: a chosen file is opened, a cancel changes nothing.
  void open_file_dialog();
  const std::optional<std::filesystem::path>& picture_path() const { return session_.path(); }
  const presets::PresetStore& presets() const { return preset_session_.store(); }
  const sidebar::presets_panel::PresetsPanelState& presets_view() const { return preset_session_.view(); }
  const BandEditor& band_editor() const { return band_editor_; }

  // The crop setting the renders apply, and the editor that changes it.
  CropSetting crop_setting() const;
  const CropEditor& crop_editor() const { return crop_; }
  bool wb_picker_active() const { return picker_.wb_picker_active; }
  const JobProgress& job_progress() const { return job_progress_; }

 private:
  // The look the picture opens with, put in place before it develops and before it
  // becomes the undo history's base: the look handed over by the contact sheet, or the
  // one its entry stores, over the picture's as-shot white balance; the command line's
  // controls then go on top.
  void take_opening_look();
  void take_unlisted_record();
  // The `--set` controls still pending, applied once.
  void apply_startup_controls();
  // The session's turns: reading, developing and showing a picture.
  const look::DevelopState& session_look() const override { return develop_; }
  void picture_opening(const std::filesystem::path& path) override;
  bool look_waits_for_entry() const override;
  void picture_read(const raw_processing::DecodedPicture& decoded, bool take_look) override;
  void load_begins() override;
  void picture_loaded(bool same_size) override;
  void picture_failed() override;
  void take_render_replies(Window& window);
  // What the view renders decide on this frame.
  ViewContext view_context();
  void drain_export_events(Window& window);
  void drain_lut_events(Window& window);
  void run_commands();
  void start_lut_export();
  void step_picture(bool forward);
  void step_stock(bool paper, bool forward);
  void save_neutral_filters();
  void load_pattern(bool ramps);
  void add_band(bool colorize);
  void select_band(bool colorize, std::uint64_t index);
  void close_band_editor();
  void band_editor_keys();
  // The crop editor: opened on the current crop, committed, cancelled; its keys, the
  // pointer on the picture and its drawing.
  void set_crop_setting(const CropSetting& crop);
  void open_crop_editor(bool placing);
  void commit_crop();
  void cancel_crop();
  void reset_crop();
  void crop_keys();
  void crop_pointer(ImVec2 p0, ImVec2 p1);
  // The picker's circle and click over the picture at `p0`-`p1`, and the white balance
  // the click sets, a frame later.
  void wb_pointer(ImVec2 p0, ImVec2 p1);
  void eyedropper_pointer(ImVec2 p0, ImVec2 p1);
  void take_pick();
  void apply_wb_pick();
  std::optional<float> crop_ratio() const;
  // The preferences compared before and after the panels ran, the saves and reloads
  // that follow from them.
  struct PrefsCopy {
    look::ViewingParams viewing;
    bool overwrite = false;
    look::PerformanceParams performance;
    look::InputParams input;
    look::ChromaDenoiseParams denoise;
    look::CaptureSharpenParams sharpen;
    look::CropRatioParams ratio;
  };
  PrefsCopy prefs_copy() const;
  void take_saves(Window& window, const PrefsCopy& before, std::uint64_t key_before);
  void store_look_memo();
  // While another window holds the catalogue: the thread that waits for it, the open
  // picture's look kept for it, the card that says so, and the catalogue taken over.
  void follow_held_catalogue(Window& window);
  void keep_held_look();
  void draw_held_card();
  void take_over_catalogue(catalogue::SharedCatalogue catalogue);
  void take_held_look(HeldLook stored);
  // Lists the folder that holds `picture` unless the sheet lists it already.
  void list_folder_of(const std::filesystem::path& picture);
  void show_progress_demo();
  void draw_frame(Window& window);
  void draw_viewer(Window& window, ImU32 fill);
  void panel_divider(const char* id, float x, float top, float height, bool left);
  bool crop_handle_under_pointer() const;
  bool on_divider(ImVec2 p) const;
  // The title bar with its pinned strip, the left column and the bar menu's host.
  void draw_titlebar(Window& window);
  void apply_titlebar(Window& window, const sidebar::titlebar::TitlebarResponse& response);
  void draw_left_column(const ImRect& rect);
  void draw_right_panel(float width);
  void refresh_body_facts();
  // The module headers' status of this frame: the picture's name, the resolutions,
  // the running job's pill and the load's busy bands.
  sidebar::HeadStatus head_status_now() const;
  void host_bar_menu();
  // The panels' actions, queued as this frame's commands.
  void take_actions(std::span<const sidebar::panel_cards::AppAction> actions);
  void reset_all();
  void save_size_when_settled(Window& window);
  void undo_keys(Window& window);
  bool step_history(bool redo);
  void update_chrome(Window& window);
  bool busy() const;
  // The presets area of the left column; then the contact sheet in the room the column
  // leaves, the sheet's cards, and the sheet's upkeep after them.
  void draw_column_panels(sidebar::left::LeftColumnInput& in);
  void draw_column_sheet(const ImRect& column, const ImRect& room);
  std::optional<sidebar::contact_sheet::SheetAction> show_sheet(const ImRect& rect, float radius);
  void draw_cards();
  void update_sheet(Window& window);
  // The presets panel's thumbnails while its thumbnail view shows: finished renders
  // become textures, the queue follows the presets and the look, the next one starts.
  void update_preset_thumbs(Window& window);
  template <typename A>
  void rewrite_frames(const A& a);
  void save_preset_editor();
  void run_startup_requests();
  void reload_open_look(std::span<const std::size_t> indices);
  void apply_pending_look();
  void next_batch_export();
  void hand_open_picture_to_tiles();
  // The look modules of `state` that differ from their defaults (the white balance
  // from the picture's as-shot one), and their values as a look.
  std::vector<look::ModuleId> differing_modules(const look::DevelopState& state) const;
  std::optional<look::Look> differing_look(const look::DevelopState& state) const;

  // Members with effects on release come first, in their release order.
  PictureSession session_;
  ViewRenders renders_;
  catalogue::SharedCatalogue catalogue_;
  std::optional<catalogue::CatalogueWriter> catalogue_writer_;
  std::optional<export_job::ExportHandle> export_job_;
  std::optional<lut_bake::LutBakeHandle> lut_job_;
  // The catalogue file while another window holds it, the wait for it, and whether its
  // card still shows.
  std::optional<std::filesystem::path> held_catalogue_;
  std::unique_ptr<CatalogueTakeover> takeover_;
  bool held_card_ = false;
  // The open picture's look key as it opened, when that look is none this window
  // kept, and the key last kept for it.
  std::optional<std::uint64_t> opening_key_, kept_key_;
  // The look the open picture's record stores, read while it loads.
  std::optional<std::optional<look::Look>> held_look_;

  // The look being edited and the picture it is applied to.
  look::DevelopState develop_;
  look::WhiteBalanceParams as_shot_;

  // Settings-driven reloads and saves.
  bool decode_settings_changed_ = false, develop_settings_changed_ = false, preferences_dirty_ = false;
  std::uint64_t sent_cache_entries_ = 0;

  sidebar::BodyFacts body_facts_;

  // Interface state.
  std::vector<AppCommand> commands_;
  FileDialog file_dialog_ = gtk_file_dialog;
  BandEditor band_editor_;
  Eyedropper dropper_;
  JobProgress job_progress_;
  std::optional<float> progress_demo_;
  CropEditor crop_;
  WhitePicker picker_;
  bool show_mask_ = false;
  LookHistory history_;
  bool sidebar_changed_ = false;
  ProgressToast toast_;
  FrameMeter meter_;
  ImVec2 viewer_min_{0, 0}, viewer_max_{0, 0};
  // Where the side panels' inner edges lie this frame, when the panels are shown.
  std::array<std::optional<float>, 2> divider_x_{};
  look::SidebarState sidebar_;
  std::vector<sidebar::titlebar::BarItem> bar_items_;
  std::optional<ImRect> bar_anchor_;
  bool dragging_window_ = false;
  ChromeSettings chrome_;
  sidebar::theme::TokenEditor token_editor_;
  ViewState view_;
  std::optional<std::pair<bool, float>> logged_view_;  // the fit and scale last logged
  ScreenshotRequest screenshot_;
  std::optional<std::array<float, 2>> saved_size_;
  std::vector<cli::SetPair> pending_set_;
  bool export_requested_ = false;
  bool dev_mode_ = false;
  std::unique_ptr<WindowTextureSink> textures_;
  std::unique_ptr<sidebar::GuiTexturePainter> texture_painter_;

  // The contact sheet and the presets panel.
  SheetSession sheet_;
  PresetsSession preset_session_;
  std::optional<int> exit_status_;

  UpdateCards updates_;
};

// The narrowest the viewer is left between the side columns, in points.
inline constexpr float kViewerLeastWidth = 320.0f;
// The least room, in points, the left column's Info and Scopes area and its presets
// area share above the contact sheet: the presets panel's head, one row and foot,
// and a part of the Info card.
inline constexpr float kUpperAreasLeast = 320.0f;

// The widths of the two side columns, 0 for a closed one.
struct SideColumns {
  float left = 0.0f, right = 0.0f;
};

// The side columns in a window `window_w` wide: the `wanted` widths, narrowed until
// the viewer keeps `kViewerLeastWidth`, each column giving in proportion to its room
// above its `least` width and none below it. A window too narrow for both least widths
// and the viewer leaves the viewer nothing, and one narrower than the least widths
// alone shares its width between the columns in their proportion, so that they never
// lie over each other.
SideColumns fit_side_columns(float window_w, SideColumns wanted, SideColumns least);

// The main window's smallest inner size in points: the side columns at their least
// widths beside the least viewer, and the title bar over a left column that holds its
// grips, the contact sheet's least height and the upper areas' least room.
std::array<float, 2> main_window_min_size();

// The painter of the window's GL textures for the panels.
std::unique_ptr<sidebar::GuiTexturePainter> make_texture_painter();

// Whether the light theme is in use: the `--theme` choice, else dark.
bool light_theme();
// The fill of the title bar, the side panels and the viewer in the current theme.
ImU32 panel_fill();

// The window's fonts and theme for premultiplied drawing: a premultiplied font atlas
// and style, and premultiplied blending at the head of every frame's draw lists.
void install_look(Window& window);

// The catalogue in the configuration folder, or none (with a warning when it fails);
// `held_elsewhere`, when given, takes the catalogue file's path when another process
// holds it.
catalogue::SharedCatalogue open_catalogue(std::optional<std::filesystem::path>* held_elsewhere = nullptr);

std::unique_ptr<WindowApp> create_main_app(Window& window, LaunchOptions options);
std::unique_ptr<WindowApp> create_demo_app(Window& window, DemoLaunchOptions options);

// The window branch of the entry point: reads the window options, opens the window
// and returns the exit status.
int run_window_mode(const std::vector<std::string>& args);

}  // namespace tintaver::app
