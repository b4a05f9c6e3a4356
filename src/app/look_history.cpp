/*
 * Keeps the current look between two stacks of snapshots. record pushes the current look onto the
 * undo stack, while undo and redo move it across to the opposite stack through step. Snapshots own
 * clones of their stage settings, so later edits to the live look do not reach the history.
 */
#include "app/look_history.hpp"

namespace tintaver::app {

HistorySnapshot::HistorySnapshot(const look::ModuleState& m, const SettingsList& s, const look::CropState& c,
                                 std::uint64_t k)
    : modules(m), crop(c), key(k) {
  stages.reserve(s.size());
  for (const auto& stage : s) stages.push_back(stage->clone_box());
}

HistorySnapshot& HistorySnapshot::operator=(const HistorySnapshot& o) {
  // The copy is built first and then moved in, so a throw while cloning leaves this snapshot as it
  // was.
  if (this != &o) *this = HistorySnapshot(o);
  return *this;
}

void LookHistory::record(const look::ModuleState& modules, const SettingsList& stages,
                         const look::CropState& crop, std::uint64_t key) {
  if (key == current_.key) return;
  undo_.push_back(std::move(current_));
  if (undo_.size() > kUndoDepth) undo_.pop_front();
  current_ = HistorySnapshot(modules, stages, crop, key);
  redo_.clear();
}

std::optional<HistorySnapshot> LookHistory::step(std::deque<HistorySnapshot>& from,
                                                 std::deque<HistorySnapshot>& to) {
  if (from.empty()) return std::nullopt;
  to.push_back(std::move(current_));
  current_ = std::move(from.back());
  from.pop_back();
  // Returns a copy with its own clones; current_ keeps the look for the next key comparison.
  return current_;
}

std::optional<HistorySnapshot> LookHistory::undo() {
  return step(undo_, redo_);
}
std::optional<HistorySnapshot> LookHistory::redo() {
  return step(redo_, undo_);
}

void LookHistory::reset(HistorySnapshot snapshot) {
  undo_.clear();
  redo_.clear();
  current_ = std::move(snapshot);
}

void restore_look(look::DevelopState& develop, HistorySnapshot snapshot) {
  develop.modules = std::move(snapshot.modules);
  develop.stages = std::move(snapshot.stages);
  develop.crop = snapshot.crop;
}

}  // namespace tintaver::app
