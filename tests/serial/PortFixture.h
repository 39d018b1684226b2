// Shared by the port tests: a port on the simulated plug (unpaced, counters reset), an
// event log fed by the port's handlers and by a link, and the application's exception
// display captured instead of printed.
#pragma once

#include "platform/comm/LoopControl.h"
#include "platform/gui/Application.h"
#include "serial/Sarnel.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sarnel::test {

inline constexpr const char* PlugName = "LOOPBACK";
// Looked up under /dev, where it does not exist.
inline constexpr const char* MissingPort = "sarnel-no-such-port";

// The port with its protected routines in reach.
class TTestPort : public TSarnel {
public:
    using TSarnel::AnyLinkTakesRxData;
    using TSarnel::BatchDepth;
    using TSarnel::DeviceHandle;
    using TSarnel::Links;
    using TSarnel::NotifyWindow;
    using TSarnel::PassTxDataToLinks;
    using TSarnel::PulseLinks;
    using TSarnel::SignalLinks;
    using TSarnel::TSarnel;
};

class PortTest : public ::testing::Test {
protected:
    PortTest() : Plug(win::LoopControl::For(PlugName)) {
        Plug.Reset();
        Plug.SetPacing(false);
        Application().SetExceptionDisplay(
            [this](TObject*, const std::exception& E) { Shown.push_back(E.what()); });
    }
    ~PortTest() override {
        Application().SetExceptionDisplay({});
        Plug.Reset();
    }

    // Records every open, close and line event of Port as "port:<event>".
    void LogPort(TCustomSarnel& Port) {
        Port.OnBeforeOpen = [this](TObject*) { Log.push_back("port:BeforeOpen"); };
        Port.OnAfterOpen = [this](TObject*) { Log.push_back("port:AfterOpen"); };
        Port.OnBeforeClose = [this](TObject*) { Log.push_back("port:BeforeClose"); };
        Port.OnAfterClose = [this](TObject*) { Log.push_back("port:AfterClose"); };
        Port.OnCTSChange = [this](TObject*, bool On) { Log.push_back(line("port:CTS", On)); };
        Port.OnDSRChange = [this](TObject*, bool On) { Log.push_back(line("port:DSR", On)); };
        Port.OnRLSDChange = [this](TObject*, bool On) { Log.push_back(line("port:RLSD", On)); };
    }

    // Records every two-state hook of Link as "<Name>:<hook>=<0|1>".
    void LogLink(TComLink& Link, const std::string& Name) {
        Link.OnConnectedChange = [this, Name](TObject*, bool On) {
            Log.push_back(line(Name + ":Connected", On));
        };
        Link.OnCTSLine = [this, Name](TObject*, bool On) {
            Log.push_back(line(Name + ":CTS", On));
        };
        Link.OnDSRLine = [this, Name](TObject*, bool On) {
            Log.push_back(line(Name + ":DSR", On));
        };
        Link.OnRLSDLine = [this, Name](TObject*, bool On) {
            Log.push_back(line(Name + ":RLSD", On));
        };
    }

    static std::string line(const std::string& What, bool On) { return What + (On ? "=1" : "=0"); }

    win::LoopControl& Plug;
    std::vector<std::string> Log;
    std::vector<std::string> Shown;
};

} // namespace sarnel::test
