// Loading of the built-in film and paper profiles by stock id, one at a time or as
// the film and paper pair of a render.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "film_data/profile.hpp"
#include "util/result.hpp"

namespace tintaver::film_data {

inline constexpr std::string_view kProfileGroup = "profiles";

// The built-in profile "<stock id>.json", parsed afresh on every call.
Result<Profile> load_profile(std::string_view stock_id);

// A profile from the bytes of a profile file: checks UTF-8, turns every NaN token into
// null and reads the text; errors name the stock id.
Result<Profile> profile_from_bytes(std::string_view stock_id, std::string_view bytes);

// Loads the film, then the paper; the first error is returned and no profile is held.
Result<std::pair<SharedProfile, SharedProfile>> load_profile_pair(std::string_view film_id,
                                                                  std::string_view paper_id);

}  // namespace tintaver::film_data
