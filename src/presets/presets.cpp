/*
 * Stores presets as JSON files in one folder, the file's stem being the preset's identity. Reading
 * goes through parse_preset and writing through preset_text, while PresetStore keeps the loaded
 * entries sorted by creation time. Changes are written to disk first and enter the list only when
 * that succeeded, so a failed write leaves memory as it was. PresetWatcher follows the folder on
 * its own thread and only posts messages; poll_watch, called by the store's owner, takes them and
 * reloads, so the list itself is never touched from that thread.
 */
#include "presets/presets.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "settings/settings.hpp"
#include "util/atomic_file.hpp"
#include "util/channel.hpp"
#include "util/regular_file.hpp"
#include "util/utf8.hpp"

namespace tintaver::presets {
namespace {

namespace fs = std::filesystem;
namespace json = tintaver::json;

// A preset is a few kilobytes of JSON; a file far beyond this is not one.
constexpr std::uint64_t kMaxPresetBytes = std::uint64_t{16} << 20;

// The order matters: parse_preset addresses the fields by index (0 is the name, 4 the modules),
// and the array form of a preset lists its values in this order.
constexpr std::array<std::string_view, 5> kFields = {"name", "colour", "created", "mode", "modules"};

std::string system_text(int err) {
  return std::strerror(err);
}

Error at(std::string what, json::Position p) {
  return Error{what + json::position_suffix(p)};
}

Error invalid(const json::Value& v, std::string_view expected, json::Position p) {
  return at(fmt::format("invalid type: {}, expected {}", json::describe(v), expected), p);
}

// Tells a wrong number from a wrong type: 300 and -1 give "invalid value", while a string or a
// fraction gives "invalid type".
Result<std::uint8_t> byte_of(const json::Value& v, json::Position p) {
  if (v.kind() == json::Kind::Unsigned && v.as_unsigned() <= 255)
    return static_cast<std::uint8_t>(v.as_unsigned());
  if (v.kind() == json::Kind::Unsigned || v.kind() == json::Kind::Negative)
    return at(fmt::format("invalid value: {}, expected u8", json::describe(v)), p);
  return invalid(v, "u8", p);
}

// A colour is an object with exactly one member that names its kind, such as {"palette": 3} or
// {"custom": [255, 128, 0]}. Failures inside it, down to a single channel, carry the position of
// the whole colour value.
Result<PresetColour> colour_of(const json::Value& v, json::Position p) {
  if (v.kind() != json::Kind::Object || v.as_object().size() != 1) return invalid(v, "enum PresetColour", p);
  const json::Member& m = *v.as_object().begin();
  if (m.key == "palette") {
    auto index = byte_of(m.value, p);
    if (!index) return index.error();
    return PresetColour::palette(*index);
  }
  if (m.key == "custom") {
    if (m.value.kind() != json::Kind::Array || m.value.as_array().size() != 3)
      return invalid(m.value, "an array of three u8", p);
    std::array<std::uint8_t, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
      auto c = byte_of(m.value.as_array()[i], p);
      if (!c) return c.error();
      rgb[i] = *c;
    }
    return PresetColour{rgb};
  }
  return at(fmt::format("unknown variant `{}`, expected `palette` or `custom`", m.key), p);
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives 0, the value save() takes as no creation time.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Whether a file name is a preset file's: a non-empty stem and the extension "json"
// exactly.
bool is_preset_file_name(std::string_view name) {
  // The size test asks for more than the five characters of the extension: "a.json" passes,
  // ".json" and "a.JSON" do not.
  return name.size() > 5 && name.substr(name.size() - 5) == ".json";
}

}  // namespace

// Written by hand in a fixed key order with two-space indents, so the same preset gives the same
// text each time. It ends without a line break. parse_preset accepts these same keys and words.
std::string preset_text(const Preset& p) {
  std::string out = "{\n";
  out += "  \"name\": " + json::quote(p.name) + ",\n";
  out += "  \"colour\": {\n";
  if (const auto* index = std::get_if<std::uint8_t>(&p.colour.value)) {
    out += fmt::format("    \"palette\": {}\n", *index);
  } else {
    const auto& rgb = std::get<std::array<std::uint8_t, 3>>(p.colour.value);
    out += fmt::format("    \"custom\": [\n      {},\n      {},\n      {}\n    ]\n", rgb[0], rgb[1], rgb[2]);
  }
  out += "  },\n";
  out += fmt::format("  \"created\": {},\n", p.created);
  out += fmt::format("  \"mode\": \"{}\",\n", p.mode == PresetMode::Layered ? "layered" : "whole_look");
  if (p.modules.empty()) {
    out += "  \"modules\": {}\n";
  } else {
    out += "  \"modules\": {\n";
    std::size_t i = 0;
    for (const auto& [id, value] : p.modules) {
      // The depth of 2 passed to write_pretty fits the nested lines to the two levels already open
      // here.
      out += "    " + json::quote(look::written_name(id)) + ": " + json::write_pretty(value, 2);
      // The count goes up before the comparison, so the last entry gets no comma, which JSON would
      // not allow.
      out += ++i < p.modules.size() ? ",\n" : "\n";
    }
    out += "  }\n";
  }
  out += "}";
  return out;
}

// Takes an object with named fields or an array of the field values in order. The values are
// gathered into one slot per field first and checked afterwards, so both shapes share the same
// checks. Name and modules are required; colour, created and mode keep the defaults of Preset when
// absent.
Result<Preset> parse_preset(std::string_view text) {
  struct Found {
    json::Value value;
    json::Position position;
  };
  std::array<std::optional<Found>, kFields.size()> found;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '[') {
    auto v = json::parse(text);
    if (!v) return v.error();
    const auto& items = v->as_array();
    if (items.size() > kFields.size())
      return Error{fmt::format("invalid length {}, expected struct Preset", items.size())};
    // The array form carries no positions for its items, so failures in them are reported with a
    // default one. Six items are refused by the length check above, and four leave the `modules`
    // slot empty, which fails below as a missing field.
    for (std::size_t i = 0; i < items.size(); ++i) found[i] = Found{items[i], json::Position{}};
  } else {
    auto members = json::parse_members(text);
    if (!members) return members.error();
    for (json::TextMember& m : *members) {
      const auto field = std::find(kFields.begin(), kFields.end(), m.key);
      // Unknown keys are passed over, so a preset with additional fields still loads.
      if (field == kFields.end()) continue;
      auto& slot = found[static_cast<std::size_t>(field - kFields.begin())];
      // A known field given twice is an error, reported at the second key, instead of one value
      // silently winning.
      if (slot) return at(fmt::format("duplicate field `{}`", m.key), m.key_position);
      slot = Found{std::move(m.value), m.value_position};
    }
  }
  for (std::size_t required : {std::size_t{0}, std::size_t{4}}) {
    if (!found[required]) return Error{fmt::format("missing field `{}`", kFields[required])};
  }
  Preset p;
  const Found& name = *found[0];
  if (name.value.kind() != json::Kind::String) return invalid(name.value, "a string", name.position);
  p.name = name.value.as_string();
  if (const auto& c = found[1]) {
    auto colour = colour_of(c->value, c->position);
    if (!colour) return colour.error();
    p.colour = *colour;
  }
  if (const auto& c = found[2]) {
    if (c->value.kind() != json::Kind::Unsigned) return invalid(c->value, "u64", c->position);
    p.created = c->value.as_unsigned();
  }
  if (const auto& m = found[3]) {
    if (m->value.kind() != json::Kind::String) return invalid(m->value, "enum PresetMode", m->position);
    const std::string& word = m->value.as_string();
    if (word == "layered") {
      p.mode = PresetMode::Layered;
    } else if (word == "whole_look") {
      p.mode = PresetMode::WholeLook;
    } else {
      return at(fmt::format("unknown variant `{}`, expected `layered` or `whole_look`", word), m->position);
    }
  }
  const Found& modules = *found[4];
  if (modules.value.kind() != json::Kind::Object) return invalid(modules.value, "a map", modules.position);
  p.modules = look::look_from_value(modules.value);
  return p;
}

