// Presets: named looks stored one JSON file each in the "presets" folder of the
// configuration directory, their exact file form, and the in-memory store that
// mirrors the folder, watched for changes other programs make.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "look/look.hpp"
#include "util/result.hpp"

namespace tintaver::presets {

enum class PresetMode : std::uint8_t { Layered, WholeLook };

// An index into the swatch palette, or an explicit red, green, blue colour.
struct PresetColour {
  std::variant<std::uint8_t, std::array<std::uint8_t, 3>> value = std::uint8_t{0};

  static PresetColour palette(std::uint8_t index) { return PresetColour{index}; }
  static PresetColour custom(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return PresetColour{std::array<std::uint8_t, 3>{r, g, b}};
  }
  bool operator==(const PresetColour&) const = default;
};

struct Preset {
  std::string name;
  PresetColour colour;
  std::uint64_t created = 0;  // milliseconds since the epoch; 0: not yet stamped
  PresetMode mode = PresetMode::Layered;
  look::Look modules;

  bool operator==(const Preset&) const = default;
};

// The pretty form, two spaces a level, no line break at the end.
std::string preset_text(const Preset& preset);
Result<Preset> parse_preset(std::string_view text);
Result<Preset> read_preset(const std::filesystem::path& path);
// Written through a temporary sibling (not ending in ".json") and a rename, so a
// failed write leaves the old file as it was.
Status write_preset(const std::filesystem::path& path, const Preset& preset);

// Lower-case ASCII letters and digits, runs of anything else as one "-", never at
// either end; "preset" when nothing is left.
std::string preset_slug(std::string_view name);
bool colour_in_list(const PresetColour& colour, const std::vector<PresetColour>& list);

struct PresetEntry {
  std::string stem;
  Preset preset;
};

class PresetWatcher;

class PresetStore {
 public:
  // The store over `dir` (the configuration directory joined with "presets" when
  // `open` is used), loaded at once.
  explicit PresetStore(std::optional<std::filesystem::path> dir);
  ~PresetStore();
  PresetStore(PresetStore&&) noexcept;
  PresetStore& operator=(PresetStore&&) noexcept;
  static PresetStore open();
  // A store of the given presets in memory, sorted as a loaded list is; without a
  // folder it cannot save.
  static PresetStore of_entries(std::vector<PresetEntry> entries);

  void reload();
  // Once per frame: starts the watcher on first use, reloads when the folder changed.
  // `wake` is called from the watcher's thread after each change, so that a frame
  // follows a change another program made without waiting for input.
  void poll_watch(std::function<void()> wake = {});

  Result<std::filesystem::path> path_for(std::string_view stem) const;
  // Every operation on a stem the store does not list fails with "no preset named {}".
  Result<std::string> save(Preset preset);
  Result<std::string> rename(std::string_view stem, std::string new_name);
  Result<std::string> duplicate(std::string_view stem);
  Status remove(std::string_view stem);
  Status replace_modules(std::string_view stem, look::Look look);
  Status update(std::string_view stem, look::Look look, PresetColour colour, PresetMode mode);
  Result<std::string> import(const std::filesystem::path& file);
  Status export_to(std::string_view stem, const std::filesystem::path& destination) const;

  const std::vector<PresetEntry>& presets() const { return presets_; }
  const std::optional<std::filesystem::path>& dir() const { return dir_; }
  const std::optional<std::string>& error() const { return error_; }
  bool watching() const;

 private:
  PresetEntry* find(std::string_view stem);
  void sort();
  // Stems taken by a loaded preset or by any "*.json" file in the folder.
  std::string unique_stem(std::string_view name, std::optional<std::string_view> renaming) const;
  Status write_entry(std::string_view stem, const Preset& preset) const;

  std::vector<PresetEntry> presets_;
  std::optional<std::filesystem::path> dir_;
  std::optional<std::string> error_;
  enum class WatchState : std::uint8_t { NotStarted, Watching, Failed } watch_state_ = WatchState::NotStarted;
  std::unique_ptr<PresetWatcher> watcher_;
};

}  // namespace tintaver::presets
