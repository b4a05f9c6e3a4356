// The main window's application object and the widget-scratch window's shell: what
// each draws every frame, and the start-up values the window options gave them.
#pragma once

#include <imgui.h>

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
#include "app/crop_editor.hpp"
#include "app/file_dialog.hpp"
#include "app/frame_meter.hpp"
#include "app/gl_texture.hpp"
#include "app/job_progress.hpp"
#include "app/look_history.hpp"
#include "app/mask_overlay.hpp"
#include "app/panel_facts.hpp"
#include "app/platform.hpp"
#include "app/progress_toast.hpp"
#include "app/screenshot.hpp"
#include "app/view_regions.hpp"
#include "app/viewer.hpp"
#include "app/window_options.hpp"
#include "catalogue/writer.hpp"
#include "export/export_job.hpp"
#include "export/lut_bake.hpp"
#include "film_simulation/stages/exposure_fusion.hpp"
#include "film_simulation/qualifier.hpp"
#include "film_simulation/inspect.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "look/develop_state.hpp"
#include "look/sidebar_layout.hpp"
#include "presets/preset_thumbs.hpp"
#include "presets/presets.hpp"
#include "raw/raw_processing.hpp"
#include "render/render_input.hpp"
#include "render/worker.hpp"
#include "sheet/scan.hpp"
#include "sheet/sheet_thumbs.hpp"
#include "sidebar/panels/contact_sheet.hpp"
#include "sidebar/panels/demo.hpp"
#include "sidebar/panels/gui_texture.hpp"
#include "sidebar/panels/left.hpp"
#include "sidebar/panels/presets_panel.hpp"
#include "sidebar/kit/tokens/token_editor.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/titlebar.hpp"
#include "updater/check.hpp"
#include "updater/config.hpp"
#include "updater/install.hpp"

namespace tintaver::app {

inline constexpr const char* kMainTitle = "Tintaver v" TINTAVER_VERSION;
inline constexpr const char* kDemoTitle = "Tintaver \u2014 widget scratch";

// A clean render that took this long or longer brings draft previews back.
inline constexpr std::chrono::milliseconds kPreviewRoundTrip{100};
// A draft shown at least this long fades into the clean render that replaces it.
inline constexpr std::chrono::milliseconds kMinDraftTime{150};

// The status fraction of a load event (none for the finished ones).
std::optional<float> load_status_fraction(const raw_processing::LoadEvent& event);

// The texts of the open-failure card for a dropped path that is not a picture.
std::string unsupported_drop_text(const std::filesystem::path& path);
std::string empty_folder_text(const std::filesystem::path& folder);

// The resolution level a clean render needs at `view_scale` device pixels per picture
// pixel, never finer than the working resolution.
look::ResolutionMode clean_level(float view_scale, look::ResolutionMode working);

// The develop state one view render is made from, with the profiles of its stocks.
struct RenderInputs {
  look::ModuleState modules;
  film_simulation::SettingsSnapshot settings;
  film_data::SharedProfile film, paper;
};

// One view worker: the sending end of its requests, its thread and its replies; the
// clean worker also keeps its pipeline's stage caches and run log for the cache probe.
struct ViewWorker {
  worker::RequestSender sender;
  std::thread thread;
  Channel<worker::RenderReply>::Receiver replies;
  std::vector<std::shared_ptr<film_simulation::StageCache>> caches;
  std::shared_ptr<const film_simulation::RunLog> runs;
};

// A render job in flight. The job's own lifetime marks its end: the worker drops the
// job after the reply is sent, or at once when it failed or was cancelled, so a job
// that ended without a reply is known and the view never waits for it.
struct JobInFlight {
  std::shared_ptr<std::atomic<bool>> ended;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::uint64_t revision = 0;
  bool shown = true;
  std::chrono::steady_clock::time_point sent_at;
  std::optional<RenderRegion> region;  // a clean job's region of the view
};

// A clean render of one region of the view, painted over the picture while its
// revision is not older than the picture on screen.
struct Patch {
  TiledTexture texture;
  std::uint64_t revision = 0;
  RenderRegion region;
};

// The HDR stage's model of the whole (cropped) picture from a draft, which clean renders
// of regions apply so that a region renders as in the whole frame; valid while the
// input of the HDR stage and its settings keep their key.
struct FusionContext {
  std::uint64_t key = 0;
  std::shared_ptr<const film_simulation::FusionModel> model;
  std::uint64_t sequence = 0;
};

// The band being edited: its stage (Selective or Colorize) and its place in the list.
struct BandTarget {
  bool colorize = false;
  std::size_t index = 0;
};

// The band editor: the band, whether it was added for this editing (a cancel removes
// it), and its qualifier when the editing began (a cancel puts it back).
struct BandEditor {
  std::optional<BandTarget> target;
  bool new_band = false;
  std::optional<film_simulation::Qualifier> saved;
  // The eyedropper's pick: the point clicked (0..1 over the picture) until its colour
  // is taken, whether it widens the band instead of centring it, and the sink of the
  // render that samples it.
  std::optional<std::array<float, 2>> pick_point;
  bool pick_extends = false;
  std::shared_ptr<film_simulation::PickSink> pick;
};

// The pointer while it is over the picture (p0)-(p1), none while elsewhere, and `last`
// while its position is unknown.
std::optional<ImVec2> pointer_over(ImVec2 p0, ImVec2 p1, std::optional<ImVec2> last);

// The eyedropper's radius after a wheel step of `delta` points, held to 0.001..0.15 of
// the picture's height.
float eyedropper_radius_after(float radius, float delta);
// The picked Oklab colour as lightness, chroma and hue in degrees (0..360).
std::array<float, 3> picked_lch(const film_simulation::Lab& lab);

// The main window: the title bar with the window buttons, the left and right columns
// at their stored widths, and the viewer between them, which shows the open picture
// rendered live through a draft and a clean view worker, or the drop placeholder.
class App : public WindowApp {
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
  bool shows_current_look(bool clean) const {
    return !display_.tiles.empty() && shown_revision_ == revision_ && draft_on_screen_ != clean;
  }
  const ViewState& view() const { return view_; }
  const std::vector<Patch>& patches() const { return patches_; }
  const LookHistory& history() const { return history_; }

