// What the App carries out on the panels' behalf: the commands of a frame, the LUT
// bake, the saves and reloads that follow a change of the preferences, the crop
// editor, and the start-up demonstration of progress.
#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/wb_picker.hpp"
#include "film_data/neutral_filters.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "raw/calibration_pattern.hpp"
#include "raw/picture_paths.hpp"
#include "settings/settings.hpp"
#include "sidebar/controls/modules/card_bodies.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/panels/lut_destination.hpp"
#include "util/log.hpp"

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app";
// The enlarger lamp whose neutral filtration the developer's calibration stores.
constexpr std::string_view kCalibrationIlluminant = "TH-KG3-L";

// The address is copied into a std::string because GIO needs a NUL-terminated string, which a
// string_view does not promise. On failure GIO hands over a GError that this function owns and
// must free. The launch is a side matter, so a failure is logged and the program goes on.
void open_in_browser(std::string_view address) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(address).c_str(), nullptr, &error)) {
    log::warn(kLog, "{}: {}", address, error ? error->message : "no browser");
    if (error) g_error_free(error);
  }
}

}  // namespace

// Does nothing when no dialog function was given. A dialog that returns no path leaves the open
// picture as it is.
void App::open_file_dialog() {
  if (!file_dialog_) return;
  if (auto chosen = file_dialog_(open_picture_request(session_.dialog_folder(), session_.path())))
    open_picture(*chosen);
}

// The queue is moved out before anything runs. A command that itself queues another then appends
// to the emptied commands_, not to the vector being walked, and the new one waits for the next
// call.
void App::run_commands() {
  std::vector<AppCommand> commands = std::move(commands_);
  commands_.clear();
  for (const AppCommand& command : commands) run_command(command);
}

// Kinds that differ only in direction or target share a case and become a bool for one helper. For
// the band commands, bit 0 of `sub` picks the stage (0 Selective, 1 Colorize) and `value` is the
// band's index.
void App::run_command(const AppCommand& c) {
  switch (c.kind) {
    case CommandKind::OpenFile:
      open_file_dialog();
      break;
    case CommandKind::PreviousPicture:
    case CommandKind::NextPicture:
      step_picture(c.kind == CommandKind::NextPicture);
      break;
    case CommandKind::PreviousFilm:
    case CommandKind::NextFilm:
      step_stock(false, c.kind == CommandKind::NextFilm);
      break;
    case CommandKind::PreviousPaper:
    case CommandKind::NextPaper:
      step_stock(true, c.kind == CommandKind::NextPaper);
      break;
    case CommandKind::Export:
      start_export();
      break;
    case CommandKind::ExportLut:
      start_lut_export();
      break;
    case CommandKind::ResetLook:
      run_preset_action(sidebar::presets_panel::ResetAll{});
      break;
    case CommandKind::ToggleWbPicker:
      picker_.wb_picker_active = !picker_.wb_picker_active;
      // The hover must go with the picker: pointer_over returns the last hover while the mouse
      // position is unknown, so an old one would show its circle again when the picker is next
      // switched on.
      if (!picker_.wb_picker_active) picker_.wb_hover.reset();
      break;
    case CommandKind::AddBand:
      add_band((c.sub & 1) != 0);
      break;
    case CommandKind::ToggleMask:
      show_mask_ = !show_mask_;
      if (!show_mask_) renders_.hide_mask();
      renders_.render_clean_again();
      break;
    case CommandKind::SelectBand:
      select_band((c.sub & 1) != 0, c.value);
      break;
    case CommandKind::EditCrop:
      // The same command opens and closes the editor. Opened from here it starts on the whole
      // frame when there is no crop, without the placing step that the C key uses.
      if (crop_.editing)
        commit_crop();
      else
        open_crop_editor(false);
      break;
    case CommandKind::CancelCrop:
      cancel_crop();
      break;
    case CommandKind::ResetCrop:
      reset_crop();
      break;
    case CommandKind::RemoveCrop:
      // Clearing crop_ first ends the editing, so reset_crop takes its other branch and fits the
      // view. ResetCrop skips this step and so leaves an open editor open, with its rectangle set
      // back.
      if (crop_.editing) {
        crop_ = {};
        renders_.invalidate();
      }
      reset_crop();
      break;
    case CommandKind::SaveNeutralFilters:
      save_neutral_filters();
      break;
    case CommandKind::RampsPattern:
    case CommandKind::StepsPattern:
      load_pattern(c.kind == CommandKind::RampsPattern);
      break;
    case CommandKind::OpenProjectPage:
    case CommandKind::OpenProjectLicence: {
      const std::string_view address =
          c.kind == CommandKind::OpenProjectPage ? sidebar::kProfileDataAddress : kProjectLicenceAddress;
      open_in_browser(address);
      break;
    }
    case CommandKind::RevealModule: {
      // `sub` comes with the command and is about to become a module id, so a number past the last
      // module is dropped here.
      if (c.sub >= sidebar::kModuleCount) break;
      const look::ModuleId module{c.sub};
      // The module's tab is found by searching the sections for the one that lists it. If none
      // does, the tab stays, but the module is still marked open and to be revealed.
      for (const sidebar::SidebarSection& section : sidebar::sidebar_sections())
        for (const sidebar::ModuleDescriptor& m : section.modules)
          if (m.id == module) sidebar_.tab = section.tab;
      sidebar_.open[module] = true;
      sidebar_.reveal_module = module;
      // take_saves sees this flag and writes the sidebar layout.
      sidebar_.dirty = true;
      break;
    }
  }
}

