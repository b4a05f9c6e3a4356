/*
 * Turns a SidebarState into JSON text and reads one back. Reading starts from the defaults;
 * read_members matches each incoming key or array position to an index in a key table, and a
 * callback stores the value by that index, so the first failure travels straight out and the
 * half-filled state is dropped. Writing goes the other way without building JSON values: small
 * helpers return finished text for a given nesting level, and the outer objects and arrays join
 * those pieces. The key table, the switch over its indexes and the writer's member list have to
 * stay in step.
 */
#include "look/sidebar_layout.hpp"

#include <cmath>
#include <span>

#include "look/record_form.hpp"

namespace tintaver::look {
namespace {

using json::Kind;

// ---- Reading ------------------------------------------------------------------

// The members of a record given as an object (unknown keys skipped) or as an array of
// its members in order (missing ones at the end keep their values). Each member is
// read by `read(index, value)`.
template <typename Read>
Status read_members(const Value& v, std::span<const std::string_view> keys, std::string_view type,
                    Read&& read) {
  // Members are read in the object's own order, not the table's. A key with no match runs through
  // the inner loop without calling `read`, which is how unknown keys are skipped, whatever their
  // value holds.
  if (v.kind() == Kind::Object) {
    for (const json::Member& m : v.as_object()) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != m.key) continue;
        if (auto s = read(i, m.value); !s) return s;
      }
    }
    return success();
  }
  if (v.kind() == Kind::Array) {
    const json::Array& items = v.as_array();
    // Checked before any element is read, so an overlong array changes nothing. A shorter one is
    // accepted here: three elements for the sidebar state set density, open and visible and leave
    // the rest at their defaults. A caller that needs every member has to check that itself, as
    // read_raw_slot does.
    if (items.size() > keys.size())
      return invalid_length(items.size(), fmt::format("{} with {} elements", type, keys.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
      if (auto s = read(i, items[i]); !s) return s;
    return success();
  }
  return invalid_type(v, type);
}

Status read_module_name(const Value& v, std::optional<ModuleId>& out) {
  std::string name;
  if (auto s = read_string(v, name); !s) return s;
  // An unknown name leaves `out` empty and still succeeds, so the caller decides what an unknown
  // module means; a failed string read is an error.
  out = module_id_from_name(name);
  return success();
}

template <typename T, typename ReadValue>
Status read_module_map(const Value& v, std::map<ModuleId, T>& out, ReadValue&& read_value) {
  if (v.kind() != Kind::Object) return invalid_type(v, "a map");
  for (const json::Member& m : v.as_object()) {
    T value{};
    // The value is read before the key is looked up, so a malformed value fails the whole read
    // even under a module name that would be dropped.
    if (auto s = read_value(m.value, value); !s) return s;
    if (auto id = module_id_from_name(m.key)) out[*id] = value;
  }
  return success();
}

Status read_density(const Value& v, ModuleDensity& out) {
  // Three names are accepted for an enumeration of two, so the generic enum read, which casts the
  // name's index, would not fit: "Full" has index 2 here but is value 1 of ModuleDensity.
  // "Essential" and "Favorite" (0 and 1) both give Essential, and a file holding "Favorite" is
  // written back as "Essential".
  static constexpr std::string_view kNames[] = {"Essential", "Favorite", "Full"};
  auto i = read_variant(v, kNames);
  if (!i) return i.error();
  out = *i == 2 ? ModuleDensity::Full : ModuleDensity::Essential;
  return success();
}

// An array of strings, each given to `take` (which drops names it does not know).
template <typename Take>
Status read_names(const Value& v, Take&& take) {
  if (v.kind() != Kind::Array) return invalid_type(v, "a sequence");
  for (const Value& item : v.as_array()) {
    std::string name;
    if (auto s = read_string(item, name); !s) return s;
    take(name);
  }
  return success();
}

Status read_control_set(const Value& v, ControlSet& out) {
  return read_names(v, [&](const std::string& name) {
    // Names are added to what the set already holds, and repeats collapse into one entry.
    if (auto id = parse_control_id(name)) out.insert(*id);
  });
}

Status read_modules(const Value& v, std::set<ModuleId>& out) {
  return read_names(v, [&](const std::string& name) {
    if (auto id = module_id_from_name(name)) out.insert(*id);
  });
}

Status read_size(const Value& v, std::optional<float>& out) {
  // Null has to be caught before read_f32, which accepts null and leaves its target alone; without
  // this test a null would be stored as a width of 0 instead of no size.
  if (v.is_null()) {
    out.reset();
    return success();
  }
  float x = 0.0f;
  if (auto s = read_f32(v, x); !s) return s;
  out = x;
  return success();
}

// A record's members that must all be present.
Status require_all(const Value& v, std::span<const std::string_view> keys, std::span<const bool> seen) {
  // `seen` needs one flag per key. In the array form elements fill the keys from the front, so the
  // first unseen index equals the array's length: a one-element slot gives seen = {true, false}
  // and reports length 1. The object form names the first missing key instead.
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (!seen[i])
      return v.kind() == Kind::Array
                 ? invalid_length(i, fmt::format("struct RawSlot with {} elements", keys.size()))
                 : error("missing field `{}`", keys[i]);
  return success();
}

Result<FavGroup> read_fav_group(const Value& v) {
  static constexpr std::string_view kKeys[] = {"name", "controls", "titles_dropped"};
  FavGroup g;
  auto s = read_members(v, kKeys, "struct FavGroup", [&](std::size_t i, const Value& value) -> Status {
    switch (i) {
      case 0:
        return read_field(value, g.name);
      case 1:
        g.controls.clear();
        return read_names(value, [&](const std::string& name) {
          // Appending to a vector keeps the file's order and repeated controls, unlike the starred
          // and pinned sets. Members absent from the group leave it unnamed or empty without an
          // error.
          if (auto id = parse_control_id(name)) g.controls.push_back(*id);
        });
      default:
        return read_modules(value, g.titles_dropped);
    }
  });
  if (!s) return s.error();
  return g;
}

// A dropped header slot; one whose module is unknown gives none.
Result<std::optional<HeaderSlot>> read_raw_slot(const Value& v) {
  static constexpr std::string_view kKeys[] = {"module", "index"};
  std::optional<ModuleId> module;
  std::uint64_t index = 0;
  bool seen[2] = {};
  auto s = read_members(v, kKeys, "struct RawSlot with 2 elements",
                        [&](std::size_t i, const Value& value) -> Status {
                          seen[i] = true;
                          if (i == 0) return read_module_name(value, module);
                          auto n = read_unsigned(value, UINT64_MAX, "u64");
                          if (!n) return n.error();
                          index = *n;
                          return success();
                        });
  if (!s) return s.error();
  if (auto all = require_all(v, kKeys, seen); !all) return all.error();
  // Comes after require_all, so that a slot without a module member is an error, while one naming
  // an unknown module succeeds with an empty optional and is skipped by the caller.
  if (!module) return std::optional<HeaderSlot>();
  return std::optional(HeaderSlot{*module, index});
}

// The position of a key here is both its case number in read_state_member and its place in the
// array form. Inserting or moving a key shifts the meaning of arrays already stored and of the
// cases after it.
constexpr std::string_view kStateKeys[] = {"density",       "open",         "visible",        "starred",
                                           "fav_groups",    "pinned",       "bar_pinned",     "head_dropped",
                                           "preset_view",   "left_folded",  "left_accordion", "left_presets",
                                           "sheet_density", "right_closed", "left_closed",    "left_w",
                                           "right_w",       "tab",          "seeded"};

// The collection cases append or insert without clearing first, so they rely on `s` starting with
// empty collections.
Status read_state_member(std::size_t i, const Value& v, SidebarState& s) {
  switch (i) {
    case 0:
      return read_module_map(v, s.density, read_density);
    case 1:
      return read_module_map(v, s.open, read_bool);
    case 2:
      return read_module_map(v, s.visible, read_bool);
    case 3:
      return read_control_set(v, s.starred);
    case 4: {
      if (v.kind() != Kind::Array) return invalid_type(v, "a sequence");
      for (const Value& item : v.as_array()) {
        auto g = read_fav_group(item);
        if (!g) return g.error();
        s.fav_groups.push_back(std::move(*g));
      }
      return success();
    }
    case 5:
      return read_control_set(v, s.pinned);
    case 6:
      return read_names(v, [&](const std::string& name) {
        if (auto item = parse_bar_item(name)) s.bar_pinned.push_back(*item);
      });
    case 7: {
      if (v.kind() != Kind::Array) return invalid_type(v, "a sequence");
      for (const Value& item : v.as_array()) {
        auto slot = read_raw_slot(item);
        if (!slot) return slot.error();
        if (*slot) s.head_dropped.insert(**slot);
      }
      return success();
    }
    case 8:
      return read_field(v, s.preset_view);
    case 9: {
      if (v.kind() != Kind::Array) return invalid_type(v, "a sequence");
      for (const Value& item : v.as_array()) {
        // Sections take the generic enum read, and a failure there ends the whole read; unknown
        // control, module and bar item names are just dropped.
        LeftSection section{};
        if (auto st = read_field(item, section); !st) return st;
        s.left_folded.insert(section);
      }
      return success();
    }
    case 10:
      return read_size(v, s.left_accordion);
    case 11:
      return read_size(v, s.left_presets);
    case 12:
      return read_field(v, s.sheet_density);
    case 13:
      return read_bool(v, s.right_closed);
    case 14:
      return read_bool(v, s.left_closed);
    case 15:
      return read_size(v, s.left_w);
    case 16:
      return read_size(v, s.right_w);
    case 17:
      return read_field(v, s.tab);
    // Reached only with index 18, "seeded", because read_members passes indexes within the key
    // table.
    default:
      return read_bool(v, s.seeded);
  }
}

// ---- Writing ------------------------------------------------------------------

std::string indent(int level) {
  return std::string(static_cast<std::size_t>(level) * 2, ' ');
}

// An object whose members keep the given order, its inner lines one level deeper.
std::string ordered_object(std::span<const std::pair<std::string_view, std::string>> members, int level) {
  if (members.empty()) return "{}";
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The separator goes before each member, so none trails the last. Values must already be JSON
    // text rendered for level + 1. The opening brace gets no indent because it follows a key or an
    // indent the caller wrote: at level 1 members start at 4 spaces and the closing brace at 2.
    out += (i ? ",\n" : "\n") + indent(level + 1) + json::quote(members[i].first) + ": " + members[i].second;
  }
  return out + "\n" + indent(level) + "}";
}

