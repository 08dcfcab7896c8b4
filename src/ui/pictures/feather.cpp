// The feather of the Apache pictures, and the Apache banner: the feather
// above, the word APACHE on black below.
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/pictures/painters.h"
#include "ui/pictures/painting.h"

namespace ormeau::ui::pictures {

namespace {

// A feather laid along the x axis, its quill end at the origin, `length`
// pixels long and `breadth` across at its widest: its shaft rises by `bend`
// at mid-length, and the vane begins a little way up it.
struct FeatherShape {
    static constexpr double kVaneStart = 0.1;
    static constexpr int kSteps = 80;

    double length;
    double breadth;
    double bend;

    // The shaft at `t`, from 0 at the quill to 1 at the tip.
    QPointF Shaft(double t) const { return QPointF(t * length, -bend * std::sin(kPi * t)); }
    double HalfWidth(double t, bool upper) const {
        const double s = std::clamp((t - kVaneStart) / (1.0 - kVaneStart), 0.0, 1.0);
        const double shape = std::pow(std::min(1.0, s / 0.18), 0.55) * std::pow(1.0 - s, 0.4);
        return breadth * 0.5 * shape * (upper ? 1.1 : 0.9);
    }
    // The upper or lower edge of the vane at `t`, or a `fraction` of the way
    // out to it.
    QPointF Edge(double t, bool upper, double fraction = 1.0) const {
        const QPointF c = Shaft(t);
        return QPointF(c.x(), c.y() + (upper ? -1.0 : 1.0) * HalfWidth(t, upper) * fraction);
    }
};

// One edge of the vane from the shaft's start to the tip, with the splits
// where barbs have parted at `cuts`: a narrow V slanting back to the shaft,
// on the upper and the lower edge in turn.
QPolygonF VaneEdge(const FeatherShape& f, const std::vector<double>& cuts, bool upper) {
    constexpr double kVaneStart = FeatherShape::kVaneStart;
    constexpr int kSteps = FeatherShape::kSteps;
    QPolygonF line;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = kVaneStart + (1.0 - kVaneStart) * i / kSteps;
        line << f.Edge(t, upper);
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            const double cut = cuts[k] + (upper ? 0.0 : 0.04);
            const double next = kVaneStart + (1.0 - kVaneStart) * (i + 1) / kSteps;
            if ((k % 2 == 0) != upper) continue;
            if (t <= cut && cut < next) {
                line << f.Edge(cut, upper) << f.Edge(cut - 0.05, upper, 0.35)
                     << f.Edge(cut + 0.012, upper);
            }
        }
    }
    return line;
}

// The vane's outline, with `splits` notches.
QPainterPath Vane(const FeatherShape& f, int splits) {
    std::vector<double> cuts;
    for (int i = 0; i < splits; ++i) cuts.push_back(0.3 + 0.55 * (i + 0.5) / splits);
    const QPolygonF upper = VaneEdge(f, cuts, true);
    QPolygonF lower = VaneEdge(f, cuts, false);
    std::reverse(lower.begin(), lower.end());
    QPolygonF outline = upper;
    outline << lower;
    QPainterPath vane;
    vane.addPolygon(outline);
    vane.closeSubpath();
    return vane;
}

