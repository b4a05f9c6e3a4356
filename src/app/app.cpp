#include "app/app.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/fonts.hpp"
#include "app/icon.hpp"
#include "app/mask_overlay.hpp"
#include "cli/controls.hpp"
#include "cli/dispatch.hpp"
#include "film_data/profile_store.hpp"
#include "film_simulation/stages/hdr_settings.hpp"
#include "raw/picture_paths.hpp"
#include "render/stock_bundle.hpp"
#include "settings/settings.hpp"
#include "sidebar/panels/dialog.hpp"
#include "sidebar/panels/left.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "look/develop_state.hpp"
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

constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoScrollWithMouse;

float round_to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

// The receiving end of a channel whose sending end is gone: it drains as empty.
template <typename T>
typename Channel<T>::Receiver closed_receiver() {
  return std::move(Channel<T>::make().second);
}

// A borderless area at a fixed rectangle, filled with `fill`.
bool begin_area(const char* name, ImVec2 pos, ImVec2 size, ImU32 fill) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  const bool open = ImGui::Begin(name, nullptr, kAreaFlags);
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
  centred_text("Drop RAW file here", font_family("InterTightSemiBold"), kHeadingScale, IM_COL32(160, 160, 160, 255));
  ImGui::Dummy(ImVec2(0, 10));
  centred_text("or click 'Load RAW' in the sidebar", font_family("Inter"), 1.0f, IM_COL32(96, 96, 96, 255));
  ImGui::Dummy(ImVec2(0, 20));
  centred_text("Supported formats: DNG, NEF, CR2, CR3, ARW, RAF, ORF, RW2, PEF, and more", font_family("Inter"),
               kSmallScale, IM_COL32(96, 96, 96, 255));
}

// The picture at a coarser level than the one it was developed at; the picture itself
// when the level is not coarser.
raw_processing::SharedPicture at_level(const raw_processing::SharedPicture& picture, look::ResolutionMode current,
                                       look::ResolutionMode wanted) {
  if (wanted <= current) return picture;
  return raw_processing::frame_at_resolution(*picture, current, wanted);
}

// Marks a job's end when the worker drops it, and wakes the frame.
struct JobEnd {
  JobEnd(std::shared_ptr<std::atomic<bool>> e, std::shared_ptr<RepaintSignal> s)
      : ended(std::move(e)), signal(std::move(s)) {}
  JobEnd(const JobEnd&) = delete;
  JobEnd& operator=(const JobEnd&) = delete;
  std::shared_ptr<std::atomic<bool>> ended;
  std::shared_ptr<RepaintSignal> signal;
  ~JobEnd() {
    ended->store(true);
    signal->request();
  }
};

JobInFlight new_flight(std::uint64_t revision, bool shown) {
  return {std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false), revision, shown,
          std::chrono::steady_clock::now(), std::nullopt};
}

void apply_theme() {
  if (light_theme()) ImGui::StyleColorsLight();
  else ImGui::StyleColorsDark();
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
  window.set_draw_data_hook([](ImDrawData& data) { sidebar::paint::premultiply_draw_data(data, premultiplied_blend); });
}

bool light_theme() { return theme_choice() == ThemeChoice::Light; }

ImU32 panel_fill() { return light_theme() ? IM_COL32(214, 214, 214, 255) : IM_COL32(11, 11, 11, 255); }

std::optional<float> load_status_fraction(const raw_processing::LoadEvent& event) {
  using namespace raw_processing::event;
  return std::visit(
      [](const auto& e) -> std::optional<float> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Reading>) return 0.0f;
        else if constexpr (std::is_same_v<E, Decoding>) return 0.05f;
        else if constexpr (std::is_same_v<E, ChromaDenoise> || std::is_same_v<E, CaptureSharpen>)
          return 0.1f + 0.85f * e.fraction;
        else if constexpr (std::is_same_v<E, Downscaling>) return 0.97f;
        else if constexpr (std::is_same_v<E, Decoded>) return 0.1f;
        else return 1.0f;
      },
      event);
}

std::string unsupported_drop_text(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (ext.empty() || !is_utf8(ext)) ext = "unknown";
  return fmt::format("Unsupported file type: .{}\n\nPlease drop a RAW image file (DNG, NEF, CR2, ARW, etc.)", ext);
}

std::string empty_folder_text(const std::filesystem::path& folder) {
  return fmt::format("No RAW files in {}\n\nDrop a folder that holds a shoot, or a RAW file of its own.",
                     folder.string());
}

look::ResolutionMode clean_level(float view_scale, look::ResolutionMode working) {
  if (!(view_scale > 0)) return working;
  const float r = 1.0f / view_scale;
  const look::ResolutionMode level = r >= 16  ? look::ResolutionMode::Sixteenth
                                     : r >= 8 ? look::ResolutionMode::Eighth
                                     : r >= 4 ? look::ResolutionMode::Quarter
                                     : r >= 2 ? look::ResolutionMode::Half
                                              : look::ResolutionMode::Full;
  return std::max(level, working);
}

catalogue::SharedCatalogue open_catalogue() {
  const std::optional<std::filesystem::path> dir = config_dir();
  if (!dir) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) {
    log::warn(kRootLog, "{}: {}", dir->string(), ec.message());
    return nullptr;
  }
  auto opened = catalogue::Catalogue::open_or_set_aside(*dir / catalogue::kCatalogueFileName);
  if (!opened) {
    log::warn(kRootLog, "{}", opened.message());
    return nullptr;
  }
  return std::move(opened).value();
}

// A side column's width: the stored one, else the card column's, held between the
// column's narrowest and the widest a sidebar may be.
static float column_width(std::optional<float> stored, float sidebar::theme::Metrics::*narrowest) {
  return std::round(sidebar::left::clamp_to_token_bounds(stored, sidebar::theme::metric(narrowest)));
}

App::App()
    : load_events_(closed_receiver<raw_processing::LoadEvent>()),
      render_progress_(closed_receiver<std::uint64_t>()),
      presets_(presets::PresetStore::open()) {
  Settings settings = load_settings();
  develop_ = look::default_settings_snapshot();
  look::ModuleState& m = develop_.modules;
  m.viewing = settings.viewing;
  m.performance = settings.performance;
  m.behaviour = settings.behaviour;
  m.input.resolution_mode = settings.working_resolution;
  as_shot_ = m.white_balance;
  catalogue_ = open_catalogue();
  if (catalogue_) catalogue_writer_.emplace(catalogue::CatalogueWriter::start(catalogue_));
  dialog_folder_ = settings.last_dir;
  saved_size_ = settings.window_size;
  sidebar_ = std::move(settings.sidebar);
  sidebar::seed_default_sets(sidebar_);
  sheet_view_ = sidebar::contact_sheet::initial_view_state(sidebar_.sheet_density);
  look_key_ = look::look_digest(develop_.modules, develop_.stages);
  history_.reset(HistorySnapshot(develop_.modules, develop_.stages, look_key_));
}

