// Scales the program's icon to the sizes a desktop's icon theme holds:
//
//   scale_icon <icon.png> <dir> <size>...   writes <dir>/<size>x<size>/sarnel.png
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: scale_icon <icon.png> <dir> <size>...\n");
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull()) {
        std::fprintf(stderr, "scale_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        // Text that isn't a number gives 0, which the size check below turns into an error.
        const int size = std::atoi(argv[i]);
        // Both %2 marks take the one size: 48 gives <dir>/48x48.
        const QString dir = QStringLiteral("%1/%2x%2").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        // An icon already at this size is saved without resampling. Otherwise the proportions
        // stay: a 64 x 32 icon at size 16 becomes 16 x 8.
        const QImage scaled = icon.size() == QSize(size, size)
                                  ? icon
                                  : icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The order matters: a bad size creates no folder, and save needs the folder to exist.
        if (size <= 0 || !QDir().mkpath(dir) || !scaled.save(dir + QStringLiteral("/sarnel.png"))) {
            std::fprintf(stderr, "scale_icon: cannot write the %s pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
