// What the window hands the develop panel besides the look: the facts record its
// bodies show (the cache size, the automatic sharpening radius, the still-picture and
// view notes, the demosaic algorithm Auto resolved to, the Scanner's histograms), made
// from the open picture and the last render replies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "film_data/profile.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/stages/bands/band_stage.hpp"
#include "look/develop_state.hpp"
#include "look/sidebar_layout.hpp"
#include "raw/raw_processing.hpp"
#include "sidebar/controls/ctl.hpp"
#include "sidebar/controls/modules/pinned.hpp"
#include "sidebar/panels/left.hpp"

namespace tintaver::app {

// What the window knows of the open picture and its renders.
struct FactsSource {
  std::uint64_t cache_bytes = 0;                // the last render reply's stage caches
  std::optional<std::string_view> file_name{};  // none: no picture is open
  std::optional<float> capture_radius{};        // the picture's automatic sharpening radius
  std::uint8_t mosaic_code = 255;               // the demosaic option the decode used; 255 for none
  bool graded_view = false;                     // the Graded view is chosen
  bool embedded_preview = false;                // the open file carries the camera's own rendering
};

sidebar::BodyFacts body_facts(const FactsSource& source, std::shared_ptr<const sidebar::ScanHistograms> scan);

// The LUT export module's notes for the look: the refusal of a scanned negative (when
// the film profile loaded for the view is that of the look's stock), the destination,
// what the table leaves out and the warning while bands travel in it.
void add_lut_notes(sidebar::BodyFacts& facts, const look::DevelopState& look, const film_data::Profile* film,
                   const std::optional<std::filesystem::path>& picture);

// The open picture's name as the headers show it: the path's last component when it
// is a plain name, ill-formed UTF-8 replaced; empty otherwise.
std::string picture_file_name(const std::optional<std::filesystem::path>& picture);

// The facts the Info card shows beside the open picture's name: those the file of
// `named` states, `named` being the picture in hand while it is the one the session
// names; none while another file loads (the card's name is then already the new one).
std::optional<sidebar::left::PictureFacts> info_card_facts(const raw_processing::LoadedPicture* named);

// What the module headers show of the frame besides the look.
struct StatusSource {
  std::string file_name;  // the Input header's readout; empty: its fallback
  look::ResolutionMode draft = look::ResolutionMode::Half, working = look::ResolutionMode::Full;
  std::optional<float> job_progress;                   // the export's or the LUT bake's, while one runs
  float job_glow = 0.0f;                               // the flash after an export that wrote its file
  look::ModuleId job_module = look::ModuleId::Export;  // whose pill the progress and glow are
  bool loading = false;                                // a picture is being read or developed
  std::optional<float> load_step, denoise_step, sharpen_step;  // the load's steps (LoadSteps)
};

// "{} · {}" with the draft and the working resolution ("Full", "1/2" ... "1/16").
std::string resolution_summary(look::ResolutionMode draft, look::ResolutionMode working);

// The headers' status: the picture's name in slot 0, the resolution summary in slot 2,
// the running job on its own module's pill, and the busy bands of the load's steps:
// Input while the file is read and decoded, Denoise and Capture while they develop it.
sidebar::HeadStatus head_status(const StatusSource& source);

// The Scanner's histograms of a published analysis: its input and its output
// luminance; none until both arrived.
std::shared_ptr<const sidebar::ScanHistograms> scan_histograms(
    const film_simulation::ScanAnalysisRequest::Published& published);

// The band stage whose editor wants the picture's colour distribution: Selective (0)
// while its card is open, listed and on a tab that can show it, else Colorize (1)
// likewise; none while the right panel is closed or neither card can be seen.
std::optional<film_simulation::BandStage> band_editor_stage(const look::SidebarState& sidebar);

}  // namespace tintaver::app
