// The picture catalogue: one LMDB file in the configuration folder with the tables
// "frames", "facts", "paths", "previews" and "renders", each recording the type of its
// keys and values, and the frame filter beside it. One handle is shared by every
// thread; write transactions follow one another, reads run beside them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/bloom.hpp"
#include "catalogue/identity.hpp"
#include "catalogue/picture.hpp"
#include "util/result.hpp"

namespace tintaver::catalogue {

inline constexpr const char* kCatalogueFileName = "catalogue.mdb";
// The file beside the catalogue that the process holding it keeps locked.
inline constexpr std::string_view kOwnerLockSuffix = "-owner";
// Why a second process cannot open the catalogue.
inline constexpr std::string_view kLockedByAnother = "locked by another process";

// The texts of the four kinds of catalogue error.
Error database_error(std::string_view reason);  // "the catalogue could not be read: {}"
Error open_error(const std::filesystem::path& path,
                 std::string_view reason);  // "the catalogue at {} could not be opened: {}"
Error reading_error(const std::filesystem::path& path, std::string_view reason);  // "reading {}: {}"
Error record_error(std::string_view reason);  // "a stored frame did not parse: {}"

// What identification reads of a file before hashing it.
struct FileMeta {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};

using FrameBatch = std::vector<std::pair<FrameId, Frame>>;

class Catalogue {
 public:
  // Opens (creating when missing) the catalogue file, its five tables and the filter,
  // for this process alone: while another holds it, the open fails, "locked by another
  // process". A process opens it once at a time.
  // The file is checked against what the database expects of it (its size reaches
  // the last page, every table can be walked) before anything is read from it; a
  // file that fails sets `damaged` (when given): it is no catalogue this program
  // can use, as opposed to one it may not open now (permissions, a missing folder).
  static Result<std::shared_ptr<Catalogue>> open(const std::filesystem::path& path, bool* damaged = nullptr);

  // Opens the catalogue; a damaged file is moved aside (the first free name of
  // "<name>.bad", "<name>.bad.1" ...) with a warning naming it, and a fresh
  // catalogue is opened in its place.
  static Result<std::shared_ptr<Catalogue>> open_or_set_aside(const std::filesystem::path& path);
  // The stored frame of a picture in a catalogue another process holds, read without
  // taking the catalogue or writing to it: the file is opened read-only beside its
  // holder (after the same check for damage), the picture's identity comes from its
  // path memo or, without a current one, from its contents, and the file is closed
  // again before this returns. None without a stored frame. Nothing else in the
  // process may have the catalogue open meanwhile.
  static Result<std::optional<Frame>> read_held_frame(const std::filesystem::path& file,
                                                      const std::filesystem::path& picture);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // The identity, facts and frame of a picture; an unchanged file is not read.
  Result<FrameInfo> identify(const std::filesystem::path& path);
  // Hashes a new or changed file and records its memo and facts in one transaction.
  Result<std::pair<FrameId, Facts>> record_file(const std::filesystem::path& canonical, const FileMeta& meta);

  Result<std::optional<Frame>> read_frame(const FrameId& id);
  // One transaction for the whole batch: empty frames remove their row, others are
  // stored; then the frame filter takes the stored identities (or is rebuilt).
  Status write_frames(const FrameBatch& batch);

  Status store_preview(const FrameId& id, std::span<const std::uint8_t> bytes);
  Result<std::optional<std::vector<std::uint8_t>>> read_preview(const FrameId& id);
  Status store_render(const FrameId& id, const Rendered& rendered);
  Result<std::optional<Rendered>> read_render(const FrameId& id);

  // A filter sized for the rows of "frames", holding their identities.
  Result<FrameFilter> load_filter();
  // A copy of the filter as it stands, under the filter lock.
  FrameFilter filter_read() const;

  // Makes the next filter rebuild fail, as a failing read transaction would.
  void fail_next_rebuild_for_test() { fail_next_rebuild_ = true; }

  struct Env;  // the LMDB environment and table handles

 private:
  explicit Catalogue(std::unique_ptr<Env> env, FrameFilter filter);
  // The stored frame of `id` as its row's text, unparsed; none when there is none.
  Result<std::optional<std::string>> frame_text(const FrameId& id);

  std::unique_ptr<Env> env_;
  mutable std::shared_mutex filter_lock_;  // "the filter lock"
  FrameFilter filter_;
  // Writers of "frames" commit and update the filter one after the other, so a
  // rebuilt filter never misses a batch committed while it was read.
  std::mutex frames_writer_;
  bool fail_next_rebuild_ = false;
};

using SharedCatalogue = std::shared_ptr<Catalogue>;

}  // namespace tintaver::catalogue
