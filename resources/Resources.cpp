#include "resources/Resources.h"

namespace sarnel {

QString LampPicturePath(std::string_view resourceName) {
    return QStringLiteral(":/lamps/") +
           QString::fromLatin1(resourceName.data(), static_cast<qsizetype>(resourceName.size())) +
           QStringLiteral(".bmp");
}

QString WiringPicturePath() {
    return QStringLiteral(":/wiring/loopback.bmp");
}

} // namespace sarnel