// The arrows walk every picture of the folder, stills among the raws, although the
// contact sheet lists only the raws: from an open still they reach its neighbours.
void App::step_picture(bool forward) {
  if (!session_.path() || !session_.path()->has_parent_path()) return;
  const std::vector<std::filesystem::path> pictures = pictures_in(session_.path()->parent_path());
  // With no neighbour in that direction the current picture stays open.
  if (auto next = neighbour_picture(pictures, *session_.path(), forward)) open_picture(*next);
}

// `stock` refers straight to the film or paper name in the develop settings, so assigning it is
// the whole change. Without a neighbour the name is left alone.
void App::step_stock(bool paper, bool forward) {
  std::string& stock = paper ? develop_.modules.paper_stock : develop_.modules.film_stock;
  if (auto next = neighbour_stock(stock, paper, forward)) stock = std::string(*next);
}

void App::start_lut_export() {
  // A LUT bake and a picture export exclude each other; a second request is dropped, not queued.
  if (export_job_ || lut_job_) return;
  auto job = lut_bake::lut_bake_job(develop_.modules, develop_.stages);
  if (!job) {
    fmt::print(stderr, "[LUT] {}\n", job.message());
    return;
  }
  // The job and its folder are both settled before anything is started, so a failure in either one
  // prints its message and leaves lut_job_ and the shown progress untouched.
  auto folder = sidebar::lut_destination_dir(develop_.modules.lut_export.destination, session_.path());
  if (!folder) {
    fmt::print(stderr, "[LUT] {}\n", folder.message());
    return;
  }
  job->memory = renders_.memory();
  lut_job_ = lut_bake::spawn_lut_bake(std::move(job).value(), std::move(folder).value());
  job_progress_.shown = 0.0f;
}

// Polls the running bake without blocking. It asks for another frame as long as a job exists, so
// that polling goes on even when the user does nothing.
void App::drain_lut_events(Window& window) {
  if (!lut_job_) return;
  window.request_repaint();
  // The end is only noted inside the loop, because the loop still reads from lut_job_; the job is
  // dropped after its queue is empty. Several events in one frame leave the fraction of the last
  // one.
  bool ended = false;
  while (auto event = lut_job_->events.try_receive()) {
    lut_job_->fraction = lut_fraction(*event);
    if (const auto* wrote = std::get_if<lut_bake::event::Wrote>(&*event)) {
      fmt::print(stderr, "[LUT] wrote {}\n", wrote->path.string());
      ended = true;
    } else if (const auto* failed = std::get_if<lut_bake::event::Failed>(&*event)) {
      fmt::print(stderr, "[LUT] failed: {}\n", failed->message);
      ended = true;
    }
  }
  job_progress_.shown = lut_job_->fraction;
  if (ended) {
    lut_job_.reset();
    job_progress_.shown.reset();
  }
}

