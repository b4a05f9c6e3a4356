// The per-user settings file: where it lives, its exact text form, and the
// load-modify-save operations. An unreadable file is moved aside rather than
// silently replaced by defaults at the next save.
#include "settings/settings.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "film_simulation/field_table.hpp"
#include "look/module_forms.hpp"
#include "look/record_form.hpp"
#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/regular_file.hpp"
#include "util/utf8.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "tintaver::settings";
constexpr std::string_view kFileName = "settings.json";
constexpr std::string_view kAppFolder = "tintaver";

// ---- Where the file lives ---------------------------------------------------

std::optional<std::string> non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> home_dir() {
  if (auto home = non_empty_env("HOME")) return fs::path(*home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
      !*found->pw_dir)
    return std::nullopt;
  return fs::path(found->pw_dir);
}

// $XDG_CONFIG_HOME when it is an absolute path (relative ones are to be ignored),
// else ~/.config.
std::optional<fs::path> user_config_root() {
  if (auto xdg = non_empty_env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

// ---- Reading ----------------------------------------------------------------

Error member_error(const look::MemberFailure& f) {
  return error("member `{}`: {}", f.member, f.message);
}

Status read_path(const json::Value& v, std::optional<fs::path>& out) {
  std::optional<std::string> text;
  if (auto s = look::read_field(v, text); !s) return s;
  out = text ? std::optional<fs::path>(fs::path(*text)) : std::nullopt;
  return success();
}

// Exactly two numbers, or null. A number beyond a float's range gives no size, as the
// writer writes one that is not finite, so the file reads back as it was read.
Status read_window_size(const json::Value& v, std::optional<std::array<float, 2>>& out) {
  if (v.kind() == json::Kind::Array) {
    for (const json::Value& item : v.as_array()) {
      if (!item.is_number()) return look::invalid_type(item, "f32");
    }
  }
  if (Status read = look::read_field(v, out); !read) return read;
  if (out && (!std::isfinite((*out)[0]) || !std::isfinite((*out)[1]))) out.reset();
  return success();
}

// A number beyond a float's range reads as infinite, which the writer writes as null
// and null reads as the field's default: such a field takes its default at once, so
// the file reads back as the settings it gave.
template <typename R>
void default_unbounded_floats(R& r) {
  const R defaults{};
  film_simulation::for_each_field<R>([&](const auto& row) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(row)>::Type, float>) {
      if (!std::isfinite(r.*row.member)) r.*row.member = defaults.*row.member;
    }
  });
}

// The layout reads on its own: a failure leaves the defaults and keeps the text.
void read_sidebar(const json::TextMember& m, Settings& s) {
  auto state = [&]() -> Result<look::SidebarState> {
    auto value = json::parse_unique(m.value_text);
    if (!value) return value.error();
    return look::read_sidebar_state(*value);
  }();
  if (state) {
    s.sidebar = std::move(*state);
    return;
  }
  log::warn(kTarget, "member `sidebar` did not read ({}{}); the sidebar layout takes its defaults",
            state.message(), json::position_suffix(m.value_position));
  s.unread_sidebar = std::string(m.value_text);
}

// The settings record's own members; the three flattened records read theirs.
struct OwnMember {
  std::string_view key;
  Status (*read)(const json::Value&, Settings&);
};

constexpr OwnMember kOwnMembers[] = {
    {"last_dir", [](const json::Value& v, Settings& s) { return read_path(v, s.last_dir); }},
    {"last_file", [](const json::Value& v, Settings& s) { return read_path(v, s.last_file); }},
    {"window_size", [](const json::Value& v, Settings& s) { return read_window_size(v, s.window_size); }},
    {"working_resolution",
     [](const json::Value& v, Settings& s) { return look::read_field(v, s.working_resolution); }},
};

constexpr std::string_view kSidebarKey = "sidebar";

