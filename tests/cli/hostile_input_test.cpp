// Careless and hostile command lines against the one-shot modes: each ends with a
// status that tells the truth and a first line on standard error that says why, and
// no file that existed before is changed unless it was the one asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "cli/raw_to_tiff.hpp"
#include "raw/imageload.hpp"
#include "support/cli_fixture.hpp"
#include "support/hostile_files.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;

void put_u32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

std::string png_chunk(const char* type, const std::string& data) {
  std::string c;
  put_u32(c, static_cast<std::uint32_t>(data.size()));
  c.append(type, 4);
  c += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  put_u32(c, static_cast<std::uint32_t>(crc));
  return c;
}

// A valid PNG header claiming width x height 8-bit RGB pixels over a tiny body: a
// decompression bomb as far as anything before the decode can tell.
std::string bomb_png(std::uint32_t width, std::uint32_t height) {
  std::string ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string zeros(256, '\0');
  std::vector<Bytef> packed(compressBound(zeros.size()));
  uLongf packed_size = packed.size();
  compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packed_size)) +
         png_chunk("IEND", "");
}

// A 4x2 float TIFF whose first pixels hold NaN, both infinities, 1e30 and FLT_MAX.
void hostile_float_tiff(const fs::path& path) {
  std::vector<float> rgb(4 * 2 * 3, 0.25f);
  const float inf = std::numeric_limits<float>::infinity();
  const float hostile[] = {std::nanf(""), inf, -inf, 1e30f, FLT_MAX, -FLT_MAX};
  std::copy(std::begin(hostile), std::end(hostile), rgb.begin());
  // Written as they are (the program's own TIFF writer would repair them).
  testing::write_tiff(path, 4, 2, 32, rgb);
}

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Every regular file of the folder (not following links) and its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && !e.is_symlink()) files[e.path().filename().string()] = slurp(e.path());
  return files;
}

// The bomb is refused before its decode. Outside the address sanitizer it claims
// 14000x14000 pixels under an address-space limit and meets the memory check; the
// sanitizer reserves terabytes of shadow memory and cannot start under such a
// limit, so there the bomb claims more pixels than the reader takes at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t kBombSide = 60000;
constexpr const char* kBombRefusal =
    "ERROR: Failed to read image 'bomb.png': a 60000x60000 picture is larger than";
constexpr const char* kAddressLimit = "";
#else
constexpr std::uint32_t kBombSide = 14000;
constexpr const char* kBombRefusal =
    "ERROR: Failed to read image 'bomb.png': a 14000x14000 picture needs about";
constexpr const char* kAddressLimit = "ulimit -v 8000000;";
#endif