void App::save_neutral_filters() {
  if (!dev_mode_) {
    fmt::print(stderr, "[Calibration] Ignored: --dev is required to write the filter database\n");
    return;
  }
  // The profiles are brought up to date with the current modules first, so that the film and paper
  // read below are the ones now selected, not those of an earlier render.
  renders_.refresh_profiles(develop_.modules);
  const film_data::SharedProfile &film = renders_.film_profile(), &paper = renders_.paper_profile();
  if (!film || !paper) {
    fmt::print(stderr, "[Calibration] Ignored: no film/paper profile loaded\n");
    return;
  }
  auto& enlarger = look::find_stage_settings<film_simulation::EnlargerSettings>(develop_.stages);
  auto stored =
      film_data::adjust_neutral_filters(paper->info.stock, kCalibrationIlluminant, film->info.stock,
                                        {enlarger.dichroic_y, enlarger.dichroic_m, enlarger.dichroic_c});
  if (!stored) {
    fmt::print(stderr, "[Calibration] Failed to save: {}\n", stored.message());
    return;
  }
  fmt::print(stderr, "New neutral filters: Y={:.1f}, M={:.1f}, C={:.1f} CC\n", (*stored)[0], (*stored)[1],
             (*stored)[2]);
  // The three settings go back to zero only after the save succeeded. Every earlier return keeps
  // them, so a failed save loses nothing that was dialled in.
  enlarger.dichroic_y = enlarger.dichroic_m = enlarger.dichroic_c = 0.0f;
}

// Shows a generated pattern by the same way as a decoded picture: a LoadedPicture with just its
// image filled in. The session gets it before the sources are rebuilt, and then the old frames and
// the old display are dropped so that nothing of the former picture stays on screen.
void App::load_pattern(bool ramps) {
  fit_view(view_);
  const std::vector<float> pixels = ramps ? calibration_pattern::calibration_ramps_pattern()
                                          : calibration_pattern::calibration_steps_pattern();
  raw_processing::LoadedPicture picture;
  picture.image = std::make_shared<const raw_processing::PictureImage>(
      std::uint32_t(calibration_pattern::kWidth), std::uint32_t(calibration_pattern::kHeight),
      to_frame_samples(pixels));
  session_.show_pattern(std::move(picture));
  renders_.rebuild_sources(view_context());
  renders_.invalidate();
  renders_.drop_frames();
  renders_.clear_display();
  fmt::print(stderr, "{}\n",
             ramps ? "Loaded calibration test pattern" : "Loaded grayscale calibration test pattern");
}

// Bands of the two band stages, by kind: false Selective, true Colorize.
template <typename F>
static auto with_band_stage(SettingsList& stages, bool colorize, F&& f) {
  // `f` is compiled for both settings types whatever `colorize` is at run time, so it may use only
  // what both have, such as `enabled` and `bands`. Both calls must also return the same type,
  // since the result type is deduced from the two returns.
  if (colorize) return f(look::find_stage_settings<film_simulation::ColorizeSettings>(stages));
  return f(look::find_stage_settings<film_simulation::SelectiveSettings>(stages));
}

// While a band is being edited this closes the editor and adds nothing, so the command works as a
// switch. Otherwise it turns the stage on, appends a default band and opens the editor on it.
void App::add_band(bool colorize) {
  if (band_editor_.target) {
    close_band_editor();
    return;
  }
  const std::size_t index = with_band_stage(develop_.stages, colorize, [](auto& stage) {
    stage.enabled = true;
    stage.bands.emplace_back();
    // The new band is the last one: with two bands before, the size is now 3 and the index 2.
    return stage.bands.size() - 1;
  });
  band_editor_ = {};
  band_editor_.target = BandTarget{colorize, index};
  // This flag makes Escape remove the band. `saved` stays empty, as there is no earlier qualifier
  // to return to.
  band_editor_.new_band = true;
}

// Selecting the band that is already being edited closes the editor. An index past the end gives
// no qualifier, and then the editor stays as it was, even when it is open on another band.
void App::select_band(bool colorize, std::uint64_t index) {
  if (band_editor_.target && band_editor_.target->colorize == colorize &&
      band_editor_.target->index == index) {
    close_band_editor();
    return;
  }
  std::optional<film_simulation::Qualifier> qualifier = with_band_stage(
      develop_.stages, colorize, [&](auto& stage) -> std::optional<film_simulation::Qualifier> {
        if (index >= stage.bands.size()) return std::nullopt;
        return stage.bands[index].qualifier;
      });
  if (!qualifier) return;
  band_editor_ = {};
  band_editor_.target = BandTarget{colorize, std::size_t(index)};
  // This copy is what Escape puts back; edits go straight into the stage's band.
  band_editor_.saved = std::move(qualifier);
}

