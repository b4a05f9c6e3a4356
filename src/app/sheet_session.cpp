// The contact sheet's listing, scan, tiles and the open picture's tile.
#include "app/sheet_session.hpp"

#include "util/log.hpp"

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app";

}  // namespace

// Compares text first, so "a/./b" matches "a/b" without asking for the working directory. Only a
// mixed pair, one relative and one absolute, goes on to absolute(); two relative paths are judged
// by text alone. An error from absolute() counts as no match.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a == b || a.lexically_normal() == b.lexically_normal()) return true;
  if (a.is_absolute() == b.is_absolute()) return false;
  std::error_code ea, eb;
  const std::filesystem::path full_a = std::filesystem::absolute(a, ea),
                              full_b = std::filesystem::absolute(b, eb);
  return !ea && !eb && full_a.lexically_normal() == full_b.lexically_normal();
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& folder) {
  // "a/b/" names "a/b".
  const auto without_slash = [](std::filesystem::path p) {
    return !p.has_filename() && p.has_relative_path() ? p.parent_path() : p;
  };
  // With working directory /p/q, "d" becomes /p/q/d and gives /p/q, while ".." becomes /p/q/..,
  // normalizes to /p and gives "/".
  std::filesystem::path normal = without_slash(folder.lexically_normal());
  // A relative folder whose text names no parent ("d", ".", ".."): from the root.
  if (normal.is_relative() && (!normal.has_parent_path() || normal.filename() == "..")) {
    std::error_code error;
    normal = std::filesystem::absolute(normal, error);
    if (error) return std::nullopt;
    normal = without_slash(normal.lexically_normal());
  }
  // A root is its own parent, so it ends the climb with nullopt.
  if (!normal.has_parent_path() || normal.parent_path() == normal) return std::nullopt;
  return normal.parent_path();
}

// A failed listing returns before any state changes, so the previous sheet, its scan and its tiles
// stay in place.
void SheetSession::rescan(const std::filesystem::path& folder, const catalogue::SharedCatalogue& catalogue,
                          bool use_gpu, const std::shared_ptr<render_core::RenderMemory>& memory) {
  auto listed = sheet::scan_folder(folder);
  if (!listed) {
    log::warn(kLog, "{}: {}", folder.string(), listed.message());
    return;
  }
  // The old scan is told to stop before its handle is replaced; afterwards its flag is out of
  // reach from here.
  if (listed_.scan) listed_.scan->cancel->store(true);
  listed_.scan = sheet::start_sheet_scan(*listed, catalogue);
  // use_gpu and memory take effect only when the tiles are created, on the first successful rescan
  // or the first after close().
  if (!thumbs_) {
    thumbs_ = std::make_unique<sheet::SheetThumbs>(use_gpu);
    thumbs_->memory = memory;
  }
  thumbs_->reset(catalogue);
  sidebar::contact_sheet::clear_folder_state(view_);
  visible_.clear();
  // Moved last because the scan above is started from the same listing.
  listed_.sheet = std::move(listed).value();
  log::debug(kLog, "sheet {} listed: {} pictures, {} subfolders", listed_.sheet->folder.string(),
             listed_.sheet->entries.size(), listed_.sheet->subfolders.size());
}

void SheetSession::close() {
  if (listed_.scan) listed_.scan->cancel->store(true);
  listed_ = {};
  thumbs_.reset();
}

std::optional<std::size_t> SheetSession::entry_of(const std::filesystem::path& path) const {
  if (!listed_.sheet) return std::nullopt;
  const sheet::Sheet& sheet = *listed_.sheet;
  for (std::size_t i = 0; i < sheet.entries.size(); ++i)
    if (same_path(sheet.entries[i].path, path)) return i;
  return std::nullopt;
}

// Needs thumbs_, so a rescan must have succeeded since the last close().
void SheetSession::hand_open_picture(const std::optional<std::filesystem::path>& path,
                                     const raw_processing::LoadedPicture* picture, bool loading,
                                     look::ResolutionMode mode) {
  const raw_processing::SharedPicture image = picture ? picture->image : nullptr;
  if (!image || !path) {
    // Forgetting the image lets the same one be handed over again later; otherwise the early
    // return below would leave the pictureless placeholder in place.
    open_tile_picture_.reset();
    // Named without a picture, the open file's tile is not rendered from the file
    // while its picture is on the way.
    if (path && loading) {
      // An existing placeholder for this path is kept, so repeated calls during loading change
      // nothing.
      if (!thumbs_->open || thumbs_->open->picture || thumbs_->open->path != *path)
        thumbs_->open = sheet::OpenPicture{*path, std::nullopt, nullptr};
    } else {
      thumbs_->open.reset();
    }
    return;
  }
  // close() drops thumbs_ but not open_tile_picture_, so a matching image alone does not prove
  // that the current tiles have it.
  if (image == open_tile_picture_ && thumbs_->open) return;
  open_tile_picture_ = image;
  std::optional<std::array<float, 3>> gains;
  if (picture->decoded) gains = picture->decoded->as_shot_gains;
  thumbs_->open = sheet::OpenPicture{
      *path, gains, raw_processing::frame_at_resolution(*image, mode, look::ResolutionMode::Sixteenth)};
}

}  // namespace tintaver::app