// Released in this order: the load channel, the view workers (their request channels
// close and each ends at its next wait; a job in flight is cancelled so the join is
// short), the presets, the catalogue, the writer (which writes what is queued), the
// export.
App::~App() {
  stop_develop_rerun();
  load_events_ = closed_receiver<raw_processing::LoadEvent>();
  for (auto* flight : {&draft_in_flight_, &clean_in_flight_})
    if (*flight) (*flight)->cancel->store(true);
  for (auto* slot : {&draft_worker_, &clean_worker_}) {
    if (!*slot) continue;
    std::thread thread = std::move((*slot)->thread);
    slot->reset();
    if (thread.joinable()) thread.join();
  }
  presets_ = presets::PresetStore(std::nullopt);
  if (listed_.scan) listed_.scan->cancel->store(true);
  listed_ = {};
  sheet_thumbs_.reset();
  preset_thumbs_.reset();
  catalogue_.reset();
  catalogue_writer_.reset();
  export_job_.reset();
  if (textures_) sidebar::paint::set_texture_sink(nullptr);
  if (texture_painter_) sidebar::set_texture_painter(nullptr);
  // "Restart now": everything that writes is released by now; the new executable
  // starts without arguments and this process goes on to end with status 0.
  if (relaunch_)
    if (auto started = updater::restart_app(*relaunch_); !started) fmt::print(stderr, "{}\n", started.message());
}

void App::take_launch_options(LaunchOptions options) {
  screenshot_ = ScreenshotRequest::from_option(options.screenshot);
  view_.fixed_zoom = options.zoom;
  pending_set_ = std::move(options.set_pairs);
  export_requested_ = options.export_now;
  dev_mode_ = options.dev;
  startup_presets_ = std::move(options.preset_apply);
  startup_select_ = std::move(options.sheet_select);
  startup_sheet_action_ = options.sheet_action;
  presets_view_.forced_preview = std::move(options.preset_hover);
  progress_demo_ = options.progress;
  sheet_view_.expanded = options.sheet_expanded;
  if (options.sheet_density) sheet_view_.density = *options.sheet_density;
  if (options.bar_pins && !options.bar_pins->empty()) sidebar_.bar_pinned = *options.bar_pins;
}

void App::open_picture(const std::filesystem::path& path) {
  stop_develop_rerun();
  picture_path_ = path;
  stored_look_key_.reset();
  entry_look_path_ = path;
  if (path.has_parent_path()) dialog_folder_ = path.parent_path();
  else dialog_folder_.reset();
  if (path.has_parent_path() &&
      (!listed_.sheet || listed_.sheet->folder.lexically_normal() != path.parent_path().lexically_normal()))
    rescan_sheet(path.parent_path());
  // The file is only read here: it is developed once the look it opens with is known,
  // so that its denoise and capture sharpening are its own (develop_opened).
  Channel<raw_processing::LoadEvent>::Sender sender = begin_load("Reading file...");
  const look::ModuleState& m = develop_.modules;
  try {
    std::thread(raw_processing::picture_read_thread, path, raw_processing::load_options(m.input, m.performance.gpu),
                raw_processing::ProgressSender(std::move(sender)))
        .detach();
  } catch (const std::system_error&) {
    stop("failed to spawn thread");
  }
}

Channel<raw_processing::LoadEvent>::Sender App::begin_load(std::string status) {
  open_failure_.reset();
  awaiting_look_.reset();
  auto [sender, receiver] = Channel<raw_processing::LoadEvent>::make();
  load_events_ = std::move(receiver);
  loading_ = true;
  status_text_ = std::move(status);
  status_fraction_ = 0.0f;
  // Stage numbers still coming from the previous clean job are dropped unread.
  render_progress_ = closed_receiver<std::uint64_t>();
  toast_step(toast_, 1);
  return std::move(sender);
}

void App::drain_load_events(Window& window) {
  if (awaiting_look_) {
    if (look_waits_for_entry()) {
      window.request_repaint();
      return;
    }
    raw_processing::SharedDecoded decoded = std::move(*awaiting_look_);
    awaiting_look_.reset();
    develop_opened(std::move(decoded));
  }
  while (loading_) {
    std::optional<raw_processing::LoadEvent> event = load_events_.try_receive();
    if (!event) {
      window.request_repaint();
      return;
    }
    status_fraction_ = load_status_fraction(*event).value_or(status_fraction_);
    std::visit(
        [&](auto& e) {
          using namespace raw_processing::event;
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, Reading>) {
            status_text_ = "Reading file...";
            toast_step(toast_, 1);
          } else if constexpr (std::is_same_v<E, Decoding>) {
            status_text_ = "Decoding RAW...";
            toast_step(toast_, 1);
          } else if constexpr (std::is_same_v<E, ChromaDenoise>) {
            status_text_ = "Chroma denoise...";
            toast_step(toast_, 2);
          } else if constexpr (std::is_same_v<E, CaptureSharpen>) {
            status_text_ = "Capture sharpening...";
            toast_step(toast_, 2);
          } else if constexpr (std::is_same_v<E, Downscaling>) status_text_ = "Downscaling...";
          else if constexpr (std::is_same_v<E, Decoded>) {
            if (look_waits_for_entry()) {
              awaiting_look_ = std::move(e.decoded);
              return;
            }
            develop_opened(std::move(e.decoded));
          } else if constexpr (std::is_same_v<E, Loaded>) {
            status_text_.reset();
            loading_ = false;
            finish_load(std::move(e.picture));
          } else {
            status_text_.reset();
            loading_ = false;
            keep_look_on_reload_ = keep_view_on_reload_ = reload_pending_ = false;
            fmt::print(stderr, "ERROR: {}\n", e.message);
            open_failure_ = e.message;
            developed_.reset();
            draft_source_.reset();
            clean_source_.reset();
            display_ = {};
          }
        },
        *event);
    if (awaiting_look_) return;
  }
}

void App::develop_opened(raw_processing::SharedDecoded decoded) {
  as_shot_ = decoded->as_shot_gains ? look::as_shot_white_balance(*decoded->as_shot_gains) : look::WhiteBalanceParams{};
  // A picture without the camera's own rendering cannot be viewed that way.
  if (develop_.modules.input.display_mode == look::DisplayMode::Graded && !decoded->graded_preview())
    develop_.modules.input.display_mode = look::DisplayMode::Film;
  if (!keep_look_on_reload_) take_opening_look();
  auto [sender, receiver] = Channel<raw_processing::LoadEvent>::make();
  load_events_ = std::move(receiver);
  start_develop(std::move(sender), std::move(decoded), std::nullopt);
}

void App::apply_startup_controls() {
  if (pending_set_.empty()) return;
  auto resolved = cli::resolve_set_pairs(pending_set_);
  if (!resolved) fmt::print(stderr, "{}\n", resolved.message());
  else if (auto applied = cli::apply_controls(develop_, as_shot_, *resolved); !applied)
    fmt::print(stderr, "{}\n", applied.message());
  pending_set_.clear();
}

