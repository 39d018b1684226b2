// Transfers and line status on the simulated plug, with no event thread (Events empty) so
// that only the calls under test touch the device.

#include "serial/Transfer.h"

#include "platform/comm/Comm.h"
#include "tests/serial/PortFixture.h"
#include "tests/serial/TransferChecks.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace sarnel::test {
namespace {

using Strings = std::vector<std::string>;

class TransferTest : public PortTest {
protected:
    TransferTest() {
        Port.SetPort(PlugName);
        Port.SetEvents({});
        Link.OnTxActivity = [this](TObject*, bool On) { Log.push_back(line("Tx", On)); };
        Link.OnRxActivity = [this](TObject*, bool On) { Log.push_back(line("Rx", On)); };
        Link.OnTxData = [this](TObject*, const void* Buffer, int Count) {
            Log.push_back("TxData:" + std::to_string(Count));
            TxData.assign(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
        };
        Port.AttachLink(Link);
    }

    void Open() {
        Port.OpenPort();
        Log.clear();
    }

    static std::string allByteValues() {
        std::string Text;
        for (int B = 0; B < 256; ++B)
            Text.push_back(static_cast<char>(B));
        return Text;
    }

    TTestPort Port{nullptr};
    TComLink Link;
    std::string TxData;
};

// Expects ESarnel with the code and system number of a failed device call.
void expectFailure(const std::function<void()>& Call, int Code, int System) {
    try {
        Call();
        ADD_FAILURE() << "no ESarnel";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), Code);
        EXPECT_EQ(E.SystemErrorCode(), System);
    }
}

TEST_F(TransferTest, EveryByteValueMakesTheRoundTripAndTheLinksHearOfIt) {
    Open();
    const std::string Sent = allByteValues() + allByteValues();
    EXPECT_EQ(Port.WriteText(Sent), 512);
    EXPECT_EQ(Log, (Strings{"Tx=1", "TxData:512"}));
    EXPECT_EQ(TxData, Sent);
    EXPECT_EQ(Port.PendingInputCount(), 512);

    // Part of what is queued: the rest stays, so receive activity stays on.
    Log.clear();
    std::string Got;
    EXPECT_EQ(Port.ReadText(Got, 300), 300);
    EXPECT_EQ(Got, Sent.substr(0, 300));
    EXPECT_TRUE(Log.empty());

    // More than is queued: only what was waiting, and the text is trimmed to it.
    EXPECT_EQ(Port.ReadText(Got, 1000), 212);
    EXPECT_EQ(Got, Sent.substr(300));
    EXPECT_EQ(Log, (Strings{"Rx=0"}));

    // Nothing waiting at all.
    Log.clear();
    char Byte = 'x';
    EXPECT_EQ(Port.ReadBytes(&Byte, 1), 0);
    EXPECT_EQ(Port.ReadText(Got, 10), 0);
    EXPECT_EQ(Got, "");
    EXPECT_EQ(Log, (Strings{"Rx=0", "Rx=0"}));
}

TEST_F(TransferTest, NothingToTransferTouchesNothing) {
    Open();
    std::string Text = "stale";
    EXPECT_EQ(Port.WriteText(""), 0);
    EXPECT_EQ(Port.ReadText(Text, 0), 0);
    EXPECT_EQ(Text, "");
    Text = "stale";
    EXPECT_EQ(Port.ReadText(Text, -5), 0);
    EXPECT_EQ(Text, "");
    EXPECT_EQ(Plug.CallCount("WriteFile"), 0u);
    EXPECT_EQ(Plug.CallCount("ReadFile"), 0u);
    EXPECT_TRUE(Log.empty());
}

TEST_F(TransferTest, ZeroCountWriteIsIssuedButPassesNoBlock) {
    Open();
    PTransfer Transfer = nullptr;
    NewTransfer(Transfer);
    EXPECT_EQ(Port.StartWrite("ignored", 0, Transfer), 0);
    EXPECT_EQ(Port.AwaitTransfer(Transfer), 0);
    DisposeTransfer(Transfer);
    EXPECT_EQ(Transfer, nullptr);
    EXPECT_EQ(Plug.CallCount("WriteFile"), 1u);
    EXPECT_EQ(Log, (Strings{"Tx=1"}));
}

