// The window icon: two computers on a desk seen from above, joined by a
// network bus.
#include <QPixmap>
#include <QPolygonF>
#include <algorithm>

#include "ui/pictures.h"
#include "ui/pictures/painting.h"

namespace ormeau::ui::pictures {
namespace {

// A point of a scene seen from above at an angle: x runs down to the right,
// y down to the left, z up.
struct Iso {
    QPointF origin;
    double unit;
    QPointF operator()(double x, double y, double z) const {
        return origin + QPointF((x - y) * 0.866 * unit, ((x + y) * 0.5 - z) * unit);
    }
};

// A box from (x0,y0,z0) to (x1,y1,z1): its top and its two faces towards the
// viewer.
void DrawIsoBox(QPainter& p, const Iso& iso, double x0, double y0, double z0, double x1, double y1,
                double z1, const QColor& color) {
    const QPolygonF top{iso(x0, y0, z1), iso(x1, y0, z1), iso(x1, y1, z1), iso(x0, y1, z1)};
    const QPolygonF right{iso(x1, y0, z1), iso(x1, y1, z1), iso(x1, y1, z0), iso(x1, y0, z0)};
    const QPolygonF left{iso(x0, y1, z1), iso(x1, y1, z1), iso(x1, y1, z0), iso(x0, y1, z0)};
    // The faces meet without lines; only the outline of the box is drawn,
    // in the painter's pen, so small boxes do not turn into stripes.
    const QPen pen = p.pen();
    p.setPen(Qt::NoPen);
    p.setBrush(color.lighter(125));
    p.drawPolygon(top);
    p.setBrush(color.darker(140));
    p.drawPolygon(right);
    p.setBrush(color);
    p.drawPolygon(left);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF{iso(x0, y0, z1), iso(x1, y0, z1), iso(x1, y0, z0), iso(x1, y1, z0),
                            iso(x0, y1, z0), iso(x0, y1, z1)});
}

// A computer whose case has its corner at (x, y) on the desk: a flat case,
// a monitor standing on it with its white screen towards the viewer, and,
// with `keyboard`, a keyboard in front.
void DrawIsoComputer(QPainter& p, const Iso& iso, double x, double y, bool keyboard) {
    auto box = [&](double x0, double y0, double z0, double x1, double y1, double z1,
                   const QColor& color) {
        DrawIsoBox(p, iso, x + x0, y + y0, z0, x + x1, y + y1, z1, color);
    };
    const QPen edge(QColor(40, 40, 44), std::max(0.6, 0.45 * iso.unit), Qt::SolidLine, Qt::FlatCap,
                    Qt::RoundJoin);
    p.setPen(edge);
    box(0, 0, 0, 6, 5, 1.5, QColor(178, 178, 184));
    box(0.5, 0.7, 1.5, 5.5, 3.6, 6.6, QColor(160, 160, 168));
    const double face = y + 3.6;
    const QPolygonF screen{iso(x + 1.1, face, 6.0), iso(x + 4.9, face, 6.0),
                           iso(x + 4.9, face, 2.1), iso(x + 1.1, face, 2.1)};
    p.setPen(QPen(QColor(70, 70, 76), std::max(0.5, 0.3 * iso.unit)));
    p.setBrush(kWhite);
    p.drawPolygon(screen);
    if (keyboard) {
        p.setPen(QPen(QColor(60, 60, 66), std::max(0.5, 0.3 * iso.unit)));
        box(0.6, 5.8, 0, 5.4, 7.6, 0.45, QColor(150, 150, 158));
    }
}

// Two computers on a desk seen from above at an angle, joined by a network
// bus; the small icon leaves out the keyboards and draws the machines larger.
void DrawWindowIcon(QPainter& p, int side) {
    const bool small = side < 24;
    const double scale = side / (small ? 16.0 : 32.0);
    const Iso iso = small ? Iso{QPointF(5.0 * scale, 5.6 * scale), 0.8 * scale}
                          : Iso{QPointF(11.0 * scale, 7.8 * scale), 1.3 * scale};
    // The second computer stands further along the desk, down and right.
    const double x2 = small ? 10.0 : 15.0;
    const double y2 = small ? 2.0 : 5.0;
    const double bus = small ? 8.0 : 10.5;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlack, small ? 1.0 : 1.1 * scale, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawLine(iso(bus, -3.0, 0), iso(bus, y2 + 8.0, 0));
    p.drawLine(iso(6.0, 2.5, 0.6), iso(bus, 2.5, 0));
    p.drawLine(iso(bus, y2 + 2.5, 0), iso(x2, y2 + 2.5, 0.6));
    DrawIsoComputer(p, iso, 0, 0, !small);
    DrawIsoComputer(p, iso, x2, y2, !small);
}

}  // namespace
}  // namespace ormeau::ui::pictures

namespace ormeau::ui {

QImage PaintWindowIconImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    pictures::Smooth(p);
    pictures::DrawWindowIcon(p, side);
    return image;
}

QIcon WindowIcon() {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(PaintWindowIconImage(32)));
    icon.addPixmap(QPixmap::fromImage(PaintWindowIconImage(16)));
    return icon;
}

}  // namespace ormeau::ui
