// The files a hostile or damaged folder holds in place of one the program reads: a
// folder, a named pipe, a huge sparse file, an empty file, random bytes and a symbolic
// link, made at a given path for the table tests of every reader.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tintaver::testing {

enum class Hostile { Folder, Pipe, HugeSparse, Empty, RandomBytes, Link };

// The bytes of a file the test wrote or expects untouched; empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline constexpr Hostile kHostileKinds[] = {Hostile::Folder, Hostile::Pipe,        Hostile::HugeSparse,
                                            Hostile::Empty,  Hostile::RandomBytes, Hostile::Link};

inline std::string_view hostile_name(Hostile kind) {
  switch (kind) {
    case Hostile::Folder:
      return "a folder";
    case Hostile::Pipe:
      return "a named pipe";
    case Hostile::HugeSparse:
      return "a 3 GiB sparse file";
    case Hostile::Empty:
      return "an empty file";
    case Hostile::RandomBytes:
      return "random bytes";
    case Hostile::Link:
      return "a symbolic link";
  }
  return "?";
}

// The size of the huge sparse file: past every reader's bound, and more than a
// reader that reads it whole could allocate.
inline constexpr std::uint64_t kHugeSparseBytes = std::uint64_t{3} << 30;

// Makes `kind` at `path` (whatever was there removed first). A link points at
// `link_target`, which the caller makes (a file outside the folder read, as a planted
// link would name); the random bytes are the same on every run.
inline bool make_hostile(const std::filesystem::path& path, Hostile kind,
                         const std::filesystem::path& link_target = "/etc/hostname") {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  std::filesystem::create_directories(path.parent_path(), ec);
  switch (kind) {
    case Hostile::Folder:
      return std::filesystem::create_directory(path, ec);
    case Hostile::Pipe:
      return ::mkfifo(path.c_str(), 0644) == 0;
    case Hostile::HugeSparse: {
      {
        std::ofstream(path, std::ios::binary);
      }
      return ::truncate(path.c_str(), static_cast<off_t>(kHugeSparseBytes)) == 0;
    }
    case Hostile::Empty:
      return static_cast<bool>(std::ofstream(path, std::ios::binary));
    case Hostile::RandomBytes: {
      std::mt19937 rng(76);
      std::vector<char> bytes(4096);
      for (char& b : bytes) b = static_cast<char>(rng());
      std::ofstream out(path, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return static_cast<bool>(out);
    }
    case Hostile::Link:
      return ::symlink(link_target.c_str(), path.c_str()) == 0;
  }
  return false;
}

}  // namespace tintaver::testing
