// The App's contact sheet and presets: listing folders, drawing the sheet and the
// presets panel in the left column, carrying out what they return, the start-up
// requests that act on them, and the batch export.
#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>

#include "app/app.hpp"
#include "film_data/profile_store.hpp"
#include "look/look.hpp"
#include "look/module_id.hpp"
#include "render/stock_bundle.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/panels/contact_sheet_draw.hpp"
#include "sidebar/panels/contact_sheet_panel.hpp"
#include "sidebar/panels/dialog.hpp"
#include "sidebar/panels/gui_texture.hpp"
#include "sidebar/panels/left.hpp"
#include "sidebar/panels/presets_panel_draw.hpp"
#include "sidebar/panels/presets_panel_view.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tintaver::app {
namespace {

namespace cs = sidebar::contact_sheet;
namespace pp = sidebar::presets_panel;

constexpr std::string_view kLog = "tintaver::app";

// Moves the files to the desktop's Trash one after the other; the first failure ends it.
// The preset of `key` among `entries`, none when it is gone.
const presets::PresetEntry* find_entry(const std::vector<presets::PresetEntry>& entries,
                                       std::string_view key) {
  const auto at = pp::find_preset(entries, key);
  return at ? &entries[*at] : nullptr;
}

// Whether `result` failed; its message becomes the presets panel's trouble line.
template <typename R>
bool failed(const R& result, std::optional<std::string>& trouble) {
  if (!result) trouble = result.message();
  return !result;
}

// The head the sheet shows: the crumb trail and subfolder rows when the folder has subfolders.
cs::SheetHead sheet_form(const sheet::Sheet& sheet) {
  return sheet.subfolders.empty() ? cs::SheetHead::Browsing : cs::SheetHead::Folders;
}

Status move_to_trash(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!moved) {
      std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return Error(std::move(message));
    }
  }
  return success();
}

// Paints the window's GL textures for the panels.
class GlTexturePainter : public sidebar::GuiTexturePainter {
 public:
  std::optional<ImVec2> size(const render::GuiTexture& texture) const override {
    const auto* gl = dynamic_cast<const GlTexture*>(&texture);
    if (!gl) return std::nullopt;
    return ImVec2(float(gl->width()), float(gl->height()));
  }
  void paint(ImDrawList* list, const render::GuiTexture& texture, const ImRect& rect, ImVec2 uv_min,
             ImVec2 uv_max, float radius, ImU32 tint) const override {
    const auto* gl = dynamic_cast<const GlTexture*>(&texture);
    if (!gl) return;
    list->AddImageRounded(gl->im_id(), rect.Min, rect.Max, uv_min, uv_max, tint, radius);
  }
};

}  // namespace

std::unique_ptr<sidebar::GuiTexturePainter> make_texture_painter() {
  return std::make_unique<GlTexturePainter>();
}

void App::rescan_sheet(const std::filesystem::path& folder) {
  if (!catalogue_) return;
  sheet_.rescan(folder, catalogue_, develop_.modules.performance.gpu, renders_.memory());
}

// While the crop editor is open the renders show the whole frame; the picture's crop
// is still the one the editor opened on, and that is the crop its look holds.
std::optional<look::Look> App::current_look() const {
  if (!crop_.editing || !crop_.saved) return differing_look(develop_);
  look::DevelopState kept = look::copy_develop_state(develop_);
  kept.modules.crop_enabled = crop_.saved->on;
  kept.modules.crop_rect = crop_.saved->rect;
  return differing_look(kept);
}

std::optional<look::Look> App::differing_look(const look::DevelopState& state) const {
  const std::vector<look::ModuleId> differing = differing_modules(state);
  if (differing.empty()) return std::nullopt;
  return look::capture_look_modules(state, differing);
}

std::vector<look::ModuleId> App::differing_modules(const look::DevelopState& state) const {
  look::DevelopState defaults = look::default_settings_snapshot();
  defaults.modules.white_balance = as_shot_;
  std::vector<look::ModuleId> out;
  for (look::ModuleId id : look::kLookModules)
    if (look::capture_look_modules(state, {id}) != look::capture_look_modules(defaults, {id}))
      out.push_back(id);
  return out;
}

void App::apply_pending_look() {
  if (!sheet_.pending_look()) return;
  const look::Look taken = std::move(*sheet_.pending_look());
  sheet_.pending_look().reset();
  for (const auto& failure : look::apply_look(develop_, taken, true, as_shot_))
    log::warn(kLog, "{}: {}",
              look::EnumNames<look::ModuleId>::names[static_cast<std::size_t>(failure.module)],
              failure.message);
}

