#include "platform/comm/core/ThreadState.h"

#include "platform/comm/core/win/ThreadEnd.h"

namespace sarnel::win {

ThreadState& ThisThreadState() {
    // The pointer itself needs no destructor; the object goes with the thread.
    thread_local ThreadState* state = nullptr;
    if (!state) {
        auto owned = std::make_unique<ThreadState>();
        DestroyAtThreadEnd(owned.get(), [](void* p) { delete static_cast<ThreadState*>(p); });
        state = owned.release();
    }
    return *state;
}

} // namespace sarnel::win