// Forgets the target, the saved qualifier and the new-band flag but leaves the band itself alone.
// Closing therefore keeps the edits; a cancel has to restore the band before it calls this.
void App::close_band_editor() {
  band_editor_ = {};
}

// Escape puts the band's qualifier back (and removes a band added for this editing),
// Enter, Space or a double click keep it, Delete and Backspace reset its qualifier.
void App::band_editor_keys() {
  // While a text field has the keyboard, Enter, Space and Delete belong to it.
  if (!band_editor_.target || ImGui::GetIO().WantTextInput) return;
  const BandTarget target = *band_editor_.target;
  // `false` turns key repeat off, so a held key acts once. If several of these keys go down in one
  // frame, cancel wins over commit and commit over reset.
  const bool cancel = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  const bool commit = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false) ||
                      ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  const bool reset = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false);
  if (cancel) {
    with_band_stage(develop_.stages, target.colorize, [&](auto& stage) {
      // The index is checked again at each use, since the list may have become shorter after the
      // editor was opened. A selected band has `saved` and is restored; an added one has
      // `new_band` and is erased.
      if (band_editor_.saved && target.index < stage.bands.size())
        stage.bands[target.index].qualifier = *band_editor_.saved;
      if (band_editor_.new_band && target.index < stage.bands.size())
        stage.bands.erase(stage.bands.begin() + std::ptrdiff_t(target.index));
      return 0;
    });
    if (band_editor_.saved) renders_.render_clean_again();
    close_band_editor();
  } else if (commit) {
    close_band_editor();
  } else if (reset) {
    with_band_stage(develop_.stages, target.colorize, [&](auto& stage) {
      using Band = typename std::decay_t<decltype(stage.bands)>::value_type;
      // The default comes from the stage's own band type, as the two stages may differ in it. The
      // editor stays open after a reset.
      if (target.index < stage.bands.size()) stage.bands[target.index].qualifier = Band::default_qualifier();
      return 0;
    });
    renders_.render_clean_again();
  }
}

CropSetting App::crop_setting() const {
  const look::ModuleState& m = develop_.modules;
  return {m.crop_enabled, m.crop_rect};
}

// Takes the switch and the rectangle together. A crop that is off still keeps its rectangle.
void App::set_crop_setting(const CropSetting& crop) {
  develop_.modules.crop_enabled = crop.on;
  develop_.modules.crop_rect = crop.rect;
}

// The ratio is one of fractions of the picture, not of pixels, so it can be compared directly with
// the width and height of a CropRect. None means a free shape or no picture.
std::optional<float> App::crop_ratio() const {
  if (!session_.picture() || !session_.picture()->image) return std::nullopt;
  return crop_aspect(develop_.crop.ratio, float(session_.picture()->image->width()),
                     float(session_.picture()->image->height()));
}

// The callers here first check that no editor is open. Opening over an open one would save the
// switched-off crop as the one to return to, and cancelling would then lose the real crop.
void App::open_crop_editor(bool placing) {
  const CropSetting current = crop_setting();
  crop_ = {};
  crop_.saved = current;
  crop_.editing = true;
  crop_.placing = placing && !current.on;
  // A crop that is on is edited from where it is. Without one, placing begins with an empty
  // rectangle that follows the pointer, and otherwise the whole frame is the start.
  crop_.rect = current.on ? current.rect : (crop_.placing ? CropRect{0, 0, 0, 0} : kWholeFrame);
  // The crop is switched off while it is edited so that the whole frame is rendered around the
  // rectangle; its old rectangle is kept.
  set_crop_setting({false, current.rect});
  fit_view(view_);
  renders_.invalidate();
  renders_.drop_frames();
}

void App::commit_crop() {
  const CropRect r = crop_.rect;
  // A rectangle below the least area is not taken. The crop then stays off, as open_crop_editor
  // left it, and the editor closes all the same.
  if (r[2] * r[3] >= kCropMinArea) {
    set_crop_setting({true, r});
    log::debug(kLog, "crop   {:.3f} {:.3f} {:.3f} {:.3f}", r[0], r[1], r[2], r[3]);
  }
  crop_ = {};
  fit_view(view_);
  renders_.invalidate();
  renders_.drop_frames();
}