class HostileInput : public CliFixture {
 protected:
  // The scratch folder: a small picture, a bomb, half a JPEG, a float TIFF of
  // non-finite samples, a link to the picture and a link to an existing file.
  void make_files() {
    small_picture();
    std::ofstream(dir_ / "bomb.png", std::ios::binary) << bomb_png(kBombSide, kBombSide);
    ASSERT_TRUE(write_jpeg(dir_ / "whole.jpg", small_rgb(64, 48), 64, 48, 90));
    const std::string jpeg = slurp(dir_ / "whole.jpg");
    std::ofstream(dir_ / "half.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
    hostile_float_tiff(dir_ / "hostile.tif");
    fs::create_symlink("small.png", dir_ / "alias.png");
    std::ofstream(dir_ / "kept.png", std::ios::binary) << "an earlier render";
    fs::create_symlink("kept.png", dir_ / "link.png");
    std::ofstream(dir_ / "existing.cube", std::ios::binary) << "an earlier table";
  }
};

TEST_F(HostileInput, EveryCaseEndsWithTheRightStatusAndLosesNothing) {
  make_files();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first;                      // what the first line of standard error starts with
    std::string anywhere = {};              // a text standard error holds somewhere
    std::vector<std::string> changed = {};  // the pre-existing files the command may rewrite
    std::string prefix = {};
  };
  const Case cases[] = {
      // A picture whose header claims more than memory holds is refused before decoding.
      {{"--render", "bomb.png", "out.png"}, 1, kBombRefusal, "", {}, kAddressLimit},
      {{"--raw-to-tiff", "bomb.png", "out.tif"}, 1, kBombRefusal, "", {}, kAddressLimit},
      // Half a JPEG is an error, not a picture with a grey lower half.
      {{"--render", "half.jpg", "out.png"},
       1,
       "ERROR: Failed to read image 'half.jpg': JPEG: Premature end of JPEG file"},
      // The output is the input, by name or through a link.
      {{"--render", "small.png", "small.png"}, 2, "ERROR: the output small.png is the input file"},
      {{"--render", "small.png", "alias.png"}, 2, "ERROR: the output alias.png is the input file"},
      {{"--raw-to-tiff", "small.png", "./small.png"}, 2, "ERROR: the output ./small.png is the input file"},
      // A missing output path does not make the next option the output.
      {{"--render", "small.png", "--roi", "1,1,2,2"},
       2,
       "ERROR: --render: expected a path, got the option --roi"},
      {{"--export-lut", "--set", "grain=1"}, 2, "ERROR: --export-lut: expected a path, got the option --set"},
      {{"--raw-to-tiff", "small.png", "--out"},
       2,
       "ERROR: --raw-to-tiff: expected a path, got the option --out"},
      // Options that do not fit the picture or each other.
      {{"--render", "small.png", "out.png", "--roi", "64,0,4,4"},
       2,
       "ERROR: --roi: 64,0,4,4 lies outside the picture (64×48)"},
      {{"--render", "small.png", "out.png", "--roi-verify"},
       2,
       "ERROR: --roi-verify: there is nothing to verify without --roi"},
      {{"--render", "small.png", "out.png", "--set", "nonsense=1"},
       2,
       "ERROR: --set: no control named nonsense"},
      {{"--export-lut", "existing.cube", "--set", "nonsense=1"},
       2,
       "ERROR: --set: no control named nonsense"},
      // Two modes: the first in dispatch order runs, and the other is named.
      {{"--render", "small.png", "out.png", "--calibrate-neutral-filters", "--film", "bogus"},
       1,
       "WARNING: one mode runs per command: --calibrate-neutral-filters runs, not --render",
       "ERROR: no film to calibrate: --film bogus names no negative camera film"},
      // --raw-to-tiff out of place or short of a path.
      {{"--raw-to-tiff", "small.png"}, 2, "usage: --raw-to-tiff <input> <output.tif>"},
      {{"small.png", "--raw-to-tiff", "small.png", "out.tif"},
       2,
       "usage: --raw-to-tiff <input> <output.tif>"},
      // Jobs that did nothing they were asked.
      {{"--fit-density-curves-model", "--stock", "bogus"}, 1, "ERROR: --stock bogus names no built-in stock"},
      {{"--make-profiles", "--stock", "bogus"}, 1, "ERROR: No stock matching 'bogus' found."},
      // An output folder that is not there.
      {{"--render", "small.png", "absent/out.png"},
       1,
       "",
       "ERROR: Failed to create file: No such file or directory"},
      {{"--raw-to-tiff", "small.png", "absent/out.tif"},
       1,
       "ERROR: Failed to create output file: No such file or directory"},
      // A file where the table's folders would be, at any level: the folder cannot be made.
      {{"--export-lut", "existing.cube/look.cube"},
       1,
       "--export-lut: cannot create existing.cube: Not a directory (os error 20)"},
      {{"--export-lut", "existing.cube/sub/look.cube"},
       1,
       "--export-lut: cannot create existing.cube/sub: Not a directory (os error 20)"},
      // A link named as output: its target is replaced and the link stays.
      {{"--render", "small.png", "link.png"}, 0, "", "", {"kept.png"}},
  };
  const auto before = snapshot(dir_);
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const CliRun r = run(c.args, c.prefix);
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    EXPECT_EQ(first_line(r.err).rfind(c.first, 0), 0u) << r.err;
    if (!c.anywhere.empty()) {
      EXPECT_NE(r.err.find(c.anywhere), std::string::npos) << r.err;
    }
    auto after = snapshot(dir_);
    for (const auto& [name, bytes] : before) {
      const bool may_change = std::find(c.changed.begin(), c.changed.end(), name) != c.changed.end();
      if (!may_change) {
        EXPECT_EQ(after[name], bytes) << name;
      }
    }
    for (const auto& [name, bytes] : after) {
      if (before.count(name)) continue;
      EXPECT_NE(name.front(), '.') << "a temporary is left: " << name;
      fs::remove(dir_ / name);  // what a case wrote is not the next case's input
    }
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "alias.png"));
  EXPECT_EQ(slurp(dir_ / "kept.png").substr(1, 3), "PNG");
  EXPECT_FALSE(fs::exists(dir_ / "--roi"));
  EXPECT_FALSE(fs::exists(dir_ / "--set"));
}