TEST_F(TransferTest, MissingRecordIsRefusedBeforeAnyDeviceCall) {
    Open();
    PTransfer None = nullptr;
    char Buffer[4] = {};
    std::string Text;
    const std::function<void()> Calls[] = {
        [&] { Port.StartWrite(Buffer, 4, None); }, [&] { Port.StartWriteText("abc", None); },
        [&] { Port.StartRead(Buffer, 4, None); },  [&] { Port.StartReadText(Text, 4, None); },
        [&] { Port.AwaitTransfer(None); },
    };
    for (const auto& Call : Calls)
        expectFailure(Call, ErrTransferRecord, -1);
    EXPECT_EQ(Plug.CallCount("WriteFile"), 0u);
    EXPECT_EQ(Plug.CallCount("ReadFile"), 0u);
    EXPECT_EQ(Plug.CallCount("GetOverlappedResult"), 0u);
    EXPECT_TRUE(Log.empty());
}

TEST_F(TransferTest, ClosedPortRaisesEachCodeWithTheInvalidHandleNumber) {
    const int Invalid = static_cast<int>(win::ERROR_INVALID_HANDLE);
    char Buffer[4] = {};
    std::string Text;
    struct Case {
        const char* Name;
        std::function<void()> Call;
        int Code;
    };
    const Case Cases[] = {
        {"WriteText", [&] { Port.WriteText("abc"); }, ErrWriteFile},
        {"ReadBytes", [&] { Port.ReadBytes(Buffer, 4); }, ErrReadFile},
        {"ReadText", [&] { Port.ReadText(Text, 4); }, ErrReadFile},
        {"AbortTransfers", [&] { Port.AbortTransfers(); }, ErrPurge},
        {"PendingInputCount", [&] { Port.PendingInputCount(); }, ErrClearCommError},
        {"LineErrors", [&] { Port.LineErrors(); }, ErrClearCommError},
        {"ModemSignals", [&] { Port.ModemSignals(); }, ErrModemStatus},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        expectFailure(C.Call, C.Code, Invalid);
    }
    EXPECT_TRUE(Log.empty());
}

TEST_F(TransferTest, FailedDeviceCallsRaiseTheirCodeWithTheSystemNumber) {
    Open();
    char Buffer[4] = {};
    struct Case {
        const char* FailingCall;
        std::function<void()> Call;
        int Code;
    };
    const Case Cases[] = {
        {"WriteFile", [&] { Port.WriteText("abc"); }, ErrWriteFile},
        {"ReadFile", [&] { Port.ReadBytes(Buffer, 4); }, ErrReadFile},
        {"GetOverlappedResult", [&] { Port.WriteText("abc"); }, ErrWriteFile},
        {"GetOverlappedResult", [&] { Port.ReadBytes(Buffer, 4); }, ErrReadFile},
        {"PurgeComm", [&] { Port.AbortTransfers(); }, ErrPurge},
        {"ClearCommError", [&] { Port.PendingInputCount(); }, ErrClearCommError},
        {"ClearCommError", [&] { Port.LineErrors(); }, ErrClearCommError},
        {"GetCommModemStatus", [&] { Port.ModemSignals(); }, ErrModemStatus},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.FailingCall);
        Plug.FailNext(C.FailingCall, win::ERROR_GEN_FAILURE);
        expectFailure(C.Call, C.Code, static_cast<int>(win::ERROR_GEN_FAILURE));
    }
    // A failed write never reports its block as sent.
    for (const std::string& Entry : Log)
        EXPECT_EQ(Entry.rfind("TxData", 0), std::string::npos) << Entry;
}

