/*
 * Sends a break between two pairs of data bytes and checks that it arrives in its place, first
 * through the Win32-style API and then through the component's events. Each half appends what it
 * sees, in order of arrival, to one string and judges the order by comparing positions in it. The
 * host sends its next step only after the previous one was seen or its wait ran out, so the
 * expected order is fixed. The API half closes its port on return, before the component opens the
 * same one.
 */
#include "serial/Sarnel.h"
#include "tests/lab/guest/Checks.h"
#include "tests/lab/guest/Report.h"

#include <chrono>
#include <functional>

namespace sarnel::lab {

using namespace win;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kStepLimit = std::chrono::seconds(10);

// What came in on a port through the API: the data, and the events and errors in order.
struct Seen {
    // Carried from one serve() call to the next and never reset: the size tests count all data so
    // far, and Events and Errors gather bits by OR. A good run may log
    // [EV_RXCHAR]AB[EV_BREAK]{CE_BREAK}[EV_RXCHAR]CD.
    std::string Data;
    std::string Log;
    DWORD Events = 0;
    DWORD Errors = 0;
};

// A mask with none of these three bits reads "0", even if others are set.
std::string eventNames(DWORD mask) {
    std::string s;
    if (mask & EV_RXCHAR) s += "EV_RXCHAR|";
    if (mask & EV_BREAK) s += "EV_BREAK|";
    if (mask & EV_ERR) s += "EV_ERR|";
    if (!s.empty()) s.pop_back();
    return s.empty() ? "0" : s;
}

std::string errorNames(DWORD errors) {
    std::string s;
    if (errors & CE_BREAK) s += "CE_BREAK|";
    if (errors & CE_FRAME) s += "CE_FRAME|";
    if (errors & CE_RXPARITY) s += "CE_RXPARITY|";
    if (errors & CE_OVERRUN) s += "CE_OVERRUN|";
    if (!s.empty()) s.pop_back();
    return s.empty() ? "0" : s;
}

std::string printable(const std::string& data) {
    std::string s;
    for (unsigned char c : data)
        s += c >= 0x20 && c < 0x7f ? std::string(1, char(c)) : "\\x" + Hex(c);
    return s;
}

// Serves the port's events until done() holds; false when the limit passed first.
bool serve(HANDLE h, Seen& seen, const std::function<bool()>& done) {
    // Manual reset, so the signal WaitForSingleObject sees is still set when GetOverlappedResult
    // waits on the same event.
    HANDLE waitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const auto deadline = Clock::now() + kStepLimit;
    bool ok = true;
    while (!done()) {
        // One deadline covers the whole call, so unrelated events cannot prolong it. Stopping at
        // zero also keeps a negative count from being cast to a huge DWORD timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ok = false;
            break;
        }
        OVERLAPPED ov{};
        ov.hEvent = waitEvent;
        DWORD mask = 0, n = 0;
        if (!WaitCommEvent(h, &mask, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                ok = false;
                break;
            }
            if (WaitForSingleObject(waitEvent, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
                DWORD m = 0;
                GetCommMask(h, &m);
                SetCommMask(h, m); // ends the pending wait, which completes with mask 0
            }
            // The wait must be finished before the next round, since ov and mask live on this
            // round's stack.
            GetOverlappedResult(h, &ov, &n, TRUE);
        }
        if (mask) seen.Log += "[" + eventNames(mask) + "]";
        seen.Events |= mask;
        // Also asked after a wait that ended with mask 0, so bytes already queued are still
        // collected.
        DWORD errors = 0;
        COMSTAT stat{};
        ClearCommError(h, &errors, &stat);
        if (errors) seen.Log += "{" + errorNames(errors) + "}";
        seen.Errors |= errors;
        if (stat.cbInQue) {
            std::string buf(stat.cbInQue, '\0');
            OVERLAPPED rov{};
            rov.hEvent = readEvent;
            if (!ReadFile(h, buf.data(), stat.cbInQue, &n, &rov) &&
                GetLastError() == ERROR_IO_PENDING)
                GetOverlappedResult(h, &rov, &n, TRUE);
            buf.resize(n);
            seen.Data += buf;
            seen.Log += printable(buf);
        }
    }
    CloseHandle(readEvent);
    CloseHandle(waitEvent);
    return ok;
}

void throughApi(const std::string& tty) {
    Port port(tty);
    if (!port.Valid()) return Check("break-api", false, port.OpenError());
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0}; // a read returns what is queued
    SetCommTimeouts(port.Get(), &t);
    SetCommMask(port.Get(), EV_RXCHAR | EV_BREAK | EV_ERR);
    Seen seen;
    HostSend("AB");
    bool ok = serve(port.Get(), seen, [&] { return seen.Data.size() >= 2; });
    HostBreak();
    // The event and the error may come in different rounds, so both are awaited.
    ok = ok && serve(port.Get(), seen,
                     [&] { return (seen.Events & EV_BREAK) && (seen.Errors & CE_BREAK); });
    HostSend("CD");
    ok = ok && serve(port.Get(), seen, [&] { return seen.Data.size() >= 4; });
    // A missing text is found at npos, the largest position, so a lost "CD" would pass here; the
    // exact comparison of Data catches that, and also an extra byte left by the break.
    const bool order = seen.Log.find("AB") < seen.Log.find("EV_BREAK") &&
                       seen.Log.find("CE_BREAK") < seen.Log.find("CD");
    Info("break-api", "sequence " + seen.Log + " events " + eventNames(seen.Events) + " errors " +
                          errorNames(seen.Errors));
    Check("break-api", ok && seen.Data == "ABCD" && order,
          "data '" + printable(seen.Data) + "' " + eventNames(seen.Events) + " " +
              errorNames(seen.Errors) + (ok ? "" : " (timed out)"));
}