TEST_F(HostileInput, NonFiniteSamplesAreReplacedWithOneWarningAndNeverWritten) {
  make_files();
  const CliRun r = run({"--raw-to-tiff", "hostile.tif", "clean.tif"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  std::size_t warnings = 0;
  for (std::size_t at = 0;
       (at = r.out.find("samples of hostile.tif were not finite", at)) != std::string::npos; ++at)
    ++warnings;
  EXPECT_EQ(warnings, 1u) << r.out;
  auto written = imageload::read_still(dir_ / "clean.tif");
  ASSERT_TRUE(written) << written.message();
  for (float v : written->samples) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(written->replaced, 0u);
}

// Blocks of +inf, 1e30 and FLT_MAX over a grey float TIFF are repaired once, to the
// largest working value, before the still space's decoding: the written frame holds
// that value there (not 0), the grey elsewhere is what a clean file gives, and the
// warning counts the file's own special samples, each once.
TEST_F(HostileInput, NonFiniteBlocksBecomeTheLargestValueAndAreCountedOnce) {
  constexpr std::uint32_t kW = 30, kH = 24, kBlock = 8;  // three 8x8 blocks along the top
  const float specials[] = {std::numeric_limits<float>::infinity(), 1e30f, FLT_MAX};
  std::vector<float> grey(std::size_t(kW) * kH * 3, 0.25f), rgb = grey;
  for (std::uint32_t b = 0; b < 3; ++b)
    for (std::uint32_t y = 0; y < kBlock; ++y)
      for (std::uint32_t x = b * 10; x < b * 10 + kBlock; ++x)
        for (int c = 0; c < 3; ++c) rgb[(std::size_t(y) * kW + x) * 3 + c] = specials[b];
  testing::write_tiff(dir_ / "blocks.tif", kW, kH, 32, rgb);
  testing::write_tiff(dir_ / "grey.tif", kW, kH, 32, grey);
  const CliRun r = run({"--raw-to-tiff", "blocks.tif", "blocks-out.tif"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::size_t special = 3 * kBlock * kBlock * 3;
  EXPECT_NE(r.out.find(std::to_string(special) + " samples of blocks.tif were not finite"), std::string::npos)
      << r.out;
  ASSERT_EQ(run({"--raw-to-tiff", "grey.tif", "grey-out.tif"}).status, 0);
  auto written = imageload::read_still(dir_ / "blocks-out.tif");
  auto clean = imageload::read_still(dir_ / "grey-out.tif");
  ASSERT_TRUE(written) << written.message();
  ASSERT_TRUE(clean) << clean.message();
  ASSERT_EQ(written->samples.size(), clean->samples.size());
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const bool in_block = y < kBlock && x % 10 < kBlock;
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = (std::size_t(y) * kW + x) * 3 + c;
        SCOPED_TRACE(::testing::Message() << "x " << x << " y " << y << " channel " << c);
        // The mix of primaries may round the top value by a few units in the last place.
        if (in_block)
          EXPECT_NEAR(written->samples[i], imageload::kLargestWorkingValue, 1.0f);
        else
          EXPECT_EQ(written->samples[i], clean->samples[i]);
      }
    }
}

TEST_F(HostileInput, DevicesNamedAsOutputAreWrittenInPlace) {
  make_files();
  const fs::path device = dir_ / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--render", "small.png", "null"},
                                               {"--raw-to-tiff", "small.png", "null"},
                                               {"--render", "small.png", "null.jpg"}}) {
    if (args[2] == "null.jpg") fs::create_symlink("null", dir_ / "null.jpg");
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file(device)) << args[0];
  }
}

// Takes whatever is written into a named pipe while it is held, so that a writer that
// opens the pipe never waits on it; `finish` ends the reading and gives the byte count.
class PipeReader {
 public:
  explicit PipeReader(const fs::path& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    thread_ = std::thread([this] {
      char buf[65536];
      pollfd p{fd_, POLLIN, 0};
      while (::poll(&p, 1, -1) >= 0) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0)
          bytes_ += static_cast<std::size_t>(n);
        else if (n == 0 && done_)
          break;
      }
    });
  }
  ~PipeReader() { finish(); }
  bool opened() const { return fd_ >= 0; }

  std::size_t finish() {
    if (thread_.joinable()) {
      done_ = true;
      // A writer that opens and closes wakes the reader with the end of the stream.
      ::close(::open(path_.c_str(), O_WRONLY | O_NONBLOCK));
      thread_.join();
      ::close(fd_);
    }
    return bytes_;
  }

 private:
  fs::path path_;
  int fd_;
  std::atomic<bool> done_{false};
  std::size_t bytes_ = 0;
  std::thread thread_;
};

