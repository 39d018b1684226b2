/*
 * Wake requests from Application() become posted Qt events, and the handler of such an event
 * drains the queue on the thread that owns the loop object. An atomic flag shared by both sides
 * keeps repeated wakes down to one pending event. The bridge installs the loop and the error box
 * together and detaches both before the loop is freed.
 */
#include "platform/qt/QtBridge.h"

#include "platform/gui/Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace sarnel {

namespace {

const QEvent::Type wakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

class TQtBridge::TLoop final : public QObject, public TEventLoop {
public:
    void Wake() override {
        // One wake event in flight is enough: its handler runs everything queued by then.
        if (!FWakePending.exchange(true))
            QCoreApplication::postEvent(this, new QEvent(wakeEventType)); // Qt owns it
    }

    void ProcessEvents() override { QCoreApplication::processEvents(); }

    void WaitForEvents(std::chrono::steady_clock::time_point Deadline) override {
        // Rounded up, so 0.4 ms left waits 1 ms instead of returning early with 0.
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) return;
        // The time limit itself is an event, so the wait below cannot outlast it.
        QTimer Limit;
        Limit.setSingleShot(true);
        // QTimer takes an int, so waits are capped at 2^30 ms, about 12 days.
        Limit.start(
            static_cast<int>(std::min<std::chrono::milliseconds::rep>(Left.count(), 1 << 30)));
        // Returns after handling whatever arrives first, possibly well before Deadline.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

protected:
    bool event(QEvent* Event) override {
        if (Event->type() != wakeEventType) return QObject::event(Event);
        // Cleared before draining: a Wake during HandleQueued then posts a fresh event instead of
        // being lost.
        FWakePending.store(false);
        Application().HandleQueued();
        return true;
    }

private:
    std::atomic<bool> FWakePending{false};
};

TQtBridge::TQtBridge() : FLoop(std::make_unique<TLoop>()) {
    Application().SetEventLoop(FLoop.get());
    Application().SetExceptionDisplay(ShowExceptionBox);
}

TQtBridge::~TQtBridge() {
    Application().SetExceptionDisplay(nullptr);
    Application().SetEventLoop(nullptr);
}

void ShowExceptionBox(TObject*, const std::exception& E) {
    QMessageBox Box(QMessageBox::Critical, QString::fromStdString(Application().Title()),
                    QString::fromStdString(TApplication::DisplayMessage(E)), QMessageBox::Ok);
    Box.setInformativeText(QString::fromStdString(TApplication::DisplaySubject(E)));
    Box.exec();
}

} // namespace sarnel