Result<Preset> read_preset(const fs::path& path) {
  // Only a regular file of bounded size: a folder, pipe or device named like a preset
  // fails as one unreadable file instead of blocking or filling memory.
  auto text = read_regular_text(path, kMaxPresetBytes);
  // The text is checked to be UTF-8 before parsing, so the parser and the name taken from it work
  // on valid text.
  if (!text) return text.error();
  if (!is_utf8(*text)) return Error{"stream did not contain valid UTF-8"};
  return parse_preset(*text);
}

// The text goes out through an atomic write, so a reader such as the folder watch finds the old
// preset or the new one, not half of it.
Status write_preset(const fs::path& path, const Preset& preset) {
  return write_file_atomically(path, std::string_view(preset_text(preset)));
}

// Turns a display name into a file stem of lower-case ASCII letters, digits and single dashes.
// "Warm  Tone!" becomes "warm-tone" and "Café Noir" becomes "caf-noir", as bytes outside ASCII
// count as separators.
std::string preset_slug(std::string_view name) {
  std::string slug;
  bool separator = false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80 && std::isalnum(c)) {
      // The dash is written only when another letter or digit follows, so runs collapse into one
      // and neither end of the slug carries a dash.
      if (separator && !slug.empty()) slug += '-';
      separator = false;
      slug += static_cast<char>(std::tolower(c));
    } else {
      separator = true;
    }
  }
  // A name with no ASCII letter or digit still needs a usable file name.
  return slug.empty() ? "preset" : slug;
}

