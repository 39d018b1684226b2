// sarnel-lab-guest: the UART lab's checks of the component, run inside the lab's virtual
// machine on its 8250 UARTs. ttyS1 is wired to the host's Telnet socket (which echoes, and
// sends what the checks ask of it), ttyS2 to a pty whose CTS reads off.
#include "serial/Sarnel.h"
#include "tests/lab/guest/Checks.h"
#include "tests/lab/guest/Report.h"

int main(int argc, char** argv) {
    using namespace sarnel::lab;
    const std::string wired = argc > 1 ? argv[1] : "ttyS1";
    const std::string held = argc > 2 ? argv[2] : "ttyS2";
    sarnel::Application(); // this thread, the GUI thread, serves the component's events
    CheckLineSettings(wired);
    CheckRefusedRate(wired);
    CheckBreak(wired);
    CheckHeldOutput(held);
    CheckModemLines(wired, held);
    Info("guest", "checks done");
    return 0;
}