void App::finish_load(raw_processing::LoadedPicture picture) {
  // The camera's rendering of the previous picture goes.
  graded_shown_ = false;
  // What was measured of the previous picture's renders does not describe this one.
  scan_analysis_ = std::make_shared<film_simulation::ScanAnalysisRequest>();
  scan_seen_.reset();
  scan_histograms_.reset();
  shown_histogram_.reset();
  forget_mask();
  if (!keep_view_on_reload_) fit_view(view_);
  keep_view_on_reload_ = false;
  if (reload_pending_) reload_pending_ = false;
  else crop_ = {};
  // A reload that keeps the look and the size keeps its detail on screen until the
  // new renders replace it.
  const bool same_size = developed_ && developed_->image && picture.image &&
                         developed_->image->width() == picture.image->width() &&
                         developed_->image->height() == picture.image->height();
  if (!(keep_look_on_reload_ && same_size)) drop_patches();
  last_region_.reset();
  fusion_.reset();
  fusion_sink_.reset();
  fusion_asked_.reset();
  developed_ = std::move(picture);
  rebuild_sources();
  invalidate_view_renders();
  draft_key_ = clean_key_ = 0;
  display_ = {};
  previous_display_.reset();
  fade_start_.reset();
  draft_on_screen_ = false;
  draft_in_flight_.reset();
  clean_in_flight_.reset();
  clean_wanted_ = true;
  // A new picture's history began when its look was put in place (take_opening_look).
  if (keep_look_on_reload_) ++revision_;
  keep_look_on_reload_ = false;
  // Stored only now, so that a file that takes the program down is not reopened at every start.
  if (picture_path_) save_last_file(*picture_path_);
  log::debug(kLog, "load   {}x{}   {}", developed_->image->width(), developed_->image->height(),
             picture_path_ ? picture_path_->filename().string() : std::string());
}

void App::rebuild_sources() {
  if (!developed_ || !developed_->image) return;
  const look::ResolutionMode working = develop_.modules.input.resolution_mode;
  draft_source_ = at_level(developed_->image, working, develop_.modules.performance.preview_resolution);
  clean_source_level_ = clean_level(view_.view_scale, working);
  clean_source_ = at_level(developed_->image, working, *clean_source_level_);
  draft_cache_ = {};
  clean_cache_ = {};
}

void App::handle_drops(const Window& window) {
  const std::vector<std::string>& dropped = window.dropped_paths();
  if (dropped.empty() || dropped.front().empty()) return;
  const std::filesystem::path path(dropped.front());
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    if (auto first = first_picture_in(path)) open_picture(*first);
    else open_failure_ = empty_folder_text(path);
  } else if (is_raw_file(path) || is_still_image(path)) {
    open_picture(path);
  } else {
    open_failure_ = unsupported_drop_text(path);
  }
}

void App::refresh_view_profiles() {
  const look::ModuleState& m = develop_.modules;
  if (film_profile_ && paper_profile_ && film_profile_->info.stock == m.film_stock &&
      paper_profile_->info.stock == m.paper_stock)
    return;
  auto pair = film_data::load_profile_pair(m.film_stock, m.paper_stock);
  if (!pair) {
    log::warn(kLog, "{}", pair.message());
    film_profile_.reset();
    paper_profile_.reset();
    return;
  }
  std::tie(film_profile_, paper_profile_) = std::move(pair).value();
}

void App::ensure_view_workers(Window& window) {
  refresh_view_profiles();
  const std::shared_ptr<RepaintSignal> signal = window.repaint_signal();
  for (auto* slot : {&draft_worker_, &clean_worker_}) {
    if (*slot) continue;
    auto [reply_sender, reply_receiver] = Channel<worker::RenderReply>::make();
    auto pipeline = film_simulation::create_pipeline(develop_.modules.performance.cache_entries_per_stage);
    std::vector<std::shared_ptr<film_simulation::StageCache>> caches;
    std::shared_ptr<const film_simulation::RunLog> runs;
    if (slot == &clean_worker_) {
      caches = pipeline->cache_handles();
      runs = pipeline->run_log();
    }
    auto [sender, thread] =
        worker::spawn_pipeline_worker(std::move(pipeline), std::move(reply_sender), [signal] { signal->request(); });
    slot->emplace(ViewWorker{std::move(sender), std::move(thread), std::move(reply_receiver), std::move(caches),
                             std::move(runs)});
  }
}

std::optional<std::uint64_t> App::clean_run_key() const {
  const film_simulation::StageOutput& input = clean_cache_.answer.frame;
  if (!clean_cache_.region || !input) return std::nullopt;
  return HashStream()
      .u64(look_key_)
      .u64(reinterpret_cast<std::uintptr_t>(input.get()))
      .u64(input->width())
      .u64(input->height())
      .finish();
}

bool App::clean_served_from_caches() const {
  const std::optional<std::uint64_t> run = clean_run_key();
  return run && clean_worker_ && clean_worker_->runs &&
         film_simulation::served_from_caches(*clean_worker_->runs, clean_worker_->caches, *run);
}

void App::invalidate_view_renders() {
  draft_cache_ = {};
  clean_cache_ = {};
  clean_round_trip_.reset();
  for (auto* slot : {&draft_worker_, &clean_worker_})
    if (*slot) (*slot)->sender.send(worker::request::ClearCaches{});
}

void App::show_frame(film_simulation::Rgba8 frame, std::string_view name) {
  if (!max_texture_side_) max_texture_side_ = max_texture_side();
  shown_histogram_ = film_simulation::display_histogram(frame);
  display_ = show_tiled_texture(name, frame, {develop_.modules.viewing.zoom_nearest}, max_texture_side_);
}

