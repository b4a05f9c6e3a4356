// Runs the built executable as a user would, in a scratch folder per test, and makes
// the small pictures the command-line tests feed it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/export.hpp"
#include "support/paths.hpp"

namespace tintaver {

struct CliRun {
  int status = -1;
  std::string out, err;
};

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tintaver-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the executable in the scratch folder; `prefix` is shell text put before it
  // (environment assignments, a ulimit). Its output goes to files outside the folder.
  // The GPU switches the device tests set in this process (support/gpu_context.hpp)
  // do not reach it: whatever ran before, it takes its device as a user's run would,
  // unless `prefix` sets them.
  CliRun run(const std::vector<std::string>& args, const std::string& prefix = "") {
    const std::filesystem::path out = dir_.string() + ".stdout", err = dir_.string() + ".stderr";
    std::string cmd = "cd " + shell_quote(dir_.string()) +
                      " && unset TINTAVER_GPU_SOFTWARE TINTAVER_GPU_SYNC && " + prefix + " NO_COLOR=1 " +
                      shell_quote(binary_.string());
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    const int raw = std::system(("(" + cmd + ")").c_str());
    CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
  }

  // A small sRGB picture: a grey ramp above colour bars.
  static std::vector<std::uint8_t> small_rgb(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
        const auto ramp = static_cast<std::uint8_t>(x * 255 / (w - 1));
        if (y < h / 2) {
          p[0] = p[1] = p[2] = ramp;
        } else {
          p[0] = x < w / 3 ? 200 : 40;
          p[1] = x >= w / 3 && x < 2 * w / 3 ? 180 : 50;
          p[2] = x >= 2 * w / 3 ? 190 : 60;
        }
      }
    return rgb;
  }

  std::filesystem::path small_picture() {
    const std::filesystem::path path = dir_ / "small.png";
    EXPECT_TRUE(write_png(path, small_rgb(64, 48), 64, 48));
    return path;
  }

  std::filesystem::path dir_;
  std::filesystem::path binary_ = testing::kTintaverBinary;  // the executable `run` starts
};

}  // namespace tintaver
