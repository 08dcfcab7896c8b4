// What the painters of the window's pictures share: the colours, a canvas
// with a smoothing painter, fonts that fit, words placed on a face, and the
// face of a button (its drawing, then its words).
#pragma once

#include <QColor>
#include <QFont>
#include <QGradient>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSize>
#include <QString>
#include <initializer_list>
#include <numbers>
#include <utility>

#include "ui/colours.h"
#include "ui/pictures.h"

namespace ormeau::ui::pictures {

using ui::kWindowGrey;
inline const QColor kBlack(0, 0, 0);
inline const QColor kWhite(255, 255, 255);
inline constexpr double kPi = std::numbers::pi;

QImage Canvas(QSize size, const QColor& background);

void Smooth(QPainter& p);

// The shared set-up of every painted picture: a canvas of the picture's size
// filled with `background`, and a smoothing painter on it for `draw`.
template <typename Draw>
QImage Painted(Picture which, const QColor& background, Draw draw) {
    QImage image = Canvas(PictureSize(which), background);
    QPainter p(&image);
    Smooth(p);
    draw(p);
    p.end();
    return image;
}

QFont UiFont(int pixels, bool bold);

// Words to fit: the text and the room it has, `width` by `height` pixels.
struct Fit {
    QString text;
    int width;
    int height;
};

// The largest font, from `pixels` down, in which every text of `fits` stays
// within its room, so pictures shown side by side share one size of words.
QFont FittingFont(std::initializer_list<Fit> fits, int pixels, bool bold);

// The room from `left` to the last column but one of `which`, less one
// column and row for a highlight.
Fit Room(Picture which, const QString& text, int left, bool highlight);

// The baseline that centres the inked height of `text` within a band of
// `height` pixels starting at `top`, on a whole pixel so hinting stays crisp.
int CentredBaseline(const QFont& font, const QString& text, int top, int height);

// Words on a face from column `left`, centred on the rows `top` ..
// `top + height - 1`. With `highlight` they are drawn first in white one
// pixel down and right, then in their colour, so they look engraved.
void DrawWords(QPainter& p, const QString& text, const QFont& font, int left, int top, int height,
               const QColor& color, bool highlight);

// The words of a face, where they start, their font and colour; `engraved`
// as for DrawWords.
struct Lettering {
    const QString& text;
    int left;
    QFont font;
    QColor color;
    bool engraved;
};

// A face on the window grey: `draw` paints its drawing, then its words go on
// the rows inside its one-pixel border.
template <typename Draw>
QImage PaintedFace(Picture which, const Lettering& words, Draw draw) {
    return Painted(which, kWindowGrey, [&](QPainter& p) {
        draw(p);
        DrawWords(p, words.text, words.font, words.left, 1, PictureSize(which).height() - 2,
                  words.color, words.engraved);
    });
}

// A face of words alone.
QImage PaintedFace(Picture which, const Lettering& words);

// The point a fraction `t` of the way from `a` to `b`.
QPointF Along(QPointF a, QPointF b, double t);

QGradientStops Stops(std::initializer_list<std::pair<double, QColor>> list);

}  // namespace ormeau::ui::pictures
