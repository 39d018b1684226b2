// Shared by the widget tests: one QApplication for the program with the Qt bridge, a port on
// the simulated plug (unpaced, counters reset), a fake list of installed ports, and the
// application's exception display captured instead of shown.
#pragma once

#include "controls/PortList.h"
#include "controls/Timer.h"
#include "platform/comm/LoopControl.h"
#include "platform/gui/Application.h"
#include "platform/qt/QtBridge.h"
#include "serial/Sarnel.h"
#include "tests/support/GuiPump.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sarnel::test {

// Replaces the tty enumeration for its lifetime: the installed ports are exactly Nodes
// (besides the simulated LOOPBACK that the list always adds).
class TFakePorts {
public:
    explicit TFakePorts(std::vector<std::string> Nodes)
        : FPrevious(SetTtyEnumerator([Nodes](std::vector<TtyDevice>& Devices) {
              Devices.clear();
              for (const std::string& Node : Nodes) {
                  TtyDevice Device;
                  Device.DevNode = Node;
                  Device.HasParent = true;
                  Devices.push_back(Device);
              }
              return 0;
          })) {}
    ~TFakePorts() { SetTtyEnumerator(std::move(FPrevious)); }
    TFakePorts(const TFakePorts&) = delete;
    TFakePorts& operator=(const TFakePorts&) = delete;

private:
    TtyEnumerator FPrevious;
};

// A clock that moves only when told: countdowns fire as Advance passes their due time.
class TManualClock final : public TTimerClock {
public:
    TManualClock() : FPrevious(SetTimerClock(this)) {}
    ~TManualClock() override { SetTimerClock(FPrevious); }

    std::unique_ptr<TTick> NewTick(std::function<void()> Elapsed) override {
        return std::make_unique<TManualTick>(*this, std::move(Elapsed));
    }

    void Advance(int Ms) {
        const long long Target = FNow + Ms;
        while (TManualTick* Next = due(Target)) {
            FNow = Next->Due;
            Next->Due += Next->Interval; // repeats, unless the handler stops it
            Next->Elapsed();
        }
        FNow = Target;
    }

private:
    struct TManualTick final : TTick {
        TManualTick(TManualClock& C, std::function<void()> E) : Clock(C), Elapsed(std::move(E)) {}
        ~TManualTick() override { Stop(); }
        void Start(int Ms) override {
            Interval = Ms;
            Due = Clock.FNow + Ms;
            Clock.FRunning.insert(this);
        }
        void Stop() override { Clock.FRunning.erase(this); }
        TManualClock& Clock;
        std::function<void()> Elapsed;
        int Interval = 0;
        long long Due = 0;
    };

    TManualTick* due(long long Target) const {
        TManualTick* First = nullptr;
        for (TManualTick* Tick : FRunning)
            if (Tick->Due <= Target && (!First || Tick->Due < First->Due)) First = Tick;
        return First;
    }

    TTimerClock* FPrevious;
    long long FNow = 0;
    std::set<TManualTick*> FRunning;
};

// The port with its link list in reach.
class TTestPort : public TSarnel {
public:
    using TSarnel::Links;
    using TSarnel::PulseLinks;
    using TSarnel::SignalLinks;
    using TSarnel::TSarnel;
};

// One QApplication for the whole program, as in a real one. It goes before the program's
// static objects do: Qt's input devices must not outlive it.
class TQtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { FApp = std::make_unique<QApplication>(FArgc, FArgv); }
    void TearDown() override { FApp.reset(); }

private:
    int FArgc = 1;
    char FName[13] = "ControlsTest";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};

// GoogleTest owns the environments it is given.
inline ::testing::Environment* const QtEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<TQtEnvironment>().release());

class ControlsTest : public ::testing::Test {
protected:
    ControlsTest() : Plug(win::LoopControl::For("LOOPBACK")) {
        Plug.Reset();
        Plug.SetPacing(false);
        Application().SetExceptionDisplay(
            [this](TObject*, const std::exception& E) { Shown.push_back(E.what()); });
    }
    ~ControlsTest() override {
        Application().SetExceptionDisplay({});
        Plug.Reset();
    }

    // A port on the plug, not yet open.
    std::unique_ptr<TTestPort> NewPort(const std::string& Name = "LOOPBACK") {
        auto Port = std::make_unique<TTestPort>();
        Port->SetPort(Name);
        return Port;
    }

    TQtBridge Bridge; // the bridge sets its own display; the fixture's replaces it above
    TFakePorts Ports{{}};
    win::LoopControl& Plug;
    std::vector<std::string> Shown;
};

} // namespace sarnel::test
