/*
 * Lists a folder into a sheet of paths and then identifies the pictures on a detached thread. The
 * listing goes by names and entry types, so it returns before a picture is identified. The thread
 * works on its own copy of the paths and sends each result with its entry's index, which ties the
 * result back to the sheet, so the entries must keep their order while a scan runs.
 */
#include "sheet/scan.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "util/log.hpp"
#include "util/stop.hpp"

namespace tintaver::sheet {
namespace {

namespace fs = std::filesystem;

// A symbolic link counts as a folder when its target is one.
bool is_folder(const fs::directory_entry& entry) {
  std::error_code ec;
  if (entry.is_symlink(ec)) return fs::is_directory(entry.path(), ec);
  return entry.is_directory(ec);
}

std::size_t raw_pictures_in(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::size_t n = 0;
  for (const auto& entry : it) n += is_raw_path(entry.path()) ? 1 : 0;
  return n;
}

// Counts go one level deeper than the folder itself: raw pictures inside its direct subfolders add
// to `nested_pictures`, anything below those is not counted. An unreadable folder gives zero
// counts, and a listing that breaks off keeps what was counted so far.
SubfolderSummary summarise(const fs::path& folder) {
  SubfolderSummary s;
  s.path = folder;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return s;
  for (auto next = fs::begin(it); next != fs::end(it); next.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *next;
    if (is_folder(entry)) {
      ++s.folders;
      s.nested_pictures += raw_pictures_in(entry.path());
    } else if (is_raw_path(entry.path())) {
      ++s.pictures;
      struct stat st {};
      // lstat takes a link's own time, not its target's. Times before second 1 are ignored, so
      // `newest` stays empty rather than showing the epoch.
      if (::lstat(entry.path().c_str(), &st) == 0 && st.st_mtim.tv_sec >= 1)
        s.newest = std::max<std::int64_t>(s.newest.value_or(0), st.st_mtim.tv_sec);
    }
  }
  return s;
}

void run_sheet_scan(Channel<ScanMessage>::Sender sender, std::vector<fs::path> paths,
                    std::shared_ptr<std::atomic<bool>> cancel, catalogue::SharedCatalogue catalogue) {
  (void)pthread_setname_np(pthread_self(), "contact-sheet-s");
  // The flag is looked at between pictures, so an identification under way still finishes. A
  // picture that fails is logged and skipped, and its entry stays without info.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (cancel->load()) return;
    auto info = catalogue->identify(paths[i]);
    if (!info) {
      log::warn(kScanTarget, "{}: {}", paths[i].string(), info.message());
      continue;
    }
    if (!sender.send(ScanMessage{std::move(*info), i})) return;
  }
}

}  // namespace

Result<Sheet> scan_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error{ec.message()};
  Sheet sheet;
  sheet.folder = folder;
  for (auto next = fs::begin(it); next != fs::end(it); next.increment(ec)) {
    if (ec) return Error{ec.message()};
    const fs::path path = folder / next->path().filename();
    if (is_folder(*next)) {
      sheet.subfolders.push_back(summarise(path));
    } else if (is_raw_path(path)) {
      sheet.entries.push_back(SheetEntry{std::nullopt, path});
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop ends without reaching
  // its own check; without this one a partial listing would pass as complete.
  if (ec) return Error{ec.message()};
  std::stable_sort(sheet.entries.begin(), sheet.entries.end(),
                   [](const SheetEntry& a, const SheetEntry& b) { return path_less(a.path, b.path); });
  std::stable_sort(
      sheet.subfolders.begin(), sheet.subfolders.end(),
      [](const SubfolderSummary& a, const SubfolderSummary& b) { return path_less(a.path, b.path); });
  return sheet;
}

ScanHandle start_sheet_scan(const Sheet& sheet, catalogue::SharedCatalogue catalogue) {
  std::vector<fs::path> paths;
  paths.reserve(sheet.entries.size());
  for (const SheetEntry& e : sheet.entries) paths.push_back(e.path);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = Channel<ScanMessage>::make();
  try {
    std::thread(run_sheet_scan, std::move(sender), std::move(paths), cancel, std::move(catalogue)).detach();
  } catch (const std::system_error&) {
    stop("a thread for the contact sheet scan");
  }
  return ScanHandle{std::move(receiver), std::move(cancel)};
}

void load_sheet_for_demo(ListedSheet& state, const fs::path& folder, catalogue::SharedCatalogue catalogue) {
  auto sheet = scan_folder(folder);
  if (!sheet) {
    fmt::print(stderr, "{}: {}\n", folder.string(), sheet.message());
    return;
  }
  if (sheet->entries.empty() && sheet->subfolders.empty()) {
    fmt::print(stderr, "{}: nothing to draw a sheet of\n", folder.string());
    return;
  }
  if (state.scan) state.scan->cancel->store(true);
  // The scan copies its paths from the sheet, so it has to start before the sheet is moved into
  // the state.
  state.scan = start_sheet_scan(*sheet, std::move(catalogue));
  state.sheet = std::move(sheet).value();
}

}  // namespace tintaver::sheet
