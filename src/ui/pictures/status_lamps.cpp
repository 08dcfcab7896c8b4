// The status pictures: a lamp, green or red, and the words of the status.
#include <QLinearGradient>
#include <QRadialGradient>

#include "ui/pictures/painters.h"
#include "ui/pictures/painting.h"

namespace ormeau::ui::pictures {
namespace {

// Paints the two status pictures, which differ in lamp colour, words and ink but share one layout.
// Both go through PaintStatus, which has PaintedFace draw the lamp on the grey canvas first and
// the words after it. The font is fitted to both texts together, so the two pictures have letters
// of one size.
const QString kLoadedWords = QStringLiteral("Fichier Host chargé");
const QString kEmptyWords = QStringLiteral("Fichier Host vide");
constexpr int kStatusLeft = 21;

QFont StatusFont() {
    return FittingFont({Room(Picture::StatusLoaded, kLoadedWords, kStatusLeft, false),
                        Room(Picture::StatusEmpty, kEmptyWords, kStatusLeft, false)},
                       13, true);
}

// A round indicator lamp in a metal bezel, lit in `color`, with a gloss.
void DrawLamp(QPainter& p, const QRectF& box, const QColor& color) {
    // The bezel runs from dark at the upper left to light at the lower right, against the shading
    // of the glass, so the lamp looks sunken.
    QLinearGradient bezel(box.topLeft(), box.bottomRight());
    bezel.setColorAt(0.0, QColor(90, 90, 90));
    bezel.setColorAt(1.0, QColor(245, 245, 245));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(box);

    const QRectF glass = box.adjusted(1.3, 1.3, -1.3, -1.3);
    // The focal point sits up and left of the centre, so the lower right rim comes out darkest.
    // The radius, 0.62 of the width, reaches past the rim at 0.5, so the last stop is never fully
    // reached.
    QRadialGradient body(glass.center(), glass.width() * 0.62,
                         glass.center() - QPointF(glass.width() * 0.18, glass.height() * 0.18));
    body.setColorAt(0.0, color.lighter(160));
    body.setColorAt(0.55, color);
    body.setColorAt(1.0, color.darker(230));
    p.setBrush(body);
    p.drawEllipse(glass);

    // For the 14-pixel lamp the gloss spans y = 4.1 to 8.9, just above the centre at 9, and fades
    // out downwards.
    const QRectF gloss(glass.left() + glass.width() * 0.2, glass.top() + glass.height() * 0.07,
                       glass.width() * 0.6, glass.height() * 0.42);
    QLinearGradient shine(gloss.topLeft(), gloss.bottomLeft());
    shine.setColorAt(0.0, QColor(255, 255, 255, 215));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawEllipse(gloss);
}

}  // namespace

QImage PaintStatus(Picture which, const QColor& lamp, const QString& words, const QColor& ink) {
    return PaintedFace(which, {words, kStatusLeft, StatusFont(), ink, false},
                       [&](QPainter& p) { DrawLamp(p, QRectF(2, 2, 14, 14), lamp); });
}

QImage PaintStatusLoaded() {
    return PaintStatus(Picture::StatusLoaded, QColor(40, 215, 40), kLoadedWords, QColor(0, 156, 0));
}

QImage PaintStatusEmpty() {
    return PaintStatus(Picture::StatusEmpty, QColor(235, 25, 20), kEmptyWords, QColor(255, 0, 0));
}
}  // namespace ormeau::ui::pictures