bool App::look_waits_for_entry() const {
  if (session_.reload().keep_look || sheet_.pending_look() || !sheet_.entry_look_path() || !session_.path() ||
      !sheet_.listed().sheet || !same_path(*session_.path(), *sheet_.entry_look_path()))
    return false;
  const auto entry = sheet_.entry_of(*sheet_.entry_look_path());
  if (!entry || sheet_.listed().sheet->entries[*entry].info) return false;
  // An entry the scan could not identify keeps no record to wait for.
  return sheet_.listed().scan && !sheet_.listed().scan->results.ended();
}

void App::take_opening_look() {
  develop_.modules.white_balance = as_shot_;
  // A crop belongs to its picture: another picture starts uncropped, with the crop
  // editor closed, and is cropped only by a look of its own.
  if (session_.path() &&
      (!session_.picture_path() || !same_path(*session_.picture_path(), *session_.path()))) {
    crop_ = {};
    set_crop_setting({});
  }
  // Every road into a picture opens it with its own look: the one its record stores,
  // else every look module at its default, never the previous picture's.
  if (!sheet_.pending_look() && sheet_.entry_look_path() && session_.path() &&
      same_path(*session_.path(), *sheet_.entry_look_path())) {
    sheet_.pending_look() = look::Look{};
    if (const auto entry = sheet_.listed().sheet ? sheet_.entry_of(*sheet_.entry_look_path()) : std::nullopt;
        entry && sheet_.listed().sheet->entries[*entry].info) {
      sheet_.pending_look() = sheet_.listed().sheet->entries[*entry].info->frame.look.value_or(look::Look{});
      sheet_.entry_look_path().reset();
    }
  }
  take_unlisted_record();
  // While another window holds the catalogue, a picture edited here before opens in the
  // look it was left with, another in the look its record stores when that was read.
  bool kept = false;
  if (takeover_ && session_.path()) {
    if (auto look = takeover_->kept_look(*session_.path())) {
      sheet_.pending_look() = look->value_or(look::Look{});
      kept = true;
    } else if (held_look_ && *held_look_) {
      sheet_.pending_look() = **held_look_;
      log::debug(kLog, "stored look taken for {} from the catalogue held elsewhere",
                 session_.path()->string());
    }
  }
  held_look_.reset();
  apply_pending_look();
  const std::uint64_t key = look::look_digest(develop_.modules, develop_.stages);
  history_.reset(HistorySnapshot(develop_.modules, develop_.stages, develop_.crop, key));
  if (!kept) opening_key_ = key;
  // The command line's controls are the user's first change on top of that base.
  apply_startup_controls();
}

// A picture the sheet does not list (the sheet lists raws) is found in the catalogue
// by its digest: its stored look is taken, and its later changes are stored there.
void App::take_unlisted_record() {
  if (!sheet_.entry_look_path() || !catalogue_ || !session_.path() ||
      !same_path(*session_.path(), *sheet_.entry_look_path()) ||
      (sheet_.listed().sheet && sheet_.entry_of(*session_.path())))
    return;
  auto info = catalogue_->identify(*session_.path());
  if (!info) {
    log::warn(kLog, "{}: {}", session_.path()->string(), info.message());
    return;
  }
  sheet_.pending_look() = info->frame.look.value_or(look::Look{});
  sheet_.unlisted_record() = std::move(*info);
  sheet_.entry_look_path().reset();
}

void App::reload_open_look(std::span<const std::size_t> indices) {
  if (!session_.path() || !sheet_.listed().sheet) return;
  const sheet::Sheet& sheet = *sheet_.listed().sheet;
  const bool named = std::any_of(indices.begin(), indices.end(), [&](std::size_t i) {
    return i < sheet.entries.size() && same_path(sheet.entries[i].path, *session_.path());
  });
  if (!named) return;
  const auto entry = sheet_.entry_of(*session_.path());
  if (!entry || !sheet.entries[*entry].info) return;
  sheet_.pending_look() = sheet.entries[*entry].info->frame.look.value_or(look::Look{});
  apply_pending_look();
}

