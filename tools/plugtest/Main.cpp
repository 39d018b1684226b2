// sarnel-plugtest: tests a loop-back plug on a serial port; see --help.
#include "tools/plugtest/PlugTest.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    const std::vector<std::string> Args(argv + 1, argv + argc);
    // The progress line is for a person watching; it never goes into a file or a pipe.
    std::ostream* Progress = isatty(STDERR_FILENO) ? &std::cerr : nullptr;
    return sarnel::plugtest::PlugTestMain(Args, std::cout, std::cerr, Progress);
}
