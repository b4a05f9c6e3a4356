// The presets panel's side of the window: its view state, the action it returned this
// frame, the thumbnails of its thumbnail view with the small copy of the open picture
// they are rendered from, and the presets the command line applies at start-up.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "presets/preset_thumbs.hpp"
#include "raw/raw_processing.hpp"
#include "render/render_input.hpp"
#include "sidebar/panels/presets_panel.hpp"

namespace tintaver::app {

class PresetsSession {
 public:
  explicit PresetsSession(presets::PresetStore store) : store_(std::move(store)) {}

  // The thumbnails and their source go while the thumbnail view is hidden.
  void drop_thumbs();
  // The thumbnails' source follows the open picture, at a sixteenth, kept until the
  // picture changes; none without a picture.
  void follow_picture(const raw_processing::SharedPicture& open, look::ResolutionMode mode);
  // Logs the number of presets listed when it changed.
  void note_listed(std::size_t count);

  // The presets on disk the panel lists and edits.
  presets::PresetStore& store() { return store_; }
  const presets::PresetStore& store() const { return store_; }
  sidebar::presets_panel::PresetsPanelState& view() { return view_; }
  const sidebar::presets_panel::PresetsPanelState& view() const { return view_; }
  presets::PresetThumbs& thumbs() { return thumbs_; }
  const presets::PresetThumbs& thumbs() const { return thumbs_; }
  const std::optional<RenderInput>& thumb_source() const { return thumb_source_; }
  // What the panel, its popups or its questions returned this frame.
  std::optional<sidebar::presets_panel::PresetAction>& action() { return action_; }
  // The `--preset-apply` names still to apply, once the picture is loaded.
  std::optional<std::string>& startup_names() { return startup_names_; }

 private:
  presets::PresetStore store_;
  sidebar::presets_panel::PresetsPanelState view_;
  presets::PresetThumbs thumbs_;
  // The open picture at a sixteenth for the thumbnails, kept until the picture changes.
  raw_processing::SharedPicture thumb_picture_;
  std::optional<RenderInput> thumb_source_;
  std::optional<sidebar::presets_panel::PresetAction> action_;
  std::optional<std::string> startup_names_;
  // How many presets the panel listed when the count was last logged.
  std::optional<std::size_t> listed_;
};

}  // namespace tintaver::app
