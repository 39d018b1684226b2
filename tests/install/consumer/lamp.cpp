// A lamp of the installed controls library follows a port it is linked to.
#include "controls/SarnelCtl.h"
#include "platform/qt/QtBridge.h"
#include "serial/Sarnel.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace sarnel;
    QApplication Qt(argc, argv);
    TQtBridge Bridge;
    TSarnel Port;
    Port.SetPort("LOOPBACK");
    TComLed Lamp;
    Lamp.SetLedSignal(lsConn);
    Lamp.SetSarnel(&Port);
    Port.OpenPort();
    const bool LitWhileOpen = Lamp.State() == lsOn;
    Port.ClosePort();
    if (!LitWhileOpen || Lamp.State() != lsOff) {
        std::fprintf(stderr, "lamp: the connection lamp did not follow the port\n");
        return 1;
    }
    std::printf("lamp: the connection lamp followed LOOPBACK\n");
    return 0;
}