// A rating, a pasted look or a cleared look written to the catalogue records of the
// entries, and shown by the sheet.
template <typename A>
void App::rewrite_frames(const A& a) {
  if (!catalogue_ || !sheet_.listed().sheet) return;
  std::optional<look::Look> pasted;
  if constexpr (std::is_same_v<A, cs::PasteLook>)
    pasted = sheet_.copied_look() ? sheet_.copied_look() : current_look();
  // A pasted look takes the ratio along but never the crop rectangle of its source:
  // each picture keeps its own.
  sheet::Sheet& sheet = *sheet_.listed().sheet;
  catalogue::FrameBatch batch;
  std::vector<std::pair<std::size_t, catalogue::FrameInfo>> old_records;
  for (std::size_t i : a.entries) {
    if (i >= sheet.entries.size() || !sheet.entries[i].info) continue;
    catalogue::FrameInfo info = *sheet.entries[i].info;
    catalogue::Frame frame = info.frame;
    if constexpr (std::is_same_v<A, cs::SetRating>) {
      frame.rating = static_cast<catalogue::Rating>(std::min<std::uint8_t>(a.rating, 5));
    } else if constexpr (std::is_same_v<A, cs::PasteLook>) {
      frame.look = pasted ? std::optional(look::keeping_own_crop(*pasted, frame.look)) : std::nullopt;
    } else {
      if (!frame.look) continue;
      frame.look.reset();
    }
    if (info.frame == frame) continue;
    old_records.emplace_back(i, info);
    info.frame = frame;
    sheet.replace_entry(i, info);
    batch.emplace_back(info.id, frame);
  }
  if (!batch.empty()) {
    // A failed write puts the old records back, so the sheet never shows what is not stored.
    if (auto written = catalogue_->write_frames(batch); !written) {
      log::warn(kLog, "{}", written.message());
      for (auto& [i, info] : old_records) sheet.replace_entry(i, std::move(info));
    }
  }
}

void App::run_sheet_action(cs::SheetAction action) {
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cs::OpenFrame>) {
          if (!sheet_.listed().sheet || a.index >= sheet_.listed().sheet->entries.size()) return;
          const sheet::SheetEntry entry = sheet_.listed().sheet->entries[a.index];
          sheet_.view().expanded = false;
          open_picture(entry.path);
          if (entry.info) {
            sheet_.pending_look() = entry.info->frame.look.value_or(look::Look{});
            sheet_.entry_look_path().reset();
          } else {
            sheet_.entry_look_path() = entry.path;
          }
        } else if constexpr (std::is_same_v<A, cs::OpenFolder>) {
          rescan_sheet(a.path);
        } else if constexpr (std::is_same_v<A, cs::OpenParent>) {
          if (!sheet_.listed().sheet) return;
          if (const auto parent = parent_folder(sheet_.listed().sheet->folder)) rescan_sheet(*parent);
        } else if constexpr (std::is_same_v<A, cs::SetRating> || std::is_same_v<A, cs::PasteLook> ||
                             std::is_same_v<A, cs::ClearLook>) {
          rewrite_frames(a);
          if constexpr (!std::is_same_v<A, cs::SetRating>) reload_open_look(a.entries);
        } else if constexpr (std::is_same_v<A, cs::TrashFrames>) {
          if (!sheet_.listed().sheet) return;
          std::vector<std::filesystem::path> paths;
          for (std::size_t i : a.entries)
            if (i < sheet_.listed().sheet->entries.size())
              paths.push_back(sheet_.listed().sheet->entries[i].path);
          if (paths.empty()) return;
          const std::filesystem::path folder = sheet_.listed().sheet->folder;
          if (auto moved = move_to_trash(paths); !moved)
            log::warn(kLog, "could not move the frames to the trash: {}", moved.message());
          else
            rescan_sheet(folder);
        } else if constexpr (std::is_same_v<A, cs::CopyLook>) {
          sheet_.copied_look().reset();
          if (sheet_.listed().sheet && a.index < sheet_.listed().sheet->entries.size() &&
              sheet_.listed().sheet->entries[a.index].info)
            sheet_.copied_look() = sheet_.listed().sheet->entries[a.index].info->frame.look;
        } else if constexpr (std::is_same_v<A, cs::ExportFrames>) {
          if (export_job_ || !sheet_.batch_queue().empty() || !sheet_.listed().sheet) return;
          for (std::size_t i : a.entries)
            if (i < sheet_.listed().sheet->entries.size())
              sheet_.batch_queue().push_back(sheet_.listed().sheet->entries[i].path);
          sheet_.batch_size() = sheet_.batch_queue().size();
          sheet_.batch_done() = 0;
          std::reverse(sheet_.batch_queue().begin(), sheet_.batch_queue().end());
        }
      },
      action);
}

