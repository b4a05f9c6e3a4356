// A look: the stored values of the look modules, keyed by module in module order;
// read from text, written as text, and applied to a develop state module by module.
#include "look/look.hpp"

#include <algorithm>
#include <utility>

#include "look/develop_state.hpp"
#include "look/module_values.hpp"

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
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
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

void reset_modules_missing_from(DevelopState& state, const Look& look, const WhiteBalanceParams& white_balance_reset) {
  for (ModuleId id : kLookModules) {
    if (look.contains(id)) continue;
    if (id == ModuleId::WhiteBalance) {
      state.modules.white_balance = white_balance_reset;
    } else {
      reset_module(id, state);
    }
  }
}

std::vector<LookFailure> apply_look(DevelopState& state, const Look& look, bool whole_look,
                                    const WhiteBalanceParams& white_balance_reset) {
  if (whole_look) reset_modules_missing_from(state, look, white_balance_reset);
  std::vector<LookFailure> failures;
  for (const auto& [id, stored] : look) {
    if (!is_look_module(id)) {
      failures.push_back({"not a look", id});
      continue;
    }
    if (auto s = apply_module_settings_json(id, state, stored); !s) failures.push_back({s.message(), id});
  }
  return failures;
}

}  // namespace tintaver::look
