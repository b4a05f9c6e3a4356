/*
 * Reads stock manifests from TOML into StockManifest values and gathers the folders that hold one.
 * The text is read under a size limit and parsed, its entries are put back into file order, and
 * assign stores each recognised one by key. A presence check then demands the required members.
 * Errors travel up as Result values and gain the file path in read_stock_manifest. In list_stocks
 * they end as a warning line, so one bad manifest does not stop the scan.
 */
#include "profile_generator/manifest.hpp"

#include <fmt/ostream.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "util/regular_file.hpp"

namespace tintaver::profile_generator {

namespace fs = std::filesystem;

namespace {

// The 15 members in declaration order; required ones come first.
constexpr std::string_view kMembers[] = {"name",
                                         "type",
                                         "use",
                                         "antihalation",
                                         "densitometer",
                                         "reference_illuminant",
                                         "log_sensitivity_density_over_min",
                                         "viewing_illuminant",
                                         "dye_density_cmy_donor",
                                         "log_sensitivity_donor",
                                         "density_curves_donor",
                                         "dye_density_min_mid_donor",
                                         "target_paper",
                                         "data_trustability",
                                         "align_mid_exp"};
// Counts the leading entries of kMembers that must be present, "name" through
// "reference_illuminant". Reordering kMembers therefore changes which members are required.
constexpr std::size_t kRequired = 6;

// Builds the "found" half of a type error, with the value for scalars, so `name = 3` reports
// "integer `3`". Each case has already fixed the node type, so its value can be dereferenced;
// dates and times fall to the default.
std::string kind_of(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string:
      return fmt::format("string \"{}\"", *n.value<std::string>());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", *n.value<std::int64_t>());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", *n.value<double>());
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", *n.value<bool>());
    case toml::node_type::table:
      return "map";
    case toml::node_type::array:
      return "sequence";
    default:
      return "date-time";
  }
}

// value_exact accepts a real string and converts nothing, so a bare number or boolean is an error
// and is not turned into text.
Result<std::string> text_member(const toml::node& n) {
  if (auto s = n.value_exact<std::string>()) return *s;
  return error("invalid type: {}, expected a string", kind_of(n));
}

// Whole numbers are accepted too, so `data_trustability = 1` reads as 1.0; a quoted number is
// rejected.
Result<double> number_member(const toml::node& n) {
  if (n.is_floating_point()) return *n.value<double>();
  if (n.is_integer()) return static_cast<double>(*n.value<std::int64_t>());
  return error("invalid type: {}, expected f64", kind_of(n));
}

// The position in `names` becomes the enumerator's value, so the list must follow the enum's
// order: "weak" at index 1 yields static_cast<E>(1). Matching is case-sensitive.
template <typename E, std::size_t N>
Result<E> variant_member(const toml::node& n, const std::array<std::string_view, N>& names,
                         std::string_view expected) {
  auto s = text_member(n);
  if (!s) return s.error();
  for (std::size_t i = 0; i < N; ++i)
    if (*s == names[i]) return static_cast<E>(i);
  return error("unknown variant `{}`, expected {}", *s, expected);
}