std::string text_array(std::span<const std::string> items, int level) {
  if (items.empty()) return "[]";
  std::string out = "[";
  // Only an item's first line is indented here; a multi-line item must have been rendered for
  // level + 1 to line up.
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ",\n" : "\n") + indent(level + 1) + items[i];
  return out + "\n" + indent(level) + "]";
}

template <typename Range, typename Name>
std::string name_array(const Range& range, Name&& name, int level) {
  std::vector<std::string> items;
  for (const auto& x : range) items.push_back(json::quote(name(x)));
  return text_array(items, level);
}

template <typename T, typename Text>
std::string module_map(const std::map<ModuleId, T>& map, Text&& text, int level) {
  std::vector<std::pair<std::string_view, std::string>> members;
  // Keys are kept as views until ordered_object runs, so written_name must return text that
  // outlives the loop. The map's ordering makes the output independent of insertion order.
  for (const auto& [id, value] : map) members.emplace_back(written_name(id), text(value));
  return ordered_object(members, level);
}

std::string size_text(const std::optional<float>& size) {
  // JSON has no form for infinity or NaN, so these are written like an absent size and read back
  // as unset.
  return size && std::isfinite(*size) ? json::format_float(*size) : "null";
}

std::string bool_text(bool b) {
  return b ? "true" : "false";
}

