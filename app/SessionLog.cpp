#include "app/SessionLog.h"

#include "serial/SarnelError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sarnel {

namespace {

std::string quoted(const std::string& Path) {
    return "\"" + Path + "\"";
}

} // namespace

TSessionLog::TSessionLog() {
    FTimer.setSingleShot(true);
    FTimer.setInterval(FlushDelay);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Flush(); });
}

TSessionLog::~TSessionLog() {
    if (!Close() && !FFailureReported)
        std::fprintf(stderr, "sarnel: %s: %s\n", FFailure->Message().c_str(),
                     FFailure->Reason().c_str());
}

void TSessionLog::Open(const std::string& Path, TLogMode Mode) {
    Close();
    // O_NONBLOCK for the open only: a FIFO without a reader fails at once (ENXIO) instead of
    // holding the window until one comes.
    int Fd;
    do {
        Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0666);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
        const int Error = errno; // before anything else can change it
        throw Exception("Cannot open the log file " + quoted(Path), SystemReason(Error));
    }
    const int Flags = ::fcntl(Fd, F_GETFL);
    if (Flags < 0 || ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) < 0) {
        const int Error = errno;
        ::close(Fd);
        throw Exception("Cannot open the log file " + quoted(Path), SystemReason(Error));
    }
    FFd = Fd;
    FPath = Path;
    FMode = Mode;
    FBuffer.clear();
    FDecoder = TRxTextDecoder();
    FStamper = TLineStamper();
    FFailure.reset();
    FFailureReported = false;
}

void TSessionLog::Write(std::string_view Bytes, TWallClock::time_point When) {
    if (!IsOpen() || Bytes.empty()) return;
    if (FMode == lmRaw) {
        FBuffer.append(Bytes);
    } else {
        FDecoded.clear();
        FStamped.clear();
        FDecoder.Decode(Bytes, FDecoded);
        FStamper.Stamp(FDecoded, When, FStamped);
        FBuffer.append(FStamped.toStdString());
    }
    if (FBuffer.size() >= FlushSize)
        Flush();
    else if (!FBuffer.empty() && !FTimer.isActive())
        FTimer.start();
}

bool TSessionLog::Flush() {
    FTimer.stop();
    if (!IsOpen()) return !FFailure;
    return WriteOut();
}

bool TSessionLog::Close() {
    if (!IsOpen()) return !FFailure;
    if (FMode == lmText) {
        FDecoded.clear();
        FStamped.clear();
        FDecoder.Flush(FDecoded);
        FStamper.Stamp(FDecoded, TWallClock::now(), FStamped);
        if (!FStamper.AtLineStart()) FStamped.append(u'\n');
        FBuffer.append(FStamped.toStdString());
    }
    FTimer.stop();
    if (!WriteOut()) return false;
    CloseFile();
    return true;
}

bool TSessionLog::WriteOut() {
    std::string_view Left = FBuffer;
    while (!Left.empty()) {
        const ssize_t Done = ::write(FFd, Left.data(), Left.size());
        if (Done < 0 && errno == EINTR) continue;
        if (Done <= 0) {
            Fail(Done < 0 ? errno : EIO); // 0 for a non-empty write: nothing will go
            return false;
        }
        Left.remove_prefix(static_cast<std::size_t>(Done));
    }
    FBuffer.clear();
    return true;
}

void TSessionLog::Fail(int Error) {
    FFailure.emplace("Cannot write the log file " + quoted(FPath) + "; logging stopped",
                     SystemReason(Error));
    FBuffer.clear();
    FBuffer.shrink_to_fit();
    CloseFile();
    // From the event loop, with this log's timer as context: a log destroyed first takes
    // the call with it.
    QTimer::singleShot(0, &FTimer, [this] {
        if (!FFailure || FFailureReported || !OnFailure) return;
        FFailureReported = true;
        // Copies: the handler may destroy this log.
        const Exception Failure = *FFailure;
        const auto Handler = OnFailure;
        Handler(Failure);
    });
}

void TSessionLog::CloseFile() {
    FTimer.stop();
    if (FFd < 0) return;
    // A close that fails has nothing left to report: every byte went through write.
    ::close(FFd);
    FFd = -1;
}

} // namespace sarnel
