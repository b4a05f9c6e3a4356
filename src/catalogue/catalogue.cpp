#include "catalogue/catalogue.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <lmdb.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "raw/imageload.hpp"
#include "util/log.hpp"
#include "util/regular_file.hpp"

namespace tintaver::catalogue {
namespace {

constexpr std::string_view kTarget = "tintaver::catalogue";

// Pictures are hashed in pieces of this size.
constexpr std::size_t kHashPieceBytes = std::size_t{1} << 20;

// The map starts at 1 GiB (address space only: the file grows with its content) and
// doubles when a write finds it full.
constexpr std::size_t kInitialMapBytes = std::size_t{1} << 30;

// How a table records the type of its keys and values: name, kind and fixed width.
struct TypeRecord {
  std::string_view name;
  bool user_defined;
  std::optional<std::size_t> width;
};

constexpr TypeRecord kFrameIdType{"tintaver::FrameId", true, kFrameIdBytes};
constexpr TypeRecord kMemoType{"tintaver::catalogue::Memo", true, kMemoBytes};
constexpr TypeRecord kRenderedType{"tintaver::catalogue::Rendered", true, std::nullopt};
constexpr TypeRecord kBytesType{"bytes", false, std::nullopt};

struct TableSpec {
  std::string_view name;
  TypeRecord key;
  TypeRecord value;
};

enum Table : std::size_t { kFrames, kFacts, kPaths, kPreviews, kRenders, kTableCount };

constexpr std::array<TableSpec, kTableCount> kTables = {{
    {"frames", kFrameIdType, kBytesType},
    {"facts", kFrameIdType, kBytesType},
    {"paths", kBytesType, kMemoType},
    {"previews", kFrameIdType, kBytesType},
    {"renders", kFrameIdType, kRenderedType},
}};

// The table that records the types of the others, by table name.
constexpr std::string_view kTypesTable = "table_types";

std::string type_text(const TypeRecord& t) {
  return fmt::format("{{\"name\":\"{}\",\"kind\":\"{}\",\"width\":{}}}", t.name,
                     t.user_defined ? "user" : "builtin", t.width ? std::to_string(*t.width) : "null");
}

std::string table_types_text(const TableSpec& t) {
  return fmt::format("{{\"key\":{},\"value\":{}}}", type_text(t.key), type_text(t.value));
}

std::string lmdb_text(int rc) {
  return mdb_strerror(rc);
}

MDB_val val_of(std::span<const std::uint8_t> bytes) {
  return MDB_val{bytes.size(), const_cast<std::uint8_t*>(bytes.data())};
}
MDB_val val_of(std::string_view text) {
  return MDB_val{text.size(), const_cast<char*>(text.data())};
}

std::span<const std::uint8_t> bytes_of(const MDB_val& v) {
  return {static_cast<const std::uint8_t*>(v.mv_data), v.mv_size};
}
std::string_view text_of(const MDB_val& v) {
  return {static_cast<const char*>(v.mv_data), v.mv_size};
}

void put_be64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<std::uint8_t>(v & 0xFF);
}
std::uint64_t get_be64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
  return v;
}

}  // namespace

Error database_error(std::string_view reason) {
  return error("the catalogue could not be read: {}", reason);
}
Error open_error(const std::filesystem::path& path, std::string_view reason) {
  return error("the catalogue at {} could not be opened: {}", path.string(), reason);
}
Error reading_error(const std::filesystem::path& path, std::string_view reason) {
  return error("reading {}: {}", path.string(), reason);
}
Error record_error(std::string_view reason) {
  return error("a stored frame did not parse: {}", reason);
}

