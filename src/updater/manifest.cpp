#include "updater/manifest.hpp"

#include <array>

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

Result<PlatformUpdate> read_platform(const json::Value& v) {
  if (v.kind() != json::Kind::Object) return invalid_type(v, "struct PlatformUpdate");
  PlatformUpdate p;
  const json::Object& o = v.as_object();
  const json::Value* url = o.find("url");
  const json::Value* sha = o.find("sha256");
  const json::Value* size = o.find("size");
  if (!url) return Error{"missing field `url`"};
  if (auto s = read_string(*url, p.url); !s) return s.error();
  if (!sha) return Error{"missing field `sha256`"};
  if (auto s = read_string(*sha, p.sha256); !s) return s.error();
  if (!size) return Error{"missing field `size`"};
  if (auto s = read_u64(*size, p.size); !s) return s.error();
  return p;
}

Status read_platforms(const json::Value& v, std::map<std::string, PlatformUpdate>& out) {
  if (v.kind() != json::Kind::Object) return invalid_type(v, "a map");
  for (const json::Member& m : v.as_object()) {
    auto p = read_platform(m.value);
    if (!p) return p.error();
    out.insert_or_assign(m.key, std::move(*p));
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

  constexpr std::array<std::string_view, 4> kFields = {"version", "release_date", "release_notes", "platforms"};
  constexpr std::array<bool, 4> kRequired = {true, true, false, true};
  std::array<bool, 4> seen{};
  UpdateManifest m;
  for (const json::TextMember& member : *members) {
    std::size_t k = 0;
    while (k < kFields.size() && kFields[k] != member.key) ++k;
    if (k == kFields.size()) continue;
    if (seen[k]) return Error{fmt::format("duplicate field `{}`", member.key) + json::position_suffix(member.key_position)};
    seen[k] = true;
    Status read = success();
    switch (k) {
      case 0: read = read_string(member.value, m.version); break;
      case 1: read = read_string(member.value, m.release_date); break;
      case 2:
        if (!member.value.is_null()) read = read_string(member.value, m.release_notes.emplace());
        break;
      default: read = read_platforms(member.value, m.platforms); break;
    }
    if (!read) return Error{read.message() + json::position_suffix(member.value_position)};
  }
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kRequired[k] && !seen[k]) return error("missing field `{}`", kFields[k]);
  }
  return m;
}

}  // namespace tintaver::updater
