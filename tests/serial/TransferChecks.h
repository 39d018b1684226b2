// Checks shared by the transfer tests on the simulated plug and on a pty.
#pragma once

#include "platform/comm/Comm.h"
#include "serial/Sarnel.h"
#include "serial/Transfer.h"

#include <gtest/gtest.h>

namespace sarnel::test {

// Awaiting a read that AbortTransfers ended raises the read error with the system's
// "operation aborted" number.
inline void ExpectAbortedRead(TCustomSarnel& Port, PTransfer Transfer) {
    try {
        Port.AwaitTransfer(Transfer);
        ADD_FAILURE() << "aborted read completed";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrReadFile);
        EXPECT_EQ(E.SystemErrorCode(), static_cast<int>(win::ERROR_OPERATION_ABORTED));
    }
}

} // namespace sarnel::test
