// The contact sheet's listing, scan, tiles and the open picture's tile.
#include "app/sheet_session.hpp"

#include "util/log.hpp"

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app";

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a == b || a.lexically_normal() == b.lexically_normal();
}

void SheetSession::rescan(const std::filesystem::path& folder, const catalogue::SharedCatalogue& catalogue,
                          bool use_gpu, const std::shared_ptr<render_core::RenderMemory>& memory) {
  auto listed = sheet::scan_folder(folder);
  if (!listed) {
    log::warn(kLog, "{}: {}", folder.string(), listed.message());
    return;
  }
  if (listed_.scan) listed_.scan->cancel->store(true);
  listed_.scan = sheet::start_sheet_scan(*listed, catalogue);
  if (!thumbs_) {
    thumbs_ = std::make_unique<sheet::SheetThumbs>(use_gpu);
    thumbs_->memory = memory;
  }
  thumbs_->reset(catalogue);
  sidebar::contact_sheet::clear_folder_state(view_);
  visible_.clear();
  listed_.sheet = std::move(listed).value();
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

void SheetSession::hand_open_picture(const std::optional<std::filesystem::path>& path,
                                     const raw_processing::LoadedPicture* picture, bool loading,
                                     look::ResolutionMode mode) {
  const raw_processing::SharedPicture image = picture ? picture->image : nullptr;
  if (!image || !path) {
    open_tile_picture_.reset();
    // Named without a picture, the open file's tile is not rendered from the file
    // while its picture is on the way.
    if (path && loading) {
      if (!thumbs_->open || thumbs_->open->picture || thumbs_->open->path != *path)
        thumbs_->open = sheet::OpenPicture{*path, std::nullopt, nullptr};
    } else {
      thumbs_->open.reset();
    }
    return;
  }
  if (image == open_tile_picture_ && thumbs_->open) return;
  open_tile_picture_ = image;
  std::optional<std::array<float, 3>> gains;
  if (picture->decoded) gains = picture->decoded->as_shot_gains;
  thumbs_->open = sheet::OpenPicture{
      *path, gains, raw_processing::frame_at_resolution(*image, mode, look::ResolutionMode::Sixteenth)};
}

}  // namespace tintaver::app
