/*
 * Gives each thread its own ThreadState, built on the thread's first call.
 */
#include "platform/comm/core/ThreadState.h"

namespace sarnel::win {

ThreadState& ThisThreadState() {
    thread_local ThreadState state;
    return state;
}

} // namespace sarnel::win