void App::take_replies(Window& window) {
  const auto bytes_of = [](worker::RenderReply& reply) -> film_simulation::Rgba8* {
    return std::get_if<film_simulation::Rgba8>(&reply.image);
  };
  // A job ends only after its reply is sent: one that had ended before the replies
  // are read and left none failed or was cancelled.
  const bool draft_ended = draft_in_flight_ && draft_in_flight_->ended->load();
  const bool clean_ended = clean_in_flight_ && clean_in_flight_->ended->load();
  bool draft_replied = false, clean_replied = false;
  if (draft_worker_) {
    if (auto reply = draft_worker_->replies.try_receive()) {
      draft_replied = true;
      cache_bytes_ = reply->cache_bytes;
      const bool shown = !draft_in_flight_ || draft_in_flight_->shown;
      draft_in_flight_.reset();
      take_fusion();
      take_mask_result(draft_mask_sink_, "draft");
      const bool newer = reply->request_id > shown_revision_ || (draft_on_screen_ && reply->request_id == shown_revision_) ||
                         display_.tiles.empty();
      if (shown && newer && !graded_shown_)
        if (auto* rgba = bytes_of(*reply)) {
          show_frame(std::move(*rgba), "display_image");
          draft_on_screen_ = true;
          draft_shown_at_ = std::chrono::steady_clock::now();
          shown_revision_ = reply->request_id;
        }
      log::debug(kLog, "context {:>4} ms   {}   holding {} detail",
                 std::chrono::duration_cast<std::chrono::milliseconds>(reply->elapsed).count(),
                 shown ? "SHOWN" : "unseen", patches_.size());
      meter_push(meter_, reply->elapsed, std::move(reply->device_timing));
    }
  }
  if (clean_worker_) {
    if (auto reply = clean_worker_->replies.try_receive()) {
      clean_replied = true;
      cache_bytes_ = reply->cache_bytes;
      take_mask_result(clean_mask_sink_, "clean");
      take_pick();
      std::optional<RenderRegion> region;
      if (clean_in_flight_) {
        clean_round_trip_ = std::chrono::steady_clock::now() - clean_in_flight_->sent_at;
        region = clean_in_flight_->region;
      }
      meter_push(meter_, reply->elapsed, std::move(reply->device_timing));
      if (!loading_ && toast_.step_start)
        toast_learn(toast_, std::chrono::duration<float>(std::chrono::steady_clock::now() - *toast_.step_start).count());
      clean_in_flight_.reset();
      if (auto* rgba = bytes_of(*reply); rgba && !graded_shown_)
        take_clean_frame(std::move(*rgba), region, reply->request_id);
      window.request_repaint();
    }
  }
  if (draft_ended && !draft_replied) {
    draft_in_flight_.reset();
    take_fusion();
    draft_mask_sink_.reset();
  }
  if (clean_ended && !clean_replied) {
    clean_in_flight_.reset();
    clean_mask_sink_.reset();
  }
}

// A colour sample a render published becomes the held one unless the held one was
// taken at the same key and is at least as large: a clean render's finer sample is
// not replaced by a later draft's.
void App::take_mask_result(std::shared_ptr<film_simulation::MaskSink>& slot, std::string_view from) {
  const std::shared_ptr<film_simulation::MaskSink> sink = std::move(slot);
  slot.reset();
  if (!sink) return;
  std::optional<film_simulation::MaskData> sample = sink->latest();
  if (!sample) return;
  band_sample_stage_ = sink->flag;
  // The side asked for, not the sample's own: the sampler's whole-pixel stride and a
  // picture smaller than the side leave the sample below it.
  const HeldMask incoming{sink->key, sink->resolution};
  const bool replaces = replaces_held_mask(held_mask_, incoming);
  log::debug(kLog, "mask   {}x{} from the {}   {}", sample->columns, sample->rows, from, replaces ? "held" : "dropped");
  if (!replaces) return;
  held_mask_ = incoming;
  band_sample_ = std::move(*sample);
  ++band_sample_serial_;
}

void App::forget_mask() {
  band_sample_.reset();
  held_mask_.reset();
  drop_mask_sinks();
}

void App::drop_mask_sinks() {
  draft_mask_sink_.reset();
  clean_mask_sink_.reset();
  mask_asked_.reset();
}

MaskDemand App::mask_demand() const {
  using film_simulation::ColorizeSettings;
  using film_simulation::SelectiveSettings;
  MaskDemand d;
  d.mask_view = show_mask_;
  d.eyedropper = band_editor_.target.has_value();
  for (const auto& stage : develop_.stages) {
    if (const auto* s = stage->as<SelectiveSettings>()) d.bands = d.bands || !s->bands.empty();
    if (const auto* c = stage->as<ColorizeSettings>()) d.bands = d.bands || !c->bands.empty();
  }
  d.band_card = band_editor_stage(sidebar_).has_value();
  d.held = ImGui::IsAnyMouseDown();
  return d;
}

std::shared_ptr<film_simulation::MaskSink> App::new_mask_sink(std::uint64_t side, std::uint64_t key) const {
  auto sink = std::make_shared<film_simulation::MaskSink>();
  sink->resolution = side;
  sink->key = key;
  sink->flag = band_editor_stage(sidebar_).value_or(band_sample_stage_);
  return sink;
}

// The model the draft's HDR stage published; a draft that ended without one leaves an
// empty context, so that the clean render goes ahead without waiting for it.
void App::take_fusion() {
  if (!fusion_sink_) return;
  fusion_ = FusionContext{fusion_sink_key_, nullptr, 0};
  if (auto published = fusion_sink_->latest()) {
    fusion_->model = std::move(published->model);
    fusion_->sequence = published->sequence;
  }
  fusion_sink_.reset();
}

// A clean render of the whole crop replaces the picture on screen and the patches; one
// of a region becomes a patch over it, and the patches out of view are held within
// their memory budget, the oldest going first.
void App::take_clean_frame(film_simulation::Rgba8 frame, const std::optional<RenderRegion>& region,
                           std::uint64_t revision) {
  if (!region || covers_frame(*region)) {
    if (revision < shown_revision_ && !display_.tiles.empty()) return;
    patches_.clear();
    // A draft that was on screen long enough fades into the clean render.
    const auto now = std::chrono::steady_clock::now();
    if (draft_on_screen_ && !display_.tiles.empty() && develop_.modules.viewing.fade != look::Fade::Instant &&
        draft_shown_at_ && now - *draft_shown_at_ >= kMinDraftTime) {
      previous_display_ = display_;
      fade_start_ = now;
    }
    show_frame(std::move(frame), "display_image");
    draft_on_screen_ = false;
    shown_revision_ = revision;
    return;
  }
  if (!max_texture_side_) max_texture_side_ = max_texture_side();
  // A region rendered again (for the eyedropper's sample) replaces its older patch.
  std::erase_if(patches_, [&](const Patch& p) { return p.region == *region; });
  patches_.push_back(
      Patch{show_tiled_texture("detail_image", frame, {develop_.modules.viewing.zoom_nearest}, max_texture_side_),
            revision, *region});
  const std::vector<RenderRegion> in_view = clean_regions(false);
  std::vector<std::uint64_t> bytes;
  std::vector<bool> seen;
  for (const Patch& p : patches_) {
    bytes.push_back(patch_bytes(p.region.render.width, p.region.render.height));
    seen.push_back(std::find(in_view.begin(), in_view.end(), p.region) != in_view.end());
  }
  const std::vector<bool> kept = patches_kept(bytes, seen);
  std::vector<Patch> held;
  for (std::size_t i = 0; i < patches_.size(); ++i)
    if (kept[i]) held.push_back(std::move(patches_[i]));
  patches_ = std::move(held);
  log::debug(kLog, "detail {}x{} at ({}, {})   {} tiles", region->render.width, region->render.height,
             region->render.x, region->render.y, patches_.size());
}