// On a paced line a write outlasts its output queue. When a write timeout or an abort ends
// it early, the links hear of the bytes that went out, and exactly those arrive.
TEST_F(TransferTest, WriteEndedEarlyReportsExactlyTheBytesThatWentOut) {
    Plug.SetPacing(true);
    Port.SetBaudRate(br1200);
    Port.Buffer().SetOutputSize(16);
    // A read gathers what arrives for a while, so it sees the whole of what went out.
    Port.Timeouts().SetReadInterval(0);
    Port.Timeouts().SetReadTotalConstant(1000);
    const std::string Sent = allByteValues(); // 2 s of line time beyond the output queue
    for (const bool Abort : {false, true}) {
        SCOPED_TRACE(Abort ? "aborted" : "timed out");
        Port.Timeouts().SetWriteTotalMultiplier(0);
        Port.Timeouts().SetWriteTotalConstant(Abort ? 0 : 50);
        Open();
        PTransfer Transfer = nullptr;
        NewTransfer(Transfer);
        Port.StartWriteText(Sent, Transfer);
        TxData.clear();
        if (Abort) {
            Port.AbortTransfers();
            try {
                Port.AwaitTransfer(Transfer);
                ADD_FAILURE() << "the aborted write completed";
            } catch (const ESarnel& E) {
                EXPECT_EQ(E.FailureCode(), ErrWriteFile);
                EXPECT_EQ(E.SystemErrorCode(), static_cast<int>(win::ERROR_OPERATION_ABORTED));
            }
        } else {
            const int Written = Port.AwaitTransfer(Transfer);
            EXPECT_EQ(Written, static_cast<int>(TxData.size()));
        }
        DisposeTransfer(Transfer);
        EXPECT_GE(TxData.size(), 16u); // the output queue's worth went out at once
        EXPECT_LT(TxData.size(), Sent.size());
        EXPECT_EQ(TxData, Sent.substr(0, TxData.size()));
        std::string Arrived;
        Port.ReadText(Arrived, static_cast<int>(Sent.size()));
        EXPECT_EQ(Arrived, TxData);
        Port.ClosePort();
    }
}

TEST_F(TransferTest, PendingReadCompletesWhenDataArrivesOrEndsWithAnAbort) {
    Port.Timeouts().SetReadInterval(0); // all zero: a read waits for its whole count
    Open();
    PTransfer Transfer = nullptr;
    NewTransfer(Transfer);
    std::string Text;
    EXPECT_EQ(Port.StartReadText(Text, 5, Transfer), 0);
    EXPECT_EQ(Port.WriteText("hel"), 3);
    EXPECT_EQ(Port.WriteText("lo!"), 3);
    EXPECT_EQ(Port.AwaitTransfer(Transfer), 5);
    EXPECT_EQ(Text, "hello");

    // The same record, reused for a read that never gets its bytes: the abort ends it, and
    // the block of the earlier write on another record is not reported again.
    Log.clear();
    char Buffer[8] = {};
    EXPECT_EQ(Port.StartRead(Buffer, 8, Transfer), 0);
    Port.AbortTransfers();
    ExpectAbortedRead(Port, Transfer);
    DisposeTransfer(Transfer);
    EXPECT_TRUE(Log.empty());
}

// The device moves data only while a thread waits on it or calls it. A read whose time ran out
// while none did still gets the bytes that arrived before its end.
TEST_F(TransferTest, AReadWhoseTimeRanOutUnwatchedGetsWhatArrivedBeforeItsEnd) {
    Plug.SetPacing(true);
    Port.Timeouts().SetReadInterval(0);
    Port.Timeouts().SetReadTotalConstant(50);
    Open();
    EXPECT_EQ(Port.WriteText("0123456789"), 10); // on the line for 10 ms at 9600 baud
    PTransfer Transfer = nullptr;
    NewTransfer(Transfer);
    std::string Text;
    Port.StartReadText(Text, 20, Transfer);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // past the read's end
    const int Got = Port.AwaitTransfer(Transfer);
    DisposeTransfer(Transfer);
    EXPECT_EQ(Text.substr(0, static_cast<std::size_t>(Got)), "0123456789");
}

