// Draws the loop-back wiring picture: 512 x 384, 24 bits per pixel, uncompressed BMP.
//
//   QT_QPA_PLATFORM=offscreen make_wiring <output file>
//
// The female DB9 face is drawn upright, as seen when plugging in: the wide row of five
// sockets is the left column (1 at the top), the row of four the right column (6 at the
// top). Bold lines join 2-3, 7-8 and 1-4-6; 5 and 9 stay free.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <cstdio>

namespace {

constexpr int Width = 512;
constexpr int Height = 384;
constexpr double SocketRadius = 12;

QPointF socket(int pin) {
    // Left column 1-5 at a 40 px pitch, right column 6-9 offset by half a pitch.
    return pin <= 5 ? QPointF(130, 120 + 40 * (pin - 1)) : QPointF(182, 140 + 40 * (pin - 6));
}

QFont font(int pixels, bool bold = false) {
    QFont f("DejaVu Sans");
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void drawHeading(QPainter& p) {
    p.setFont(font(16, true));
    p.drawText(QRectF(0, 8, Width, 22), Qt::AlignCenter,
               QString::fromUtf8("Pinagem do conector DB9 fêmea (vista de frente)"));
    p.setFont(font(14));
    p.drawText(QRectF(0, 30, Width, 20), Qt::AlignCenter,
               QString::fromUtf8("e montagem do plugue de loop back"));
}

void drawShell(QPainter& p) {
    // Mounting flange with its two screw holes.
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(238, 238, 238));
    p.drawRoundedRect(QRectF(70, 60, 172, 280), 8, 8);
    p.setBrush(Qt::white);
    for (double y : {80.0, 320.0}) {
        p.drawEllipse(QPointF(156, y), 9, 9);
        p.drawEllipse(QPointF(156, y), 4, 4);
    }
    // The D: longer on the side of the five sockets.
    QPainterPath d;
    d.moveTo(104, 96);
    d.quadTo(94, 96, 94, 108);
    d.lineTo(94, 292);
    d.quadTo(94, 304, 104, 304);
    d.lineTo(207, 284);
    d.quadTo(218, 282, 218, 270);
    d.lineTo(218, 130);
    d.quadTo(218, 118, 207, 116);
    d.closeSubpath();
    p.setPen(QPen(Qt::black, 2.5));
    p.setBrush(Qt::white);
    p.drawPath(d);
}

void drawWires(QPainter& p) {
    QPen wire(Qt::black, 6);
    wire.setCapStyle(Qt::RoundCap);
    wire.setJoinStyle(Qt::RoundJoin);
    p.setPen(wire);
    p.setBrush(Qt::NoBrush);
    p.drawLine(socket(2), socket(3));
    p.drawLine(socket(7), socket(8));
    p.drawLine(socket(1), socket(6));
    // 1 to 4 runs outside the column, clear of sockets 2 and 3.
    QPainterPath oneToFour;
    oneToFour.moveTo(socket(1));
    oneToFour.lineTo(socket(1).x() - 22, socket(1).y());
    oneToFour.lineTo(socket(4).x() - 22, socket(4).y());
    oneToFour.lineTo(socket(4));
    p.drawPath(oneToFour);
}

void drawSockets(QPainter& p) {
    p.setFont(font(13, true));
    for (int pin = 1; pin <= 9; ++pin) {
        const QPointF c = socket(pin);
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(c, SocketRadius, SocketRadius);
        p.drawText(
            QRectF(c.x() - SocketRadius, c.y() - SocketRadius, 2 * SocketRadius, 2 * SocketRadius),
            Qt::AlignCenter, QString::number(pin));
    }
}

void drawLegend(QPainter& p) {
    struct Row {
        const char* pin;
        const char* signal;
        const char* meaning;
    };
    const Row rows[] = {
        {"1", "DCD", "detecção de portadora"}, {"2", "RX", "recepção de dados"},
        {"3", "TX", "transmissão de dados"},   {"4", "DTR", "terminal de dados pronto"},
        {"5", "GND", "terra de sinal"},        {"6", "DSR", "conjunto de dados pronto"},
        {"7", "RTS", "pedido para enviar"},    {"8", "CTS", "pronto para enviar"},
        {"9", "RI", "indicador de chamada"},
    };
    p.setPen(Qt::black);
    p.setFont(font(14, true));
    p.drawText(QPointF(270, 76), QString::fromUtf8("Pinos"));
    double y = 94;
    for (const Row& row : rows) {
        p.setFont(font(13, true));
        p.drawText(QRectF(270, y - 14, 16, 18), Qt::AlignRight | Qt::AlignVCenter, row.pin);
        p.drawText(QPointF(294, y), row.signal);
        p.setFont(font(12));
        p.drawText(QPointF(334, y), QString::fromUtf8(row.meaning));
        y += 18;
    }

    // The window's "Fechar" button lies on the bottom right of the picture: the list of
    // links ends above it.
    p.setFont(font(14, true));
    p.drawText(QPointF(270, 262), QString::fromUtf8("Ligações do plugue"));
    p.setFont(font(13));
    const char* links[] = {"2 – 3   (RX – TX)", "7 – 8   (RTS – CTS)",
                           "1 – 4 – 6   (DCD – DTR – DSR)", "5 e 9 livres"};
    y = 280;
    for (const char* link : links) {
        p.drawText(QPointF(282, y), QString::fromUtf8(link));
        y += 16;
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    QImage image(Width, Height, QImage::Format_RGB888);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawHeading(p);
        drawShell(p);
        drawWires(p);
        drawSockets(p);
        drawLegend(p);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "BMP")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