bool colour_in_list(const PresetColour& colour, const std::vector<PresetColour>& list) {
  return std::find(list.begin(), list.end(), colour) != list.end();
}

// The inotify watch of the presets folder on a thread of its own; each event naming
// a preset file puts one message on the channel.
class PresetWatcher {
 public:
  static Result<std::unique_ptr<PresetWatcher>> start(const fs::path& dir, std::function<void()> wake_frame) {
    // Non-blocking, so that a read with nothing waiting returns at once and the thread goes back
    // to poll, where the wake descriptor can still reach it.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return Error{system_text(errno)};
    // Covers files finished, moved in or out, deleted and created directly in this folder; inotify
    // does not descend into subfolders. Files the store writes here are reported like those of
    // other programs.
    const int wd = inotify_add_watch(fd, dir.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE);
    if (wd < 0) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      close(fd);
      return Error{system_text(err)};
    }
    // poll waits without a time limit, so the destructor needs this second descriptor to end the
    // wait.
    const int wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
      const int err = errno;
      close(fd);
      return Error{system_text(err)};
    }
    auto [sender, receiver] = Channel<bool>::make();
    return std::unique_ptr<PresetWatcher>(
        new PresetWatcher(fd, wake, std::move(sender), std::move(receiver), std::move(wake_frame)));
  }

  ~PresetWatcher() {
    // The order is needed: wake the thread, wait for it to finish, and only then close the
    // descriptors it polls.
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    close(fd_);
    close(wake_);
  }

  // Whether any event arrived since the last call; takes every waiting message.
  bool changed() {
    // Several messages collapse into one answer, so a burst of events costs one reload.
    bool any = false;
    while (receiver_.try_receive()) any = true;
    return any;
  }

 private:
  PresetWatcher(int fd, int wake, Channel<bool>::Sender sender, Channel<bool>::Receiver receiver,
                std::function<void()> wake_frame)
      : fd_(fd), wake_(wake), receiver_(std::move(receiver)), wake_frame_(std::move(wake_frame)) {
    // Started in the body, once the members that run() uses are set. The thread holds `this`, so
    // the object must stay at one address, which is why start() returns it in a unique_ptr.
    thread_ = std::thread([this, s = std::move(sender)] { run(s); });
  }

  void run(const Channel<bool>::Sender& sender) const {
    // Aligned for inotify_event because the events are read in place from the buffer.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        // A signal that interrupts the wait is no failure, so the wait starts again.
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the events, so that shutdown is not held up by a busy folder.
      if (fds[1].revents != 0) return;
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      bool preset_file = false;
      // One read can return several events, each a header followed by e->len bytes of name.
      // Stepping by both reaches the next header.
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // The length is 0 for events about the folder itself, which carry no name. The name is
        // padded with zero bytes, so the view ends at the first of them.
        if (e->len > 0 && is_preset_file_name(std::string_view(e->name))) preset_file = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
      // At most one message per read, however many events it held. The wake callback runs on this
      // thread, not on the one that polls the store.
      if (preset_file && sender.send(true) && wake_frame_) wake_frame_();
    }
  }

  int fd_;
  int wake_;
  Channel<bool>::Receiver receiver_;
  std::function<void()> wake_frame_;
  std::thread thread_;
};

