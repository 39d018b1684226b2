#include "app/TimeStamp.h"

#include <cstdio>
#include <ctime>

namespace sarnel {

std::string TimeStampText(TWallClock::time_point When) {
    using namespace std::chrono;
    const auto Since = When.time_since_epoch();
    // floor, not truncation towards zero, so that a time before 1970 keeps its second.
    const auto Seconds = floor<seconds>(Since);
    const auto Millis = duration_cast<milliseconds>(Since - Seconds).count();
    const std::time_t T = static_cast<std::time_t>(Seconds.count());
    std::tm Local{};
    if (!localtime_r(&T, &Local)) return "[--:--:--.---] ";
    char Text[32];
    std::snprintf(Text, sizeof Text, "[%02d:%02d:%02d.%03d] ", Local.tm_hour, Local.tm_min,
                  Local.tm_sec, static_cast<int>(Millis));
    return Text;
}

void TLineStamper::StartLine() {
    FAtLineStart = true;
    FColumn = 0;
}

void TLineStamper::Stamp(const QString& Text, TWallClock::time_point When, QString& Out) {
    QString StampText; // made once per block, when a line begins in it
    Out.reserve(Out.size() + Text.size());
    for (const QChar C : Text) {
        if (FAtLineStart) {
            FAtLineStart = false;
            if (FStamps) {
                if (StampText.isEmpty()) StampText = QString::fromStdString(TimeStampText(When));
                Out.append(StampText);
            }
        }
        if (C == u'\n') {
            Out.append(C);
            StartLine();
            continue;
        }
        // The low half of a surrogate pair belongs to the character its high half began.
        if (!C.isLowSurrogate()) {
            if (FMaxLineLength > 0 && FColumn == FMaxLineLength) {
                Out.append(QChar(QChar::LineSeparator)); // the display's cut, no line end
                FColumn = 0;
            }
            ++FColumn;
        }
        Out.append(C);
    }
}

} // namespace sarnel
