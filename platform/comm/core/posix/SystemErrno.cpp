#include "platform/comm/core/Errors.h"

#include <cerrno>

namespace sarnel::win {

namespace {
// A USB serial device unplugged in the middle of a transfer.
constexpr ErrnoEntry kEntries[] = {{ESHUTDOWN, ERROR_GEN_FAILURE}};
} // namespace

std::span<const ErrnoEntry> SystemErrnoEntries() {
    return kEntries;
}

} // namespace sarnel::win