render_core::RenderJob App::job_for(const raw_processing::PictureImage& source, const Extent& region,
                                    RenderInputCache& cache, const JobInFlight& flight, Window& window,
                                    std::optional<Channel<std::uint64_t>::Sender> progress) {
  const RenderInput in = input_frame_from_decoded(source, region, cache);
  RenderInputs inputs = render_inputs();
  render_core::RenderJob job = render_core::job_over(std::move(inputs.modules), std::move(inputs.settings), in);
  job.film_profile = std::move(inputs.film);
  job.paper_profile = std::move(inputs.paper);
  job.memory = render_memory_;
  job.request_id = flight.revision;
  job.cancel = flight.cancel;
  job.interacting = ImGui::IsAnyMouseDown();
  if (develop_.modules.performance.frame_meter) job.timing_sink = std::make_shared<film_simulation::TimingSink>();
  job.progress = [end = std::make_shared<JobEnd>(flight.ended, window.repaint_signal()),
                  progress = std::move(progress)](std::string_view, std::size_t stage, std::size_t) {
    if (progress) progress->send(stage);
  };
  return job;
}

std::vector<RenderRegion> App::clean_regions(bool whole) const {
  if (!clean_source_) return {};
  const look::ModuleState& m = develop_.modules;
  std::optional<FractionRect> crop;
  if (m.frame_flag != 0) crop = FractionRect{m.frame_box[0], m.frame_box[1], m.frame_box[2], m.frame_box[3]};
  whole = whole || view_.fit;
  std::optional<FractionRect> visible;
  if (!whole)
    visible = FractionRect{view_.visible_min.x, view_.visible_min.y, view_.visible_max.x - view_.visible_min.x,
                           view_.visible_max.y - view_.visible_min.y};
  return view_regions(crop, visible, film_profile_, develop_.stages, clean_source_->width(), clean_source_->height(),
                      whole ? std::nullopt : patch_size_);
}

bool App::patch_held(const RenderRegion& region) const {
  return std::any_of(patches_.begin(), patches_.end(),
                     [&](const Patch& p) { return p.revision == revision_ && p.region == region; });
}

bool App::draft_differs(const std::vector<RenderRegion>& regions) const {
  if (!draft_source_ || !clean_source_) return false;
  const bool region = regions.size() != 1 || !covers_frame(regions[0]) || regions[0].requested != regions[0].frame;
  return region || draft_source_->width() != clean_source_->width() ||
         draft_source_->height() != clean_source_->height();
}

std::optional<std::uint64_t> App::fusion_key() const {
  if (presets_view_.preview || !draft_source_) return std::nullopt;
  const auto& hdr = look::find_stage_settings<film_simulation::HdrSettings>(develop_.stages);
  if (!hdr.enabled || !(hdr.mix > 0)) return std::nullopt;
  // What reaches the HDR stage: the picture and its crop, the white balance and the
  // stages before it; then the HDR stage's own settings.
  const look::ModuleState& m = develop_.modules;
  HashStream key;
  key.u64(draft_source_->identity()).u64(m.frame_flag);
  for (float v : m.frame_box) key.f32(v);
  const look::WhiteBalanceParams& wb = m.white_balance;
  key.f32(wb.temperature_k).f32(wb.tint).f32(wb.red).f32(wb.green).f32(wb.blue);
  for (const auto& stage : develop_.stages) {
    key.u64(stage->settings_hash());
    if (stage->as<film_simulation::HdrSettings>()) break;
  }
  return key.finish();
}

const FusionContext* App::valid_fusion() const {
  const std::optional<std::uint64_t> key = fusion_key();
  return key && fusion_ && fusion_->key == *key ? &*fusion_ : nullptr;
}

void App::drop_patches() {
  patches_.clear();
  patch_size_.reset();
  last_region_.reset();
}

