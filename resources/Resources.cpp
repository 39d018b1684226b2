#include "resources/Resources.h"

#include <QtGlobal>

// Every use of a picture asks for its path first, and that refers to the pictures'
// registration, so that a static library's registration is linked into the program as well.
// In a shared library it ran at load; running it again changes nothing. Q_INIT_RESOURCE
// declares the function, so it cannot stand inside a namespace.
static void registerPictures() {
    Q_INIT_RESOURCE(sarnel_pictures);
}

namespace sarnel {

namespace {

void ensurePictures() {
    static const bool Registered = (registerPictures(), true);
    (void)Registered;
}

} // namespace

QString LampPicturePath(std::string_view resourceName) {
    ensurePictures();
    return QStringLiteral(":/lamps/") +
           QString::fromLatin1(resourceName.data(), static_cast<qsizetype>(resourceName.size())) +
           QStringLiteral(".bmp");
}

QString WiringPicturePath() {
    ensurePictures();
    return QStringLiteral(":/wiring/loopback.bmp");
}

} // namespace sarnel
