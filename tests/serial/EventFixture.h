// Shared by the event-thread tests: a port on the simulated plug that records its data and
// line events in a log that any thread may write (handlers run on the event thread under
// smNone), and a way to see whether its event thread has ended.
#pragma once

#include "serial/ComThread.h"
#include "tests/serial/PortFixture.h"
#include "tests/support/GuiPump.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sarnel::test {

using Strings = std::vector<std::string>;

class TSharedLog {
public:
    void Add(std::string Entry) {
        {
            std::lock_guard Lock(FLock);
            FEntries.push_back(std::move(Entry));
        }
        Application().WakeGuiThread();
    }
    Strings Entries() const {
        std::lock_guard Lock(FLock);
        return FEntries;
    }
    std::size_t Size() const {
        std::lock_guard Lock(FLock);
        return FEntries.size();
    }
    bool Contains(const std::string& Entry) const {
        std::lock_guard Lock(FLock);
        for (const std::string& E : FEntries)
            if (E == Entry) return true;
        return false;
    }
    void Clear() {
        std::lock_guard Lock(FLock);
        FEntries.clear();
    }

private:
    mutable std::mutex FLock;
    Strings FEntries;
};

class TWatchedPort : public TSarnel {
public:
    using TSarnel::TSarnel;
    // The event thread exists and its body has ended.
    bool WatcherEnded() const { return FWatcher && FWatcher->Finished(); }
};

inline const char* syncMethodName(TSyncMethod Method) {
    switch (Method) {
    case smThreadSync:
        return "ThreadSync";
    case smWindowSync:
        return "WindowSync";
    case smNone:
        return "None";
    }
    return "?";
}

class EventTest : public PortTest {
protected:
    // Logs every data and line event of Port under the names of the events.
    void LogEvents(TCustomSarnel& Port) {
        Port.OnError = [this](TObject*, TComErrors) { Events.Add("Error"); };
        Port.OnRxChar = [this](TObject*, int Count) {
            Events.Add("RxChar:" + std::to_string(Count));
        };
        Port.OnRxBuf = [this](TObject*, const void* Buffer, int Count) {
            Events.Add("RxBuf:" + std::string(static_cast<const char*>(Buffer),
                                              static_cast<std::size_t>(Count)));
        };
        Port.OnTxEmpty = [this](TObject*) { Events.Add("TxEmpty"); };
        Port.OnBreak = [this](TObject*) { Events.Add("Break"); };
        Port.OnRing = [this](TObject*) { Events.Add("Ring"); };
        Port.OnCTSChange = [this](TObject*, bool On) { Events.Add(line("CTS", On)); };
        Port.OnDSRChange = [this](TObject*, bool On) { Events.Add(line("DSR", On)); };
        Port.OnRxFlag = [this](TObject*) { Events.Add("RxFlag"); };
        Port.OnRLSDChange = [this](TObject*, bool On) { Events.Add(line("RLSD", On)); };
        Port.OnRx80Full = [this](TObject*) { Events.Add("Rx80Full"); };
        Port.OnBeforeClose = [this](TObject*) { Events.Add("BeforeClose"); };
        Port.OnAfterClose = [this](TObject*) { Events.Add("AfterClose"); };
    }

    // Runs Inside from the handler of the first event of a two-event batch: evDSR and evRLSD,
    // raised together when DTR is enabled (DTR feeds DSR and RLSD), so Port must be open with
    // DTR disabled. The event thread cannot be waiting on the device meanwhile (it waits for
    // the handler, runs it, or waits to hand over the batch's second event), so whatever
    // Inside makes happen arrives as one batch after this one.
    void InsideABatch(TCustomSarnel& Port, std::function<void()> Inside) {
        Port.OnDSRChange = [this, Inside = std::move(Inside), Done = false](TObject*,
                                                                            bool On) mutable {
            Events.Add(line("DSR", On));
            if (On && !std::exchange(Done, true)) Inside();
        };
        Port.FlowControl().SetControlDTR(dtrEnable);
    }

    bool WaitForEntries(std::size_t Count) {
        return PumpUntil([&] { return Events.Size() >= Count; });
    }
    bool WaitFor(const std::string& Entry) {
        return PumpUntil([&] { return Events.Contains(Entry); });
    }

    TSharedLog Events;
};

} // namespace sarnel::test
