// The line under the main window: which port, in what state, on what settings the device
// holds, how much went each way, and a warning when the device holds other settings than
// the port asked for.
#pragma once

#include "serial/CustomSarnel.h"

#include <QStatusBar>
#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;

namespace sarnel {

enum class TPortState { Closed, Connecting, Open, Lost };

struct TPortStatus {
    std::string Port;
    TPortState State = TPortState::Closed;
    TDeviceLineSettings Asked;
    // What the open device holds, where it could be read back.
    std::optional<TDeviceLineSettings> Held;
    std::uint64_t Received = 0;
    std::uint64_t Sent = 0;
};

class TPortStatusBar : public QStatusBar {
public:
    explicit TPortStatusBar(QWidget* Parent);

    void Show(const TPortStatus& Status);
    // Only the byte counts, for the frequent case.
    void ShowCounts(std::uint64_t Received, std::uint64_t Sent);
    // The file being logged into; empty when none.
    void ShowLog(const QString& Path);

    // The parts, named for tests: PortName, PortState, DeviceSettings, ByteCounts,
    // SettingsWarning, LogFile, BusyCue.
    QLabel* PortName;
    QLabel* PortState;
    QLabel* DeviceSettings;
    QLabel* ByteCounts;
    QLabel* SettingsWarning;
    QLabel* LogFile;
    QProgressBar* BusyCue;
};

// The state as the status bar words it.
QString PortStateText(TPortState State);

} // namespace sarnel
