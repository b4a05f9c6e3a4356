/*
 * Connects control ids with their names, their groups and the modules that own them. The group and
 * module tables come from the macro lists and are checked against each other during compilation.
 * At run time, parsing looks a name up in a map built once from the array of all ids, and bar
 * items add one reserved word on top. Most lookups index the tables directly, so they need an id
 * that a list holds.
 */
#include "look/control_id.hpp"

#include <algorithm>
#include <ostream>
#include <unordered_map>

namespace tintaver::look {
namespace {

// Rows stand in `ControlGroup` order, so a group's byte is also its row number.
struct GroupTable {
  std::string_view name;
  // The prefix the diagnostic form drops from a member's name.
  std::string_view word;
};

#define TINTAVER_GROUP_TABLE(group, list, word) GroupTable{#group, word},
constexpr GroupTable kGroups[kControlGroupCount] = {TINTAVER_CONTROL_GROUPS(TINTAVER_GROUP_TABLE)};
#undef TINTAVER_GROUP_TABLE

// The control group each module's row names, written as the group's enumerator; empty
// for a module without controls.
#define TINTAVER_MODULE_GROUP(id, name, title, icon, tab, group, ...) \
  std::string_view(#group) == "None" ? std::string_view() : std::string_view(#group),
constexpr std::string_view kModuleGroups[kModuleCount] = {TINTAVER_MODULES(TINTAVER_MODULE_GROUP)};
#undef TINTAVER_MODULE_GROUP

// The module of every group: the one module whose row names it.
constexpr std::array<ModuleId, kControlGroupCount> kGroupModules = [] {
  std::array<ModuleId, kControlGroupCount> out{};
  for (std::size_t g = 0; g < kControlGroupCount; ++g) {
    std::size_t owners = 0;
    for (std::size_t m = 0; m < kModuleCount; ++m)
      if (kModuleGroups[m] == kGroups[g].name) {
        out[g] = static_cast<ModuleId>(m);
        ++owners;
      }
    // This runs during compilation, so a group that no module names, or that two modules name,
    // stops the build here.
    if (owners != 1) throw "every control group belongs to exactly one module";
  }
  return out;
}();
// Covers the opposite direction: the loop above searches by group, so it would not notice a module
// row whose group name matches nothing.
static_assert(
    [] {
      for (std::string_view group : kModuleGroups) {
        if (group.empty()) continue;
        bool known = false;
        for (const GroupTable& t : kGroups) known |= t.name == group;
        if (!known) return false;
      }
      return true;
    }(),
    "every module's row names a control group the control lists hold, or None");

const GroupTable& table_of(std::uint8_t group) {
  return kGroups[group];
}

// `kControlCount` sums the same lists, so the loops fill the array exactly.
std::array<ControlId, kControlCount> build_all_ids() {
  std::array<ControlId, kControlCount> ids{};
  std::size_t n = 0;
  for (std::uint8_t g = 0; g < kControlGroupCount; ++g)
    for (std::size_t i = 0; i < kControlNames[g].size(); ++i)
      ids[n++] = ControlId::from_bytes(g, static_cast<std::uint8_t>(i));
  return ids;
}

// Drops underscores and raises the letter after each, so `auto_radius` becomes `AutoRadius`.
std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper = true;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace

// Neither byte is checked; the empty id, with group 255, would index far past the 24 groups.
std::string_view control_name(ControlId id) {
  return kControlNames[id.group][id.index];
}

void PrintTo(ControlId id, std::ostream* os) {
  if (id.is_none())
    *os << "no control";
  else if (id.group < kControlGroupCount && id.index < kControlNames[id.group].size())
    *os << control_name(id);
  else
    *os << "control " << int(id.group) << "." << int(id.index);
}

const std::array<ControlId, kControlCount>& all_control_ids() {
  static const std::array<ControlId, kControlCount> ids = build_all_ids();
  return ids;
}

std::optional<ControlId> parse_control_id(std::string_view text) {
  // The keys are views of string literals, which last as long as the program, so the map can hold
  // them without copying.
  static const std::unordered_map<std::string_view, ControlId> by_name = [] {
    std::unordered_map<std::string_view, ControlId> map;
    for (ControlId id : all_control_ids()) map.emplace(control_name(id), id);
    return map;
  }();
  const auto it = by_name.find(text);
  if (it == by_name.end()) return std::nullopt;
  return it->second;
}

bool control_name_order(ControlId a, ControlId b) {
  return control_name(a) < control_name(b);
}

ModuleId group_module(ControlGroup g) {
  return kGroupModules[static_cast<std::size_t>(g)];
}

std::string control_debug_form(ControlId id) {
  const GroupTable& t = table_of(id.group);
  std::string_view member = control_name(id);
  // A member without the prefix keeps its full name; `capture_radius` loses `capture_` and prints
  // as `CaptureSharpen(Radius)`.
  if (!t.word.empty() && member.starts_with(t.word)) member.remove_prefix(t.word.size());
  return fmt::format("{}({})", t.name, camel_case(member));
}

std::string bar_item_text(BarItem item) {
  // The reset item must be tested first, because its id has no entry in the name tables.
  return item.is_reset_all() ? std::string("reset_all") : std::string(control_name(item.id));
}

Result<BarItem> parse_bar_item(std::string_view text) {
  if (text == "reset_all") return BarItem::reset_all();
  if (auto id = parse_control_id(text)) return BarItem{*id};
  return error("no bar item named {}", text);
}

}  // namespace tintaver::look