  // The contact sheet: lists a folder (nothing without a catalogue) and carries out
  // what the sheet, its menu or its questions returned.
  void rescan_sheet(const std::filesystem::path& folder);
  void run_sheet_action(sidebar::contact_sheet::SheetAction action);
  void run_preset_action(sidebar::presets_panel::PresetAction action);
  // The open picture's look modules that differ from their defaults, as a look; none
  // when all are at their defaults.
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
  // Where the About module's buttons go; the system's browser unless replaced.
  void set_address_opener(std::function<void(std::string_view)> opener) { open_address_ = std::move(opener); }
  // The native file dialogs; GTK's unless replaced.
  void set_file_dialog(FileDialog dialog) { file_dialog_ = std::move(dialog); }
  // The open dialog of a picture: a chosen file is opened, a cancel changes nothing.
  void open_file_dialog();
  const std::optional<std::filesystem::path>& picture_path() const { return picture_path_; }
  const presets::PresetStore& presets() const { return presets_; }
  const sidebar::presets_panel::PresetsPanelState& presets_view() const { return presets_view_; }
  const BandEditor& band_editor() const { return band_editor_; }

  // The crop setting the renders apply, and the editor that changes it.
  CropSetting crop_setting() const;
  const CropEditor& crop_editor() const { return crop_; }
  bool wb_picker_active() const { return wb_picker_active_; }
  bool mask_shown() const { return show_mask_; }
  const JobProgress& job_progress() const { return job_progress_; }

