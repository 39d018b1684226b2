// Draws the program's icon: a DB9 socket on a blue tile with a loop-back arrow above it.
//
//   QT_QPA_PLATFORM=offscreen make_icon <output.png>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// The shapes below use fixed coordinates for a 256-pixel canvas, so changing this alone does not
// scale them.
constexpr int Size = 256;

void drawTile(QPainter& p) {
    QLinearGradient blue(0, 0, 0, Size);
    blue.setColorAt(0, QColor(0x3d, 0x6f, 0xb6));
    blue.setColorAt(1, QColor(0x1f, 0x3f, 0x73));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
}

// Out of the socket on the left, over the top and back in on the right.
void drawArrow(QPainter& p) {
    const QColor yellow(0xff, 0xd2, 0x3f);
    QPainterPath loop;
    loop.moveTo(68, 122);
    loop.lineTo(68, 88);
    // A negative sweep runs clockwise: from the left edge of the circle at (68, 88) to its top at
    // (100, 56), where the straight line continues.
    loop.arcTo(QRectF(68, 56, 64, 64), 180, -90);
    loop.lineTo(156, 56);
    loop.arcTo(QRectF(124, 56, 64, 64), 90, -90);
    loop.lineTo(188, 100);
    QPen pen(yellow, 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(loop);
    // Without this the 16-wide pen would also outline the arrowhead and blunt its tip.
    p.setPen(Qt::NoPen);
    p.setBrush(yellow);
    p.drawPolygon(QPolygonF({QPointF(164, 96), QPointF(188, 128), QPointF(212, 96)}));
}

void drawSocket(QPainter& p) {
    QPainterPath d;
    d.moveTo(36, 136);
    d.lineTo(220, 136);
    d.quadTo(232, 136, 229, 148);
    d.lineTo(215, 202);
    d.quadTo(212, 212, 201, 212);
    d.lineTo(55, 212);
    d.quadTo(44, 212, 41, 202);
    d.lineTo(27, 148);
    d.quadTo(24, 136, 36, 136);
    QLinearGradient steel(0, 136, 0, 212);
    steel.setColorAt(0, QColor(0xf2, 0xf2, 0xf2));
    steel.setColorAt(1, QColor(0xb9, 0xbe, 0xc6));
    const QColor ink(0x10, 0x20, 0x3a);
    p.setPen(QPen(ink, 6));
    p.setBrush(steel);
    p.drawPath(d);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(64 + 32 * i, 160), 10, 10);
    // Four pins at x = 80 to 176 sit half a pitch inside the five at 64 to 192, both rows centred
    // on 128.
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(80 + 32 * i, 190), 10, 10);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Checked after QGuiApplication is built, because its constructor removes the options Qt
    // itself understands, such as -platform, from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    QImage image(Size, Size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; this also leaves the corners outside the tile
    // transparent.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved. The tile must be drawn
        // first, as it would cover the other shapes.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        drawTile(p);
        drawArrow(p);
        drawSocket(p);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
