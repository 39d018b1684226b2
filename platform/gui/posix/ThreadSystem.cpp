/*
 * Sets one thread's priority through its nice value; on Linux, PRIO_PROCESS with a thread id
 * affects that thread alone.
 */
#include "platform/gui/ThreadSystem.h"

#include <sys/resource.h>
#include <unistd.h>

namespace sarnel {

int CurrentThreadId() {
    return static_cast<int>(gettid());
}

void ApplyThreadPriority(int ThreadId, TThreadPriority Priority) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId), NiceValueOf(Priority));
}

} // namespace sarnel
