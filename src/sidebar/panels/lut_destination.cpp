/*
 * Picks the folder for an exported look and words the note about it. The note asks the same
 * function that names the export folder, so the two agree for the same arguments.
 */
#include "sidebar/panels/lut_destination.hpp"

#include <fmt/format.h>

#include <system_error>

namespace tintaver::sidebar {

std::optional<std::filesystem::path> resolve_lut_dir(const std::filesystem::path& lut_folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(lut_folder, ec) || ec) return std::nullopt;
  return lut_folder / kLutSubfolder;
}

Result<std::filesystem::path> lut_destination_dir(look::Destination destination,
                                                  const std::optional<std::filesystem::path>& picture,
                                                  const std::filesystem::path& lut_folder) {
  // A missing LUT folder is no error here: the choice falls through to the picture's folder. A
  // picture path without a parent part ends in the error, like no picture.
  if (destination == look::Destination::Resolve) {
    if (auto dir = resolve_lut_dir(lut_folder)) return std::move(*dir);
  }
  if (picture && picture->has_parent_path()) return picture->parent_path() / kLutSubfolder;
  return Error{"no image is loaded, so there is nowhere beside it"};
}

std::string lut_destination_note(look::Destination destination,
                                 const std::optional<std::filesystem::path>& picture,
                                 const std::filesystem::path& lut_folder) {
  const auto dir = lut_destination_dir(destination, picture, lut_folder);
  if (!dir) return dir.message();
  // Checks the folder again, since the setting alone does not tell whether the fallback was taken.
  if (destination == look::Destination::Resolve && resolve_lut_dir(lut_folder)) {
    return fmt::format("\xE2\x86\x92 Resolve / {}. Update Lists in Colour Management to see it.",
                       kLutSubfolder);
  }
  return fmt::format("\xE2\x86\x92 {}", dir->string());
}

}  // namespace tintaver::sidebar
