// The faces of the two system hosts buttons: a blue computer showing the
// flag ("Charger") or a teal screen ("Vider"), and the button's words.
#include <QLinearGradient>

#include "ui/pictures/painters.h"
#include "ui/pictures/painting.h"

namespace ormeau::ui::pictures {
namespace {

// Paints two button faces that share one font, one word column and one computer drawing. Each
// entry point hands PaintedFace its words and a callback; PaintedFace makes the grey canvas, runs
// the callback, then lays the words on top. That callback draws the computer and passes on a
// second one to fill its glass, which is where the two drawings differ.
const QString kLoadHostsWords = QStringLiteral("Charger Hosts Windows");
const QString kEmptyHostsWords = QStringLiteral("Vider Hosts Windows");
// The computer ends at x = 2 + 22 = 24, so words starting at 28 clear it by four pixels.
constexpr int kHostsLeft = 28;

// The tighter of the two texts sets the size for both. The search stops at 6 pixels even if the
// words still do not fit. The false matches the unengraved lettering below.
QFont HostsFont() {
    return FittingFont({Room(Picture::FaceLoadHosts, kLoadHostsWords, kHostsLeft, false),
                        Room(Picture::FaceEmptyHosts, kEmptyHostsWords, kHostsLeft, false)},
                       13, true);
}

// A small desktop computer: a blue monitor on a foot; `screen` paints the
// glass inside the given rectangle.
template <typename ScreenPainter>
void DrawBlueComputer(QPainter& p, const QRectF& box, ScreenPainter screen) {
    const QRectF monitor(box.left(), box.top(), box.width(), box.height() * 0.74);
    const QColor edge(10, 30, 90);
    QLinearGradient shell(monitor.topLeft(), monitor.bottomRight());
    shell.setColorAt(0.0, QColor(110, 160, 255));
    shell.setColorAt(0.5, QColor(40, 90, 220));
    shell.setColorAt(1.0, QColor(20, 50, 150));

    // Neck and foot.
    const double cx = box.center().x();
    // Neck and foot each start half a pixel inside the part above, so no gap shows; the 0.5 added
    // to the foot's height brings its lower edge back to the bottom of the box.
    const QRectF neck(cx - 2.0, monitor.bottom() - 0.5, 4.0, box.height() * 0.12);
    const QRectF foot(cx - box.width() * 0.32, neck.bottom() - 0.5, box.width() * 0.64,
                      box.bottom() - neck.bottom() + 0.5);
    p.setPen(QPen(edge, 0.8));
    p.setBrush(QColor(30, 70, 190));
    p.drawRect(neck);
    QLinearGradient footShade(foot.topLeft(), foot.bottomLeft());
    footShade.setColorAt(0.0, QColor(90, 140, 245));
    footShade.setColorAt(1.0, QColor(20, 50, 150));
    p.setBrush(footShade);
    p.drawRoundedRect(foot, 1.2, 1.2);

    p.setBrush(shell);
    p.drawRoundedRect(monitor, 1.8, 1.8);
    const QRectF glass = monitor.adjusted(2.0, 2.0, -2.0, -2.5);
    p.setPen(QPen(QColor(5, 15, 50), 0.8));
    p.setBrush(kBlack);
    p.drawRect(glass);
    // The clip keeps the callback's drawing inside the glass, and the restore also drops whatever
    // pen or brush it set.
    p.save();
    p.setClipRect(glass);
    screen(glass);
    p.restore();
    // A green power light under the glass.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 255, 120));
    // The glass stops 2.5 above the monitor's bottom, so a light 1.4 across, centred 1.3 up, fits
    // in that strip.
    p.drawEllipse(QPointF(monitor.right() - 3.0, monitor.bottom() - 1.3), 0.7, 0.7);
}

// Where the blue computer of the two hosts faces stands.
const QRectF kHostsComputer(2, 1.5, 22, 21.3);

}  // namespace

QImage PaintFaceLoadHosts() {
    return PaintedFace(Picture::FaceLoadHosts,
                       {kLoadHostsWords, kHostsLeft, HostsFont(), QColor(244, 122, 0), false},
                       [](QPainter& p) {
                           DrawBlueComputer(p, kHostsComputer, [&](const QRectF& glass) {
                               p.fillRect(glass, QColor(0, 0, 0));
                               DrawWindowsFlag(p, glass.adjusted(2.5, 1.5, -2.0, -1.5), false);
                           });
                       });
}

QImage PaintFaceEmptyHosts() {
    return PaintedFace(Picture::FaceEmptyHosts,
                       {kEmptyHostsWords, kHostsLeft, HostsFont(), QColor(0, 132, 132), false},
                       [](QPainter& p) {
                           DrawBlueComputer(p, kHostsComputer, [&](const QRectF& glass) {
                               QLinearGradient teal(glass.topLeft(), glass.bottomRight());
                               teal.setColorAt(0.0, QColor(40, 170, 170));
                               teal.setColorAt(1.0, QColor(0, 110, 110));
                               p.fillRect(glass, teal);
                               p.setPen(QPen(QColor(255, 255, 255, 70), 1.0));
                               p.drawLine(glass.topLeft() + QPointF(1.5, 4.0),
                                          glass.topLeft() + QPointF(5.0, 0.5));
                           });
                       });
}
}  // namespace ormeau::ui::pictures
