// Libraries opened at run time: a function found in one is the library's own, and a
// library or function that is not there fails with the system's text.
#include "util/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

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
  EXPECT_NE(missing.message().find("libtintaver-no-such-library.so.1"), std::string::npos)
      << missing.message();

  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc) << libc.message();
  auto absent = libc->function<void (*)()>("tintaver_no_such_function");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.message().find("tintaver_no_such_function"), std::string::npos) << absent.message();
}

#define LIBC_PRESENT(X) X(length, strlen) X(compare, strcmp)
TINTAVER_FUNCTION_TABLE(LibcPresent, LIBC_PRESENT);
#define LIBC_ONE_ABSENT(X) X(length, strlen) X(absent, tintaver_no_such_function)
extern "C" void tintaver_no_such_function();
TINTAVER_FUNCTION_TABLE(LibcOneAbsent, LIBC_ONE_ABSENT);

// A table is opened from its library by name in one step; the first failure, of the
// library or of a name, is the result.
TEST(SharedLibrary, ATableOpensFromItsLibraryOrFailsWithTheFirstMissingName) {
  auto present = open_function_table<LibcPresent>("libc.so.6");
  ASSERT_TRUE(present) << present.message();
  EXPECT_EQ(present->length("tintaver"), 8u);
  EXPECT_EQ(present->compare("a", "a"), 0);

  auto absent = open_function_table<LibcOneAbsent>("libc.so.6");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.message().find("tintaver_no_such_function"), std::string::npos) << absent.message();

  auto no_library = open_function_table<LibcPresent>("libtintaver-no-such-library.so.1");
  ASSERT_FALSE(no_library);
  EXPECT_NE(no_library.message().find("libtintaver-no-such-library.so.1"), std::string::npos)
      << no_library.message();
}

}  // namespace
}  // namespace tintaver