// One picture of the batch after the other, each from the defaults with its entry's
// stored look: the view, the open picture and every record stay as they are.
void App::next_batch_export() {
  if (sheet_.batch_queue().empty() || export_job_) return;
  const std::filesystem::path next = std::move(sheet_.batch_queue().back());
  sheet_.batch_queue().pop_back();
  std::optional<look::Look> stored;
  if (sheet_.listed().sheet)
    if (auto entry = sheet_.entry_of(next); entry && sheet_.listed().sheet->entries[*entry].info)
      stored = sheet_.listed().sheet->entries[*entry].info->frame.look;
  look::LookSnapshot snapshot = look::look_settings_snapshot(stored);
  look::DevelopValues& params = snapshot.modules;
  const look::DevelopValues& current = develop_.modules;
  params.export_params = current.export_params;
  params.behaviour = current.behaviour;
  params.performance = current.performance;
  film_data::SharedProfile film, paper;
  if (renders_.film_profile() || renders_.paper_profile()) {
    film = look::shared_profile_for_stock(params.film_stock, renders_.film_profile());
    paper = look::shared_profile_for_stock(params.paper_stock, renders_.paper_profile());
  } else if (auto pair = film_data::load_profile_pair(params.film_stock, params.paper_stock)) {
    std::tie(film, paper) = std::move(pair).value();
  }
  export_job::ExportJob job{next,
                            params,
                            render_core::snapshot_of(snapshot.stages),
                            std::move(film),
                            std::move(paper),
                            current.performance.cache_entries_per_stage,
                            renders_.memory()};
  job.as_shot_balance = !(stored && stored->contains(look::ModuleId::WhiteBalance));
  export_job_ = export_job::spawn_export(std::move(job));
  if (!job_progress_.shown) job_progress_.shown = 0.0f;
}

// The editor's preset saved: a new one, or the edited one renamed and updated.
void App::save_preset_editor() {
  const auto& entries = preset_session_.store().presets();
  const auto find = [&](std::string_view key) { return find_entry(entries, key); };
  const auto fail = [&](const auto& result) { return failed(result, preset_session_.view().trouble); };
  if (!preset_session_.view().draft) return;
  pp::PresetDraft draft = std::move(*preset_session_.view().draft);
  preset_session_.view().draft.reset();
  const std::optional<std::string> editing = std::move(preset_session_.view().editing);
  preset_session_.view().editing.reset();
  const presets::PresetEntry* edited = editing ? find(*editing) : nullptr;
  const std::vector<look::ModuleId> wanted(draft.modules.begin(), draft.modules.end());
  const look::Look modules = look::without_crop_rect(
      look::recapture_preset_modules(develop_, edited ? edited->preset.modules : look::Look{}, wanted));
  const std::string name = std::string(trim(draft.name));
  if (!edited) {
    auto saved = preset_session_.store().save(presets::Preset{name, draft.colour, 0, draft.mode, modules});
    if (fail(saved)) return;
    preset_session_.view().applied = *saved;
    preset_session_.view().applied_hash = look::look_digest(develop_.modules, develop_.stages);
    return;
  }
  const bool same_modules = edited->preset.modules == modules;
  auto renamed = preset_session_.store().rename(*editing, name);
  if (fail(renamed)) return;
  if (fail(preset_session_.store().update(*renamed, modules, draft.colour, draft.mode))) return;
  if (preset_session_.view().applied == *editing) {
    if (same_modules)
      preset_session_.view().applied = *renamed;
    else
      preset_session_.view().applied.reset();
  }
}