 private:
  // A new load channel with the loading status and a new run of the toast; the
  // previous picture's events are dropped unread.
  Channel<raw_processing::LoadEvent>::Sender begin_load(std::string status);
  void drain_load_events(Window& window);
  void finish_load(raw_processing::LoadedPicture picture);
  // Whether a picture that has been read waits for the folder scan to read its entry's
  // record: the stored look is part of opening, so the picture is neither developed
  // nor shown before it.
  bool look_waits_for_entry() const;
  // A picture read from its file: its opening look is put in place (unless a reload
  // keeps the look) and it is developed with that look's denoise and sharpening.
  void develop_opened(raw_processing::SharedDecoded decoded);
  // The look the picture opens with, put in place before it develops and before it
  // becomes the undo history's base: the look handed over by the contact sheet, or the
  // one its entry stores, over the picture's as-shot white balance; the command line's
  // controls then go on top.
  void take_opening_look();
  // The `--set` controls still pending, applied once.
  void apply_startup_controls();
  // Develops `decoded` with the look's denoise and capture sharpening on a thread of
  // its own, which reports through `sender` and stops once `develop_cancel_` is raised.
  void start_develop(Channel<raw_processing::LoadEvent>::Sender sender, raw_processing::SharedDecoded decoded,
                     std::optional<raw_processing::DenoiseCache> previous);
  void handle_drops(const Window& window);
  void take_replies(Window& window);
  void request_renders(Window& window);
  void update_mask_overlay();
  // The band mask's colour sample: what asks for one, a sink for a render, the intake
  // of a render's sample, and forgetting the held sample or the sinks in flight.
  MaskDemand mask_demand() const;
  std::shared_ptr<film_simulation::MaskSink> new_mask_sink(std::uint64_t side, std::uint64_t key) const;
  void take_mask_result(std::shared_ptr<film_simulation::MaskSink>& slot, std::string_view from);
  void forget_mask();
  void drop_mask_sinks();
  void update_graded_view();
  void ensure_view_workers(Window& window);
  // The run key of a clean render of the current look over the cached clean input;
  // none while no clean input is cached.
  std::optional<std::uint64_t> clean_run_key() const;
  // Whether a clean render of the current look would come straight from the clean
  // worker's stage caches.
  bool clean_served_from_caches() const;
  void invalidate_view_renders();
  void refresh_view_profiles();
  void rebuild_sources();
  render_core::RenderJob job_for(const raw_processing::PictureImage& source, const Extent& region,
                                 RenderInputCache& cache, const JobInFlight& flight, Window& window,
                                 std::optional<Channel<std::uint64_t>::Sender> progress);
  // The clean view's render regions over the clean source: the visible part when
  // zoomed in (in patches once a patch size is recorded), else the whole crop.
  std::vector<RenderRegion> clean_regions(bool whole) const;
  bool patch_held(const RenderRegion& region) const;
  // Whether the draft shows less than, or other than, the clean render: a smaller
  // source, or a clean render of a region.
  bool draft_differs(const std::vector<RenderRegion>& regions) const;
  void take_clean_frame(film_simulation::Rgba8 frame, const std::optional<RenderRegion>& region,
                        std::uint64_t revision);
  void drop_patches();
  // The key of what the HDR stage sees and does in a draft; none while it does nothing.
  std::optional<std::uint64_t> fusion_key() const;
  const FusionContext* valid_fusion() const;
  void take_fusion();
  void show_frame(film_simulation::Rgba8 frame, std::string_view name);
  void drain_export_events(Window& window);
  void drain_lut_events(Window& window);
  void run_commands();
  void start_lut_export();
  void step_picture(bool forward);
  void step_stock(bool paper, bool forward);
  void save_neutral_filters();
  void load_pattern(bool ramps);
  // Forgets both requested looks, so both views render again.
  void drop_view_frames();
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
  void rerun_develop();
  // Raises the cancel flag of the develop re-run in flight, if any, and forgets it.
  void stop_develop_rerun();
  void store_look_memo();
  void show_progress_demo();
  void draw_frame(Window& window);
  void draw_viewer(Window& window);
  void panel_divider(const char* id, float x, float top, float height, bool left);
  // The title bar with its pinned strip, the left column and the bar menu's host.
  void draw_titlebar(Window& window);
  void apply_titlebar(Window& window, const sidebar::titlebar::TitlebarResponse& response);
  void draw_left_column(const ImRect& rect);
  void draw_right_panel(float width);
  void refresh_body_facts();
  void host_bar_menu();
  // The panels' actions, queued as this frame's commands.
  void take_actions(std::span<const sidebar::panel_cards::AppAction> actions);
  void reset_all();
  void save_size_when_settled(Window& window);
  void undo_keys(Window& window);
  bool step_history(bool redo);
  void update_chrome(Window& window);
  bool busy() const;
  // The presets area and the contact sheet of the left column, the sheet's cards, and
  // the sheet's upkeep after them.
  void draw_column_panels(sidebar::left::LeftColumnInput& in);
  void draw_column_sheet(const ImRect& column, const ImRect& room);
  std::optional<sidebar::contact_sheet::SheetAction> show_sheet(const ImRect& rect, float radius);
  void draw_cards();
  void update_sheet(Window& window);
  // The presets panel's thumbnails while its thumbnail view shows: finished renders
  // become textures, the queue follows the presets and the look, the next one starts.
  void update_preset_thumbs(Window& window);
  void run_startup_requests();
  void reload_open_look(std::span<const std::size_t> indices);
  void apply_pending_look();
  void next_batch_export();
  void hand_open_picture_to_tiles();
  std::vector<look::ModuleId> differing_modules() const;
  // The update check, its offer and the installation's card.
  void start_update_check(const Window& window);
  void update_steps(const Window& window);
  void draw_update_cards(Window& window);

