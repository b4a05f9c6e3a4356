#include "util/parallel.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tintaver {

void lower_thread_priority() {
  // On Linux the niceness belongs to each thread: PRIO_PROCESS with the thread's own id
  // sets it for this thread alone.
  const auto self = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno == 0 && now >= kBackgroundNiceness) return;
  // A refusal leaves the thread as it was: it still runs, at the priority it had.
  (void)setpriority(PRIO_PROCESS, self, kBackgroundNiceness);
}

namespace {
thread_local bool background_now = false;
}  // namespace

BackgroundMark::BackgroundMark() : was_(background_now) {
  background_now = true;
}
BackgroundMark::~BackgroundMark() {
  background_now = was_;
}

bool runs_in_background() {
  return background_now;
}

void ForegroundGate::raise() {
  std::lock_guard lock(mutex_);
  ++raised_;
}

void ForegroundGate::lower() {
  std::lock_guard lock(mutex_);
  if (--raised_ == 0) clear_.notify_all();
}

bool ForegroundGate::wait_until_clear() {
  std::unique_lock lock(mutex_);
  if (raised_ == 0) return false;
  ++waiting_;
  clear_.wait(lock, [&] { return raised_ == 0; });
  --waiting_;
  return true;
}

int ForegroundGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

ForegroundGate& foreground_gate() {
  static ForegroundGate gate;
  return gate;
}

}  // namespace tintaver
