// The contact sheet's side of the window: the folder listed and its scan, the tiles,
// the sheet's view, the action it returned this frame, the copied look, the look the
// picture it opened waits for, the batch export's queue and the start-up requests
// that act on the sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/window_options.hpp"
#include "catalogue/catalogue.hpp"
#include "look/look.hpp"
#include "raw/raw_processing.hpp"
#include "sheet/scan.hpp"
#include "sheet/sheet_thumbs.hpp"
#include "sidebar/panels/contact_sheet.hpp"

namespace tintaver::app {

// Whether two paths name the same file: components equal one by one, so a doubled
// separator names the same file; a relative path and one from the root are compared
// from the root, as a sheet listed above where a relative path starts names its
// pictures.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder `folder` lies in: its parent as written while the text names one ("d" of
// "d/sub"), else the parent of its full path (the working folder for "d", the working
// folder's parent for "."); none at the root or when the working folder cannot be read.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& folder);

class SheetSession {
 public:
  // Lists `folder`: the previous scan is cancelled, a scan of the new entries starts
  // against `catalogue` and the tiles and the folder's view state begin afresh. A
  // folder that cannot be listed is logged and leaves the sheet as it was.
  void rescan(const std::filesystem::path& folder, const catalogue::SharedCatalogue& catalogue, bool use_gpu,
              const std::shared_ptr<render_core::RenderMemory>& memory);
  // Cancels the scan and releases the listing and the tiles.
  void close();
  // The index of the entry of `path` in the listed sheet, none when it is not listed.
  std::optional<std::size_t> entry_of(const std::filesystem::path& path) const;
  // The open picture's tile is rendered from a small copy of the picture in memory,
  // with its as-shot white balance, instead of decoding its file again. `picture` is
  // the picture of `path` when it is in memory; while it is still `loading`, the
  // tile's render waits for it.
  void hand_open_picture(const std::optional<std::filesystem::path>& path,
                         const raw_processing::LoadedPicture* picture, bool loading,
                         look::ResolutionMode mode);

  sheet::ListedSheet& listed() { return listed_; }
  const sheet::ListedSheet& listed() const { return listed_; }
  std::unique_ptr<sheet::SheetThumbs>& thumbs() { return thumbs_; }
  const std::unique_ptr<sheet::SheetThumbs>& thumbs() const { return thumbs_; }
  sidebar::contact_sheet::SheetViewState& view() { return view_; }
  std::vector<std::size_t>& visible() { return visible_; }
  // What the sheet, its menu or its questions returned this frame.
  std::optional<sidebar::contact_sheet::SheetAction>& action() { return action_; }
  std::optional<look::Look>& copied_look() { return copied_look_; }
  // The look handed over with a picture the sheet opened, applied once it is loaded.
  std::optional<look::Look>& pending_look() { return pending_look_; }
  const std::optional<look::Look>& pending_look() const { return pending_look_; }
  // The picture whose entry's stored look is still to be read.
  std::optional<std::filesystem::path>& entry_look_path() { return entry_look_path_; }
  const std::optional<std::filesystem::path>& entry_look_path() const { return entry_look_path_; }
  // The batch export: the paths still to export, last first, and its counts.
  std::vector<std::filesystem::path>& batch_queue() { return batch_queue_; }
  const std::vector<std::filesystem::path>& batch_queue() const { return batch_queue_; }
  std::size_t& batch_size() { return batch_size_; }
  std::size_t batch_size() const { return batch_size_; }
  std::size_t& batch_done() { return batch_done_; }
  std::size_t batch_done() const { return batch_done_; }
  // The command line's selection and action, carried out once every entry is identified.
  std::vector<std::uint64_t>& startup_select() { return startup_select_; }
  std::optional<SheetAction>& startup_action() { return startup_action_; }
  // The catalogue look memo: the look key last stored for the open picture.
  std::optional<std::uint64_t>& stored_look_key() { return stored_look_key_; }
  // The catalogue record of an open picture the sheet does not list (a still): its
  // look is kept by its digest all the same.
  std::optional<catalogue::FrameInfo>& unlisted_record() { return unlisted_record_; }

 private:
  sheet::ListedSheet listed_;
  std::unique_ptr<sheet::SheetThumbs> thumbs_;
  sidebar::contact_sheet::SheetViewState view_;
  std::vector<std::size_t> visible_;
  std::optional<sidebar::contact_sheet::SheetAction> action_;
  std::optional<look::Look> copied_look_, pending_look_;
  std::optional<std::filesystem::path> entry_look_path_;
  std::vector<std::filesystem::path> batch_queue_;
  std::size_t batch_size_ = 0, batch_done_ = 0;
  // The picture the tile of the open picture was last made from.
  raw_processing::SharedPicture open_tile_picture_;
  std::vector<std::uint64_t> startup_select_;
  std::optional<SheetAction> startup_action_;
  std::optional<std::uint64_t> stored_look_key_;
  std::optional<catalogue::FrameInfo> unlisted_record_;
};

}  // namespace tintaver::app