Status read_own_members(std::span<const json::TextMember> members, Settings& s) {
  bool seen[std::size(kOwnMembers)] = {};
  bool sidebar_seen = false;
  for (const json::TextMember& m : members) {
    if (m.key == kSidebarKey) {
      if (sidebar_seen) {
        return member_error(
            {m.key, fmt::format("duplicate field `{}`", m.key) + json::position_suffix(m.key_position)});
      }
      sidebar_seen = true;
      read_sidebar(m, s);
      continue;
    }
    for (std::size_t i = 0; i < std::size(kOwnMembers); ++i) {
      if (kOwnMembers[i].key != m.key) continue;
      if (seen[i]) {
        return member_error(
            {m.key, fmt::format("duplicate field `{}`", m.key) + json::position_suffix(m.key_position)});
      }
      seen[i] = true;
      if (auto st = kOwnMembers[i].read(m.value, s); !st) {
        return member_error({m.key, st.message() + json::position_suffix(m.value_position)});
      }
    }
  }
  return success();
}

// ---- Writing ----------------------------------------------------------------

Result<std::string> path_text(const std::optional<fs::path>& p) {
  if (!p) return std::string("null");
  const std::string text = p->native();
  if (!is_utf8(text)) return Error{"path contains invalid UTF-8 characters"};
  return json::quote(text);
}

// The pair broken over lines one level below the root; a size that is absent or
// not finite is written as null, so the file always reads back.
std::string window_size_text(const std::optional<std::array<float, 2>>& size) {
  if (!size || !std::isfinite((*size)[0]) || !std::isfinite((*size)[1])) return "null";
  return "[\n    " + json::format_float((*size)[0]) + ",\n    " + json::format_float((*size)[1]) + "\n  ]";
}

// ---- The file ---------------------------------------------------------------

enum class ReadOutcome { Text, Missing, Failed };

struct FileText {
  ReadOutcome outcome;
  std::string text;  // the contents, or the failure text
};

// A settings file is a few kilobytes; anything near this bound is not one.
constexpr std::uint64_t kMaxSettingsBytes = std::uint64_t{16} << 20;

// Only a regular file is read, and only up to the bound: a folder, a pipe or a device
// in its place fails at once instead of blocking or filling memory.
FileText read_file(const fs::path& path) {
  int os_error = 0;
  auto text = read_regular_text(path, kMaxSettingsBytes, &os_error);
  if (os_error == ENOENT || os_error == ENOTDIR) return {ReadOutcome::Missing, {}};
  if (!text) return {ReadOutcome::Failed, text.message()};
  return {ReadOutcome::Text, std::move(*text)};
}

// Moves a regular file that could not be used out of the way of the next save.
void keep_aside(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  if (auto aside = set_aside_as_bad(path); aside)
    log::warn(kTarget, "kept the unreadable settings file as {}", aside->string());
  else
    log::warn(kTarget, "could not move the unreadable settings file aside: {}", aside.message());
}

template <typename Change>
void load_modify_save(std::string_view what, Change&& change) {
  Settings s = load_settings();
  change(s);
  if (auto st = save_settings(s); !st) log::warn(kTarget, "{}: {}", what, st.message());
}

}  // namespace

std::optional<fs::path> settings_path() {
  if (auto explicit_path = non_empty_env("TINTAVER_SETTINGS")) return fs::path(*explicit_path);
  auto root = user_config_root();
  if (!root) return std::nullopt;
  return *root / kAppFolder / kFileName;
}

std::optional<fs::path> config_dir() {
  auto path = settings_path();
  if (!path || !path->has_parent_path()) return std::nullopt;
  return path->parent_path();
}

Result<std::string> serialize_settings(const Settings& s) {
  auto last_dir = path_text(s.last_dir);
  if (!last_dir) return last_dir.error();
  auto last_file = path_text(s.last_file);
  if (!last_file) return last_file.error();
  look::TextObjectWriter root;
  look::serialize_viewing_params_flat(s.viewing, root);
  root.member("last_dir", *last_dir);
  root.member("last_file", *last_file);
  root.member("window_size", window_size_text(s.window_size));
  root.member("export_overwrite", look::field_text(s.behaviour.export_overwrite));
  look::serialize_performance_params_flat(s.performance, root);
  root.member("working_resolution", look::field_text(s.working_resolution));
  root.member(kSidebarKey, s.unread_sidebar ? *s.unread_sidebar : look::write_sidebar_state(s.sidebar, 1));
  return root.finish();
}

