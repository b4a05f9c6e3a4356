// Which files are pictures: camera raw files and still pictures by extension, the
// pictures of a folder (for the picture arrows) and its first one (for a folder
// dropped on the window).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tintaver {

// The camera-raw extensions the open dialog offers, lower case.
inline constexpr std::array<std::string_view, 26> kRawExtensions = {
    "raw", "nef", "cr2", "dng", "arw", "orf", "rw2", "pef", "srw", "cr3", "raf", "3fr", "dcr",
    "mef", "mrw", "nrw", "rwl", "kdc", "x3f", "erf", "sr2", "gpr", "fff", "iiq", "rwz", "crw"};
inline constexpr std::array<std::string_view, 5> kStillExtensions = {"png", "jpg", "jpeg", "tif", "tiff"};

// The extension of a path's last component without the dot, lower-cased; empty when
// there is none (".png" alone has none).
std::string picture_extension(const std::filesystem::path& path);

// A still picture (PNG, JPEG, TIFF) by extension, in any letter case.
bool is_still_image(const std::filesystem::path& path);
// A camera raw file by extension, in any letter case.
bool is_raw_file(const std::filesystem::path& path);

// The pictures of a folder, raw and still alike, in name order: its files (links
// followed) whose extension names a picture. None when the folder can't be read.
std::vector<std::filesystem::path> pictures_in(const std::filesystem::path& folder);

// The first picture of a folder in name order, or none (also when it can't be read).
std::optional<std::filesystem::path> first_picture_in(const std::filesystem::path& folder);

}  // namespace tintaver