void App::cancel_crop() {
  // `saved` holds the switch as well as the rectangle, so this also undoes the switching off done
  // on opening.
  if (crop_.saved) set_crop_setting(*crop_.saved);
  crop_ = {};
  renders_.invalidate();
  renders_.drop_frames();
}

void App::reset_crop() {
  set_crop_setting({false, kWholeFrame});
  renders_.drop_frames();
  // With the editor open, its rectangle returns to the largest centred one of the chosen ratio.
  // For a square on a 3:2 picture the aspect is 0.667, which gives x 0.167, y 0, width 0.667,
  // height 1. `crop_.saved` is untouched, so Escape still brings back the crop from before the
  // editing.
  if (crop_.editing) {
    crop_.rect = kWholeFrame;
    if (auto a = crop_ratio()) crop_.rect = refit_rect(crop_.rect, *a);
  } else {
    fit_view(view_);
  }
  renders_.invalidate();
}

// C opens the editor (placing a new rectangle when there is no crop) and, open, C or
// Enter commit it; Escape cancels; A, F and V change the aspect and refit the rectangle.
void App::crop_keys() {
  const ImGuiIO& io = ImGui::GetIO();
  // With Ctrl or Super held, C, A, F and V are parts of shortcuts and must not act on the crop.
  if (io.WantTextInput || io.KeyCtrl || io.KeySuper) return;
  if (!crop_.editing) {
    // The picker and the band editor also use clicks on the picture, and the band editor shares
    // Enter and Escape, so C does not open the crop editor over either.
    if (ImGui::IsKeyPressed('C', false) && session_.picture() && !picker_.wb_picker_active &&
        !band_editor_.target)
      open_crop_editor(true);
    return;
  }
  if (ImGui::IsKeyPressed('C', false) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
    commit_crop();
    return;
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    cancel_crop();
    return;
  }
  look::CropRatioParams& ratio = develop_.crop.ratio;
  if (ImGui::IsKeyPressed('A', false))
    ratio.aspect_preset = next_aspect_preset(ratio.aspect_preset);
  else if (ImGui::IsKeyPressed('F', false))
    ratio.aspect_preset = flipped_aspect_preset(ratio.aspect_preset);
  else if (ImGui::IsKeyPressed('V', false))
    ratio.ratio_landscape = !ratio.ratio_landscape;
  else
    return;
  // While a rectangle is being placed no refit is needed, as crop_pointer builds it anew from the
  // pointer and the ratio.
  if (auto a = crop_ratio(); a && !crop_.placing) crop_.rect = refit_rect(crop_.rect, *a);
}