void App::run_preset_action(pp::PresetAction action) {
  preset_session_.view().trouble.reset();
  const auto& entries = preset_session_.store().presets();
  const auto find = [&](std::string_view key) { return find_entry(entries, key); };
  const auto fail = [&](const auto& result) { return failed(result, preset_session_.view().trouble); };
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, pp::Apply>) {
          const presets::PresetEntry* entry = find(a.key);
          if (!entry) return;
          const auto failures = look::apply_travelling_look(
              develop_, entry->preset.modules, a.mode == presets::PresetMode::WholeLook, as_shot_);
          preset_session_.view().applied = a.key;
          preset_session_.view().applied_hash = look::look_digest(develop_.modules, develop_.stages);
          if (!failures.empty())
            preset_session_.view().trouble = fmt::format("{} module{} of this preset could not be read",
                                                         failures.size(), failures.size() == 1 ? "" : "s");
        } else if constexpr (std::is_same_v<A, pp::Preview>) {
          preset_session_.view().preview = a.key;
        } else if constexpr (std::is_same_v<A, pp::NewFromFrame>) {
          const std::string name =
              session_.path() ? session_.path()->filename().string() : std::string("no file");
          preset_session_.view().draft = pp::new_preset_draft(entries, name, differing_modules(develop_));
          preset_session_.view().editing.reset();
        } else if constexpr (std::is_same_v<A, pp::SaveEditor>) {
          save_preset_editor();
        } else if constexpr (std::is_same_v<A, pp::ConfirmOverwrite>) {
          preset_session_.view().overwrite_pending = a.key;
        } else if constexpr (std::is_same_v<A, pp::Overwrite>) {
          const presets::PresetEntry* entry = find(a.key);
          if (!entry) return;
          std::vector<look::ModuleId> held;
          for (const auto& [id, value] : entry->preset.modules) held.push_back(id);
          fail(preset_session_.store().replace_modules(
              a.key, look::without_crop_rect(look::capture_look_modules(develop_, held))));
        } else if constexpr (std::is_same_v<A, pp::EditContents>) {
          const presets::PresetEntry* entry = find(a.key);
          if (!entry) return;
          const std::vector<look::ModuleId> differing = differing_modules(develop_);
          preset_session_.view().draft = pp::edit_preset_draft(entry->preset, differing);
          preset_session_.view().editing = a.key;
        } else if constexpr (std::is_same_v<A, pp::Rename>) {
          // A preset no longer in the store: the store's sentence says so in the trouble line.
          auto renamed = preset_session_.store().rename(a.key, std::string(trim(a.name)));
          if (fail(renamed)) return;
          if (preset_session_.view().applied == a.key) preset_session_.view().applied = *renamed;
        } else if constexpr (std::is_same_v<A, pp::Duplicate>) {
          fail(preset_session_.store().duplicate(a.key));
        } else if constexpr (std::is_same_v<A, pp::Delete>) {
          if (fail(preset_session_.store().remove(a.key))) return;
          if (preset_session_.view().applied == a.key) preset_session_.view().applied.reset();
        } else if constexpr (std::is_same_v<A, pp::Export>) {
          const presets::PresetEntry* entry = find(a.key);
          // Nothing to offer a dialog for: the store refuses the export of a preset it lacks.
          if (!entry) fail(preset_session_.store().export_to(a.key, {}));
          if (!entry || !file_dialog_) return;
          const auto chosen = file_dialog_(preset_request(
              DialogMode::Save, fmt::format("{}.json", presets::preset_slug(entry->preset.name))));
          if (chosen) fail(preset_session_.store().export_to(a.key, *chosen));
        } else if constexpr (std::is_same_v<A, pp::Import>) {
          if (!file_dialog_) return;
          if (const auto chosen = file_dialog_(preset_request(DialogMode::Open)))
            fail(preset_session_.store().import(*chosen));
        } else if constexpr (std::is_same_v<A, pp::ToggleResetPin>) {
          auto& pins = sidebar_.bar_pinned;
          const auto at = std::find(pins.begin(), pins.end(), look::BarItem::reset_all());
          if (at != pins.end())
            pins.erase(at);
          else
            pins.push_back(look::BarItem::reset_all());
          sidebar_.dirty = true;
        } else if constexpr (std::is_same_v<A, pp::ResetAll>) {
          reset_all();
        }
      },
      action);
}

