// Writes a line to the simulated loop-back plug and reacts to OnRxChar until it is back.
#include "serial/Sarnel.h"

#include <chrono>
#include <cstdio>
#include <string>

int main() {
    using namespace sarnel;
    const std::string Line = "Hello through the plug\r\n";
    std::string Received;
    TSarnel Port;
    Port.SetPort("LOOPBACK");
    Port.OnRxChar = [&](TObject*, int Count) {
        std::string Text;
        Port.ReadText(Text, Count);
        Received += Text;
    };
    Port.OpenPort();
    Port.WriteText(Line);
    // The port hands its events to this, the GUI thread, while it serves them.
    Application().ProcessMessagesUntil([&] { return Received.size() >= Line.size(); },
                                       std::chrono::seconds(10));
    Port.ClosePort();
    if (Received != Line) {
        std::fprintf(stderr, "echo-line: got back \"%s\"\n", Received.c_str());
        return 1;
    }
    std::printf("echo-line: %zu bytes back from LOOPBACK\n", Received.size());
    return 0;
}