// `seen` is raised first and lowered only when no key matches, so an unknown key succeeds with
// `seen` false and the caller ignores it. A key added here also needs an entry in kMembers.
Status assign(StockManifest& m, std::string_view key, const toml::node& n, bool& seen) {
  seen = true;
  auto text = [&](std::string& out) -> Status {
    auto v = text_member(n);
    if (!v) return v.error();
    out = *v;
    return success();
  };
  // An empty string still fills the optional; only a missing key leaves it as the manifest was
  // constructed.
  auto optional_text = [&](std::optional<std::string>& out) -> Status {
    auto v = text_member(n);
    if (!v) return v.error();
    out = *v;
    return success();
  };
  auto number = [&](double& out) -> Status {
    auto v = number_member(n);
    if (!v) return v.error();
    out = *v;
    return success();
  };
  if (key == "name") return text(m.name);
  if (key == "type") return text(m.type);
  if (key == "use") {
    auto v = variant_member<film_data::ProfileUse>(n, std::array<std::string_view, 2>{"still", "cine"},
                                                   "`still` or `cine`");
    if (!v) return v.error();
    m.use = *v;
    return success();
  }
  if (key == "antihalation") {
    auto v = variant_member<film_data::Antihalation>(
        n, std::array<std::string_view, 3>{"strong", "weak", "no"}, "one of `strong`, `weak`, `no`");
    if (!v) return v.error();
    m.antihalation = *v;
    return success();
  }
  if (key == "densitometer") return text(m.densitometer);
  if (key == "reference_illuminant") return text(m.reference_illuminant);
  if (key == "log_sensitivity_density_over_min") return number(m.log_sensitivity_density_over_min);
  if (key == "viewing_illuminant") return optional_text(m.viewing_illuminant);
  if (key == "dye_density_cmy_donor") return optional_text(m.dye_density_cmy_donor);
  if (key == "log_sensitivity_donor") return optional_text(m.log_sensitivity_donor);
  if (key == "density_curves_donor") return optional_text(m.density_curves_donor);
  if (key == "dye_density_min_mid_donor") return optional_text(m.dye_density_min_mid_donor);
  if (key == "target_paper") return optional_text(m.target_paper);
  if (key == "data_trustability") return number(m.data_trustability);
  if (key == "align_mid_exp") return optional_text(m.align_mid_exp);
  seen = false;
  return success();
}

// Reads the members from the table, walking its keys in document order.
Result<StockManifest> manifest_from_table(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (const auto& [k, v] : table) entries.emplace_back(&k, &v);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  StockManifest m;
  std::array<bool, std::size(kMembers)> present{};
  for (const auto& [key, node] : entries) {
    bool seen = false;
    auto st = assign(m, key->str(), *node, seen);
    if (!st) return st.error();
    // The search finds its key because the names assign recognises are all listed in kMembers; a
    // name missing there would index past the end of `present`.
    if (seen) {
      auto idx = std::find(std::begin(kMembers), std::end(kMembers), key->str()) - std::begin(kMembers);
      present[static_cast<std::size_t>(idx)] = true;
    }
  }
  // Runs after the entries are stored, so a wrong type is reported before a missing member.
  // Missing members are named in kMembers order.
  for (std::size_t i = 0; i < kRequired; ++i)
    if (!present[i]) return error("missing field `{}`", kMembers[i]);
  return m;
}

}  // namespace

Result<StockManifest> read_stock_manifest(const fs::path& path) {
  // A manifest is a few hundred bytes; it is read as a bounded regular file.
  constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;
  auto read = read_regular_text(path, kMaxManifestBytes);
  if (!read) return error("Failed to read {}: {}", path.string(), read.message());
  const std::string text = std::move(*read);
  toml::table table;
  try {
    table = toml::parse(text, path.string());
  } catch (const toml::parse_error& e) {
    return error("Failed to parse {}: TOML parse error at line {}, column {}: {}", path.string(),
                 e.source().begin.line, e.source().begin.column, e.description());
  }
  auto m = manifest_from_table(table);
  if (!m) return error("Failed to parse {}: {}", path.string(), m.message());
  return m;
}

// A type folder that cannot be opened adds nothing and prints nothing. Stocks are appended in the
// order the directory iterator gives, which is unspecified, so a caller that needs a fixed order
// has to sort.
void list_stocks(const fs::path& type_folder, std::vector<SourceStock>& stocks, std::ostream& err) {
  std::error_code ec;
  fs::directory_iterator it(type_folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    std::error_code e2;
    // The error_code overloads make an entry that cannot be examined count as "not a stock" where
    // the plain forms would throw.
    if (!fs::is_directory(entry, e2) || !fs::exists(entry / "manifest.toml", e2)) continue;
    const fs::path manifest_path = entry / "manifest.toml";
    auto m = read_stock_manifest(manifest_path);
    if (!m) {
      fmt::print(err, "Warning: failed to load {}: {}\n", manifest_path.string(), m.message());
      continue;
    }
    // The stock is recorded under its folder name, which may differ from the manifest's `name`.
    stocks.push_back({entry.filename().string(), std::move(*m)});
  }
}

}  // namespace tintaver::profile_generator
