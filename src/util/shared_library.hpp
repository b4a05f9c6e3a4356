// A shared library opened when first used instead of at the program's start: for the
// window's large desktop libraries (the file chooser's toolkit, the icons' renderer),
// whose loading a one-shot command-line run would otherwise pay for without using them.
#pragma once

#include <string>

#include "util/result.hpp"

namespace tintaver {

// An opened library, kept open for the rest of the process (what is looked up in it
// may be held anywhere).
class SharedLibrary {
 public:
  // Opens the library by its file name (as `libfoo.so.1`, found as the system finds the
  // program's own libraries); a failure gives the system's text.
  static Result<SharedLibrary> open(const char* file);

  // The function of that name, as the pointer type F; a name the library lacks fails
  // with the system's text.
  template <typename F>
  Result<F> function(const char* name) const {
    auto found = symbol(name);
    if (!found) return found.error();
    return reinterpret_cast<F>(*found);
  }

  // Looks `name` up into `slot`, unless `found` already holds a failure; a name the
  // library lacks becomes `found`'s failure. A table of functions is filled by a run of
  // these and checked once.
  template <typename F>
  void look_up(F& slot, const char* name, Status& found) const {
    if (!found) return;
    auto f = function<F>(name);
    if (f)
      slot = *f;
    else
      found = f.error();
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  Result<void*> symbol(const char* name) const;

  void* handle_ = nullptr;
};

}  // namespace tintaver

namespace tintaver {

// Opens the library `file` (as SharedLibrary::open) and fills the table `Table` (declared
// by TINTAVER_FUNCTION_TABLE) from it; the first failure, the library's or a name's, is
// the result.
template <typename Table>
Result<Table> open_function_table(const char* file) {
  auto library = SharedLibrary::open(file);
  if (!library) return library.error();
  return Table::look_up_in(*library);
}

}  // namespace tintaver

// A library's table of functions is written once, as a list of `X(member, symbol)`: the
// member the program calls, the symbol the library exports. TINTAVER_FUNCTION_TABLE(Name,
// LIST) declares from it the table `Name`, a pointer of the symbol's type a member, and
// `Name::look_up_in(library)`, which fills every member or fails with the first name the
// library lacks.
#define TINTAVER_FUNCTION_MEMBER_(member, symbol) decltype(&symbol) member = nullptr;
#define TINTAVER_FUNCTION_LOOK_UP_(member, symbol) library.look_up(table.member, #symbol, found);
#define TINTAVER_FUNCTION_TABLE(Name, LIST)                                                \
  struct Name {                                                                            \
    LIST(TINTAVER_FUNCTION_MEMBER_)                                                        \
    static ::tintaver::Result<Name> look_up_in(const ::tintaver::SharedLibrary& library) { \
      Name table;                                                                          \
      ::tintaver::Status found = ::tintaver::success();                                    \
      LIST(TINTAVER_FUNCTION_LOOK_UP_)                                                     \
      if (!found) return found.error();                                                    \
      return table;                                                                        \
    }                                                                                      \
  }
