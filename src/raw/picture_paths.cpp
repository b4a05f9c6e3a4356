/*
 * Picks out pictures by file extension alone and lists a folder's in sorted order, without opening
 * a file. Both type tests go through picture_extension, and first_picture_in takes the head of the
 * pictures_in list.
 */
#include "raw/picture_paths.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tintaver {

std::string picture_extension(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  if (name.empty() && path.has_parent_path())
    name = path.parent_path().filename();  // "folder/" names the folder
  const std::string s = name.string();
  if (s.empty() || s == "." || s == "..") return {};
  const auto dot = s.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  // Only the text after the last dot counts: "a.tar.GZ" gives "gz", and "photo." gives an empty
  // string.
  std::string ext = s.substr(dot + 1);
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
  // which is undefined.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool is_still_image(const std::filesystem::path& path) {
  const std::string ext = picture_extension(path);
  return std::find(kStillExtensions.begin(), kStillExtensions.end(), ext) != kStillExtensions.end();
}

bool is_raw_file(const std::filesystem::path& path) {
  const std::string ext = picture_extension(path);
  return std::find(kRawExtensions.begin(), kRawExtensions.end(), ext) != kRawExtensions.end();
}

std::vector<std::filesystem::path> pictures_in(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> pictures;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // An error here only skips the entry, as the increment resets ec.
    if (!it->is_regular_file(ec)) continue;
    if (is_still_image(it->path()) || is_raw_file(it->path())) pictures.push_back(it->path());
  }
  if (ec) return {};
  // Directory order is unspecified; this comparison puts "IMG_10.jpg" before "IMG_2.jpg".
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

std::optional<std::filesystem::path> first_picture_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> pictures = pictures_in(folder);
  if (pictures.empty()) return std::nullopt;
  return pictures.front();
}

}  // namespace tintaver
