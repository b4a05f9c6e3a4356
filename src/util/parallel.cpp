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

}  // namespace tintaver
