// Whole-file writes: links are followed, devices written in place, folders refused,
// and an interrupted writer leaves no temporary.
#include "util/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicFile, LinksAreFollowedDevicesWrittenInPlaceFoldersRefused) {
  const fs::path dir = testing::scratch_dir("atomic_links");
  std::ofstream(dir / "target.txt") << "old";
  fs::create_symlink("target.txt", dir / "link.txt");
  fs::create_symlink("sub/later.txt", dir / "dangling.txt");
  fs::create_directories(dir / "sub");
  fs::create_symlink("/dev/null", dir / "null");
  ASSERT_TRUE(write_file_atomically(dir / "link.txt", std::string_view("new")));
  ASSERT_TRUE(write_file_atomically(dir / "dangling.txt", std::string_view("made")));
  ASSERT_TRUE(write_file_atomically(dir / "null", std::string_view("gone")));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_text(dir / "target.txt"), "new");
  EXPECT_EQ(read_text(dir / "sub/later.txt"), "made");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  auto folder = write_file_atomically(dir / "sub", std::string_view("x"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.message(), "Is a directory (os error 21)");
  EXPECT_EQ(entries(dir), 5u);  // no temporary left beside them

  EXPECT_TRUE(check_writable(dir / "new.txt", false));
  EXPECT_TRUE(check_writable(dir / "null", false));
  EXPECT_FALSE(check_writable(dir / "sub", false));
  EXPECT_FALSE(check_writable(dir / "absent/new.txt", false));
  EXPECT_TRUE(check_writable(dir / "absent/deeper/new.txt", true));
  EXPECT_FALSE(check_writable(dir / "target.txt/new.txt", true));

  // Where a refused write is blocked: at the file, or at the folders it needs.
  struct Case {
    fs::path path;
    bool create_folders;
    WriteBlock block;
  };
  const Case refused[] = {
      {dir / "sub", true, WriteBlock::File},
      {dir / "absent/new.txt", false, WriteBlock::Folders},
      {dir / "target.txt/new.txt", true, WriteBlock::Folders},
      {dir / "target.txt/deeper/new.txt", true, WriteBlock::Folders},
      {dir / "target.txt/deeper/still/new.txt", false, WriteBlock::Folders},
  };
  for (const Case& c : refused) {
    WriteBlock block = c.block == WriteBlock::File ? WriteBlock::Folders : WriteBlock::File;
    EXPECT_FALSE(check_writable(c.path, c.create_folders, &block)) << c.path;
    EXPECT_EQ(block, c.block) << c.path;
  }
}

// Whatever stands under a temporary's name beside the destination (a pipe, a folder,
// a link to a file elsewhere) neither holds the write nor is written through; a
// temporary a writer left when it died is removed.
TEST(AtomicFile, ForeignFilesNamedLikeTemporariesAreNeitherWaitedOnNorWrittenThrough) {
  const fs::path dir = testing::scratch_dir("atomic_foreign_temporaries");
  std::ofstream(dir / "elsewhere.txt") << "elsewhere";
  ASSERT_EQ(::mkfifo((dir / ".data.json.aaaaaa").c_str(), 0644), 0);
  fs::create_directory(dir / ".data.json.bbbbbb");
  fs::create_symlink(dir / "elsewhere.txt", dir / ".data.json.cccccc");
  std::ofstream(dir / ".data.json.dddddd") << "left by a writer that died";
  ASSERT_TRUE(write_file_atomically(dir / "data.json", std::string_view("{}")));
  EXPECT_EQ(read_text(dir / "data.json"), "{}");
  EXPECT_EQ(read_text(dir / "elsewhere.txt"), "elsewhere");
  EXPECT_FALSE(fs::exists(dir / ".data.json.dddddd"));
  EXPECT_EQ(entries(dir), 5u);
}

// A large file replaced keeps its bytes for whoever still holds it open, the new one is
// whole, however its writer handed its pieces to the disk on the way, and nothing is
// left beside them; a stream on a device takes the same calls.
TEST(AtomicFile, ALargeReplacedFileAndItsEarlyWrittenSuccessorAreBothWhole) {
  const fs::path dir = testing::scratch_dir("atomic_large");
  const std::size_t piece = static_cast<std::size_t>(EarlyWriteback::kWritebackStep) / 2 + 4099;
  const auto bytes_of = [piece](char first) {
    std::string s(3 * piece, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(first + static_cast<char>(i % 251));
    return s;
  };
  const std::string before = bytes_of('a'), after = bytes_of('b');
  ASSERT_TRUE(write_file_atomically(dir / "big.bin", std::string_view(before)));
  std::ifstream held(dir / "big.bin", std::ios::binary);
  ASSERT_TRUE(held);

  ASSERT_TRUE(write_stream_atomically(dir / "big.bin", [&](std::FILE* f) -> Status {
    EarlyWriteback writeback(f);
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::fwrite(after.data() + k * piece, 1, piece, f) != piece) return Error{"short write"};
      writeback.wrote();
    }
    return success();
  }));
  EXPECT_TRUE(read_text(dir / "big.bin") == after);
  std::stringstream old;
  old << held.rdbuf();
  EXPECT_TRUE(old.str() == before);
  EXPECT_EQ(entries(dir), 1u);

  ASSERT_TRUE(write_stream_atomically("/dev/null", [&](std::FILE* f) -> Status {
    EarlyWriteback writeback(f);
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::fwrite(after.data() + k * piece, 1, piece, f) != piece) return Error{"short write"};
      writeback.wrote();
    }
    return success();
  }));
}

TEST(AtomicFile, AnInterruptedWriteRemovesItsTemporary) {
  const fs::path dir = testing::scratch_dir("atomic_signal");
  for (int sig : {SIGTERM, SIGINT}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)write_stream_atomically(dir / "out.bin", [&](std::FILE* f) -> Status {
        std::fputs("half", f);
        std::fflush(f);
        std::raise(sig);
        return success();
      });
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(entries(dir), 0u) << sig;
  }
}

}  // namespace
}  // namespace tintaver