PresetStore::PresetStore(std::optional<fs::path> dir) : dir_(std::move(dir)) {
  reload();
}
// Defaulted here, where PresetWatcher is a complete type, as destroying or replacing a watcher
// requires.
PresetStore::~PresetStore() = default;
PresetStore::PresetStore(PresetStore&&) noexcept = default;
PresetStore& PresetStore::operator=(PresetStore&&) noexcept = default;

PresetStore PresetStore::open() {
  auto config = config_dir();
  return PresetStore(config ? std::optional<fs::path>(*config / "presets") : std::nullopt);
}

// A store held in memory only. The constructor has set the "no config directory" error, which is
// cleared because having no folder is intended here; saving to such a store still fails.
PresetStore PresetStore::of_entries(std::vector<PresetEntry> entries) {
  PresetStore store(std::nullopt);
  store.error_.reset();
  store.presets_ = std::move(entries);
  store.sort();
  return store;
}

bool PresetStore::watching() const {
  return watch_state_ == WatchState::Watching;
}

// Starts from an empty list, so pointers to entries, such as those find() returns, do not outlive
// a reload.
void PresetStore::reload() {
  presets_.clear();
  error_.reset();
  if (!dir_) {
    error_ = "no config directory";
    return;
  }
  std::error_code ec;
  fs::directory_iterator it(*dir_, ec);
  if (ec) {
    // A folder that does not exist yet simply means no presets.
    if (ec != std::errc::no_such_file_or_directory)
      error_ = fmt::format("{}: {}", dir_->string(), ec.message());
    return;
  }
  std::size_t failures = 0;
  for (auto next = fs::begin(it); next != fs::end(it); next.increment(ec)) {
    if (ec) break;
    const std::string name = next->path().filename().string();
    if (!is_preset_file_name(name)) continue;
    std::string stem = name.substr(0, name.size() - 5);
    // Stems are used as text elsewhere, so a file whose name is not UTF-8 is skipped and not
    // counted as a failure.
    if (!is_utf8(stem)) continue;
    auto preset = read_preset(next->path());
    if (!preset) {
      // One unreadable file does not stop the others from loading; the count goes into a single
      // message below.
      ++failures;
      continue;
    }
    presets_.push_back(PresetEntry{std::move(stem), std::move(*preset)});
  }
  if (failures > 0)
    error_ = fmt::format("{} preset file{} could not be read", failures, failures == 1 ? "" : "s");
  sort();
}

// Starts the watch on the first call that has a folder and reloads on later calls when something
// changed. The callback is used only by the call that starts the watch. A failed start is final:
// the state becomes Failed and no later call tries again.
void PresetStore::poll_watch(std::function<void()> wake) {
  if (watch_state_ == WatchState::NotStarted && dir_) {
    std::error_code ec;
    // inotify can watch only a folder that exists, so it is made first.
    fs::create_directories(*dir_, ec);
    if (ec) {
      error_ = fmt::format("presets are not being watched ({}: {})", dir_->string(), ec.message());
      watch_state_ = WatchState::Failed;
      return;
    }
    auto watcher = PresetWatcher::start(*dir_, std::move(wake));
    if (!watcher) {
      error_ = fmt::format("presets are not being watched ({}: {})", dir_->string(), watcher.message());
      watch_state_ = WatchState::Failed;
      return;
    }
    watcher_ = std::move(*watcher);
    watch_state_ = WatchState::Watching;
    return;
  }
  if (watch_state_ == WatchState::Watching && watcher_->changed()) reload();
}

