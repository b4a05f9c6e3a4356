/*
 * Looks up neutral filtration in the built-in table and edits single entries of the table on disk.
 * The two paths parse differently: lookups go through parse_neutral_table, which checks the whole
 * text into typed maps and fails at the first bad entry, while edits load the file as a JSON tree,
 * so entries they do not touch are carried over. An edit runs load_database, then set_entry, which
 * finds or creates the slot in that tree, fills it and writes the tree back whole. Nothing is
 * cached between calls, and an edit of the file does not change what neutral_filters_for returns.
 */
#include "film_data/neutral_filters.hpp"

#include <cmath>
#include <cstdio>

#include "film_data/data_json.hpp"
#include "util/atomic_file.hpp"
#include "util/embedded_assets.hpp"
#include "util/log.hpp"
#include "util/regular_file.hpp"
#include "util/stop.hpp"
#include "util/utf8.hpp"

namespace tintaver::film_data {
namespace {

using json::Kind;
using json::Located;
using json::Value;

// Upper limit in CC that adjust_neutral_filters clamps to; store_neutral_filters writes its values
// without this limit.
constexpr float kMaxFilter = 200.0f;
// The table is some eleven kilobytes; a file of more than this is none.
constexpr std::uint64_t kMaxDatabaseBytes = std::uint64_t{16} << 20;

// The three outer levels (table, paper, illuminant) share this check; the innermost one goes to
// filters_entry.
Status expect_object(std::string_view text, const Located& v) {
  if (v.kind() == Kind::Object) return success();
  return data_error_at(text, v.end,
                       fmt::format("invalid type: {}, expected a map", describe_data_value(v.value)));
}

Result<NeutralFilters> filters_entry(std::string_view text, const Located& v) {
  if (v.kind() != Kind::Array)
    return data_error_at(
        text, v.end,
        fmt::format("invalid type: {}, expected an array of 3 numbers", describe_data_value(v.value)));
  if (v.items.size() != 3)
    return data_error_at(text, v.end,
                         fmt::format("invalid length {}, expected an array of 3 numbers", v.items.size()));
  NeutralFilters out{};
  // The count was checked above, so the index stays within the array. A null element is refused
  // here as not being a number.
  for (std::size_t k = 0; k < 3; ++k) {
    const Located& x = v.items[k];
    if (!x.is_number())
      return data_error_at(text, x.end,
                           fmt::format("invalid type: {}, expected f32", describe_data_value(x.value)));
    out[k] = x.value.as_f32();
  }
  return out;
}

// Read as a bounded regular file: a pipe or a device in its place is refused at once.
Result<std::string> read_database(const std::filesystem::path& file) {
  auto text = read_regular_text(file, kMaxDatabaseBytes);
  if (!text) return error("Failed to read filter database: {}", text.message());
  return text;
}

// The whole table file as a JSON tree.
Result<Value> load_database(const std::filesystem::path& file) {
  auto text = read_database(file);
  if (!text) return text.error();
  // Bytes are checked before parsing, so bad encoding is reported under its own message.
  if (auto fault = utf8_error(*text))
    return error("Failed to parse filter database: invalid UTF-8: {}", *fault);
  auto root = parse_data_json(*text);
  if (!root) return error("Failed to parse filter database: {}", root.message());
  // The edit works on plain values, so the located tree is converted once parsing has succeeded.
  return json::to_value(std::move(*root));
}

// value[paper][illuminant][film], creating missing levels; a level that is not an
// object refuses the write rather than replacing what the file holds.
Result<Value*> entry_slot(Value& root, std::string_view paper, std::string_view illuminant,
                          std::string_view film) {
  // The kind is checked before each step down: with a root of {"p": 5}, paper p is found, then the
  // number 5 stops the step to the illuminant. Only levels already in the file can be refused,
  // since those added here are objects.
  Value* level = &root;
  for (std::string_view key : {paper, illuminant}) {
    if (level->kind() != Kind::Object)
      return error("Failed to parse filter database: expected an object above '{}'", key);
    json::Object& members = level->as_object();
    // A new level starts as an empty object so that the kind check after it accepts it.
    if (!members.contains(key)) members.insert_or_assign(std::string(key), Value(json::Object{}));
    level = members.find(key);
  }
  if (level->kind() != Kind::Object)
    return error("Failed to parse filter database: expected an object above '{}'", film);
  json::Object& films = level->as_object();
  if (!films.contains(film)) films.insert_or_assign(std::string(film), Value());
  // The pointer leads into the tree, so root must stay alive and its levels unchanged until the
  // slot has been filled.
  return films.find(film);
}

Value rounded_entry(const NeutralFilters& ymc) {
  json::Array array;
  for (float v : ymc) {
    // Widening first keeps float noise out of the file: 30.1f is about 30.1000004 as a double,
    // times 1e4 gives 301000.004, which rounds to 301000 and ends as 30.1.
    const double rounded = std::round(static_cast<double>(v) * 1e4) / 1e4;  // ties away from zero
    // JSON has no infinity or NaN, so such a value is stored as null; adjust_neutral_filters then
    // takes the whole entry as missing.
    if (std::isfinite(rounded)) {
      array.emplace_back(rounded);
    } else {
      array.emplace_back();
    }
  }
  return Value(std::move(array));
}

// Written through a fresh temporary beside the file and a rename, so a failed write
// leaves the old file and a link planted where a temporary would go is never written.
Status write_database(const std::filesystem::path& file, const std::string& bytes) {
  if (auto written = write_file_atomically(file, bytes); !written)
    return error("Failed to write filter database: {}", written.message());
  return success();
}

// Changes the tree in memory first and writes only once the slot is filled, so a refused level
// leaves the file as it was.
Status set_entry(const std::filesystem::path& file, Value& root, std::string_view paper,
                 std::string_view illuminant, std::string_view film, const NeutralFilters& ymc) {
  auto slot = entry_slot(root, paper, illuminant, film);
  if (!slot) return slot.error();
  **slot = rounded_entry(ymc);
  return write_database(file, write_data_json(root, 2));
}

}  // namespace

// A missing asset goes to stop instead of an error result, so callers get a view they need not
// check.
std::string_view builtin_neutral_table_text() {
  auto text = assets::text(kNeutralGroup, kNeutralBuiltinName);
  if (!text) stop("the neutral filtration table is built in");
  return *text;
}

Result<NeutralFilterTable> parse_neutral_table(std::string_view text) {
  auto root = parse_data_json(text);
  if (!root) return root.error();
  NeutralFilterTable table;
  if (auto st = expect_object(text, *root); !st) return st.error();
  for (const auto& paper : root->members) {
    if (auto st = expect_object(text, paper.value); !st) return st.error();
    // operator[] reuses an existing map, so a paper listed twice is merged, and for a film listed
    // twice the later entry wins. A paper without illuminants still gets an empty map.
    auto& by_illuminant = table[paper.key];
    for (const auto& illuminant : paper.value.members) {
      if (auto st = expect_object(text, illuminant.value); !st) return st.error();
      auto& by_film = by_illuminant[illuminant.key];
      for (const auto& film : illuminant.value.members) {
        auto entry = filters_entry(text, film.value);
        if (!entry) return entry.error();
        by_film[film.key] = *entry;
      }
    }
  }
  return table;
}

NeutralFilters neutral_filters_for(std::string_view paper, std::string_view illuminant,
                                   std::string_view film) {
  std::string problem;
  // The text is parsed anew on each call and the table ends with it, so the result is returned by
  // value. A miss at any of the three levels falls through to one shared message.
  auto table = parse_neutral_table(builtin_neutral_table_text());
  if (!table) {
    problem = fmt::format("Failed to parse neutral filter database: {}", table.message());
  } else {
    const auto p = table->find(std::string(paper));
    if (p != table->end()) {
      const auto i = p->second.find(std::string(illuminant));
      if (i != p->second.end()) {
        const auto f = i->second.find(std::string(film));
        if (f != i->second.end()) return f->second;
      }
    }
    problem = fmt::format("No neutral filter values found for paper={}, illuminant={}, film={}", paper,
                          illuminant, film);
  }
  const NeutralFilters& d = kFallbackNeutralFilters;
  log::plain(fmt::format("Warning: {}\nUsing default neutral filters: Y={}, M={}, C={} CC\n", problem, d[0],
                         d[1], d[2]));
  return kFallbackNeutralFilters;
}

// The file gets rounded values but the caller gets its own back: 30.12346 is returned as given
// while 30.1235 is written.
Result<NeutralFilters> store_neutral_filters(std::string_view paper, std::string_view illuminant,
                                             std::string_view film, const NeutralFilters& ymc,
                                             const std::filesystem::path& file) {
  auto root = load_database(file);
  if (!root) return root.error();
  if (auto st = set_entry(file, *root, paper, illuminant, film, ymc); !st) return st.error();
  return ymc;
}

Result<NeutralFilters> adjust_neutral_filters(std::string_view paper, std::string_view illuminant,
                                              std::string_view film, const NeutralFilters& delta,
                                              const std::filesystem::path& file) {
  // Read first, because the new values depend on the old entry and the rewrite needs the rest of
  // the tree.
  auto root = load_database(file);
  if (!root) return root.error();

  NeutralFilters current = kFallbackNeutralFilters;
  // Turns a null pointer or a non-object into null, so the three lookups chain without checks
  // between them. Unlike entry_slot it adds no levels.
  const auto member = [](const Value* v, std::string_view key) {
    return v && v->kind() == Kind::Object ? v->as_object().find(key) : nullptr;
  };
  const Value* f = member(member(member(&*root, paper), illuminant), film);
  // The entry counts only as a whole: with fewer than three elements, or a non-number among the
  // first three, all channels start from the fallback. Elements after the third are ignored and
  // dropped by the rewrite.
  if (f && f->kind() == Kind::Array && f->as_array().size() >= 3 && f->as_array()[0].is_number() &&
      f->as_array()[1].is_number() && f->as_array()[2].is_number())
    for (std::size_t k = 0; k < 3; ++k) current[k] = f->as_array()[k].as_f32();

  NeutralFilters next{};
  for (std::size_t k = 0; k < 3; ++k) {
    // The clamp follows the addition: 30.1 with a delta of -40 gives 0, and 190 with +25 gives
    // 200.
    float v = current[k] + delta[k];
    if (v < 0.0f) v = 0.0f;
    if (v > kMaxFilter) v = kMaxFilter;
    next[k] = v;
  }
  if (auto st = set_entry(file, *root, paper, illuminant, film, next); !st) return st.error();
  // Reached only after a successful write. The first triple is the delta as asked, not the change
  // left after clamping, so -40.0 can stand beside a result of 0.0.
  fmt::print(
      stderr,
      "Saved filter adjustments for {}/{}/{}: [{:+.1f}, {:+.1f}, {:+.1f}] -> [{:.1f}, {:.1f}, {:.1f}] CC\n",
      paper, illuminant, film, delta[0], delta[1], delta[2], next[0], next[1], next[2]);
  return next;
}

}  // namespace tintaver::film_data
