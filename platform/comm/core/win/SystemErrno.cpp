#include "platform/comm/core/Errors.h"

namespace sarnel::win {

// The Windows runtime's errno values are all in the shared table.
std::span<const ErrnoEntry> SystemErrnoEntries() {
    return {};
}

} // namespace sarnel::win