// The editor's pointer work and overlay over the picture drawn at `p0`-`p1`.
void App::crop_pointer(ImVec2 p0, ImVec2 p1) {
  const ImVec2 size(p1.x - p0.x, p1.y - p0.y);
  // Written as a negated comparison so that a NaN size is turned away too; the divisions below
  // need a positive size.
  if (!(size.x > 0) || !(size.y > 0)) return;
  const ImGuiIO& io = ImGui::GetIO();
  const bool known = ImGui::IsMousePosValid();
  // The pointer as a fraction of the picture: with the picture from x 100 to 500, a pointer at 200
  // gives 0.25. It is clamped, so a drag that leaves the picture goes on along its edge.
  const ImVec2 n = known ? ImVec2(std::clamp((io.MousePos.x - p0.x) / size.x, 0.0f, 1.0f),
                                  std::clamp((io.MousePos.y - p0.y) / size.y, 0.0f, 1.0f))
                         : ImVec2(0, 0);
  // Tested on the raw position, because the clamped `n` would look inside wherever the pointer
  // was.
  const bool inside = known && io.MousePos.x >= p0.x && io.MousePos.x <= p1.x && io.MousePos.y >= p0.y &&
                      io.MousePos.y <= p1.y &&
                      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const std::optional<float> aspect = crop_ratio();
  if (crop_.placing) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
    if (known) {
      // The first known pointer position becomes the fixed corner, with no button pressed; the
      // rectangle then stretches from it to the pointer.
      if (!crop_.place_anchor) crop_.place_anchor = n;
      crop_.rect = placed_rect(*crop_.place_anchor, n, aspect);
    }
    // Dragging gives up the rectangle that followed the pointer and begins a new one at `n`. A
    // click without a drag accepts the rectangle as it stands, unless it is still too small.
    if (inside && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
      crop_.placing = false;
      crop_.place_anchor.reset();
      start_crop_drag(crop_, std::nullopt, n);
    } else if (inside && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
               crop_.rect[2] * crop_.rect[3] >= kCropMinArea) {
      commit_crop();
      // commit_crop has cleared crop_, so there is no rectangle left to draw in this frame.
      return;
    }
  } else {
    const std::optional<std::uint8_t> over =
        known ? crop_handle_at(crop_.rect, p0, p1, io.MousePos) : std::nullopt;
    // A corner or edge handle reaches a little past the picture, where a side panel's
    // grip may lie (it then gives way to the handle): it takes hold there too.
    const bool on_handle =
        over && *over < 8 &&
        (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) || on_divider(io.MousePos));
    const bool grabbable = inside || on_handle;
    if (grabbable && over) {
      const std::uint8_t h = *over;
      ImGui::SetMouseCursor(h == 0 || h == 3   ? ImGuiMouseCursor_ResizeNWSE
                            : h == 1 || h == 2 ? ImGuiMouseCursor_ResizeNESW
                            : h == 4 || h == 5 ? ImGuiMouseCursor_ResizeNS
                            : h == 6 || h == 7 ? ImGuiMouseCursor_ResizeEW
                                               : ImGuiMouseCursor_Hand);
    }
    // `over` may be none here: a press in the picture but outside the rectangle starts a new
    // rectangle at that point.
    if (!crop_.drag_active && grabbable && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      start_crop_drag(crop_, over, n);
    if (crop_.drag_active) {
      // The rectangle is worked out from the one at the start of the drag, not from the last
      // frame's, so rounding and clamping do not add up. With the pointer position unknown it
      // keeps its last shape.
      if (known) crop_.rect = dragged_rect(crop_, n, aspect);
      if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        crop_.drag_active = false;
        crop_.handle.reset();
        crop_.grab.reset();
      }
    }
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  const CropRect& r = crop_.rect;
  const float left = p0.x + r[0] * size.x, right = p0.x + (r[0] + r[2]) * size.x;
  const float top = p0.y + r[1] * size.y, bottom = p0.y + (r[1] + r[3]) * size.y;
  const ImU32 dim = IM_COL32(0, 0, 0, 140);
  // Four strips darken all but the rectangle. The upper two calls span the full width and the side
  // strips fill only the height between them, so the translucent black is not laid twice at the
  // corners.
  list->AddRectFilled(p0, ImVec2(p1.x, top), dim);
  list->AddRectFilled(ImVec2(p0.x, bottom), p1, dim);
  list->AddRectFilled(ImVec2(p0.x, top), ImVec2(left, bottom), dim);
  list->AddRectFilled(ImVec2(right, top), ImVec2(p1.x, bottom), dim);
  // Before the pointer is known the rectangle is 0, 0, 0, 0: the strip below it darkens the whole
  // picture, and an outline with handles would only pile up in the top left corner.
  if (crop_.placing && !crop_.place_anchor) return;
  list->AddRect(ImVec2(left - 0.25f, top - 0.25f), ImVec2(right + 0.25f, bottom + 0.25f), IM_COL32_WHITE, 0,
                0, 0.5f);
  const ImU32 thirds = IM_COL32(80, 80, 80, 80);
  for (float t : {1.0f / 3.0f, 2.0f / 3.0f}) {
    const float x = left + (right - left) * t, y = top + (bottom - top) * t;
    list->AddLine(ImVec2(x, top), ImVec2(x, bottom), thirds, 0.5f);
    list->AddLine(ImVec2(left, y), ImVec2(right, y), thirds, 0.5f);
  }
  const float mx = (left + right) / 2, my = (top + bottom) / 2;
  // Listed in the order of the handle numbers that crop_handle_at returns, at the same points, so
  // what is drawn is what can be grabbed.
  const ImVec2 handles[8] = {{left, top}, {right, top}, {left, bottom}, {right, bottom},
                             {mx, top},   {mx, bottom}, {left, my},     {right, my}};
  for (const ImVec2& h : handles) {
    list->AddRectFilled(ImVec2(h.x - 4, h.y - 4), ImVec2(h.x + 4, h.y + 4), IM_COL32_WHITE);
    list->AddRect(ImVec2(h.x - 4.5f, h.y - 4.5f), ImVec2(h.x + 4.5f, h.y + 4.5f), IM_COL32_BLACK, 0, 0, 1.0f);
  }
}

