// Libraries opened at run time: a function found in one is the library's own, and a
// library or function that is not there fails with the system's text.
#include "util/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace tintaver {
namespace {

TEST(SharedLibrary, AFunctionFoundIsTheLibrarysOwn) {
  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc) << libc.message();
  auto length = libc->function<std::size_t (*)(const char*)>("strlen");
  ASSERT_TRUE(length) << length.message();
  EXPECT_EQ((*length)("tintaver"), 8u);
}

TEST(SharedLibrary, WhatIsNotThereFailsWithTheSystemsText) {
  auto missing = SharedLibrary::open("libtintaver-no-such-library.so.1");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("libtintaver-no-such-library.so.1"), std::string::npos) << missing.message();

  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc) << libc.message();
  auto absent = libc->function<void (*)()>("tintaver_no_such_function");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.message().find("tintaver_no_such_function"), std::string::npos) << absent.message();
}

}  // namespace
}  // namespace tintaver