// A named pipe given as the output is refused before any work, as one given as the
// input is: nothing is written into it, and it stays a pipe.
TEST_F(HostileInput, PipesNamedAsOutputAreRefusedBeforeAnyWork) {
  make_files();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--render", "small.png", "pipe.png"}, "ERROR: Failed to create file: a named pipe, not a file"},
      {{"--export-lut", "pipe.cube"}, "--export-lut: cannot write pipe.cube: a named pipe, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const fs::path pipe = dir_ / c.args.back();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    PipeReader reader(pipe);
    ASSERT_TRUE(reader.opened());
    const CliRun r = run(c.args);
    EXPECT_EQ(reader.finish(), 0u);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(first_line(r.err), c.error) << r.err;
    EXPECT_TRUE(fs::is_fifo(pipe));
  }
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().front(), '.') << "a temporary is left: " << e.path();
}

// A name of up to 255 bytes is a name the file system takes, and the temporary written
// beside it fits too; a temporary such a writer left when it died is cleared.
TEST_F(HostileInput, OutputNamesAsLongAsTheFileSystemTakesAreWritten) {
  make_files();
  const std::string picture = std::string(251, 'p') + ".png", table = std::string(250, 't') + ".cube";
  const std::string stale = "." + std::string(32, 'p') + ".Ab12Cd";
  std::ofstream(dir_ / stale) << "stale";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--render", "small.png", picture}, {"--export-lut", table}}) {
    SCOPED_TRACE(args[0]);
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(dir_ / args.back()), 0u);
  }
  EXPECT_EQ(slurp(dir_ / picture).substr(1, 3), "PNG");
  EXPECT_EQ(slurp(dir_ / table).substr(0, 6), "TITLE ");
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().front(), '.') << "a temporary is left: " << e.path();
}

TEST_F(HostileInput, RenderWritesJpegForAJpegNameAndLeavesNoTemporaries) {
  make_files();
  // A temporary left by a writer that died, and one a live writer still holds.
  std::ofstream(dir_ / ".out.jpg.Ab12Cd") << "stale";
  std::ofstream(dir_ / ".out.jpg.Held01") << "held";
  const int held = ::open((dir_ / ".out.jpg.Held01").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const CliRun r = run({"--render", "small.png", "out.jpg"}, "TINTAVER_LOG='no such=filter=text'");
  ::close(held);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir_ / "out.jpg").substr(0, 3), "\xff\xd8\xff");
  EXPECT_FALSE(fs::exists(dir_ / ".out.jpg.Ab12Cd"));
  EXPECT_TRUE(fs::exists(dir_ / ".out.jpg.Held01"));
  const auto warned = r.out.find("TINTAVER_LOG=no such=filter=text does not parse");
  EXPECT_NE(warned, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("does not parse", r.out.find('\n', warned)), std::string::npos);
}

// A device render on the command line with each kind of damage in the shader cache:
// the render ends with status 0 and its picture, every time, and the second run after
// the damage finds the cache whole again.
TEST_F(HostileInput, DeviceRendersGoOnOverADamagedShaderCache) {
  const fs::path cache = dir_ / "cache", gpu = cache / "tintaver" / "gpu";
  const std::string env = "TINTAVER_GPU_SOFTWARE=1 XDG_CACHE_HOME=" + shell_quote(cache.string()) +
                          " TINTAVER_LOG=warn timeout -s KILL 600 env";
  const fs::path in = small_picture();
  const CliRun first = run({"--render", in.string(), "first.png"}, env);
  ASSERT_EQ(first.status, 0) << first.err << first.out;
  std::vector<fs::path> spirv;
  for (const auto& e : fs::directory_iterator(gpu))
    if (e.path().filename().string().starts_with("spirv-")) spirv.push_back(e.path());
  std::sort(spirv.begin(), spirv.end());
  ASSERT_GE(spirv.size(), std::size(testing::kHostileKinds));
  for (std::size_t k = 0; k < std::size(testing::kHostileKinds); ++k)
    ASSERT_TRUE(testing::make_hostile(spirv[k], testing::kHostileKinds[k], dir_ / "first.png"));
  for (const char* out : {"damaged.png", "again.png"}) {
    SCOPED_TRACE(out);
    const CliRun r = run({"--render", in.string(), out}, env);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(imageload::read_file(dir_ / out).ok(), true);
    const bool damaged = std::string_view(out) == "damaged.png";
    EXPECT_EQ((r.out + r.err).find("was set aside as") != std::string::npos, damaged) << r.out << r.err;
  }
  for (const fs::path& entry : spirv) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry))) << entry;
}

}  // namespace
}  // namespace tintaver
