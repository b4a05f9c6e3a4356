/*
 * Turns a null from dlopen or dlsym into an Error with the system's text, or with the requested
 * name when there is none.
 */
#include "util/shared_library.hpp"

#include <dlfcn.h>

namespace tintaver {
namespace {

std::string last_error(const char* what) {
  const char* text = dlerror();
  return text ? std::string(text) : std::string(what);
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const char* file) {
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Error{last_error(file)};
  return SharedLibrary(handle);
}

Result<void*> SharedLibrary::symbol(const char* name) const {
  // Clears any older message, so the text read after a failure belongs to this lookup.
  dlerror();
  void* found = dlsym(handle_, name);
  if (!found) return Error{last_error(name)};
  return found;
}

}  // namespace tintaver