// The catalogue's side files are the program's own: LMDB keeps its reader table in
// "-lock" and the owner lock lies beside it. Anything but a regular file there (a
// folder, a pipe, a device, or a planted link, which LMDB would write through) would
// fail every open or write elsewhere, so it is moved aside with a warning, and the
// file is made afresh.
void set_aside_foreign_side_file(const std::filesystem::path& side) {
  struct stat st {};
  if (::lstat(side.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  if (auto aside = set_aside_as_bad(side))
    log::warn(kTarget, "kept {}, which is no regular file, as {}", side.string(), aside->string());
  else
    log::warn(kTarget, "{} is no regular file and could not be moved aside: {}", side.string(),
              aside.message());
}

struct Catalogue::Env {
  // The lock file beside the catalogue, held for as long as the environment is open.
  int owner = -1;
  MDB_env* env = nullptr;
  std::array<MDB_dbi, kTableCount> tables{};
  // Every transaction holds this shared; growing the map takes it alone, since LMDB
  // resizes only while no transaction of the process is open.
  std::shared_mutex resize;
  std::size_t map_bytes = kInitialMapBytes;

  ~Env() {
    if (env) mdb_env_close(env);
    if (owner >= 0) ::close(owner);
  }

  // LMDB lets several processes write one file, each keeping its own view of the
  // records it changes, so that the last one to store a picture's look wins. One
  // process holds the catalogue: it takes an exclusive lock on a file beside it, and
  // another process finds it "locked by another process". The lock goes with the
  // descriptor, which no program started from here inherits.
  Status take_owner_lock(const std::filesystem::path& path) {
    const std::filesystem::path lock = path.string() + std::string(kOwnerLockSuffix);
    set_aside_foreign_side_file(lock);
    owner = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (owner < 0) return open_error(path, std::error_code(errno, std::generic_category()).message());
    if (::flock(owner, LOCK_EX | LOCK_NB) == 0) return success();
    const int why = errno;
    ::close(owner);
    owner = -1;
    if (why == EWOULDBLOCK) return open_error(path, kLockedByAnother);
    return open_error(path, std::error_code(why, std::generic_category()).message());
  }

  Status grow() {
    std::unique_lock g(resize);
    const std::size_t bigger = map_bytes * 2;
    if (int rc = mdb_env_set_mapsize(env, bigger); rc != MDB_SUCCESS) return database_error(lmdb_text(rc));
    map_bytes = bigger;
    return success();
  }
};

namespace {

// A transaction that aborts unless committed, holding the resize lock shared.
class Txn {
 public:
  Txn(Catalogue::Env& env, bool write) : env_(env), guard_(env.resize) {
    rc_ = mdb_txn_begin(env.env, nullptr, write ? 0 : MDB_RDONLY, &txn_);
    if (rc_ != MDB_SUCCESS) txn_ = nullptr;
  }
  ~Txn() {
    if (txn_) mdb_txn_abort(txn_);
  }
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;

  // The error of starting it, when it did not start.
  std::optional<Error> failed() const {
    if (txn_) return std::nullopt;
    return database_error(lmdb_text(rc_));
  }
  MDB_txn* get() const { return txn_; }
  MDB_dbi table(Table t) const { return env_.tables[t]; }

  int commit() {
    const int rc = mdb_txn_commit(txn_);
    txn_ = nullptr;
    return rc;
  }

  // The value under the key: nothing when absent, the database error otherwise.
  Result<std::optional<MDB_val>> get(Table t, MDB_val key) const {
    MDB_val value{};
    const int rc = mdb_get(txn_, table(t), &key, &value);
    if (rc == MDB_NOTFOUND) return std::optional<MDB_val>();
    if (rc != MDB_SUCCESS) return database_error(lmdb_text(rc));
    return std::optional<MDB_val>(value);
  }

 private:
  Catalogue::Env& env_;
  std::shared_lock<std::shared_mutex> guard_;
  MDB_txn* txn_ = nullptr;
  int rc_ = MDB_SUCCESS;
};

// Runs a write transaction through `body` and commits it; when the map is full it
// is grown and the whole transaction run once more.
template <typename Body>
Status write_txn(Catalogue::Env& env, Body&& body) {
  for (int attempt = 0;; ++attempt) {
    int rc = MDB_SUCCESS;
    {
      Txn txn(env, true);
      if (auto e = txn.failed()) return *e;
      rc = body(txn);
      if (rc == MDB_SUCCESS) rc = txn.commit();
    }
    if (rc == MDB_SUCCESS) return success();
    if (rc == MDB_MAP_FULL && attempt == 0) {
      if (auto grown = env.grow(); !grown) return grown;
      continue;
    }
    return database_error(lmdb_text(rc));
  }
}

Result<FrameFilter> filter_from(Txn& txn) {
  MDB_stat stat{};
  if (int rc = mdb_stat(txn.get(), txn.table(kFrames), &stat); rc != MDB_SUCCESS)
    return database_error(lmdb_text(rc));
  MDB_cursor* cursor = nullptr;
  if (int rc = mdb_cursor_open(txn.get(), txn.table(kFrames), &cursor); rc != MDB_SUCCESS)
    return database_error(lmdb_text(rc));
  std::vector<FrameId> ids;
  ids.reserve(stat.ms_entries);
  MDB_val key{}, value{};
  int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
  for (; rc == MDB_SUCCESS; rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
    if (key.mv_size != kFrameIdBytes) {
      mdb_cursor_close(cursor);
      return database_error(fmt::format("a frames key of {} bytes is not a 16 byte id", key.mv_size));
    }
    ids.push_back(decode_frame_id(bytes_of(key)));
  }
  mdb_cursor_close(cursor);
  if (rc != MDB_NOTFOUND) return database_error(lmdb_text(rc));
  return FrameFilter::from_ids(stat.ms_entries, ids);
}

}  // namespace

Catalogue::Catalogue(std::unique_ptr<Env> env, FrameFilter filter)
    : env_(std::move(env)), filter_(std::move(filter)) {}
Catalogue::~Catalogue() = default;

namespace {

// Whether `a` sorts strictly before `b` under LMDB's default order: bytes compared as
// unsigned, a prefix first.
bool key_before(const MDB_val& a, const MDB_val& b) {
  const int c = std::memcmp(a.mv_data, b.mv_data, std::min(a.mv_size, b.mv_size));
  return c < 0 || (c == 0 && a.mv_size < b.mv_size);
}

// Walks every table in a read transaction and checks what the cursor gives against
// what a sound file gives: keys are of an allowed size and strictly ascending, and
// each table holds as many entries as its count says. Keys are touched whole and
// values at both ends, so what a damaged page sends out of the map faults here. Returns LMDB's code, or
// MDB_CORRUPTED for a broken rule.
int walk_tables(MDB_env* env) {
  const std::size_t max_key = static_cast<std::size_t>(mdb_env_get_maxkeysize(env));
  MDB_txn* txn = nullptr;
  if (int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn); rc != MDB_SUCCESS) return rc;
  volatile std::uint8_t sink = 0;
  const auto walk = [&](MDB_dbi dbi) -> int {
    MDB_stat stat{};
    if (int rc = mdb_stat(txn, dbi, &stat); rc != MDB_SUCCESS) return rc;
    MDB_cursor* cursor = nullptr;
    if (int rc = mdb_cursor_open(txn, dbi, &cursor); rc != MDB_SUCCESS) return rc;
    MDB_val key{}, value{}, previous{};
    std::size_t entries = 0;
    int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    for (; rc == MDB_SUCCESS; rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
      if (key.mv_size == 0 || key.mv_size > max_key || (entries > 0 && !key_before(previous, key)) ||
          ++entries > stat.ms_entries) {
        rc = MDB_CORRUPTED;
        break;
      }
      const auto* k = static_cast<const std::uint8_t*>(key.mv_data);
      for (std::size_t i = 0; i < key.mv_size; ++i) sink = static_cast<std::uint8_t>(sink + k[i]);
      if (value.mv_size > 0) {
        const auto* v = static_cast<const std::uint8_t*>(value.mv_data);
        sink = static_cast<std::uint8_t>(sink + v[0] + v[value.mv_size - 1]);
      }
      previous = key;
    }
    mdb_cursor_close(cursor);
    if (rc == MDB_NOTFOUND) rc = entries == stat.ms_entries ? MDB_SUCCESS : MDB_CORRUPTED;
    return rc;
  };
  int rc = MDB_SUCCESS;
  MDB_dbi main = 0;
  if (rc = mdb_dbi_open(txn, nullptr, 0, &main); rc == MDB_SUCCESS) rc = walk(main);
  for (std::string_view name : {kTypesTable, kTables[kFrames].name, kTables[kFacts].name,
                                kTables[kPaths].name, kTables[kPreviews].name, kTables[kRenders].name}) {
    if (rc != MDB_SUCCESS) break;
    MDB_dbi dbi = 0;
    rc = mdb_dbi_open(txn, std::string(name).c_str(), 0, &dbi);
    if (rc == MDB_NOTFOUND) {
      rc = MDB_SUCCESS;  // a table the open makes
      continue;
    }
    if (rc == MDB_SUCCESS) rc = walk(dbi);
  }
  mdb_txn_abort(txn);
  return rc;
}

// The walk, run in a child process on an environment of its own (read-only, no lock
// file), so that a page that faults ends the child and not the program. Without a
// child the walk runs here on `env`.
Status walk_apart(const std::filesystem::path& path, MDB_env* env) {
  const pid_t child = ::fork();
  if (child < 0) {
    if (int rc = walk_tables(env); rc != MDB_SUCCESS) return database_error(lmdb_text(rc));
    return success();
  }
  if (child == 0) {
    const struct rlimit no_core { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &no_core);
    MDB_env* own = nullptr;
    if (mdb_env_create(&own) != MDB_SUCCESS) ::_exit(2);
    mdb_env_set_maxdbs(own, kTableCount + 1);
    int rc = mdb_env_open(own, path.c_str(), MDB_NOSUBDIR | MDB_NOTLS | MDB_RDONLY | MDB_NOLOCK, 0644);
    if (rc == MDB_SUCCESS) rc = walk_tables(own);
    ::_exit(rc == MDB_SUCCESS ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return success();  // nobody to ask: the size check stands alone
  if (WIFSIGNALED(status))
    return database_error(fmt::format("reading its pages faulted (signal {})", WTERMSIG(status)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 1)
    return database_error("its pages do not read as tables");
  return success();
}

// LMDB maps the file and trusts it: a page past the end of a cut file is a SIGBUS,
// and a page whose contents were overwritten may send it anywhere. Before any table
// is opened, the file must reach the last page its meta page names, and every table
// must walk.
Status check_file(const std::filesystem::path& path, MDB_env* env) {
  MDB_envinfo info{};
  MDB_stat stat{};
  if (int rc = mdb_env_info(env, &info); rc != MDB_SUCCESS) return database_error(lmdb_text(rc));
  if (int rc = mdb_env_stat(env, &stat); rc != MDB_SUCCESS) return database_error(lmdb_text(rc));
  mdb_filehandle_t fd{};
  if (int rc = mdb_env_get_fd(env, &fd); rc != MDB_SUCCESS) return database_error(lmdb_text(rc));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return database_error(std::error_code(errno, std::generic_category()).message());
  const std::uint64_t needed = (static_cast<std::uint64_t>(info.me_last_pgno) + 1) * stat.ms_psize;
  if (static_cast<std::uint64_t>(st.st_size) < needed)
    return database_error(fmt::format("the file holds {} bytes, but its pages reach {}", st.st_size, needed));
  if (needed > info.me_mapsize)
    return database_error(
        fmt::format("its pages reach {} bytes, beyond its map of {}", needed, info.me_mapsize));
  return walk_apart(path, env);
}

// LMDB_INVALID and the other codes that say the file itself is not sound.
bool damaged_code(int rc) {
  return rc == MDB_INVALID || rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND || rc == MDB_VERSION_MISMATCH ||
         rc == MDB_BAD_TXN;
}

}  // namespace

Result<std::shared_ptr<Catalogue>> Catalogue::open_or_set_aside(const std::filesystem::path& path) {
  bool damaged = false;
  auto opened = open(path, &damaged);
  if (opened || !damaged) return opened;
  log::warn(kTarget, "{}", opened.message());
  auto aside = set_aside_as_bad(path);
  if (!aside) {
    log::warn(kTarget, "the damaged catalogue {} could not be moved aside: {}", path.string(),
              aside.message());
    return opened;
  }
  // The lock file describes the old file's readers; the fresh file makes its own.
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(path.string() + "-lock"), ec);
  log::warn(kTarget, "kept the damaged catalogue as {}; a fresh catalogue starts", aside->string());
  return open(path);
}

Result<std::shared_ptr<Catalogue>> Catalogue::open(const std::filesystem::path& path, bool* damaged) {
  bool ignored = false;
  bool& bad = damaged ? *damaged : ignored;
  bad = false;
  auto env = std::make_unique<Env>();
  if (auto owned = env->take_owner_lock(path); !owned) return owned.error();
  // Held alone from here: a folder or a pipe in the catalogue's place is damage, to be
  // set aside like a file that is no catalogue; the reader table beside it is checked.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    bad = true;
    return open_error(path, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  set_aside_foreign_side_file(path.string() + "-lock");
  if (int rc = mdb_env_create(&env->env); rc != MDB_SUCCESS) return open_error(path, lmdb_text(rc));
  mdb_env_set_maxdbs(env->env, kTableCount + 1);
  mdb_env_set_mapsize(env->env, env->map_bytes);
  // NOTLS: pool threads hand read transactions around; NOSUBDIR: one file.
  if (int rc = mdb_env_open(env->env, path.c_str(), MDB_NOSUBDIR | MDB_NOTLS, 0644); rc != MDB_SUCCESS) {
    bad = damaged_code(rc);
    return open_error(path, lmdb_text(rc));
  }
  if (auto checked = check_file(path, env->env); !checked) {
    bad = true;
    return checked.error();
  }
  MDB_envinfo info{};
  if (mdb_env_info(env->env, &info) == MDB_SUCCESS && info.me_mapsize > env->map_bytes)
    env->map_bytes = info.me_mapsize;

  std::string mismatch;
  int table_rc = MDB_SUCCESS;
  Status made = write_txn(*env, [&](Txn& txn) {
    return table_rc = [&] {
      MDB_dbi types = 0;
      if (int rc = mdb_dbi_open(txn.get(), std::string(kTypesTable).c_str(), MDB_CREATE, &types);
          rc != MDB_SUCCESS)
        return rc;
      for (std::size_t t = 0; t < kTableCount; ++t) {
        const TableSpec& spec = kTables[t];
        const std::string name(spec.name);
        if (int rc = mdb_dbi_open(txn.get(), name.c_str(), MDB_CREATE, &env->tables[t]); rc != MDB_SUCCESS)
          return rc;
        const std::string expected = table_types_text(spec);
        MDB_val key = val_of(spec.name), recorded{};
        const int rc = mdb_get(txn.get(), types, &key, &recorded);
        if (rc == MDB_SUCCESS) {
          if (text_of(recorded) != expected) {
            mismatch = fmt::format("table \"{}\" records the types {}, not {}", spec.name, text_of(recorded),
                                   expected);
            return MDB_INCOMPATIBLE;
          }
          continue;
        }
        if (rc != MDB_NOTFOUND) return rc;
        MDB_stat stat{};
        if (int s = mdb_stat(txn.get(), env->tables[t], &stat); s != MDB_SUCCESS) return s;
        if (stat.ms_entries != 0) {
          mismatch = fmt::format("table \"{}\" records no types", spec.name);
          return MDB_INCOMPATIBLE;
        }
        MDB_val value = val_of(expected);
        if (int p = mdb_put(txn.get(), types, &key, &value, 0); p != MDB_SUCCESS) return p;
      }
      return MDB_SUCCESS;
    }();
  });
  if (!made) {
    bad = mismatch.empty() && damaged_code(table_rc);
    return mismatch.empty() ? made.error() : database_error(mismatch);
  }

  FrameFilter filter;
  {
    Txn txn(*env, false);
    if (auto e = txn.failed()) return *e;
    auto loaded = filter_from(txn);
    if (!loaded) {
      bad = true;
      return loaded.error();
    }
    filter = std::move(*loaded);
  }
  return std::shared_ptr<Catalogue>(new Catalogue(std::move(env), std::move(filter)));
}

Result<FrameFilter> Catalogue::load_filter() {
  if (fail_next_rebuild_) {
    fail_next_rebuild_ = false;
    return database_error("a rebuild of the frame filter failed");
  }
  Txn txn(*env_, false);
  if (auto e = txn.failed()) return *e;
  return filter_from(txn);
}

FrameFilter Catalogue::filter_read() const {
  std::shared_lock g(filter_lock_);
  return filter_;
}

Result<std::optional<std::string>> Catalogue::frame_text(const FrameId& id) {
  {
    std::shared_lock g(filter_lock_);
    if (!filter_.contains(id)) return std::optional<std::string>();
  }
  const auto key = encode_frame_id(id);
  Txn txn(*env_, false);
  if (auto e = txn.failed()) return *e;
  auto row = txn.get(kFrames, val_of(key));
  if (!row) return row.error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(text_of(**row));
}

Result<std::optional<Frame>> Catalogue::read_frame(const FrameId& id) {
  auto text = frame_text(id);
  if (!text) return text.error();
  if (!*text) return std::optional<Frame>();
  auto frame = read_frame_json(**text);
  if (!frame) return record_error(frame.message());
  return std::optional<Frame>(std::move(*frame));
}

Status Catalogue::write_frames(const FrameBatch& batch) {
  std::lock_guard writer(frames_writer_);
  std::vector<FrameId> inserted;
  std::size_t rows = 0;
  Status written = write_txn(*env_, [&](Txn& txn) {
    inserted.clear();
    for (const auto& [id, frame] : batch) {
      const auto key_bytes = encode_frame_id(id);
      MDB_val key = val_of(key_bytes);
      if (frame.empty()) {
        const int rc = mdb_del(txn.get(), txn.table(kFrames), &key, nullptr);
        if (rc != MDB_SUCCESS && rc != MDB_NOTFOUND) return rc;
        continue;
      }
      const std::string text = write_frame(frame);
      MDB_val value = val_of(text);
      if (int rc = mdb_put(txn.get(), txn.table(kFrames), &key, &value, 0); rc != MDB_SUCCESS) return rc;
      inserted.push_back(id);
    }
    MDB_stat stat{};
    if (int rc = mdb_stat(txn.get(), txn.table(kFrames), &stat); rc != MDB_SUCCESS) return rc;
    rows = stat.ms_entries;
    return MDB_SUCCESS;
  });
  if (!written) return written;

  std::size_t capacity = 0;
  {
    std::shared_lock g(filter_lock_);
    capacity = filter_.capacity();
  }
  if (rows <= capacity) {
    std::unique_lock g(filter_lock_);
    for (const FrameId& id : inserted) filter_.insert(id);
    return success();
  }
  auto rebuilt = load_filter();
  std::unique_lock g(filter_lock_);
  if (!rebuilt) {
    // The rows are stored; keep them findable through the old filter.
    for (const FrameId& id : inserted) filter_.insert(id);
    return rebuilt.error();
  }
  filter_ = std::move(*rebuilt);
  return success();
}

Status Catalogue::store_preview(const FrameId& id, std::span<const std::uint8_t> bytes) {
  const auto key_bytes = encode_frame_id(id);
  return write_txn(*env_, [&](Txn& txn) {
    MDB_val key = val_of(key_bytes), value = val_of(bytes);
    return mdb_put(txn.get(), txn.table(kPreviews), &key, &value, 0);
  });
}

Result<std::optional<std::vector<std::uint8_t>>> Catalogue::read_preview(const FrameId& id) {
  const auto key = encode_frame_id(id);
  Txn txn(*env_, false);
  if (auto e = txn.failed()) return *e;
  auto row = txn.get(kPreviews, val_of(key));
  if (!row) return row.error();
  if (!*row) return std::optional<std::vector<std::uint8_t>>();
  const auto bytes = bytes_of(**row);
  return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

Status Catalogue::store_render(const FrameId& id, const Rendered& rendered) {
  const auto key_bytes = encode_frame_id(id);
  std::vector<std::uint8_t> stored(8 + rendered.bytes.size());
  put_be64(stored.data(), rendered.look_hash);
  std::copy(rendered.bytes.begin(), rendered.bytes.end(), stored.begin() + 8);
  return write_txn(*env_, [&](Txn& txn) {
    MDB_val key = val_of(key_bytes), value = val_of(stored);
    return mdb_put(txn.get(), txn.table(kRenders), &key, &value, 0);
  });
}

Result<std::optional<Rendered>> Catalogue::read_render(const FrameId& id) {
  const auto key = encode_frame_id(id);
  Txn txn(*env_, false);
  if (auto e = txn.failed()) return *e;
  auto row = txn.get(kRenders, val_of(key));
  if (!row) return row.error();
  if (!*row) return std::optional<Rendered>();
  const auto bytes = bytes_of(**row);
  if (bytes.size() < 8)
    return database_error(fmt::format("a stored render of {} bytes holds no look hash", bytes.size()));
  return std::optional<Rendered>(Rendered{get_be64(bytes.data()), {bytes.begin() + 8, bytes.end()}});
}

namespace {

// The canonical path of a picture and what identification reads of it before hashing.
Result<std::pair<std::filesystem::path, FileMeta>> canonical_meta(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) return reading_error(path, ec.message());
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0)
    return reading_error(canonical, std::error_code(errno, std::generic_category()).message());
  const FileMeta meta{static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  return std::pair{std::move(canonical), meta};
}

// The identity of a file: the digest of its whole contents. Only a regular file within
// the loader's own limit; it is hashed in pieces, so a file of any size costs one piece
// of memory, and a pipe or device is never opened for a read that blocks or never ends.
Result<FrameId> hash_file(const std::filesystem::path& canonical) {
  int os_error = 0;
  auto file = RegularFile::open(canonical, imageload::kMaxFileBytes, &os_error);
  if (!file) {
    return reading_error(
        canonical, os_error ? std::error_code(os_error, std::generic_category()).message() : file.message());
  }
  FrameIdHasher hasher;
  if (auto read =
          file->stream(kHashPieceBytes, [&](std::span<const std::uint8_t> piece) { hasher.update(piece); });
      !read)
    return reading_error(canonical, read.message());
  return hasher.digest();
}

}  // namespace

Result<std::optional<Frame>> Catalogue::read_held_frame(const std::filesystem::path& file,
                                                        const std::filesystem::path& picture) {
  auto found = canonical_meta(picture);
  if (!found) return found.error();
  const auto& [canonical, meta] = *found;
  Env env;
  if (int rc = mdb_env_create(&env.env); rc != MDB_SUCCESS) return open_error(file, lmdb_text(rc));
  mdb_env_set_maxdbs(env.env, kTableCount + 1);
  mdb_env_set_mapsize(env.env, env.map_bytes);
  // Read-only beside its holder, through the lock file they share; never created.
  if (int rc = mdb_env_open(env.env, file.c_str(), MDB_NOSUBDIR | MDB_NOTLS | MDB_RDONLY, 0644);
      rc != MDB_SUCCESS)
    return open_error(file, lmdb_text(rc));
  if (auto checked = check_file(file, env.env); !checked) return checked.error();
  MDB_txn* txn = nullptr;
  if (int rc = mdb_txn_begin(env.env, nullptr, MDB_RDONLY, &txn); rc != MDB_SUCCESS)
    return database_error(lmdb_text(rc));
  struct Abort {
    MDB_txn* txn;
    ~Abort() { mdb_txn_abort(txn); }
  } abort{txn};
  MDB_dbi paths = 0, frames = 0;
  if (int rc = mdb_dbi_open(txn, std::string(kTables[kPaths].name).c_str(), 0, &paths); rc != MDB_SUCCESS)
    return database_error(lmdb_text(rc));
  if (int rc = mdb_dbi_open(txn, std::string(kTables[kFrames].name).c_str(), 0, &frames); rc != MDB_SUCCESS)
    return database_error(lmdb_text(rc));
  std::optional<FrameId> id;
  MDB_val path_key = val_of(std::string_view(canonical.native())), value{};
  if (int rc = mdb_get(txn, paths, &path_key, &value); rc == MDB_SUCCESS) {
    const auto memo = decode_memo(bytes_of(value));
    if (memo && memo->size == meta.size && memo->modified_ns == meta.modified_ns) id = memo->id;
  } else if (rc != MDB_NOTFOUND) {
    return database_error(lmdb_text(rc));
  }
  if (!id) {
    auto hashed = hash_file(canonical);
    if (!hashed) return hashed.error();
    id = *hashed;
  }
  const auto key_bytes = encode_frame_id(*id);
  MDB_val frame_key = val_of(key_bytes);
  const int rc = mdb_get(txn, frames, &frame_key, &value);
  if (rc == MDB_NOTFOUND) return std::optional<Frame>();
  if (rc != MDB_SUCCESS) return database_error(lmdb_text(rc));
  auto frame = read_frame_json(text_of(value));
  if (!frame) return record_error(frame.message());
  return std::optional<Frame>(std::move(*frame));
}

Result<FrameInfo> Catalogue::identify(const std::filesystem::path& path) {
  auto found = canonical_meta(path);
  if (!found) return found.error();
  const auto& [canonical, meta] = *found;

  // A memo or facts row of the wrong shape (a damaged or foreign catalogue) counts as
  // none: the file is recorded again, which replaces the row.
  std::optional<std::pair<FrameId, Facts>> known;
  {
    Txn txn(*env_, false);
    if (auto e = txn.failed()) return *e;
    auto row = txn.get(kPaths, val_of(std::string_view(canonical.native())));
    if (!row) return row.error();
    const auto memo = *row ? decode_memo(bytes_of(**row)) : std::nullopt;
    if (*row && !memo)
      log::warn(kTarget, "a stored memo of {} bytes is not 32 bytes; {} is read again", (*row)->mv_size,
                canonical.string());
    if (memo && memo->size == meta.size && memo->modified_ns == meta.modified_ns) {
      const auto key = encode_frame_id(memo->id);
      auto facts_row = txn.get(kFacts, val_of(key));
      if (!facts_row) return facts_row.error();
      if (*facts_row) {
        auto facts = read_facts_json(text_of(**facts_row));
        if (facts)
          known.emplace(memo->id, std::move(*facts));
        else
          log::warn(kTarget, "{}; {} is read again", record_error(facts.message()).message,
                    canonical.string());
      }
    }
  }
  if (!known) {
    auto recorded = record_file(canonical, meta);
    if (!recorded) return recorded.error();
    known = std::move(*recorded);
  }
  auto text = frame_text(known->first);
  if (!text) return text.error();
  if (!*text) return FrameInfo{known->first, std::move(known->second), Frame{}};
  auto frame = read_frame_json(**text);
  if (!frame) {
    // A stored frame that does not parse leaves the picture unrated and without a look
    // rather than unlisted for ever; the next rating or look replaces the row.
    log::warn(kTarget, "{}: {}", canonical.string(), record_error(frame.message()).message);
    return FrameInfo{known->first, std::move(known->second), Frame{}};
  }
  return FrameInfo{known->first, std::move(known->second), std::move(*frame)};
}

Result<std::pair<FrameId, Facts>> Catalogue::record_file(const std::filesystem::path& canonical,
                                                         const FileMeta& meta) {
  auto hashed = hash_file(canonical);
  if (!hashed) return hashed.error();
  const FrameId id = *hashed;
  Facts facts = read_facts(canonical);
  const auto memo = encode_memo(Memo{id, meta.size, meta.modified_ns});
  const auto key_bytes = encode_frame_id(id);
  const std::string facts_text = write_facts(facts);
  Status stored = write_txn(*env_, [&](Txn& txn) {
    MDB_val path_key = val_of(std::string_view(canonical.native())), memo_value = val_of(memo);
    if (int rc = mdb_put(txn.get(), txn.table(kPaths), &path_key, &memo_value, 0); rc != MDB_SUCCESS)
      return rc;
    MDB_val id_key = val_of(key_bytes), facts_value = val_of(facts_text);
    return mdb_put(txn.get(), txn.table(kFacts), &id_key, &facts_value, 0);
  });
  if (!stored) return stored.error();
  return std::pair{id, std::move(facts)};
}

}  // namespace tintaver::catalogue
