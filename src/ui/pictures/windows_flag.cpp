// The Windows flag: four waving panes, on black or on a computer's screen.
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/pictures/painters.h"
#include "ui/pictures/painting.h"

namespace ormeau::ui::pictures {

namespace {

const QColor kRed(242, 56, 32);
const QColor kGreen(64, 184, 32);
const QColor kBlue(24, 112, 232);
const QColor kYellow(252, 200, 16);

// The cloth of the flag within `area`, its left part left to the trail when
// `trail` is set: At(u, v) is its point `u` along the flag and `v` down it.
class Cloth {
public:
    Cloth(const QRectF& area, bool trail)
        : top_(area.top()),
          left_(area.left() + (trail ? area.width() * 0.25 : 0.0)),
          width_(area.right() - left_),
          amplitude_(area.height() * 0.07),
          skew_(width_ * 0.1),
          height_(area.height() - 2.0 * amplitude_) {}

    QPointF At(double u, double v) const {
        const double wave = amplitude_ * std::sin(kPi * (1.6 * u - 0.3));
        return QPointF(left_ + u * (width_ - skew_) + (1.0 - v) * skew_,
                       top_ + amplitude_ + v * height_ - wave);
    }

private:
    double top_, left_, width_, amplitude_, skew_, height_;
};

// The four panes, parted by thin gaps.
void DrawPanes(QPainter& p, const Cloth& cloth) {
    auto pane = [&](double u0, double u1, double v0, double v1, const QColor& color) {
        QPolygonF shape;
        constexpr int kSteps = 10;
        for (int i = 0; i <= kSteps; ++i) shape << cloth.At(u0 + (u1 - u0) * i / kSteps, v0);
        for (int i = kSteps; i >= 0; --i) shape << cloth.At(u0 + (u1 - u0) * i / kSteps, v1);
        p.setBrush(color);
        p.drawPolygon(shape);
    };
    const double gu = 0.035;
    const double gv = 0.04;
    p.setPen(Qt::NoPen);
    pane(0.0, 0.5 - gu, 0.0, 0.5 - gv, kRed);
    pane(0.5 + gu, 1.0, 0.0, 0.5 - gv, kGreen);
    pane(0.0, 0.5 - gu, 0.5 + gv, 1.0, kBlue);
    pane(0.5 + gu, 1.0, 0.5 + gv, 1.0, kYellow);
}

// Two pairs of flying squares, red and blue, to the left of the flag's edge;
// on whole pixels, so they stay crisp at any size.
void DrawTrail(QPainter& p, const Cloth& cloth, const QRectF& area) {
    const double cell = std::max(1.0, std::round(area.height() * 0.11));
    auto square = [&](QPointF at, double side, const QColor& color) {
        p.setBrush(color);
        p.drawRect(QRectF(std::round(at.x()), std::round(at.y()), side, side));
    };
    for (const auto& [v, color] : {std::pair{0.24, kRed}, std::pair{0.74, kBlue}}) {
        const QPointF start = cloth.At(0.0, v);
        square(start - QPointF(1.9 * cell, 0.5 * cell), cell, color);
        square(start - QPointF(3.3 * cell, 0.1 * cell), std::max(1.0, cell - 1.0), color);
    }
}

}  // namespace

void DrawWindowsFlag(QPainter& p, const QRectF& area, bool trail) {
    const Cloth cloth(area, trail);
    DrawPanes(p, cloth);
    if (trail) DrawTrail(p, cloth, area);
}

QImage PaintWindowsFlagPicture() {
    return Painted(Picture::WindowsFlag, kBlack,
                   [](QPainter& p) { DrawWindowsFlag(p, QRectF(1.5, 2, 21, 17), true); });
}
}  // namespace ormeau::ui::pictures
