// Where an exported look's `.cube` file goes: a subfolder named after the program in
// the grading tool's LUT folder when that folder exists and the setting asks for it,
// else the same subfolder beside the open picture; and the one-line note the LUT
// export module shows under its folder choice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "look/params.hpp"
#include "util/result.hpp"

namespace tintaver::sidebar {

inline constexpr std::string_view LUT_FOLDER =
    "/Library/Application Support/Blackmagic Design/DaVinci Resolve/LUT";
inline constexpr std::string_view kLutSubfolder = "Tintaver";

// `lut_folder` joined with the subfolder when it is a directory; none otherwise, also
// when it cannot be examined. The subfolder is neither made nor looked for.
std::optional<std::filesystem::path> resolve_lut_dir(const std::filesystem::path& lut_folder);

// The folder an export goes to, or "no image is loaded, so there is nowhere beside it".
Result<std::filesystem::path> lut_destination_dir(look::Destination destination,
                                                  const std::optional<std::filesystem::path>& picture,
                                                  const std::filesystem::path& lut_folder = LUT_FOLDER);
std::string lut_destination_note(look::Destination destination,
                                 const std::optional<std::filesystem::path>& picture,
                                 const std::filesystem::path& lut_folder = LUT_FOLDER);

}  // namespace tintaver::sidebar