void throughComponent(const std::string& tty) {
    TSarnel com;
    com.SetPort("/dev/" + tty);
    com.SetBaudRate(br9600);
    std::string seq, data;
    com.OnRxChar = [&](TObject*, int count) {
        std::string text;
        com.ReadText(text, count);
        data += text;
        seq += printable(text);
    };
    // Notes whether ceBreak is already in LineErrors() while the handler runs, which the verdict
    // requires.
    com.OnBreak = [&](TObject*) {
        seq += "<OnBreak";
        if (com.LineErrors().Contains(ceBreak)) seq += " ceBreak";
        seq += ">";
    };
    com.OnError = [&](TObject*, TComErrors errors) {
        seq += "<OnError";
        if (errors.Contains(ceBreak)) seq += " ceBreak";
        if (errors.Contains(ceFrame)) seq += " ceFrame";
        seq += ">";
    };
    try {
        com.OpenPort();
    } catch (const std::exception& e) {
        return Check("break-component", false, std::string("open: ") + e.what());
    }
    auto until = [](const std::function<bool()>& done) {
        return Application().ProcessMessagesUntil(done, std::chrono::milliseconds(kStepLimit));
    };
    HostSend("EF");
    bool ok = until([&] { return data.size() >= 2; });
    HostBreak();
    // Matches without ceBreak, so an OnBreak lacking it ends the wait at once and fails on order:
    // npos is not below the position of "GH".
    ok = ok && until([&] { return seq.find("<OnBreak") != std::string::npos; });
    HostSend("GH");
    ok = ok && until([&] { return data.size() >= 4; });
    com.ClosePort();
    const auto at = [&](const char* s) { return seq.find(s); };
    const bool order = at("EF") < at("<OnBreak ceBreak>") && at("<OnBreak ceBreak>") < at("GH");
    Info("break-component", "sequence " + seq);
    Check("break-component", ok && data == "EFGH" && order,
          "data '" + printable(data) + "' " + seq + (ok ? "" : " (timed out)"));
}

} // namespace

void CheckBreak(const std::string& tty) {
    throughApi(tty);
    throughComponent(tty);
}

} // namespace sarnel::lab