void App::request_renders(Window& window) {
  if (!developed_ || !developed_->image || loading_ || !draft_source_ || !clean_source_ || graded_shown_) return;
  const bool held = ImGui::IsAnyMouseDown() || ImGui::GetIO().MouseWheel != 0;
  const look::ResolutionMode working = develop_.modules.input.resolution_mode;
  const look::ResolutionMode level = clean_level(view_.view_scale, working);
  if (level != clean_source_level_ && !held) {
    clean_source_level_ = level;
    clean_source_ = at_level(developed_->image, working, level);
    clean_cache_ = {};
    clean_key_ = 0;
    clean_wanted_ = true;
  }
  const std::vector<RenderRegion> regions = clean_regions(false);
  const auto next_region = [&]() -> const RenderRegion* {
    for (const RenderRegion& r : regions)
      if (!patch_held(r) && !(last_region_ && last_region_->first == r && last_region_->second == revision_))
        return &r;
    return nullptr;
  };
  // A pan or zoom that shows a region not rendered yet asks for it; the first pan by
  // at least the stages' margin settles the patch edge the view is cut in from then on.
  if (const RenderRegion* fresh = next_region(); fresh && last_region_ && !held) {
    const RenderRegion& last = last_region_->first;
    const Extent &q = fresh->requested, &r = fresh->render;
    const std::uint32_t margin = std::max({q.x - r.x, q.y - r.y, (r.x + r.width) - (q.x + q.width),
                                           (r.y + r.height) - (q.y + q.height)});
    const auto moved = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
    if (!patch_size_ && !covers_frame(*fresh) &&
        std::max(moved(fresh->requested.x, last.requested.x), moved(fresh->requested.y, last.requested.y)) >= margin)
      if (const PaddedTile tile = padded_tile_size(fresh->requested.width, fresh->requested.height, margin);
          tile.fits && tile.edge > 0)
        patch_size_ = tile.edge;
    clean_key_ = 0;
    clean_wanted_ = true;
  }

  const bool differs = draft_differs(regions);
  const std::optional<std::uint64_t> fusion = fusion_key();
  const bool fusion_missing = fusion && differs && !valid_fusion();
  // Drafts preview the look while clean renders are slow or not measured yet, unless
  // the visible part of the clean source is hardly larger than the draft; and while
  // nothing is on screen for the clean render's region to be laid over.
  const float visible = (view_.visible_max.x - view_.visible_min.x) * (view_.visible_max.y - view_.visible_min.y);
  const double clean_area = double(visible) * clean_source_->width() * clean_source_->height();
  const double draft_area = double(draft_source_->width()) * draft_source_->height();
  // A look whose clean render would come straight from the caches needs no draft.
  const bool served = look_key_ != draft_key_ && clean_served_from_caches();
  const bool preview = !served && differs &&
                       (display_.tiles.empty() || (clean_area >= 2.0 * draft_area &&
                                                   (!clean_round_trip_ || *clean_round_trip_ >= kPreviewRoundTrip)));
  // What describes the whole picture comes from a draft while the clean render shows
  // less of it: the HDR stage's model, the colour sample of the band mask, and the
  // scan analysis the tone curve draws.
  const MaskDemand demand = mask_demand();
  const std::uint64_t mask_key = look::mask_settings_key(develop_.modules, develop_.stages);
  const bool mask_allowed = mask_request_allowed(demand) && !presets_view_.preview;
  const bool draft_mask = differs && mask_allowed && mask_refresh_needed(demand, held_mask_, mask_key, kDraftMaskSide);
  const bool analysis = develop_.modules.viewing.show_tone_curve;
  const bool need = fusion_missing || draft_mask || (differs && analysis);
  // The same look is drafted again only for what it has not been asked for yet.
  const bool again = (fusion_missing && fusion_asked_ != fusion) || (draft_mask && mask_asked_ != mask_key);
  if ((look_key_ != draft_key_ || again) && (preview || need) && !draft_in_flight_) {
    const bool fresh_look = look_key_ != draft_key_;
    draft_key_ = look_key_;
    ensure_view_workers(window);
    draft_in_flight_ = new_flight(revision_, preview && fresh_look);
    const Extent whole = render_region(develop_.modules, *draft_source_);
    render_core::RenderJob job = job_for(*draft_source_, whole, draft_cache_, *draft_in_flight_, window, std::nullopt);
    job.precision = develop_.modules.performance.draft_precision;
    fusion_sink_.reset();
    if (fusion && differs) {
      fusion_sink_ = std::make_shared<film_simulation::FusionSink>();
      fusion_sink_key_ = *fusion;
      fusion_asked_ = fusion;
      job.fusion_sink = fusion_sink_;
    }
    if (differs && analysis) job.scan_analysis = scan_analysis_;
    draft_mask_sink_.reset();
    if (draft_mask) {
      draft_mask_sink_ = new_mask_sink(kDraftMaskSide, mask_key);
      mask_asked_ = mask_key;
      job.mask_sink = draft_mask_sink_;
    }
    log::debug(kLog, "draft  {}{}{}{}   look {:016x}", draft_in_flight_->shown ? "shown" : "unseen",
               job.fusion_sink ? " + fusion" : "", job.mask_sink ? " + mask" : "",
               job.scan_analysis ? " + analysis" : "", look_key_);
    worker::send_render_job(draft_worker_->sender, std::move(job));
  }

  if (look_key_ != clean_key_ && (!preview || !held)) clean_wanted_ = true;
  if (clean_wanted_ && clean_in_flight_ && clean_key_ != look_key_) clean_in_flight_->cancel->store(true);
  // A region waits for the draft that brings the HDR stage's model of the whole picture.
  if (clean_wanted_ && !clean_in_flight_ && !fusion_missing && (look_key_ != clean_key_ || draft_on_screen_)) {
    clean_wanted_ = false;
    clean_key_ = look_key_;
    ensure_view_workers(window);
    // The eyedropper's sample comes from the region that holds its point.
    std::optional<RenderRegion> chosen;
    if (band_editor_.target && band_editor_.pick_point) chosen = region_holding(regions, *band_editor_.pick_point);
    if (const RenderRegion* fresh = next_region(); !chosen && fresh) chosen = *fresh;
    const RenderRegion region = chosen ? *chosen : clean_regions(true).front();
    last_region_.emplace(region, revision_);
    clean_in_flight_ = new_flight(revision_, true);
    clean_in_flight_->region = region;
    auto [progress, progress_receiver] = Channel<std::uint64_t>::make();
    render_progress_ = std::move(progress_receiver);
    render_core::RenderJob job =
        job_for(*clean_source_, region.render, clean_cache_, *clean_in_flight_, window, std::move(progress));
    job.precision = develop_.modules.performance.clean_precision;
    job.run_key = clean_run_key();
    if (const FusionContext* context = valid_fusion(); context && context->model)
      job.fusion_maps = std::make_shared<const film_simulation::FusionReference>(
          film_simulation::FusionReference{context->model, fusion_placement(region), context->sequence});
    if (analysis && !differs) job.scan_analysis = scan_analysis_;
    if (band_editor_.target && band_editor_.pick_point) {
      band_editor_.pick = std::make_shared<film_simulation::PickSink>();
      band_editor_.pick->position = pick_in_region(*band_editor_.pick_point, eyedropper_radius_, region);
      job.pick_sink = band_editor_.pick;
    }
    // A clean render of the whole crop refines the sample to its finer side: while the
    // draft shows less than the clean render, only for the mask view or the eyedropper.
    // A render of a region samples no mask: the overlay covers the whole picture.
    clean_mask_sink_.reset();
    if (covers_frame(region) && mask_allowed && (!differs || demand.mask_view || demand.eyedropper) &&
        mask_refresh_needed(demand, held_mask_, mask_key, kCleanMaskSide)) {
      clean_mask_sink_ = new_mask_sink(kCleanMaskSide, mask_key);
      job.mask_sink = clean_mask_sink_;
    }
    log::debug(kLog, "clean  {}x{}   look {:016x}", region.render.width, region.render.height, look_key_);
    worker::send_render_job(clean_worker_->sender, std::move(job));
  }
}

// While the view mode asks for it, the camera's own rendering of the shot is shown
// instead of the render; leaving the mode asks for a render again.
void App::update_graded_view() {
  const bool graded = develop_.modules.input.display_mode == look::DisplayMode::Graded;
  const raw_processing::DecodedPicture* decoded = developed_ && developed_->decoded ? developed_->decoded.get() : nullptr;
  if (graded && decoded && !loading_) {
    if (const std::optional<imageload::Rgb8Image>& still = decoded->graded_preview()) {
      if (!graded_shown_) {
        film_simulation::Rgba8 rgba{still->width, still->height, PictureBytes(4 * std::size_t(still->width) * still->height, 255)};
        for (std::size_t i = 0; i < std::size_t(still->width) * still->height; ++i)
          std::copy_n(still->bytes.begin() + std::ptrdiff_t(3 * i), 3, rgba.pixels.begin() + std::ptrdiff_t(4 * i));
        show_frame(std::move(rgba), "graded_image");
        drop_patches();
        previous_display_.reset();
        fade_start_.reset();
        draft_on_screen_ = false;
        graded_shown_ = true;
      }
      return;
    }
  }
  if (!graded_shown_) return;
  graded_shown_ = false;
  drop_patches();
  display_ = {};
  previous_display_.reset();
  shown_histogram_.reset();
  draft_key_ = clean_key_ = 0;
  clean_wanted_ = true;
}

void App::update_mask_overlay() {
  using film_simulation::ColorizeSettings;
  using film_simulation::SelectiveSettings;
  const SelectiveSettings* selective = nullptr;
  const ColorizeSettings* colorize = nullptr;
  for (const auto& stage : develop_.stages) {
    if (const auto* s = stage->as<SelectiveSettings>()) selective = s;
    if (const auto* c = stage->as<ColorizeSettings>()) colorize = c;
  }
  const bool bands = (selective && !selective->bands.empty()) || (colorize && !colorize->bands.empty());
  if (!band_editor_.target && !show_mask_ && !bands) {
    mask_overlay_.reset();
    mask_built_.reset();
    // The sample stays while a band module's card shows the picture's colours.
    if (!band_editor_stage(sidebar_)) forget_mask();
    return;
  }
  std::uint64_t bands_key = (selective ? selective->settings_hash() : 0) ^ (colorize ? colorize->settings_hash() : 0);
  if (band_editor_.target) bands_key ^= (std::uint64_t(band_editor_.target->colorize) + 2 * band_editor_.target->index) + 2;
  if (!band_sample_) return;
  const std::array<std::uint64_t, 2> key{band_sample_serial_, bands_key};
  if (mask_built_ == key) return;
  mask_built_ = key;
  if (!show_mask_) {
    mask_overlay_.reset();
    return;
  }
  std::vector<film_simulation::Qualifier> qualifiers;
  if (selective && selective->enabled) qualifiers = selective_mask_qualifiers(selective->bands);
  if (colorize && colorize->enabled)
    for (film_simulation::Qualifier& q : colorize_mask_qualifiers(colorize->bands)) qualifiers.push_back(std::move(q));
  const auto overlay = mask_overlay_pixels(mask_weights(band_sample_->samples, qualifiers));
  film_simulation::Rgba8 veil{std::uint32_t(band_sample_->columns), std::uint32_t(band_sample_->rows),
                              PictureBytes(overlay.begin(), overlay.end())};
  mask_overlay_.reset();
  if (!max_texture_side_) max_texture_side_ = max_texture_side();
  mask_overlay_ = show_tiled_texture("selective-mask", veil, {}, max_texture_side_);
}

