// What the window hands the develop panel besides the look: the facts record its
// bodies show (the cache size, the automatic sharpening radius, the still-picture and
// view notes, the demosaic algorithm Auto resolved to, the Scanner's histograms), made
// from the open picture and the last render replies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "film_simulation/band_stage.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "look/sidebar_layout.hpp"
#include "sidebar/controls/ctl.hpp"

namespace tintaver::app {

// What the window knows of the open picture and its renders.
struct FactsSource {
  std::uint64_t cache_bytes = 0;             // the last render reply's stage caches
  std::optional<std::string_view> file_name;  // none: no picture is open
  std::optional<float> capture_radius;       // the picture's automatic sharpening radius
  std::uint8_t mosaic_code = 255;            // the demosaic option the decode used; 255 for none
  bool graded_view = false;                  // the Graded view is chosen
  bool embedded_preview = false;             // the open file carries the camera's own rendering
};

sidebar::BodyFacts body_facts(const FactsSource& source, std::shared_ptr<const sidebar::ScanHistograms> scan);

// The Scanner's histograms of a published analysis: its input and its output
// luminance; none until both arrived.
std::shared_ptr<const sidebar::ScanHistograms> scan_histograms(
    const film_simulation::ScanAnalysisRequest::Published& published);

// The band stage whose editor wants the picture's colour distribution: Selective (0)
// while its card is open, listed and on a tab that can show it, else Colorize (1)
// likewise; none while the right panel is closed or neither card can be seen.
std::optional<film_simulation::BandStage> band_editor_stage(const look::SidebarState& sidebar);

}  // namespace tintaver::app
