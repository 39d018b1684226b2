// Runs the GUI-thread services inside a Qt event loop.
#pragma once

#include <exception>
#include <memory>

namespace sarnel {

class TObject;

// While it exists, the Qt event loop of the GUI thread serves Application()'s queue (woken by
// Qt's own queued events, never by a timer), ProcessMessages also handles Qt's pending events,
// and HandleException shows ShowExceptionBox. Create it on the GUI thread once the
// QApplication exists; destroy it before the QApplication. Restores the headless behaviour and
// the default display when destroyed.
class TQtBridge {
public:
    TQtBridge();
    ~TQtBridge();
    TQtBridge(const TQtBridge&) = delete;
    TQtBridge& operator=(const TQtBridge&) = delete;

private:
    class TLoop;
    std::unique_ptr<TLoop> FLoop;
};

// The framework's error box: critical icon, caption Application().Title(), the message with a
// full stop appended when its last character sorts above ".". Modal; GUI thread.
void ShowExceptionBox(TObject* Sender, const std::exception& E);

} // namespace sarnel
