#include "app/panel_facts.hpp"

#include <algorithm>
#include <utility>

#include "sidebar/controls/modules/mod.hpp"

namespace tintaver::app {

sidebar::BodyFacts body_facts(const FactsSource& source, std::shared_ptr<const sidebar::ScanHistograms> scan) {
  sidebar::BodyFacts facts;
  facts.cache_summary = sidebar::cache_summary(source.cache_bytes);
  if (source.file_name) facts.auto_radius = sidebar::auto_radius_note(source.capture_radius);
  facts.still_note = sidebar::still_picture_note(source.file_name);
  if (source.file_name && source.graded_view && !source.embedded_preview)
    facts.view_note = "No embedded JPEG in this file — showing the render instead.";
  facts.resolved_demosaic = source.file_name ? source.mosaic_code : 255;
  facts.scan = std::move(scan);
  return facts;
}

std::shared_ptr<const sidebar::ScanHistograms> scan_histograms(
    const film_simulation::ScanAnalysisRequest::Published& published) {
  if (!published.input || !published.output_luminance) return nullptr;
  auto histograms = std::make_shared<sidebar::ScanHistograms>();
  histograms->input = *published.input;
  histograms->output = *published.output_luminance;
  return histograms;
}

std::optional<film_simulation::BandStage> band_editor_stage(const look::SidebarState& sidebar) {
  if (sidebar.right_closed) return std::nullopt;
  const bool any_tab = sidebar.tab == look::SidebarTab::Basic || sidebar.tab == look::SidebarTab::Favs;
  const auto shown = [&](look::ModuleId module) {
    const auto open = sidebar.open.find(module);
    const auto visible = sidebar.visible.find(module);
    const bool on_tab = any_tab || std::any_of(sidebar::sidebar_sections().begin(), sidebar::sidebar_sections().end(),
                                               [&](const sidebar::SidebarSection& s) {
                                                 return s.tab == sidebar.tab &&
                                                        std::any_of(s.modules.begin(), s.modules.end(),
                                                                    [&](const auto& m) { return m.id == module; });
                                               });
    return on_tab && (open == sidebar.open.end() || open->second) &&
           (visible == sidebar.visible.end() || visible->second);
  };
  if (shown(look::ModuleId::Selective)) return film_simulation::BandStage::Selective;
  if (shown(look::ModuleId::Colorize)) return film_simulation::BandStage::Colorize;
  return std::nullopt;
}

}  // namespace tintaver::app
