// The look's text form: a look read from text or from a value tree, and written as a
// JSON object in module order. Kept apart from the application of a look, so that a
// reader of looks needs none of the develop state.
#include <algorithm>
#include <utility>
#include <vector>

#include "look/look.hpp"

namespace tintaver::look {

std::optional<ModuleId> module_id_from_name(std::string_view name) {
  const auto names = variant_names<ModuleId>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<ModuleId>(i);
  }
  return std::nullopt;
}

Result<Look> read_look(std::string_view text) {
  auto members = json::parse_members(text);
  if (!members) return members.error();
  std::vector<std::pair<ModuleId, json::Value>> entries;
  for (json::TextMember& m : *members) {
    if (auto id = module_id_from_name(m.key)) entries.emplace_back(*id, std::move(m.value));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Look look;
  for (auto& [id, value] : entries) look.insert_or_assign(id, std::move(value));
  return look;
}

Look look_from_value(const json::Value& v) {
  Look look;
  if (v.kind() != json::Kind::Object) return look;
  for (const json::Member& m : v.as_object()) {
    if (auto id = module_id_from_name(m.key)) look.insert_or_assign(*id, m.value);
  }
  return look;
}

std::string write_look(const Look& look) {
  std::string out = "{";
  for (const auto& [id, value] : look) {
    if (out.size() > 1) out += ',';
    out += json::quote(written_name(id));
    out += ':';
    out += json::write_compact(value);
  }
  out += '}';
  return out;
}

}  // namespace tintaver::look
