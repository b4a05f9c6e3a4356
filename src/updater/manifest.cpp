#include "updater/manifest.hpp"

#include <array>
#include <vector>

#include "util/json.hpp"

namespace tintaver::updater {
namespace {

namespace json = tintaver::json;

Error invalid_type(const json::Value& v, std::string_view wanted) {
  return error("invalid type: {}, expected {}", json::describe(v), wanted);
}

Status read_string(const json::Value& v, std::string& out) {
  if (v.kind() != json::Kind::String) return invalid_type(v, "a string");
  out = v.as_string();
  return success();
}

Status read_u64(const json::Value& v, std::uint64_t& out) {
  if (v.kind() != json::Kind::Unsigned) return invalid_type(v, "u64");
  out = v.as_unsigned();
  return success();
}

// Where a member of a value's text stands in the whole text, the value's text starting
// at `start`.
json::Position within(json::Position start, json::Position inner) {
  if (inner.line == 1) return {start.line, start.column + inner.column - 1};
  return {start.line + inner.line - 1, inner.column};
}

Error at(const Error& e, json::Position p) {
  return Error{e.message + json::position_suffix(p)};
}

// The members of an object value in text order, with their places in the whole text;
// `member` stands at `start`.
Result<std::vector<json::TextMember>> members_of(const json::TextMember& member, json::Position start) {
  auto members = json::parse_members(member.value_text);
  if (!members) return members.error();
  for (json::TextMember& m : *members) {
    m.key_position = within(start, m.key_position);
    m.value_position = within(start, m.value_position);
  }
  return members;
}

// One platform's archive. A member given twice fails, as one of the manifest does.
Result<PlatformUpdate> read_platform(const json::TextMember& entry) {
  if (entry.value.kind() != json::Kind::Object)
    return at(invalid_type(entry.value, "struct PlatformUpdate"), entry.value_position);
  auto members = members_of(entry, entry.value_position);
  if (!members) return members.error();
  constexpr std::array<std::string_view, 3> kFields = {"url", "sha256", "size"};
  std::array<bool, 3> seen{};
  PlatformUpdate p;
  for (const json::TextMember& m : *members) {
    std::size_t k = 0;
    while (k < kFields.size() && kFields[k] != m.key) ++k;
    if (k == kFields.size()) continue;
    if (seen[k]) return at(error("duplicate field `{}`", m.key), m.key_position);
    seen[k] = true;
    const Status read = k == 0   ? read_string(m.value, p.url)
                        : k == 1 ? read_string(m.value, p.sha256)
                                 : read_u64(m.value, p.size);
    if (!read) return at(read.error(), m.value_position);
  }
  for (std::size_t k = 0; k < kFields.size(); ++k)
    if (!seen[k]) return error("missing field `{}`", kFields[k]);
  return p;
}

// The platforms by key. A key given twice fails like a member given twice: which of
// two archives the signed manifest means is not for the reader to choose.
Status read_platforms(const json::TextMember& member, std::map<std::string, PlatformUpdate>& out) {
  if (member.value.kind() != json::Kind::Object)
    return at(invalid_type(member.value, "a map"), member.value_position);
  auto entries = members_of(member, member.value_position);
  if (!entries) return entries.error();
  for (const json::TextMember& entry : *entries) {
    if (out.contains(entry.key)) return at(error("duplicate field `{}`", entry.key), entry.key_position);
    auto p = read_platform(entry);
    if (!p) return p.error();
    out.emplace(entry.key, std::move(*p));
  }
  return success();
}

}  // namespace

Result<UpdateManifest> parse_manifest(std::string_view text) {
  auto root = json::parse(text);
  if (!root) return root.error();
  if (root->kind() != json::Kind::Object) return invalid_type(*root, "struct UpdateManifest");
  // The members in text order, so that a member given twice is seen.
  auto members = json::parse_members(text);
  if (!members) return members.error();

  constexpr std::array<std::string_view, 4> kFields = {"version", "release_date", "release_notes",
                                                       "platforms"};
  constexpr std::array<bool, 4> kRequired = {true, true, false, true};
  std::array<bool, 4> seen{};
  UpdateManifest m;
  for (const json::TextMember& member : *members) {
    std::size_t k = 0;
    while (k < kFields.size() && kFields[k] != member.key) ++k;
    if (k == kFields.size()) continue;
    if (seen[k]) return at(error("duplicate field `{}`", member.key), member.key_position);
    seen[k] = true;
    Status read = success();
    switch (k) {
      case 0:
        read = read_string(member.value, m.version);
        break;
      case 1:
        read = read_string(member.value, m.release_date);
        break;
      case 2:
        if (!member.value.is_null()) read = read_string(member.value, m.release_notes.emplace());
        break;
      default:
        if (auto platforms = read_platforms(member, m.platforms); !platforms) return platforms.error();
        break;
    }
    if (!read) return at(read.error(), member.value_position);
  }
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kRequired[k] && !seen[k]) return error("missing field `{}`", kFields[k]);
  }
  return m;
}

}  // namespace tintaver::updater
