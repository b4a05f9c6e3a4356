#include "film_data/profile_store.hpp"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <optional>
#include <string>

#include "film_data/profile_reader.hpp"
#include "util/embedded_assets.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace tintaver::film_data {
namespace {

// The generator writes unmeasured values as the bare token NaN, which is not JSON.
std::string nan_tokens_to_null(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("NaN", from)) != std::string_view::npos; from = at + 3) {
    out.append(text, from, at - from);
    out += "null";
  }
  out.append(text, from);
  return out;
}

}  // namespace

Result<Profile> profile_from_bytes(std::string_view stock_id, std::string_view bytes) {
  if (auto fault = utf8_error(bytes)) return error("Invalid UTF-8: {}", *fault);
  auto profile = read_profile_text(nan_tokens_to_null(bytes));
  if (!profile) return error("Failed to parse profile '{}': {}", stock_id, profile.message());
  return profile;
}

Result<Profile> load_profile(std::string_view stock_id) {
  std::string name = std::string(stock_id) + ".json";
  std::replace(name.begin(), name.end(), '\\', '/');
  auto bytes = assets::text(kProfileGroup, name);
  if (!bytes) return error("Stock '{}' not found", stock_id);
  return profile_from_bytes(stock_id, *bytes);
}

Result<std::pair<SharedProfile, SharedProfile>> load_profile_pair(std::string_view film_id,
                                                                  std::string_view paper_id) {
  // The two are read side by side, each a serial parse; a failure of the film is told
  // before one of the paper, as when they are read one after the other.
  std::optional<Result<Profile>> film, paper;
  tbb::parallel_invoke([&] { film.emplace(load_profile(film_id)); },
                       [&] { paper.emplace(load_profile(paper_id)); });
  if (!*film) return film->error();
  if (!*paper) return paper->error();
  return std::pair{std::make_shared<const Profile>(std::move(**film)),
                   std::make_shared<const Profile>(std::move(**paper))};
}

}  // namespace tintaver::film_data