// Within the vane: faint barbs from the shaft out towards the tip, and a
// soft light along the upper vane that gives the feather some roundness.
void DrawBarbsAndLight(QPainter& p, const FeatherShape& f, const QPainterPath& vane) {
    constexpr double kVaneStart = FeatherShape::kVaneStart;
    p.save();
    p.setClipPath(vane);
    p.setPen(QPen(QColor(60, 0, 40, 45), std::max(0.6, f.breadth / 40.0)));
    const int barbs = static_cast<int>(f.length / 4.5);
    for (int i = 0; i < barbs; ++i) {
        const double t = kVaneStart + (1.0 - kVaneStart) * (i + 0.5) / barbs;
        const double w = f.HalfWidth(t, true) + f.HalfWidth(t, false);
        const QPointF c = f.Shaft(t);
        p.drawLine(c, c + QPointF(w * 0.9, -w * 1.1));
        p.drawLine(c, c + QPointF(w * 0.9, w * 1.1));
    }
    QLinearGradient light(QPointF(0, -f.breadth * 0.5), QPointF(0, f.breadth * 0.5));
    light.setColorAt(0.0, QColor(255, 255, 255, 0));
    light.setColorAt(0.35, QColor(255, 255, 255, 60));
    light.setColorAt(0.5, QColor(255, 255, 255, 0));
    light.setColorAt(1.0, QColor(0, 0, 0, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawRect(QRectF(0, -f.breadth - f.bend, f.length, 2 * f.breadth + 2 * f.bend));
    p.restore();
}

// The shaft, bare at the quill end in `quill`, lighter along the vane.
void DrawShaft(QPainter& p, const FeatherShape& f, const QColor& quill) {
    constexpr double kVaneStart = FeatherShape::kVaneStart;
    constexpr int kSteps = FeatherShape::kSteps;
    QPainterPath rachis;
    rachis.moveTo(f.Shaft(0.0));
    for (int i = 1; i <= kSteps; ++i) rachis.lineTo(f.Shaft(0.97 * i / kSteps));
    const double stem = std::max(0.8, f.breadth / 14.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(quill, stem * 1.4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath bare;
    bare.moveTo(f.Shaft(0.0));
    for (int i = 1; i <= 10; ++i) bare.lineTo(f.Shaft(kVaneStart * 1.3 * i / 10));
    p.drawPath(bare);
    p.setPen(QPen(QColor(255, 235, 200, 150), stem * 0.7, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(rachis);
}

}  // namespace

void DrawFeather(QPainter& p, QPointF base, QPointF tip, double breadth, double bend,
                 const QGradientStops& stops, int splits) {
    const QPointF d = tip - base;
    const FeatherShape feather{std::hypot(d.x(), d.y()), breadth, bend};
    p.save();
    p.translate(base);
    p.rotate(std::atan2(d.y(), d.x()) * 180.0 / kPi);
    const QPainterPath vane = Vane(feather, splits);
    QLinearGradient shade(QPointF(0, 0), QPointF(feather.length, 0));
    shade.setStops(stops);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawPath(vane);
    DrawBarbsAndLight(p, feather, vane);
    DrawShaft(p, feather, stops.first().second.darker(130));
    p.restore();
}

namespace {

void DrawApacheBanner(QPainter& p) {
    const QSize size = PictureSize(Picture::ApacheBanner);
    const int w = size.width();
    const int h = size.height();

    p.save();
    p.setClipRect(QRect(1, 1, w - 2, kApacheBannerBlackFromRow - 2));
    DrawFeather(p, QPointF(9, 25), QPointF(204, 7), 19.0, 3.0,
                Stops({{0.0, QColor(90, 20, 140)},
                       {0.17, QColor(125, 20, 135)},
                       {0.37, QColor(205, 20, 65)},
                       {0.6, QColor(240, 70, 20)},
                       {0.85, QColor(255, 170, 0)},
                       {1.0, QColor(255, 230, 40)}}),
                7);
    p.restore();

    const QRect lower(0, kApacheBannerBlackFromRow, w, h - kApacheBannerBlackFromRow);
    p.fillRect(lower, kBlack);

    QFont font = UiFont(30, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 7);
    const QString word = QStringLiteral("APACHE");
    QPainterPath text;
    text.addText(0, 0, font, word);
    // The spacing after the last letter is not ink: centre on the letters.
    const QRectF ink = text.boundingRect();
    const QPointF shift(
        std::round((w - ink.width()) / 2.0 - ink.left()),
        std::round(lower.top() + (lower.height() - ink.height()) / 2.0 - ink.top()));
    text.translate(shift);
    QLinearGradient fill(text.boundingRect().topLeft(), text.boundingRect().topRight());
    fill.setColorAt(0.0, QColor(40, 70, 255));
    fill.setColorAt(0.5, QColor(235, 0, 210));
    fill.setColorAt(1.0, QColor(255, 140, 0));
    p.setClipRect(lower.adjusted(1, 1, -1, -1));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(text);
}

}  // namespace

QImage PaintApacheBanner() {
    return Painted(Picture::ApacheBanner, kWindowGrey, DrawApacheBanner);
}

}  // namespace ormeau::ui::pictures
