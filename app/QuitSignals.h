// SIGINT and SIGTERM as a request to quit, handled on the GUI thread.
#pragma once

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace sarnel {

// While it exists, SIGINT and SIGTERM no longer end the process where it stands: each one
// makes Quit run on the GUI thread, from its event loop, with the signal's number, so that
// the program can end as its own "Sair" ends it (logs written out, port closed). Signals that
// arrive while Quit runs (a second Ctrl+C while the window closes) ask for the same thing
// and are dropped; Quit is never re-entered and may destroy this object. Destruction puts
// back the dispositions found at construction.
//
// The handler only writes the signal's number to a pipe (async-signal-safe); a
// QSocketNotifier on the pipe's other end runs Quit. The pipe is made once and kept for the
// process's life, so a handler that runs while another thread destroys this object never
// writes into a descriptor that has been closed and reused. One at a time: a second throws
// Exception. GUI thread only, once a QCoreApplication exists.
class TQuitSignals {
public:
    using TQuit = std::function<void(int Signal)>;

    explicit TQuitSignals(TQuit Quit);
    ~TQuitSignals();
    TQuitSignals(const TQuitSignals&) = delete;
    TQuitSignals& operator=(const TQuitSignals&) = delete;

private:
    void Readable();

    TQuit FQuit;
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FOldInt {};
    struct sigaction FOldTerm {};
    bool FRunning = false;
    bool* FDestroyed = nullptr; // set while Quit runs
};

} // namespace sarnel