void App::start_export() {
  if (export_job_ || !picture_path_) return;
  refresh_view_profiles();
  export_job::ExportJob job{*picture_path_, develop_.modules, render_core::snapshot_of(develop_.stages),
                            film_profile_, paper_profile_, develop_.modules.performance.cache_entries_per_stage,
                            render_memory_};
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
  const bool batch = batch_size_ > 0;
  const float target = batch ? batch_target(export_job_->progress, batch_done_, batch_size_) : export_job_->progress;
  job_progress_.shown = smooth_progress(job_progress_.shown.value_or(0.0f), target, ImGui::GetIO().DeltaTime);
  if (!ended) return;
  export_job_.reset();
  if (batch) {
    ++batch_done_;
    if (!batch_queue_.empty()) {
      job_progress_.done_at.reset();
      return;
    }
    batch_size_ = batch_done_ = 0;
  }
  job_progress_.shown.reset();
  if (written) job_progress_.done_at = now;
  else job_progress_.done_at.reset();
}

bool App::busy() const {
  // An entry the scan could not identify keeps no record; once the scan has ended
  // that is as settled as an identified one.
  const bool scan_running = listed_.scan && !listed_.scan->results.ended();
  const bool sheet_pending =
      listed_.sheet && ((sheet_thumbs_ && sheet_thumbs_->busy()) ||
                        (scan_running && std::any_of(listed_.sheet->entries.begin(), listed_.sheet->entries.end(),
                                                     [](const sheet::SheetEntry& e) { return !e.info; })));
  const bool thumbs_pending = thumb_source_ && (preset_thumbs_.busy() || !preset_thumbs_.pending().empty());
  return loading_ || draft_in_flight_ || clean_in_flight_ || export_job_ || lut_job_ || export_requested_ ||
         fade_start_ || (developed_ && clean_wanted_ && !graded_shown_) || sheet_pending || !batch_queue_.empty() || thumbs_pending ||
         (update_config_.enabled() && update_check_ && update_check_->get().state == updater::CheckState::Pending);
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
  update_steps(window);
  drain_load_events(window);
  // The command line's controls go on top of the look of the picture opened at
  // start-up, before it develops (take_opening_look); without a picture to open, or
  // when it could not be read, on top of the look there is.
  if (!loading_) apply_startup_controls();
  handle_drops(window);
  const std::uint64_t key = render_key();
  if (key != look_key_) {
    look_key_ = key;
    ++revision_;
  }
  while (auto stage = render_progress_.try_receive()) toast_step(toast_, *stage + 2);
  take_replies(window);
  if (resolve_meter_timings(meter_)) window.request_repaint();
  update_graded_view();
  request_renders(window);
  update_mask_overlay();
  const PrefsCopy before = prefs_copy();
  const std::uint64_t key_before = look::look_digest(develop_.modules, develop_.stages);
  update_chrome(window);
  draw_frame(window);
  undo_keys(window);
  if (export_requested_ && !export_job_ && !loading_ && !display_.tiles.empty()) {
    export_requested_ = false;
    start_export();
  }
  drain_export_events(window);
  drain_lut_events(window);
  // Scan counts on their way back from the device are taken in by a later frame.
  if (scan_analysis_->pending()) window.request_repaint();
  take_saves(window, before, key_before);
  run_commands();
  draw_cards();
  draw_update_cards(window);
  update_sheet(window);
  store_look_memo();
  band_editor_keys();
  apply_wb_pick();
  if (!clean_in_flight_ && !loading_) toast_.step_start.reset();
  show_progress_demo();
  if (!window.hovered_paths().empty()) draw_drop_overlay(window.hovered_paths());
  if (!screenshot_.path && toast_paint(toast_, viewer_min_, viewer_max_, light_theme())) window.request_repaint();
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
    invalidate_view_renders();
    drop_patches();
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
  const bool neutral = develop_.modules.viewing.neutral_accent;
  if (neutral != buttons_tinted_) {
    tint_window_buttons(window, neutral);
    buttons_tinted_ = neutral;
  }
  const std::pair<float, ImU32> style{sidebar::theme::metric(&Metrics::bar_radius),
                                      light_theme() ? IM_COL32(0, 0, 0, 26) : IM_COL32(33, 33, 33, 33)};
  if (layer_style_ != style) {
    layer_style_ = style;
    style_window_layer(window, style.first, style.second);
    refresh_window_shadow(window);
  }
  if (movable_ != true) {
    set_window_movable(window, true);
    movable_ = true;
  }
}

void App::draw_frame(Window& window) {
  using sidebar::theme::Metrics;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float bar_height = sidebar::theme::metric(&Metrics::bar_height);
  const ImU32 fill = panel_fill();

  if (begin_area("titlebar", ImVec2(0, 0), ImVec2(display.x, bar_height), fill)) draw_titlebar(window);
  ImGui::End();

  const float body_h = std::max(0.0f, display.y - bar_height);
  const float left_w = sidebar_.left_closed ? 0.0f : column_width(sidebar_.left_w, &Metrics::min_left_w);
  const float right_w = sidebar_.right_closed ? 0.0f : column_width(sidebar_.right_w, &Metrics::min_right_w);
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
  if (begin_area("viewer", ImVec2(left_w, bar_height), ImVec2(std::max(0.0f, display.x - left_w - right_w), body_h),
                 fill))
    draw_viewer(window);
  ImGui::End();
  if (left_w > 0) panel_divider("left_divider", left_w, bar_height, body_h, true);
  if (right_w > 0) panel_divider("right_divider", display.x - right_w, bar_height, body_h, false);
  host_bar_menu();
}

