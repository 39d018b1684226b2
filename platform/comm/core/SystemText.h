// The system's own words for an error number of ErrorCause::System (Comm.h). Plain types only,
// so that a file that speaks to the system directly can implement it: Windows' FormatMessage in
// the com driver; POSIX gives its reasons as errno values instead, and has no such numbers.
#pragma once

#include <cstdint>
#include <string>

namespace sarnel::win {

// In UTF-8, without a line end or a closing full stop; empty for a number the system does
// not know.
std::string SystemErrorText(std::uint32_t error);

} // namespace sarnel::win