  // Members with effects on release come first, in their release order.
  Channel<raw_processing::LoadEvent>::Receiver load_events_;
  Channel<std::uint64_t>::Receiver render_progress_;  // stage numbers of the clean job, from 1
  std::optional<ViewWorker> draft_worker_, clean_worker_;
  presets::PresetStore presets_;
  catalogue::SharedCatalogue catalogue_;
  std::optional<catalogue::CatalogueWriter> catalogue_writer_;
  std::optional<export_job::ExportHandle> export_job_;
  std::optional<lut_bake::LutBakeHandle> lut_job_;

  // The look being edited and the picture it is applied to.
  look::DevelopState develop_;
  look::WhiteBalanceParams as_shot_;
  std::optional<std::filesystem::path> picture_path_, dialog_folder_;
  std::optional<raw_processing::LoadedPicture> developed_;
  // A picture that has been read but waits for its entry's record (look_waits_for_entry).
  std::optional<raw_processing::SharedDecoded> awaiting_look_;
  // Raised to stop the develop in flight: by the next develop, a new picture and the
  // window's close.
  std::shared_ptr<std::atomic<bool>> develop_cancel_;
  // The picture the contact sheet's tile of the open picture was last made from.
  raw_processing::SharedPicture open_tile_picture_;
  // How many presets the panel listed when the count was last logged.
  std::optional<std::size_t> listed_presets_;
  raw_processing::SharedPicture draft_source_, clean_source_;
  std::optional<look::ResolutionMode> clean_source_level_;
  RenderInputCache draft_cache_, clean_cache_;
  film_data::SharedProfile film_profile_, paper_profile_;
  // What all the renders the application orders remember of one another: the views,
  // exports, LUT bakes and thumbnails share its scene illuminants and balances.
  std::shared_ptr<render_core::RenderMemory> render_memory_ = std::make_shared<render_core::RenderMemory>();
  std::optional<std::string> open_failure_;
  std::optional<std::string> status_text_;
  float status_fraction_ = 0.0f;
  bool loading_ = false;

  // Renders and their display.
  std::uint64_t look_key_ = 0, revision_ = 0, draft_key_ = 0, clean_key_ = 0;
  std::optional<JobInFlight> draft_in_flight_, clean_in_flight_;
  bool clean_wanted_ = false;
  std::optional<std::chrono::steady_clock::duration> clean_round_trip_;
  TiledTexture display_;
  // The draft under a clean render fading in, and when the fade and the draft began.
  std::optional<TiledTexture> previous_display_;
  std::optional<std::chrono::steady_clock::time_point> fade_start_, draft_shown_at_;
  bool draft_on_screen_ = false;
  std::uint64_t shown_revision_ = 0;
  bool graded_shown_ = false;  // the camera's own rendering is the display
  // Clean renders of regions, in arrival order; the square edge they are cut in once
  // the view panned; the region last requested with its revision.
  std::vector<Patch> patches_;
  std::optional<std::uint32_t> patch_size_;
  std::optional<std::pair<RenderRegion, std::uint64_t>> last_region_;
  // The fusion context, the sink of the draft in flight that fills it with its key,
  // and the key a draft was last asked to fill it for.
  std::optional<FusionContext> fusion_;
  std::shared_ptr<film_simulation::FusionSink> fusion_sink_;
  std::uint64_t fusion_sink_key_ = 0;
  std::optional<std::uint64_t> fusion_asked_;
  // The histograms of the picture on screen, for the left column's scopes.
  std::optional<film_simulation::OutputAnalysis> shown_histogram_;
  std::uint32_t max_texture_side_ = 0;

  // Settings-driven reloads and saves.
  bool keep_look_on_reload_ = false, keep_view_on_reload_ = false, reload_pending_ = false;
  bool decode_settings_changed_ = false, develop_settings_changed_ = false, preferences_dirty_ = false;
  std::uint64_t sent_cache_entries_ = 0;
  // The catalogue look memo: the look key last stored for the open picture.
  std::optional<std::uint64_t> stored_look_key_;

