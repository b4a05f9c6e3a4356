// The per-user settings file "settings.json": the viewing, behaviour and performance
// preferences, the last opened picture, the window size, the working resolution and
// the sidebar layout. Nothing is cached: every change reads the file, replaces its
// part and writes the whole file back.
#pragma once

#include <array>
#include <filesystem>
#include <optional>

#include "look/enums.hpp"
#include "look/params.hpp"
#include "look/sidebar_layout.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace tintaver {

// The settings file's root record, its members in written order (the three records
// stand flattened in the root object).
struct Settings {
  look::ViewingParams viewing;
  std::optional<std::filesystem::path> last_dir;
  std::optional<std::filesystem::path> last_file;
  std::optional<std::array<float, 2>> window_size;  // inner width and height in points
  look::BehaviourParams behaviour;
  look::PerformanceParams performance;
  look::ResolutionMode working_resolution = look::ResolutionMode::Full;
  look::SidebarState sidebar = look::default_sidebar_state();
  // The text of a `sidebar` member that did not read: the layout took its defaults,
  // and the text is written back as it stood until the layout itself is saved.
  std::optional<std::string> unread_sidebar;

  bool operator==(const Settings&) const = default;
};

// TINTAVER_SETTINGS when set to a non-empty value; else "settings.json" in the
// per-user configuration folder ($XDG_CONFIG_HOME, or ~/.config, then "tintaver");
// none when no home folder can be found.
std::optional<std::filesystem::path> settings_path();

// The folder of the settings file, which also holds the catalogue and the presets.
std::optional<std::filesystem::path> config_dir();

// The whole settings text as it is written: pretty JSON with two-space indentation
// and no line feed after the closing brace.
Result<std::string> serialize_settings(const Settings& s);

// Reads settings text. A failure names the member that failed, with its line and column.
// A `sidebar` that does not read only costs the layout: it takes its defaults with a
// warning naming the member, and the other settings are kept.
Result<Settings> parse_settings(std::string_view text);

// Reads the settings file; never fails. A missing file gives the defaults. A file that
// cannot be read or parsed gives the defaults with a warning and is moved aside
// ("settings.json.bad", "settings.json.bad.1" ...) so the next save cannot destroy it.
Settings load_settings();

// Writes the whole file through a temporary sibling renamed into place, creating the
// folder when it is missing.
Status save_settings(const Settings& s);

// Load, replace one part, save; a failure is logged as a warning only.
void save_sidebar_layout(const look::SidebarState& sidebar);
void save_viewing_settings(const look::ViewingParams& viewing);
void save_preferences(const look::BehaviourParams& behaviour, const look::PerformanceParams& performance,
                      look::ResolutionMode working_resolution);
// Stores the picture as `last_file` and its folder as `last_dir`. Call it only after
// the picture has loaded, so that a file that fails to open is not offered next time.
void save_last_file(const std::filesystem::path& picture);
void save_window_size(float width, float height);

}  // namespace tintaver