std::optional<ImVec2> pointer_over(ImVec2 p0, ImVec2 p1, std::optional<ImVec2> last) {
  // An unknown mouse position keeps the last answer, while a known one outside the picture clears
  // it.
  if (!ImGui::IsMousePosValid()) return last;
  const ImVec2 m = ImGui::GetIO().MousePos;
  const bool inside = m.x >= p0.x && m.x <= p1.x && m.y >= p0.y && m.y <= p1.y;
  return inside ? std::optional(m) : std::nullopt;
}

void App::wb_pointer(ImVec2 p0, ImVec2 p1) {
  const ImVec2 size(p1.x - p0.x, p1.y - p0.y);
  if (!(size.x > 0) || !(size.y > 0)) return;
  picker_.wb_hover = pointer_over(p0, p1, picker_.wb_hover);
  if (!picker_.wb_hover) return;
  // The radius is a percentage of the drawn width: 5 on a picture 800 wide draws a circle of
  // radius 40.
  const float r = picker_.wb_radius_percent / 100.0f * size.x;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // A white ring with a black one just inside it stays visible on light and dark parts alike.
  list->AddCircle(*picker_.wb_hover, r, IM_COL32_WHITE, 0, 2.0f);
  list->AddCircle(*picker_.wb_hover, r - 1, IM_COL32_BLACK, 0, 1.0f);
  // The click only stores the point, as fractions of the drawn picture; apply_wb_pick does the
  // measuring.
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
      ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    picker_.wb_sample_point =
        std::array<float, 2>{std::clamp((picker_.wb_hover->x - p0.x) / size.x, 0.0f, 1.0f),
                             std::clamp((picker_.wb_hover->y - p0.y) / size.y, 0.0f, 1.0f)};
}

void App::apply_wb_pick() {
  if (!picker_.wb_sample_point) return;
  const std::array<float, 2> point = *picker_.wb_sample_point;
  // The point is used up before anything can fail, so a pick without a picture or without a result
  // is not tried again on the next call.
  picker_.wb_sample_point.reset();
  if (!session_.picture() || !session_.picture()->image) {
    fmt::print(stderr, "[WB Picker] No RAW image loaded\n");
    return;
  }
  const raw_processing::PictureImage& image = *session_.picture()->image;
  // The click was made on the rendered region, so its fractions are passed on together with that
  // region and not taken as fractions of the whole image.
  const Extent region = render_region(develop_.modules, image);
  if (auto wb = pick_white_balance(image.host(), image.width(), image.height(),
                                   {region.x, region.y, region.width, region.height}, point,
                                   picker_.wb_radius_percent)) {
    develop_.modules.white_balance = *wb;
    renders_.want_clean();
  }
}

App::PrefsCopy App::prefs_copy() const {
  const look::ModuleState& m = develop_.modules;
  // The values are matched to the members of PrefsCopy by position, so this list must follow the
  // order of their declaration.
  return {m.viewing,         m.behaviour.export_overwrite, m.performance, m.input, m.denoise,
          m.capture_sharpen, develop_.crop.ratio};
}

