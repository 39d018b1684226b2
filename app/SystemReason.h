// The system's reason for a failed call, as the terminal shows it under an error.
#pragma once

#include <string>

namespace sarnel {

// The system's text for an errno value, in the locale's language, with its number:
// "Permission denied (errno 13)", as the port's errors give it.
std::string SystemReason(int Errno);

} // namespace sarnel
