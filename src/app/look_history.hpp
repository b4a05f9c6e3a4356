// The undo history of looks: one snapshot per completed change of the look key, at
// most 200 to go back to, and the looks undone to go forward to again.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "look/develop_state.hpp"

namespace tintaver::app {

inline constexpr std::size_t kUndoDepth = 200;

struct HistorySnapshot {
  look::ModuleState modules;
  SettingsList stages;
  // The crop's ratio, which a ratio chip changes together with the rectangle.
  look::CropState crop;
  std::uint64_t key = 0;

  HistorySnapshot() = default;
  HistorySnapshot(const look::ModuleState& m, const SettingsList& s, const look::CropState& c,
                  std::uint64_t k);
  HistorySnapshot(const HistorySnapshot& o) : HistorySnapshot(o.modules, o.stages, o.crop, o.key) {}
  HistorySnapshot& operator=(const HistorySnapshot& o);
  HistorySnapshot(HistorySnapshot&&) = default;
  HistorySnapshot& operator=(HistorySnapshot&&) = default;
};

class LookHistory {
 public:
  // A new current look unless the key is the current one's; the redo stack empties.
  void record(const look::ModuleState& modules, const SettingsList& stages, const look::CropState& crop,
              std::uint64_t key);
  // The look stepped to, or none when there is nothing to step to.
  std::optional<HistorySnapshot> undo();
  std::optional<HistorySnapshot> redo();
  void reset(HistorySnapshot snapshot);

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  const HistorySnapshot& current() const { return current_; }

 private:
  // Moves the current look onto `to` and makes the newest of `from` current.
  std::optional<HistorySnapshot> step(std::deque<HistorySnapshot>& from, std::deque<HistorySnapshot>& to);

  HistorySnapshot current_;
  std::deque<HistorySnapshot> undo_, redo_;
};

// Puts a snapshot into the develop state as a whole: its develop values (the viewing,
// performance, export and overwrite preferences among them, whose changes the history
// records as steps), its stage settings and the crop's ratio.
void restore_look(look::DevelopState& develop, HistorySnapshot snapshot);

}  // namespace tintaver::app
