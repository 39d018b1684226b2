// The session log: what the port received, to a file, as it arrives.
#pragma once

#include "app/RxText.h"
#include "app/TimeStamp.h"
#include "platform/rtl/Exception.h"

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sarnel {

enum TLogMode : std::uint8_t {
    // Every received byte, exactly as it came.
    lmRaw,
    // The received text as the text view shows it (see RxText.h: UTF-8, one U+FFFD per byte
    // that is not valid UTF-8, control pictures, CR, LF and CR LF each one line end), written
    // as UTF-8 lines ending in '\n', each after the stamp of the block its first character
    // came in (TimeStamp.h). Long lines stay whole.
    lmText
};

// What is written waits in memory for at most FlushDelay (a timer of the GUI thread's event
// loop, armed only while something waits) and never grows past FlushSize before it goes to
// the file; Close and destruction write the rest. A write that fails (disk full, device
// gone) stops the log: the file is closed, what was buffered is dropped, Failure() says why,
// and OnFailure hears of it. GUI thread only; a QCoreApplication must exist.
class TSessionLog {
public:
    static constexpr std::size_t FlushSize = 64 * 1024;
    static constexpr std::chrono::milliseconds FlushDelay{500};

    TSessionLog();
    // Closes the log; a failure of that last write goes to stderr when OnFailure had not
    // been told of one.
    ~TSessionLog();
    TSessionLog(const TSessionLog&) = delete;
    TSessionLog& operator=(const TSessionLog&) = delete;

    // Closes a log already open, then creates or empties Path and logs into it. A file that
    // cannot be opened throws Exception whose message names it, with the system's reason
    // ("No such file or directory (errno 2)"); nothing is logged then. A FIFO without a reader
    // is refused rather than waited for.
    void Open(const std::string& Path, TLogMode Mode);
    bool IsOpen() const { return FFd >= 0; }
    const std::string& Path() const { return FPath; }
    TLogMode Mode() const { return FMode; }

    // Logs received bytes that arrived at When (the stamp in lmText). Nothing happens while
    // the log is not open.
    void Write(std::string_view Bytes, TWallClock::time_point When);
    // Writes out what waits in memory; false when the log failed (now or before).
    bool Flush();
    // Writes out the rest and closes the file. In lmText a character left incomplete shows
    // as U+FFFD per byte and an unended last line gets its '\n'. False when the log failed
    // (now or before); the log is closed either way.
    bool Close();

    // Why logging stopped, while it stays stopped (until the next Open).
    const std::optional<Exception>& Failure() const { return FFailure; }
    // Runs on the GUI thread from its event loop, never from inside Write, Flush or Close, so
    // that it may show a message box or destroy this log.
    std::function<void(const Exception& Failure)> OnFailure;

private:
    bool WriteOut();
    void Fail(int Error);
    void CloseFile();

    int FFd = -1;
    std::string FPath;
    TLogMode FMode = lmRaw;
    std::string FBuffer;
    TRxTextDecoder FDecoder;
    TLineStamper FStamper;
    QString FDecoded, FStamped; // reused between writes
    std::optional<Exception> FFailure;
    bool FFailureReported = false;
    QTimer FTimer; // the flush within FlushDelay; also the context of OnFailure's call
};

} // namespace sarnel
