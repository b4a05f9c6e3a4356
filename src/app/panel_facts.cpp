/*
 * Translates what the window knows into the plain records the panels draw. body_facts makes a
 * fresh record and add_lut_notes then adds the LUT module's notes to it, so it has to run second.
 * head_status builds the matching record for the module headers. A null film profile, picture or
 * analysis part is tested before use.
 */
#include "app/panel_facts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/mask_overlay.hpp"
#include "export/lut_bake.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/panels/lut_destination.hpp"
#include "util/utf8.hpp"

namespace tintaver::app {

sidebar::BodyFacts body_facts(const FactsSource& source,
                              std::shared_ptr<const sidebar::ScanHistograms> scan) {
  sidebar::BodyFacts facts;
  facts.cache_summary = sidebar::cache_summary(source.cache_bytes);
  if (source.file_name) facts.auto_radius = sidebar::auto_radius_note(source.capture_radius);
  facts.still_note = sidebar::still_picture_note(source.file_name);
  if (source.file_name && source.graded_view && !source.embedded_preview)
    facts.view_note = "No embedded JPEG in this file — showing the render instead.";
  // 255 stands for no demosaic option, also when mosaic_code carries a value but no picture is
  // open.
  facts.resolved_demosaic = source.file_name ? source.mosaic_code : 255;
  facts.scan = std::move(scan);
  return facts;
}

std::shared_ptr<const sidebar::ScanHistograms> scan_histograms(
    const film_simulation::ScanAnalysisRequest::Published& published) {
  // Both halves are needed, so an input histogram that arrived alone yields null rather than a
  // half-filled pair.
  if (!published.input || !published.output_luminance) return nullptr;
  auto histograms = std::make_shared<sidebar::ScanHistograms>();
  histograms->input = *published.input;
  histograms->output = *published.output_luminance;
  return histograms;
}

std::optional<film_simulation::BandStage> band_editor_stage(const look::SidebarState& sidebar) {
  if (sidebar.right_closed) return std::nullopt;
  const bool any_tab = sidebar.tab == look::SidebarTab::Basic || sidebar.tab == look::SidebarTab::Favs;
  // A card is shown when its tab lists it and it is neither folded nor hidden. Modules without an
  // entry in the open or visible map count as open and visible. On Basic and Favs the section
  // tables are not searched, so the two map lookups decide alone.
  const auto shown = [&](look::ModuleId module) {
    const auto open = sidebar.open.find(module);
    const auto visible = sidebar.visible.find(module);
    const bool on_tab =
        any_tab || std::any_of(sidebar::sidebar_sections().begin(), sidebar::sidebar_sections().end(),
                               [&](const sidebar::SidebarSection& s) {
                                 return s.tab == sidebar.tab &&
                                        std::any_of(s.modules.begin(), s.modules.end(),
                                                    [&](const auto& m) { return m.id == module; });
                               });
    return on_tab && (open == sidebar.open.end() || open->second) &&
           (visible == sidebar.visible.end() || visible->second);
  };
  // With both cards in sight Selective wins, as one stage at most can be returned.
  if (shown(look::ModuleId::Selective)) return film_simulation::BandStage::Selective;
  if (shown(look::ModuleId::Colorize)) return film_simulation::BandStage::Colorize;
  return std::nullopt;
}

void add_lut_notes(sidebar::BodyFacts& facts, const look::DevelopState& look, const film_data::Profile* film,
                   const std::optional<std::filesystem::path>& picture) {
  const auto& enlarger = look::find_stage_settings<film_simulation::EnlargerSettings>(look.stages);
  // The refusal needs a loaded profile of the look's own stock, a route that does not print and a
  // film that is not a positive. A profile of another stock is ignored, because its type says
  // nothing about the look's film.
  if (film && film->info.stock == look.modules.film_stock &&
      enlarger.route != film_simulation::NegativeOutput::Print &&
      film->info.type != film_data::ProfileType::Positive)
    facts.lut_refusal =
        "A scanned negative cannot be a LUT — the inversion is discontinuous. Switch Paper on for the print, "
        "or "
        "load a slide stock.";
  facts.lut_destination = sidebar::lut_destination_note(look.modules.lut_export.destination, picture);
  std::string names;
  // Two steps named A and B give "Not in the LUT: A, B."; with no active step the note stays
  // unset.
  for (const std::uint8_t step : lut_bake::active_steps(look.modules.white_balance, look.stages))
    names += (names.empty() ? "" : ", ") + std::string(lut_bake::step_name(step));
  if (!names.empty()) facts.lut_left_out = fmt::format("Not in the LUT: {}.", names);
  const auto& selective = look::find_stage_settings<film_simulation::SelectiveSettings>(look.stages);
  const auto& colorize = look::find_stage_settings<film_simulation::ColorizeSettings>(look.stages);
  // Uses the same filter as the mask overlay: an enabled stage whose bands are all off or at
  // opacity 0 gives no warning.
  if ((selective.enabled && !selective_mask_qualifiers(selective.bands).empty()) ||
      (colorize.enabled && !colorize_mask_qualifiers(colorize.bands).empty()))
    facts.lut_selective =
        "Selective is in the LUT: bands drawn on this frame travel to every other, and their edges soften in "
        "the "
        "table.";
}

std::optional<sidebar::left::PictureFacts> info_card_facts(const raw_processing::LoadedPicture* named) {
  // The picture, its decoded data and the facts in it can each be missing, so all three are
  // checked before the dereference.
  if (named == nullptr || !named->decoded || !named->decoded->facts) return std::nullopt;
  const librawload::ShotFacts& shot = *named->decoded->facts;
  return sidebar::left::PictureFacts{shot.make,      shot.model,   shot.lens,      shot.timestamp,
                                     shot.iso_speed, shot.shutter, shot.aperture,  shot.focal_len,
                                     shot.width,     shot.height,  shot.focal_35mm};
}

std::string picture_file_name(const std::optional<std::filesystem::path>& picture) {
  if (!picture) return {};
  const std::filesystem::path last = picture->filename();
  // A path ending in a separator has an empty last component; this and the dot names give an empty
  // string.
  if (last.empty() || last == "." || last == "..") return {};
  const std::string bytes = last.string();
  std::string name;
  // Copies well-formed sequences and puts one U+FFFD in place of each faulty one. The loop relies
  // on utf8_sequence reporting a length of at least 1, or rest would never shrink.
  for (std::string_view rest = bytes; !rest.empty();) {
    const Utf8Sequence sequence = utf8_sequence(rest);
    if (sequence.fault == Utf8Fault::None)
      name += rest.substr(0, sequence.length);
    else
      name += "\xEF\xBF\xBD";
    // A length beyond the end would make remove_prefix undefined, hence the min.
    rest.remove_prefix(std::min(sequence.length, rest.size()));
  }
  return name;
}

std::string resolution_summary(look::ResolutionMode draft, look::ResolutionMode working) {
  return fmt::format("{} · {}", look::resolution_label(draft), look::resolution_label(working));
}

sidebar::HeadStatus head_status(const StatusSource& source) {
  sidebar::HeadStatus status;
  status.slots = {source.file_name, std::string(), resolution_summary(source.draft, source.working)};
  status.pill_progress = source.job_progress;
  status.pill_glow = source.job_glow;
  status.pill_module = source.job_module;
  // The load's busy entry is left out once its step reaches 1, whereas a denoise or sharpen step
  // of 1 still sets a full one. A negative step counts as 0.
  if (source.loading && source.load_step && *source.load_step < 1.0f)
    status.busy[look::ModuleId::Input] = std::max(*source.load_step, 0.0f);
  if (source.denoise_step)
    status.busy[look::ModuleId::Denoise] = std::clamp(*source.denoise_step, 0.0f, 1.0f);
  if (source.sharpen_step)
    status.busy[look::ModuleId::CaptureSharpen] = std::clamp(*source.sharpen_step, 0.0f, 1.0f);
  return status;
}

}  // namespace tintaver::app
