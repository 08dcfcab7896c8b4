// Writes the two proxy icons of the demo working directory: "proxy.ico"
// (switched off, red) and "proxy2.ico" (switched on, green), 32 x 32.
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// The lamp on the tower and the arrow share one colour, so a single argument tells the two icons
// apart.
QImage ProxyIcon(const QColor& arrow) {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A small server tower.
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(170, 170, 178));
    // Half-pixel coordinates centre the one-pixel outline on a pixel row or column, which keeps it
    // sharp under antialiasing.
    p.drawRoundedRect(QRectF(3.5, 4.5, 14, 24), 2, 2);
    p.setBrush(QColor(90, 90, 100));
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(6.5, 8.5 + i * 5, 8, 2));
    p.setBrush(arrow);
    p.drawEllipse(QRectF(8.5, 23, 4, 4));
    // An arrow passing through it.
    QPainterPath path;
    path.moveTo(14, 13);
    path.lineTo(23, 13);
    path.lineTo(23, 8);
    path.lineTo(31, 16);
    path.lineTo(23, 24);
    path.lineTo(23, 19);
    path.lineTo(14, 19);
    path.closeSubpath();
    p.setPen(QPen(arrow.darker(160), 1));
    p.setBrush(arrow);
    p.drawPath(path);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = QImageWriter(dir + QStringLiteral("/proxy.ico"), "ico")
                  .write(ProxyIcon(QColor(210, 30, 30)));
    // The write stands before `ok` in the &&, so the second icon is written even when the first
    // one failed, and either failure leads to exit status 1.
    ok = QImageWriter(dir + QStringLiteral("/proxy2.ico"), "ico")
             .write(ProxyIcon(QColor(20, 170, 40))) &&
         ok;
    return ok ? 0 : 1;
}
