// sarnel-lab-guest: the UART lab's checks of the component, run inside the lab's virtual
// machine on its 8250 UARTs, which the lab wires to its own Telnet socket (which echoes, and
// sends what the checks ask of it) and to a pty of its own whose CTS reads off. It runs only
// there: outside the guest those names would be the machine's own serial ports.
#include "serial/Sarnel.h"
#include "tests/lab/guest/Checks.h"
#include "tests/lab/guest/Report.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The lab boots its guest with "sarnel.lab=guest" on the kernel's command line.
bool insideTheLab() {
    std::ifstream CommandLine("/proc/cmdline");
    std::string Words;
    std::getline(CommandLine, Words);
    return (" " + Words + " ").find(" sarnel.lab=guest ") != std::string::npos;
}

} // namespace

int main(int argc, char** argv) {
    using namespace sarnel::lab;
    if (!insideTheLab() || argc != 3) {
        std::fputs("sarnel-lab-guest: runs only in the UART lab's virtual machine, given the "
                   "socket-wired and the pty-wired port\n",
                   stderr);
        return 2;
    }
    const std::string wired = argv[1];
    const std::string held = argv[2];
    sarnel::Application(); // this thread, the GUI thread, serves the component's events
    CheckLineSettings(wired);
    CheckRefusedRate(wired);
    CheckBreak(wired);
    CheckHeldOutput(held);
    CheckModemLines(wired, held);
    Info("guest", "checks done");
    return 0;
}
