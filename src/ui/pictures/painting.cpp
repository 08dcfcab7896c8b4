#include "ui/pictures/painting.h"

#include <QFontMetrics>

namespace ormeau::ui::pictures {

QImage Canvas(QSize size, const QColor& background) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(background);
    return image;
}

void Smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QFont UiFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The largest font, from `pixels` down, in which every text of `fits` stays
// within its room, so pictures shown side by side share one size of words.
QFont FittingFont(std::initializer_list<Fit> fits, int pixels, bool bold) {
    auto fitsAll = [&](const QFont& font) {
        const QFontMetrics metrics(font);
        for (const Fit& fit : fits) {
            if (metrics.horizontalAdvance(fit.text) > fit.width) return false;
            if (metrics.tightBoundingRect(fit.text).height() > fit.height) return false;
        }
        return true;
    };
    QFont font = UiFont(pixels, bold);
    while (pixels > 6 && !fitsAll(font)) font = UiFont(--pixels, bold);
    return font;
}

// The baseline that centres the inked height of `text` within a band of
// `height` pixels starting at `top`, on a whole pixel so hinting stays crisp.
int CentredBaseline(const QFont& font, const QString& text, int top, int height) {
    const QRect ink = QFontMetrics(font).tightBoundingRect(text);
    return top + (height - ink.height()) / 2 - ink.top();
}

// Words on a face from column `left`, centred on the rows `top` ..
// `top + height - 1`. With `highlight` they are drawn first in white one
// pixel down and right, then in their colour, so they look engraved.
void DrawWords(QPainter& p, const QString& text, const QFont& font, int left, int top, int height,
               const QColor& color, bool highlight) {
    const int baseline = CentredBaseline(font, text, top, height - (highlight ? 1 : 0));
    p.setFont(font);
    if (highlight) {
        p.setPen(kWhite);
        p.drawText(left + 1, baseline + 1, text);
    }
    p.setPen(color);
    p.drawText(left, baseline, text);
}

QImage PaintedFace(Picture which, const Lettering& words) {
    return PaintedFace(which, words, [](QPainter&) {});
}

// The room from `left` to the last column but one of `which`, less one
// column and row for a highlight.
Fit Room(Picture which, const QString& text, int left, bool highlight) {
    const QSize size = PictureSize(which);
    const int spare = highlight ? 1 : 0;
    return {text, size.width() - 1 - left - spare, size.height() - 2 - spare};
}

QPointF Along(QPointF a, QPointF b, double t) {
    return a + (b - a) * t;
}

QGradientStops Stops(std::initializer_list<std::pair<double, QColor>> list) {
    QGradientStops stops;
    for (const auto& [at, color] : list) stops << QGradientStop(at, color);
    return stops;
}
}  // namespace ormeau::ui::pictures
