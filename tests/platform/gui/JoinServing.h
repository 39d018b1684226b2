// Joining a thread that may be waiting for the GUI thread (in Synchronize or SendMessageA): a
// plain join from the GUI thread would wait for ever for a thread that waits for it.
#pragma once

#include "tests/support/GuiPump.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace sarnel::test {

// Serves the GUI queue until Finished is set, then joins Thread. A thread still not finished
// after the pump's limit fails the test, and the program ends rather than hang in the join.
inline void JoinServing(std::thread& Thread, const TGuiPumpSignal& Finished) {
    if (!PumpUntil([&] { return Finished.IsSet(); })) {
        ADD_FAILURE() << "a thread that needs the GUI thread did not finish within "
                      << GuiPumpLimit.count() << " ms";
        std::abort();
    }
    Thread.join();
}

} // namespace sarnel::test