// The inner edge of a side panel: dragged, it sets the panel's width within the
// panel's bounds; the layout is saved once the drag ends.
void App::panel_divider(const char* id, float x, float top, float height, bool left) {
  using sidebar::theme::Metrics;
  constexpr float kGrip = 6.0f;
  // A window shorter than its title bar has no body to divide, and a button may not
  // be empty.
  if (!(height >= 1.0f)) return;
  ImGui::SetNextWindowPos(ImVec2(x - kGrip / 2, top));
  ImGui::SetNextWindowSize(ImVec2(kGrip, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  // Without NoBringToFrontOnFocus: windows with it go behind all others, and the grip
  // must lie above the panels it separates.
  ImGui::Begin(id, nullptr, (kAreaFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus) | ImGuiWindowFlags_NoBackground);
  ImGui::InvisibleButton("grip", ImVec2(kGrip, height));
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

void App::draw_viewer(Window& window) {
  viewer_min_ = ImGui::GetWindowPos();
  viewer_max_ = ImVec2(viewer_min_.x + ImGui::GetWindowWidth(), viewer_min_.y + ImGui::GetWindowHeight());
  if (open_failure_) {
    // The card in place of the picture; "Open another" asks for the open dialog.
    const ImRect area(ImVec2(round_to_32nd(viewer_min_.x), round_to_32nd(viewer_min_.y)),
                      ImVec2(round_to_32nd(viewer_max_.x), round_to_32nd(viewer_max_.y)));
    if (sidebar::dialog::show(area, sidebar::dialog::open_failed(*open_failure_))) {
      open_failure_.reset();
      commands_.push_back(AppCommand{CommandKind::OpenFile, 0, 0});
    }
    return;
  }
  if (display_.tiles.empty()) {
    // A picture being read or waiting for its first render is no empty window: the
    // progress toast speaks for it.
    if (!loading_ && !developed_) draw_placeholder();
    return;
  }
  const look::ViewingParams& viewing = develop_.modules.viewing;
  ViewInputs in;
  in.display = &display_;
  const auto& image = developed_ && developed_->image ? developed_->image : nullptr;
  in.picture_size = image ? std::array<float, 2>{float(image->width()), float(image->height())}
                          : std::array<float, 2>{float(display_.size[0]), float(display_.size[1])};
  // A crop shows only its part of the picture.
  if (const CropSetting crop = crop_setting(); crop.on && image) {
    const Extent region = render_region(develop_.modules, *image);
    in.picture_size = {float(region.width), float(region.height)};
  }
  in.pixels_per_point = window.pixels_per_point();
  in.iso_border = viewing.enable_iso_viewing_conditions ? viewing.iso_border_percent / 100.0f : 0.0f;
  in.keyboard_free = !ImGui::GetIO().WantTextInput;
  if (fade_start_) {
    const float t = fade_progress(viewing.fade, std::chrono::steady_clock::now() - *fade_start_);
    if (t >= 1.0f) {
      fade_start_.reset();
      previous_display_.reset();
    } else {
      window.request_repaint();
      in.previous = previous_display_ ? &*previous_display_ : nullptr;
      in.display_alpha = std::uint8_t(std::min(255.0f, std::floor(t * 255.0f)));
    }
  }
  if (show_mask_ && mask_overlay_) in.overlay = &*mask_overlay_;
  // Patches of the crop on screen at this level, not older than the picture under them.
  std::vector<PatchPaint> patches;
  if (!patches_.empty() && !crop_.editing) {
    const std::vector<RenderRegion> whole = clean_regions(true);
    for (const Patch& p : patches_)
      if (p.revision >= shown_revision_ && !whole.empty() && p.region.frame == whole.front().frame &&
          p.region.image_width == whole.front().image_width && p.region.image_height == whole.front().image_height)
        patches.push_back({&p.texture, patch_place(p.region)});
  }
  in.patches = patches;
  in.gestures = !crop_.editing && !wb_picker_active_ && !band_editor_.target;
  in.wheel = !(band_editor_.target && ImGui::GetIO().KeyShift);
  in.keys = !wb_picker_active_;
  show_view(view_, in);
  if (const std::pair<bool, float> shown{view_.fit, view_.view_scale}; shown != logged_view_) {
    logged_view_ = shown;
    log::debug(kLog, "view   {}   {:.3f} device px a picture px", view_.fit ? "fit" : "zoomed", view_.view_scale);
  }
  const bool free_keys = in.keyboard_free && !ImGui::GetIO().KeyCtrl && !ImGui::GetIO().KeySuper;
  const bool escape = free_keys && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  crop_keys();
  if (crop_.editing) {
    crop_pointer(view_.picture_min, view_.picture_max);
    return;
  }
  if (wb_picker_active_) {
    if (escape) {
      wb_picker_active_ = false;
      wb_hover_.reset();
    } else {
      wb_pointer(view_.picture_min, view_.picture_max);
    }
    return;
  }
  if (band_editor_.target) eyedropper_pointer(view_.picture_min, view_.picture_max);
  else eyedropper_hover_.reset();
  if (free_keys && ImGui::IsKeyPressed('W', false)) wb_picker_active_ = true;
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
    case NamedScene::Slider: return Scene::Slider;
    case NamedScene::Mini: return Scene::Mini;
    case NamedScene::Header: return Scene::Header;
    case NamedScene::Panel: return Scene::Panel;
    case NamedScene::PanelCollapsed: return Scene::PanelCollapsed;
    case NamedScene::Denoise: return Scene::Denoise;
    case NamedScene::CurateFav: return Scene::CurateFav;
    case NamedScene::CuratePins: return Scene::CuratePins;
    case NamedScene::Menu: return Scene::Menu;
    case NamedScene::RowMenu: return Scene::RowMenu;
    case NamedScene::Basic: return Scene::Basic;
    case NamedScene::Favs: return Scene::Favs;
    case NamedScene::Dialog: return Scene::Dialog;
    case NamedScene::Presets: return Scene::Presets;
    case NamedScene::ContactSheet: return Scene::ContactSheet;
  }
  return Scene::Slider;
}

std::optional<sidebar::demo::FavsState> demo_favs_state(std::optional<FavsState> state) {
  if (!state) return std::nullopt;
  switch (*state) {
    case FavsState::Rename: return sidebar::demo::FavsState::Rename;
    case FavsState::Menu: return sidebar::demo::FavsState::Menu;
    case FavsState::Drag: return sidebar::demo::FavsState::Drag;
  }
  return std::nullopt;
}

}  // namespace

DemoApp::DemoApp(DemoLaunchOptions options)
    : options_(std::move(options)),
      screenshot_(ScreenshotRequest::from_option(options_.screenshot)),
      state_(sidebar::demo::demo_sidebar(demo_scene_byte(options_.scene))) {
  if (!options_.set_pairs.empty()) {
    auto resolved = cli::resolve_set_pairs(options_.set_pairs);
    if (!resolved) fmt::print(stderr, "{}\n", resolved.message());
    else if (auto applied = cli::apply_controls(state_.develop, state_.as_shot, *resolved); !applied)
      fmt::print(stderr, "{}\n", applied.message());
  }
  if (const auto* modules = std::get_if<std::vector<look::ModuleId>>(&options_.scene)) state_.modules = *modules;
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
  if (begin_area("scratch", ImVec2(0, 0), ImGui::GetIO().DisplaySize, panel_fill())) sidebar::demo::demo_ui(state_);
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