  // What the develop panel reads of the renders: the last reply's cache size, the
  // Scanner's analysis (attached to clean renders while its curve is shown) and the
  // picture's colour distribution (while a band editor is open), with the facts
  // record refreshed from them every frame.
  std::uint64_t cache_bytes_ = 0;
  std::shared_ptr<film_simulation::ScanAnalysisRequest> scan_analysis_ =
      std::make_shared<film_simulation::ScanAnalysisRequest>();
  std::shared_ptr<const film_simulation::Histogram> scan_seen_;
  std::shared_ptr<const sidebar::ScanHistograms> scan_histograms_;
  // The colour sample of the band mask, held with its key and side, and the sinks of
  // the draft and the clean job in flight; the key a draft was last asked to sample.
  std::shared_ptr<film_simulation::MaskSink> draft_mask_sink_, clean_mask_sink_;
  std::optional<std::uint64_t> mask_asked_;
  std::optional<HeldMask> held_mask_;
  std::optional<film_simulation::MaskData> band_sample_;
  std::uint64_t band_sample_serial_ = 0;  // counts the samples taken, as their key
  // The mask overlay over the picture and the (sample, bands) keys it was built for.
  std::optional<TiledTexture> mask_overlay_;
  std::optional<std::array<std::uint64_t, 2>> mask_built_;
  std::uint8_t band_sample_stage_ = 2;
  sidebar::BodyFacts body_facts_;

  // Interface state.
  std::vector<AppCommand> commands_;
  std::function<void(std::string_view)> open_address_;
  FileDialog file_dialog_ = gtk_file_dialog;
  BandEditor band_editor_;
  float eyedropper_radius_ = 0.01f;
  std::optional<ImVec2> eyedropper_hover_;
  JobProgress job_progress_;
  std::optional<float> progress_demo_;
  CropEditor crop_;
  bool wb_picker_active_ = false, show_mask_ = false;
  std::optional<ImVec2> wb_hover_;
  std::optional<std::array<float, 2>> wb_sample_point_;
  float wb_radius_percent_ = 0.0f;
  LookHistory history_;
  bool sidebar_changed_ = false;
  ProgressToast toast_;
  FrameMeter meter_;
  ImVec2 viewer_min_{0, 0}, viewer_max_{0, 0};
  look::SidebarState sidebar_;
  std::vector<sidebar::titlebar::BarItem> bar_items_;
  std::optional<ImRect> bar_anchor_;
  bool dragging_window_ = false;
  // What the window chrome was last told.
  bool buttons_tinted_ = false;
  std::optional<bool> movable_;
  std::optional<std::pair<float, ImU32>> layer_style_;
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
  sheet::ListedSheet listed_;
  std::unique_ptr<sheet::SheetThumbs> sheet_thumbs_;
  sidebar::contact_sheet::SheetViewState sheet_view_;
  std::vector<std::size_t> sheet_visible_;
  std::optional<sidebar::contact_sheet::SheetAction> sheet_action_;
  std::optional<look::Look> copied_look_, pending_look_;
  std::optional<std::filesystem::path> entry_look_path_;
  std::vector<std::filesystem::path> batch_queue_;
  std::size_t batch_size_ = 0, batch_done_ = 0;
  sidebar::presets_panel::PresetsPanelState presets_view_;
  presets::PresetThumbs preset_thumbs_;
  // The open picture at a sixteenth for the thumbnails, kept until the picture changes.
  raw_processing::SharedPicture thumb_picture_;
  std::optional<RenderInput> thumb_source_;
  std::optional<sidebar::presets_panel::PresetAction> preset_action_;
  std::optional<std::string> startup_presets_;
  std::vector<std::uint64_t> startup_select_;
  std::optional<SheetAction> startup_sheet_action_;
  std::optional<int> exit_status_;

  // Updates.
  updater::UpdateConfig update_config_ = updater::built_in_config();
  std::shared_ptr<updater::UpdateCheckCell> update_check_;
  std::shared_ptr<updater::UpdateStatusCell> install_status_;
  std::optional<updater::UpdateStatus> install_copy_;
  std::filesystem::path installed_target_;
  std::optional<std::filesystem::path> relaunch_;  // started once the App is released
  bool offer_shown_ = false, offer_dismissed_ = false, polling_install_ = false;
};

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

// The painter of the window's GL textures for the panels.
std::unique_ptr<sidebar::GuiTexturePainter> make_texture_painter();

// Whether the light theme is in use: the `--theme` choice, else dark.
bool light_theme();
// The fill of the title bar, the side panels and the viewer in the current theme.
ImU32 panel_fill();

// The window's fonts and theme for premultiplied drawing: a premultiplied font atlas
// and style, and premultiplied blending at the head of every frame's draw lists.
void install_look(Window& window);

// The catalogue in the configuration folder, or none (with a warning when it fails).
catalogue::SharedCatalogue open_catalogue();

std::unique_ptr<WindowApp> create_main_app(Window& window, LaunchOptions options);
std::unique_ptr<WindowApp> create_demo_app(Window& window, DemoLaunchOptions options);

// The window branch of the entry point: reads the window options, opens the window
// and returns the exit status.
int run_window_mode(const std::vector<std::string>& args);

}  // namespace tintaver::app