Result<fs::path> PresetStore::path_for(std::string_view stem) const {
  if (!dir_) return Error{"no config directory"};
  return *dir_ / fmt::format("{}.json", stem);
}

// The pointer is into presets_ and holds until the list is sorted, reloaded, or gains or loses an
// entry.
PresetEntry* PresetStore::find(std::string_view stem) {
  auto it =
      std::find_if(presets_.begin(), presets_.end(), [&](const PresetEntry& e) { return e.stem == stem; });
  return it == presets_.end() ? nullptr : &*it;
}

// Oldest first. Presets created in the same millisecond fall back to the stem, which makes the
// order independent of how the folder is listed.
void PresetStore::sort() {
  std::stable_sort(presets_.begin(), presets_.end(), [](const PresetEntry& a, const PresetEntry& b) {
    if (a.preset.created != b.preset.created) return a.preset.created < b.preset.created;
    return a.stem < b.stem;
  });
}

std::string PresetStore::unique_stem(std::string_view name, std::optional<std::string_view> renaming) const {
  std::set<std::string> taken;
  for (const PresetEntry& e : presets_) taken.insert(e.stem);
  // A file that did not load still holds its stem: saving must not replace it.
  if (dir_) {
    std::error_code ec;
    for (fs::directory_iterator it(*dir_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      if (is_preset_file_name(file)) taken.insert(file.substr(0, file.size() - 5));
    }
  }
  // The preset being renamed does not block itself: going from "Warm" to "warm!" gives the same
  // slug and keeps the file.
  if (renaming) taken.erase(std::string(*renaming));
  const std::string base = preset_slug(name);
  if (!taken.contains(base)) return base;
  // Counting starts at 2: with "warm" and "warm-2" taken, the result is "warm-3".
  for (std::size_t n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", base, n);
    if (!taken.contains(candidate)) return candidate;
  }
}

// Touches only the disk; callers change the list themselves once this has succeeded.
Status PresetStore::write_entry(std::string_view stem, const Preset& preset) const {
  auto path = path_for(stem);
  if (!path) return path.error();
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return Error{fmt::format("{}: {}", path->parent_path().string(), ec.message())};
  return write_preset(*path, preset);
}

Result<std::string> PresetStore::save(Preset preset) {
  // Filled in only when unset, so callers such as import and duplicate can set their own time
  // beforehand.
  if (preset.created == 0) preset.created = now_ms();
  std::string stem = unique_stem(preset.name, std::nullopt);
  if (auto written = write_entry(stem, preset); !written) return written.error();
  presets_.push_back(PresetEntry{stem, std::move(preset)});
  sort();
  return stem;
}

// Writes the preset under its new name first and removes the old file second, so a failure at
// either step leaves a copy on disk. When the slug stays the same, the one file is simply
// rewritten.
Result<std::string> PresetStore::rename(std::string_view stem, std::string new_name) {
  PresetEntry* entry = find(stem);
  if (!entry) return Error{fmt::format("no preset named {}", stem)};
  // A copy, because entry->stem is overwritten at the end and the `stem` argument may be a view of
  // it.
  const std::string old_stem = entry->stem;
  const std::string new_stem = unique_stem(new_name, old_stem);
  Preset renamed = entry->preset;
  renamed.name = std::move(new_name);
  if (auto written = write_entry(new_stem, renamed); !written) return written.error();
  // Skipped for an unchanged stem, where removing the old file would delete the one just written.
  // Since write_entry succeeded, a folder is set, and path_for can be dereferenced unchecked from
  // here on.
  if (new_stem != old_stem) {
    // The new file is in place; the old one goes, or the new one does, so that one
    // copy stays either way.
    const fs::path old_path = *path_for(old_stem);
    std::error_code ec;
    fs::remove(old_path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      std::error_code undo;
      fs::remove(*path_for(new_stem), undo);
      return Error{fmt::format("{}: {}", old_path.string(), ec.message())};
    }
  }
  entry = find(old_stem);
  entry->preset = std::move(renamed);
  entry->stem = new_stem;
  sort();
  return new_stem;
}

Result<std::string> PresetStore::duplicate(std::string_view stem) {
  const PresetEntry* entry = find(stem);
  if (!entry) return Error{fmt::format("no preset named {}", stem)};
  Preset copy = entry->preset;
  copy.name = fmt::format("{} copy", entry->preset.name);
  // Without a new time the copy would keep the original's, and save() replaces only a zero.
  copy.created = now_ms();
  return save(std::move(copy));
}

Status PresetStore::remove(std::string_view stem) {
  if (!find(stem)) return Error{fmt::format("no preset named {}", stem)};
  auto path = path_for(stem);
  if (!path) return path.error();
  std::error_code ec;
  // remove returns false without an error code when the file was not there. That counts as a
  // failure too, with its message made below, and the entry stays in the list.
  if (!fs::remove(*path, ec) || ec) {
    const std::string reason =
        ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
    return Error{fmt::format("{}: {}", path->string(), reason)};
  }
  std::erase_if(presets_, [&](const PresetEntry& e) { return e.stem == stem; });
  return success();
}

Status PresetStore::replace_modules(std::string_view stem, look::Look look) {
  PresetEntry* entry = find(stem);
  if (!entry) return Error{fmt::format("no preset named {}", stem)};
  // The change is made on a copy and replaces the entry only after the write, so the list keeps
  // matching the file when the write fails. Name, colour, mode and creation time carry over.
  Preset changed = entry->preset;
  changed.modules = std::move(look);
  if (auto written = write_entry(stem, changed); !written) return written;
  entry->preset = std::move(changed);
  return success();
}

Status PresetStore::update(std::string_view stem, look::Look look, PresetColour colour, PresetMode mode) {
  PresetEntry* entry = find(stem);
  if (!entry) return Error{fmt::format("no preset named {}", stem)};
  // Name, creation time and stem stay, so the preset keeps its file and its place in the list and
  // no sort is needed.
  Preset changed = entry->preset;
  changed.colour = colour;
  changed.mode = mode;
  changed.modules = std::move(look);
  if (auto written = write_entry(stem, changed); !written) return written;
  entry->preset = std::move(changed);
  return success();
}

// The source file is only read; the preset is saved as a new file in the store under a stem made
// from its name, so an existing preset with that name is not replaced.
Result<std::string> PresetStore::import(const fs::path& file) {
  auto preset = read_preset(file);
  if (!preset) return preset.error();
  // A name of nothing but white space counts as missing and is replaced by the file's stem, or by
  // "Imported" when that is empty or not UTF-8.
  if (trim_white_space(preset->name).empty()) {
    const std::string stem = file.stem().string();
    preset->name = !stem.empty() && is_utf8(stem) ? stem : "Imported";
  }
  // The time in the file is dropped, so the preset is placed by when it was imported.
  preset->created = now_ms();
  return save(std::move(*preset));
}

// Writes the entry as held in memory, so it works without a presets folder too. The destination is
// used as given: no extension is added and no folder is made here.
Status PresetStore::export_to(std::string_view stem, const fs::path& destination) const {
  auto entry =
      std::find_if(presets_.begin(), presets_.end(), [&](const PresetEntry& e) { return e.stem == stem; });
  if (entry == presets_.end()) return Error{fmt::format("no preset named {}", stem)};
  return write_preset(destination, entry->preset);
}

}  // namespace tintaver::presets