// Compares the settings with `before` and `key_before`, taken before the edits, and sets off what
// each change needs. Quick effects happen at once; history, preference files and reloads wait
// until no mouse button is held, so dragging a slider causes one of each and not one per frame.
void App::take_saves(Window& window, const PrefsCopy& before, std::uint64_t key_before) {
  look::ModuleState& m = develop_.modules;
  if (m.performance.cache_entries_per_stage != sent_cache_entries_) {
    sent_cache_entries_ = m.performance.cache_entries_per_stage;
    renders_.set_cache_entries(sent_cache_entries_);
  }
  if (m.viewing != before.viewing || m.behaviour.export_overwrite != before.overwrite ||
      m.performance != before.performance)
    preferences_dirty_ = true;
  const bool held = ImGui::IsAnyMouseDown();
  if (!held) {
    // While the crop editor is open the renders show the whole frame, which is no look
    // of the picture's: the history takes the look once the editor has closed.
    if (!crop_.editing)
      history_.record(m, develop_.stages, develop_.crop, look::look_digest(m, develop_.stages));
    // The flag outlives the frame that set it, so a change made during a drag is still written
    // after the release.
    if (preferences_dirty_) {
      preferences_dirty_ = false;
      save_viewing_settings(m.viewing);
      save_preferences(m.behaviour, m.performance, m.input.resolution_mode);
    }
  }
  if (sidebar_changed_ || sidebar_.dirty) {
    sidebar_changed_ = false;
    sidebar_.dirty = false;
    save_sidebar_layout(sidebar_);
  }
  if (look::look_digest(m, develop_.stages) != key_before) window.request_repaint();
  look::InputParams input = m.input, input_before = before.input;
  // The display mode is made equal on both sides, so that changing it alone does not decode the
  // picture again.
  input.display_mode = input_before.display_mode;
  bool flagged = false;
  // A decode change is tested first because its reload also covers a develop change made in the
  // same frame.
  if (session_.path() && (input != input_before || m.performance.gpu != before.performance.gpu)) {
    decode_settings_changed_ = flagged = true;
  } else if (session_.path() && (m.denoise != before.denoise || m.capture_sharpen != before.sharpen)) {
    develop_settings_changed_ = flagged = true;
  }
  if (m.performance.preview_resolution != before.performance.preview_resolution)
    renders_.rebuild_sources(view_context());
  // The flagged settings reach the picture through the reload below, so the present key is marked
  // as rendered already.
  if (flagged) renders_.mark_rendered(render_key());
  if (develop_.crop.ratio != before.ratio)
    if (auto a = crop_ratio()) {
      // An open editor has its own rectangle refitted; otherwise the crop in force is. While
      // placing neither applies, as the crop is switched off then.
      if (crop_.editing && !crop_.placing)
        crop_.rect = refit_rect(crop_.rect, *a);
      else if (m.crop_enabled)
        m.crop_rect = refit_rect(m.crop_rect, *a);
    }
  if (decode_settings_changed_ && !session_.loading() && !held) {
    // Both flags are cleared, since opening the picture again also develops it; a develop flag
    // left standing would start that work a second time.
    decode_settings_changed_ = develop_settings_changed_ = false;
    // The flag may have waited over several frames for a load or a drag to end, so the path is
    // checked again.
    if (session_.path()) {
      session_.reload() = {true, true, true};
      open_picture(*session_.path());
    }
  }
  if (develop_settings_changed_ && !session_.loading() && !held) {
    develop_settings_changed_ = false;
    session_.reload() = {true, true, true};
    session_.develop_again(*this);
  }
}

// `--progress f`: a made-up batch over the sheet's entries at f, and the toast at the
// step f reaches, so the progress displays can be looked at without a job.
void App::show_progress_demo() {
  if (!progress_demo_) return;
  // NaN would pass through std::clamp unchanged and spoil the conversions to integers, so it
  // becomes 0.
  const float f = std::clamp(std::isnan(*progress_demo_) ? 0.0f : *progress_demo_, 0.0f, 1.0f);
  if (sheet_.batch_size() == 0 && sheet_.listed().sheet && !sheet_.listed().sheet->entries.empty()) {
    // A batch that already has a size is left alone. The size is at least 2 and the count goes up
    // to size - 1, so one entry still looks unfinished at f = 1. Five entries at 0.5 give 2 done.
    sheet_.batch_size() = std::max<std::size_t>(sheet_.listed().sheet->entries.size(), 2);
    sheet_.batch_done() = std::size_t(std::lround(f * float(sheet_.batch_size() - 1)));
  }
  job_progress_.shown = f;
  // Steps count from 1: f = 0 gives 1, and the cap keeps f = 1 from giving kToastSteps + 1.
  const std::uint64_t step = std::min<std::uint64_t>(std::uint64_t(f * float(kToastSteps)) + 1, kToastSteps);
  if (toast_.current_code != step)
    toast_step(toast_, step, ProgressToast::Clock::now() - std::chrono::seconds(60));
  toast_.shown_progress = f;
}

}  // namespace tintaver::app