Result<Settings> parse_settings(std::string_view text) {
  auto members = json::parse_members(text);
  if (!members) return members.error();
  Settings s;
  auto viewing = look::deserialize_viewing_params(*members);
  if (!viewing) return member_error(viewing.failure());
  auto behaviour = look::deserialize_behaviour_params(*members);
  if (!behaviour) return member_error(behaviour.failure());
  auto performance = look::deserialize_performance_params(*members);
  if (!performance) return member_error(performance.failure());
  s.viewing = *viewing;
  s.behaviour = *behaviour;
  s.performance = *performance;
  default_unbounded_floats(s.viewing);
  default_unbounded_floats(s.behaviour);
  default_unbounded_floats(s.performance);
  if (auto st = read_own_members(*members, s); !st) return st.error();
  return s;
}

Settings load_settings() {
  auto path = settings_path();
  if (!path) {
    log::warn(kTarget, "no config directory; using defaults");
    return {};
  }
  FileText file = read_file(*path);
  if (file.outcome == ReadOutcome::Missing) return {};
  if (file.outcome == ReadOutcome::Failed) {
    log::warn(kTarget, "could not read settings at {} ({}); using defaults", path->string(), file.text);
    keep_aside(*path);
    return {};
  }
  Result<Settings> parsed = is_utf8(file.text)
                                ? parse_settings(file.text)
                                : Result<Settings>(Error{"stream did not contain valid UTF-8"});
  if (!parsed) {
    log::warn(kTarget, "settings at {} did not parse ({}); using defaults", path->string(), parsed.message());
    keep_aside(*path);
    return {};
  }
  log::debug(kTarget, "settings loaded from {}", path->string());
  return std::move(*parsed);
}

Status save_settings(const Settings& s) {
  auto path = settings_path();
  if (!path) return Error{"Could not determine config directory"};
  if (path->has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return error("Failed to create config directory: {}", ec.message());
  }
  auto text = serialize_settings(s);
  if (!text) return error("Failed to serialize settings: {}", text.message());
  // A pipe or a device in the file's place would be written in place, and a pipe
  // without a reader blocks the writer for ever.
  if (struct stat st{}; ::stat(path->c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return error("Failed to write settings file: {}", "not a regular file");
  }
  if (auto st = write_file_atomically(*path, *text); !st) {
    return error("Failed to write settings file: {}", st.message());
  }
  log::debug(kTarget, "settings saved to {}", path->string());
  return success();
}

void save_sidebar_layout(const look::SidebarState& sidebar) {
  load_modify_save("could not save sidebar layout", [&](Settings& s) {
    s.sidebar = sidebar;
    s.unread_sidebar.reset();
  });
}

void save_viewing_settings(const look::ViewingParams& viewing) {
  load_modify_save("could not save viewing settings", [&](Settings& s) { s.viewing = viewing; });
}

void save_preferences(const look::BehaviourParams& behaviour, const look::PerformanceParams& performance,
                      look::ResolutionMode working_resolution) {
  load_modify_save("could not save preferences", [&](Settings& s) {
    s.behaviour = behaviour;
    s.performance = performance;
    s.working_resolution = working_resolution;
  });
}

void save_last_file(const fs::path& picture) {
  load_modify_save("could not save the last opened frame", [&](Settings& s) {
    s.last_file = picture;
    s.last_dir = picture.has_parent_path() ? std::optional<fs::path>(picture.parent_path()) : std::nullopt;
  });
}

void save_window_size(float width, float height) {
  load_modify_save("could not save the window size", [&](Settings& s) { s.window_size = {width, height}; });
}

}  // namespace tintaver
