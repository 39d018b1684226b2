// Overlapped transfers on the simulated plug: a read for the whole line is started first,
// then the write that sends it; both are awaited on their records.
#include "serial/Transfer.h"

#include "serial/Sarnel.h"

#include <cstdio>
#include <string>

int main() {
    using namespace sarnel;
    const std::string Line = "Overlapped through the plug\r\n";
    const int Size = static_cast<int>(Line.size());
    TSarnel Port;
    Port.SetPort("LOOPBACK");
    // A read waits for its whole count, 10 s at most.
    Port.Timeouts().SetReadInterval(0);
    Port.Timeouts().SetReadTotalMultiplier(0);
    Port.Timeouts().SetReadTotalConstant(10000);
    Port.OpenPort();

    PTransfer Read = nullptr;
    PTransfer Write = nullptr;
    NewTransfer(Read);
    NewTransfer(Write);
    std::string Received;
    Port.StartReadText(Received, Size, Read);
    Port.StartWriteText(Line, Write);
    const int Written = Port.AwaitTransfer(Write);
    const int Count = Port.AwaitTransfer(Read);
    DisposeTransfer(Write);
    DisposeTransfer(Read);
    Port.ClosePort();

    if (Written != Size || Count != Size || Received != Line) {
        std::fprintf(stderr, "transfer: %d written, %d read back: \"%s\"\n", Written, Count,
                     Received.c_str());
        return 1;
    }
    std::printf("transfer: %d bytes out and back through LOOPBACK, overlapped\n", Count);
    return 0;
}
