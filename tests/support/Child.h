// Runs a real program (stty, ...) as a child of the test, every wait bounded.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace sarnel::test {

struct ChildResult {
    int Status = -1; // exit status; -1 when it could not start, was killed or overran the limit
    std::string Out; // what it wrote to stdout
};

// Runs Argv[0] (looked up in PATH) with stdin from stdinFd (-1: /dev/null). A child still
// running after limit is killed.
ChildResult RunChild(const std::vector<std::string>& argv, int stdinFd = -1,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace sarnel::test