std::string fav_group_text(const FavGroup& g, int level) {
  const std::pair<std::string_view, std::string> members[] = {
      {"name", g.name ? json::quote(*g.name) : "null"},
      {"controls", name_array(g.controls, control_name, level + 1)},
      {"titles_dropped", name_array(g.titles_dropped, written_name<ModuleId>, level + 1)},
  };
  return ordered_object(members, level);
}

std::string raw_slot_text(const HeaderSlot& slot, int level) {
  const std::pair<std::string_view, std::string> members[] = {
      {"module", json::quote(written_name(slot.module))},
      {"index", std::to_string(slot.index)},
  };
  return ordered_object(members, level);
}

}  // namespace

SidebarState default_sidebar_state() {
  return SidebarState{};
}

Result<SidebarState> read_sidebar_state(const Value& v) {
  SidebarState s = default_sidebar_state();
  auto read = read_members(v, kStateKeys, "struct SidebarState",
                           [&](std::size_t i, const Value& value) { return read_state_member(i, value, s); });
  if (!read) return read.error();
  return s;
}

std::string write_sidebar_state(const SidebarState& s, int level) {
  const int inner = level + 1;
  std::vector<std::string> groups, slots;
  for (const FavGroup& g : s.fav_groups) groups.push_back(fav_group_text(g, inner + 1));
  for (const HeaderSlot& slot : s.head_dropped) slots.push_back(raw_slot_text(slot, inner + 1));
  // A member added here also needs its key in kStateKeys and a case in read_state_member;
  // otherwise reading skips it as unknown and the value is lost. Nested text is rendered one level
  // below its array: for level 1, `inner` is 2, members start at 4 spaces, each group at 6 and a
  // group's own members at 8.
  const std::pair<std::string_view, std::string> members[] = {
      {"density", module_map(
                      s.density, [](ModuleDensity d) { return json::quote(written_name(d)); }, inner)},
      {"open", module_map(s.open, bool_text, inner)},
      {"visible", module_map(s.visible, bool_text, inner)},
      {"starred", name_array(s.starred, control_name, inner)},
      {"fav_groups", text_array(groups, inner)},
      {"pinned", name_array(s.pinned, control_name, inner)},
      {"bar_pinned", name_array(s.bar_pinned, bar_item_text, inner)},
      {"head_dropped", text_array(slots, inner)},
      {"preset_view", json::quote(written_name(s.preset_view))},
      {"left_folded", name_array(s.left_folded, written_name<LeftSection>, inner)},
      {"left_accordion", size_text(s.left_accordion)},
      {"left_presets", size_text(s.left_presets)},
      {"sheet_density", json::quote(written_name(s.sheet_density))},
      {"right_closed", bool_text(s.right_closed)},
      {"left_closed", bool_text(s.left_closed)},
      {"left_w", size_text(s.left_w)},
      {"right_w", size_text(s.right_w)},
      {"tab", json::quote(written_name(s.tab))},
      {"seeded", bool_text(s.seeded)},
  };
  return ordered_object(members, level);
}

}  // namespace tintaver::look
