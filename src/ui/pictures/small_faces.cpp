// The faces of the three small buttons: engraved words, and for
// "Enregistrer" a check mark.
#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>

#include "ui/pictures/painters.h"
#include "ui/pictures/painting.h"

namespace ormeau::ui::pictures {
namespace {

const QString kAddWords = QStringLiteral("+ Ajouter");
const QString kSaveWords = QStringLiteral("Enregistrer");
const QString kQuitWords = QStringLiteral("X Quitter");
constexpr int kAddLeft = 2;
constexpr int kSaveLeft = 17;  // after the check mark
constexpr int kQuitLeft = 3;

// "+ Ajouter" has a lower face to itself; the two others share a size.
QFont AddFont() {
    return FittingFont({Room(Picture::FaceAdd, kAddWords, kAddLeft, true)}, 12, true);
}

QFont SaveQuitFont() {
    return FittingFont({Room(Picture::FaceSave, kSaveWords, kSaveLeft, true),
                        Room(Picture::FaceQuit, kQuitWords, kQuitLeft, true)},
                       13, true);
}

// The check mark and the word are both engraved, so the face paints its words
// itself.
void DrawSaveFace(QPainter& p, int height) {
    const QColor green(0, 128, 0);
    const QString& word = kSaveWords;
    const int left = kSaveLeft;
    const QFont font = SaveQuitFont();
    const int baseline = CentredBaseline(font, word, 1, height - 3);
    const QRect ink = QFontMetrics(font).tightBoundingRect(word);
    // The check mark spans the cap height of the word, drawn as a stroke.
    const double top = baseline + ink.top();
    const double bottom = baseline;
    QPainterPath check;
    check.moveTo(3.0, top + (bottom - top) * 0.55);
    check.lineTo(6.5, bottom - 0.6);
    check.lineTo(13.5, std::max(top + 0.4, 2.4));
    auto paint = [&](const QColor& color, double offset) {
        p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check.translated(offset, offset));
        p.setFont(font);
        p.setPen(color);
        p.drawText(left + static_cast<int>(offset), baseline + static_cast<int>(offset), word);
    };
    paint(kWhite, 1);
    paint(green, 0);
}

}  // namespace

QImage PaintFaceAdd() {
    return PaintedFace(Picture::FaceAdd, {kAddWords, kAddLeft, AddFont(), QColor(0, 0, 255), true});
}

QImage PaintFaceQuit() {
    return PaintedFace(Picture::FaceQuit,
                       {kQuitWords, kQuitLeft, SaveQuitFont(), QColor(128, 0, 0), true});
}

QImage PaintFaceSave() {
    const int height = PictureSize(Picture::FaceSave).height();
    return Painted(Picture::FaceSave, kWindowGrey,
                   [height](QPainter& p) { DrawSaveFace(p, height); });
}

}  // namespace ormeau::ui::pictures