std::optional<cs::SheetAction> App::show_sheet(const ImRect& rect, float radius) {
  if (!sheet_.listed().sheet) return std::nullopt;
  const sheet::Sheet& sheet = *sheet_.listed().sheet;
  const bool light = sidebar::widgets::light_theme();
  cs::Show show{session_.path() ? sheet_.entry_of(*session_.path()) : std::nullopt,
                sheet,
                sheet_.view(),
                sheet_.thumbs().get(),
                sheet_.visible(),
                radius,
                light ? sidebar::paint::argb(255, 255, 255, 255) : sidebar::paint::argb(255, 23, 23, 23),
                sheet_form(sheet)};
  std::optional<cs::SheetAction> action = cs::show_contact_sheet(rect, show);
  const ImRect area(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  if (auto menu = cs::show_menu(area, show, sheet_.copied_look().has_value())) action = std::move(menu);
  return action;
}

// The left column's presets area: the presets panel's height and its drawing.
void App::draw_column_panels(sidebar::left::LeftColumnInput& in) {
  const auto& entries = preset_session_.store().presets();
  in.presets.height = [this, &entries](float width) {
    return pp::presets_panel_height(preset_session_.view(), entries, preset_session_.store().error(),
                                    sidebar_.preset_view, width);
  };
  in.presets.draw = [this](const ImRect& card) {
    pp::paint_presets_card(card);
    const look::PresetView view = sidebar_.preset_view;
    const pp::PresetsPanelInputs inputs{
        preset_session_.store(), &preset_session_.thumbs(), preset_session_.view(), sidebar_.preset_view,
        session_.path() ? session_.path()->filename().string() : std::string()};
    if (auto action = pp::show_presets_panel(card, inputs)) preset_session_.action() = std::move(action);
    // The list or tile view the panel flipped is kept with the sidebar's settings.
    if (sidebar_.preset_view != view) sidebar_.dirty = true;
  };
}

void App::draw_column_sheet(const ImRect& column, const ImRect& room) {
  using sidebar::theme::Metrics;
  if (!sheet_.view().expanded && room.GetHeight() > 0.0f && room.GetWidth() > 0.0f)
    if (auto action = show_sheet(room, sidebar::theme::metric(&Metrics::sheet_radius_in_column)))
      sheet_.action() = std::move(action);
  if (auto action = pp::show_presets_popups(column, preset_session_.view(), preset_session_.store().presets(),
                                            sidebar_.bar_pinned))
    preset_session_.action() = std::move(action);
}

// The expanded sheet over the viewer, and the questions and cards over everything.
void App::draw_cards() {
  using sidebar::theme::Metrics;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImRect area(ImVec2(0, 0), display);
  if (sheet_.view().expanded && sheet_.listed().sheet) {
    const float bar = sidebar::theme::metric(&Metrics::bar_height),
                gap = sidebar::theme::metric(&Metrics::row_gap);
    ImGui::SetNextWindowPos(ImVec2(0, bar));
    ImGui::SetNextWindowSize(ImVec2(display.x, std::max(0.0f, display.y - bar)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, panel_fill());
    ImGui::Begin("sheet_expanded", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    const ImRect rect(gap, bar + gap, display.x - gap, display.y - gap);
    if (rect.GetWidth() > 0 && rect.GetHeight() > 0)
      if (auto action = show_sheet(rect, sidebar::theme::metric(&Metrics::sheet_radius_alone)))
        sheet_.action() = std::move(action);
    ImGui::End();
  }
  if (auto confirmed = cs::show_confirm(area, sheet_.view())) sheet_.action() = std::move(confirmed);
  if (auto answered = pp::show_questions(area, preset_session_.view(), preset_session_.store().presets()))
    preset_session_.action() = std::move(answered);
}

// After the panels: the actions they returned, the sheet's scan, tiles and stored look.
void App::update_sheet(Window& window) {
  if (preset_session_.action()) {
    pp::PresetAction action = std::move(*preset_session_.action());
    preset_session_.action().reset();
    run_preset_action(std::move(action));
  }
  if (sheet_.action() && sheet_.listed().sheet) {
    // Destructive batch actions from the bar and the menu ask first; what comes back
    // from a question runs as it is.
    cs::SheetAction action = std::move(*sheet_.action());
    sheet_.action().reset();
    run_sheet_action(std::move(action));
  }
  sheet_.action().reset();
  if (sheet_.view().density != sidebar_.sheet_density) {
    sidebar_.sheet_density = sheet_.view().density;
    sidebar_.dirty = true;
  }
  if (sheet_.entry_look_path() && !session_.loading() && sheet_.listed().sheet) {
    if (session_.path() && same_path(*session_.path(), *sheet_.entry_look_path()))
      if (auto entry = sheet_.entry_of(*sheet_.entry_look_path());
          entry && sheet_.listed().sheet->entries[*entry].info) {
        // The record arrived after the picture opened at the defaults: its stored look
        // replaces them unless the user has changed the look since.
        const std::optional<look::Look>& stored = sheet_.listed().sheet->entries[*entry].info->frame.look;
        if (stored && !history_.can_undo()) sheet_.pending_look() = *stored;
        sheet_.entry_look_path().reset();
      }
    if (sheet_.entry_look_path() && session_.path() &&
        !same_path(*session_.path(), *sheet_.entry_look_path()))
      sheet_.entry_look_path().reset();
  }
  if (sheet_.pending_look() && !session_.loading() && session_.picture()) apply_pending_look();
  if (sheet_.listed().sheet && sheet_.listed().scan &&
      sheet_.listed().sheet->apply_scan_results(*sheet_.listed().scan)) {
    window.request_repaint();
    // Said once per listing: the result that completes the folder arrives only once.
    const sheet::Sheet& sheet = *sheet_.listed().sheet;
    if (std::all_of(sheet.entries.begin(), sheet.entries.end(),
                    [](const sheet::SheetEntry& e) { return e.info.has_value(); }))
      log::debug(kLog, "sheet {} read: {} pictures", sheet.folder.string(), sheet.entries.size());
  }
  if (sheet_.listed().sheet && sheet_.thumbs()) {
    hand_open_picture_to_tiles();
    if (textures_ && sheet_.thumbs()->refresh(*textures_, *sheet_.listed().sheet, sheet_.visible()))
      window.request_repaint();
    // The open picture's tile waits until its look has stood still; a frame then asks for it.
    if (sheet_.thumbs()->settling()) window.request_repaint();
    sheet_.thumbs()->stop_when_idle();
    // The window sleeps without input; a frame is due when the idle pools may stop.
    if (const auto due = sheet_.thumbs()->idle_stop_due(); due && !sheet_.thumbs()->busy())
      window.request_repaint_at(*due);
  }
  preset_session_.store().poll_watch([signal = window.repaint_signal()] { signal->request(); });
  preset_session_.note_listed(preset_session_.store().presets().size());
  // A preset reads "Applied" only while the look is what applying it produced.
  if (preset_session_.view().applied &&
      preset_session_.view().applied_hash != look::look_digest(develop_.modules, develop_.stages)) {
    preset_session_.view().applied.reset();
    preset_session_.view().applied_hash.reset();
  }
  update_preset_thumbs(window);
  next_batch_export();
  run_startup_requests();
}

// The open picture's tile is rendered from a small copy of the picture in memory,
// with its as-shot white balance, instead of decoding its file again.
void App::hand_open_picture_to_tiles() {
  sheet_.hand_open_picture(session_.path(), session_.named_picture(), session_.loading(),
                           develop_.modules.input.resolution_mode);
}

// The open picture's look goes to the catalogue once a change of it is complete: no
// button held, nothing loading, no look waiting to be applied.
void App::store_look_memo() {
  if (ImGui::IsAnyMouseDown() || session_.loading() || sheet_.pending_look() || sheet_.entry_look_path() ||
      !session_.picture() || !session_.path() || sheet_.stored_look_key() == renders_.look_key())
    return;
  const auto entry = sheet_.listed().sheet ? sheet_.entry_of(*session_.path()) : std::nullopt;
  catalogue::FrameInfo info;
  if (entry && sheet_.listed().sheet->entries[*entry].info)
    info = *sheet_.listed().sheet->entries[*entry].info;
  else if (!entry && sheet_.unlisted_record())
    info = *sheet_.unlisted_record();
  else
    return;
  sheet_.stored_look_key() = renders_.look_key();
  std::optional<look::Look> captured = current_look();
  if (captured == info.frame.look) return;
  log::debug(kLog, "look saved for {}: {} modules", session_.path()->string(),
             captured ? captured->size() : 0);
  info.frame.look = std::move(captured);
  if (entry)
    sheet_.listed().sheet->replace_entry(*entry, info);
  else
    sheet_.unlisted_record() = info;
  catalogue::CatalogueWriter::save_look(catalogue_writer_ ? &*catalogue_writer_ : nullptr, info.id,
                                        info.frame);
}

void App::follow_held_catalogue(Window& window) {
  if (held_catalogue_ && !catalogue_ && !takeover_) {
    takeover_ = std::make_unique<CatalogueTakeover>(*held_catalogue_, window.repaint_signal());
    // The picture the window opened with was opened before the first frame.
    if (session_.path()) takeover_->ask_stored_look(*session_.path());
  }
  if (!takeover_) return;
  if (auto stored = takeover_->stored_look()) take_held_look(std::move(*stored));
  if (catalogue::SharedCatalogue taken = takeover_->take()) take_over_catalogue(std::move(taken));
}

// The stored look of the open picture, read beside the catalogue's holder: taken when
// the picture develops, or at once when it has, unless the look was changed since it
// opened. The picture's history then starts from it.
void App::take_held_look(HeldLook stored) {
  if (!session_.path() || !same_path(*session_.path(), stored.picture)) return;
  if (session_.loading()) {
    held_look_ = std::move(stored.look);
    return;
  }
  if (!session_.picture() || !stored.look || !opening_key_ ||
      *opening_key_ != look::look_digest(develop_.modules, develop_.stages))
    return;
  sheet_.pending_look() = std::move(*stored.look);
  apply_pending_look();
  const std::uint64_t key = look::look_digest(develop_.modules, develop_.stages);
  history_.reset(HistorySnapshot(develop_.modules, develop_.stages, develop_.crop, key));
  opening_key_ = kept_key_ = key;
  log::debug(kLog, "stored look taken for {} from the catalogue held elsewhere", session_.path()->string());
}

// The catalogue the other window let go, with the looks kept here stored in it: this
// window writes its looks from now on and lists the open picture's folder. A picture
// edited here keeps the look it shows, which the frame then stores as its own; one as
// it opened takes the look its record stores.
void App::take_over_catalogue(catalogue::SharedCatalogue catalogue) {
  takeover_.reset();
  held_catalogue_.reset();
  held_card_ = false;
  catalogue_ = std::move(catalogue);
  catalogue_writer_.emplace(catalogue::CatalogueWriter::start(catalogue_));
  if (!session_.path()) return;
  const bool edited =
      !session_.loading() && session_.picture() &&
      (!opening_key_ || *opening_key_ != look::look_digest(develop_.modules, develop_.stages));
  if (edited)
    sheet_.entry_look_path().reset();
  else
    sheet_.entry_look_path() = *session_.path();
  sheet_.stored_look_key().reset();
  list_folder_of(*session_.path());
}

// While another window holds the catalogue, the open picture's look is kept for the
// take-over once a change of it is complete, as it would go to the catalogue; back at
// the look it opened with, there is nothing to store.
void App::keep_held_look() {
  if (!takeover_ || ImGui::IsAnyMouseDown() || session_.loading() || !session_.picture() || !session_.path())
    return;
  const std::uint64_t key = look::look_digest(develop_.modules, develop_.stages);
  if (kept_key_ == key) return;
  kept_key_ = key;
  if (opening_key_ == key) {
    takeover_->forget_look(*session_.path());
    return;
  }
  std::optional<look::Look> captured = current_look();
  const std::size_t modules = captured ? captured->size() : 0;
  if (takeover_->keep_look(*session_.path(), std::move(captured)))
    log::debug(kLog, "look kept for {}: {} modules", session_.path()->string(), modules);
}

void App::draw_held_card() {
  if (!held_card_ || !held_catalogue_) return;
  const ImRect area(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  if (sidebar::dialog::show(area, sidebar::dialog::catalogue_held())) held_card_ = false;
}

void App::run_startup_requests() {
  if (preset_session_.startup_names() && session_.picture() && !session_.loading()) {
    const std::string names = std::move(*preset_session_.startup_names());
    preset_session_.startup_names().reset();
    std::size_t at = 0;
    while (at <= names.size()) {
      const std::size_t comma = std::min(names.find(',', at), names.size());
      const std::string name(trim(std::string_view(names).substr(at, comma - at)));
      at = comma + 1;
      if (name.empty()) continue;
      const auto& entries = preset_session_.store().presets();
      const auto found = std::find_if(entries.begin(), entries.end(), [&](const presets::PresetEntry& e) {
        return e.preset.name == name || e.stem == name;
      });
      if (found == entries.end()) {
        fmt::print(stderr, "ERROR: --preset-apply: no preset named {}\n", name);
        exit_status_ = 2;
        return;
      }
      run_preset_action(pp::Apply{found->stem, found->preset.mode});
    }
  }
  if ((sheet_.startup_select().empty() && !sheet_.startup_action()) || !sheet_.listed().sheet ||
      session_.loading())
    return;
  const sheet::Sheet& sheet = *sheet_.listed().sheet;
  // Every entry must be identified first, so that the action sees their records.
  if (std::any_of(sheet.entries.begin(), sheet.entries.end(), [](const auto& e) { return !e.info; })) return;
  sheet_.view().selected.clear();
  for (std::uint64_t i : sheet_.startup_select())
    if (i < sheet.entries.size()) sheet_.view().selected.insert(std::size_t(i));
  sheet_.startup_select().clear();
  if (!sheet_.startup_action()) return;
  const SheetAction requested = *sheet_.startup_action();
  sheet_.startup_action().reset();
  std::vector<std::size_t> targets(sheet_.view().selected.begin(), sheet_.view().selected.end());
  if (targets.empty() && session_.path())
    if (auto open = sheet_.entry_of(*session_.path())) targets.push_back(*open);
  switch (requested.kind) {
    case SheetAction::Kind::Rate:
      run_sheet_action(cs::SetRating{targets, requested.stars});
      break;
    case SheetAction::Kind::Clear:
      run_sheet_action(cs::ClearLook{targets});
      break;
    case SheetAction::Kind::Paste:
      run_sheet_action(cs::PasteLook{targets});
      break;
    case SheetAction::Kind::Trash:
      run_sheet_action(cs::TrashFrames{targets});
      break;
    case SheetAction::Kind::Export:
      run_sheet_action(cs::ExportFrames{targets});
      break;
    case SheetAction::Kind::Open:
      if (!targets.empty()) run_sheet_action(cs::OpenFrame{targets.front()});
      break;
    case SheetAction::Kind::Lens:
      sheet_.view().lens_menu_open = true;
      break;
    case SheetAction::Kind::Menu:
      if (!targets.empty()) sheet_.view().menu_target = cs::MenuTarget{targets.front(), ImRect()};
      break;
  }
}

}  // namespace tintaver::app