TEST_F(TransferTest, ReadRecordNeverReportsTheBlockOfAnEarlierWrite) {
    Open();
    PTransfer Transfer = nullptr;
    NewTransfer(Transfer);
    Port.StartWriteText("abcd", Transfer);
    Port.AwaitTransfer(Transfer);
    Log.clear();
    char Buffer[2] = {};
    EXPECT_EQ(Port.StartRead(Buffer, 2, Transfer), 2);
    EXPECT_EQ(Port.AwaitTransfer(Transfer), 2); // two bytes stay queued
    DisposeTransfer(Transfer);
    EXPECT_TRUE(Log.empty());
}

// A link hook that raises once the write has begun leaves the synchronous write by an
// exception; the write is still under way then, and the device writes its result into the
// call's transfer record: the call ends only with the write, before the record goes.
TEST_F(TransferTest, AHookThatRaisesDuringAWriteLeavesNoTransferUnderWay) {
    Plug.SetPacing(true);
    Port.SetBaudRate(br115200);
    Port.Buffer().SetOutputSize(64); // the line takes 64 bytes at a time: the write waits
    Link.OnTxActivity = [](TObject*, bool On) {
        if (On) throw std::runtime_error("the lamp failed");
    };
    Open();
    EXPECT_THROW(Port.WriteText(std::string(1000, 'w')), std::runtime_error);
    // What is left is on the line, never in a write.
    win::COMSTAT Stat{};
    ASSERT_TRUE(win::ClearCommError(Port.DeviceHandle(), nullptr, &Stat));
    EXPECT_LE(Stat.cbOutQue, 64u);
    Link.OnTxActivity = nullptr;
    EXPECT_EQ(Port.WriteText("ok"), 2);
}

TEST_F(TransferTest, ParityErrorsAreReportedOnlyWhileParityIsChecked) {
    Port.Parity().SetBits(prEven);
    for (bool Check : {false, true}) {
        SCOPED_TRACE(Check);
        // The device reports the parity error while checking is on; the port shows it only
        // if Check is still on when the errors are collected.
        Port.Parity().SetCheck(true);
        Open();
        Plug.InjectFault(win::LoopFault::Parity);
        Plug.InjectFault(win::LoopFault::Framing);
        Port.WriteText("ab");
        Port.Parity().SetCheck(Check);
        const TComErrors Errors = Port.LineErrors();
        EXPECT_EQ(Errors.Contains(ceRxParity), Check);
        EXPECT_TRUE(Errors.Contains(ceFrame));
        EXPECT_TRUE(Port.LineErrors().Empty()) << "the query clears the errors";
        Port.ClosePort();
    }
}

TEST_F(TransferTest, PendingInputCountClearsTheErrorsThatLineErrorsWouldReport) {
    Open();
    Plug.InjectFault(win::LoopFault::Framing);
    Port.WriteText("a");
    EXPECT_EQ(Port.PendingInputCount(), 1);
    EXPECT_TRUE(Port.LineErrors().Empty());
}

TEST_F(TransferTest, ModemSignalsMapEachLine) {
    Port.FlowControl().SetControlDTR(dtrDisable);
    Port.FlowControl().SetControlRTS(rtsDisable);
    Open();
    EXPECT_TRUE(Port.ModemSignals().Empty());
    Plug.ForceLine(win::LoopLine::CTS, true);
    Plug.ForceLine(win::LoopLine::RLSD, true);
    EXPECT_EQ(Port.ModemSignals(), (TModemSignals{msCTS, msRLSD}));
    Plug.ForceLine(win::LoopLine::Ring, true);
    Plug.ForceLine(win::LoopLine::DSR, true);
    EXPECT_EQ(Port.ModemSignals(), (TModemSignals{msCTS, msDSR, msRing, msRLSD}));
}

} // namespace
} // namespace sarnel::test
