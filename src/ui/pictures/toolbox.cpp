// The toolbox: an open box with a screwdriver, a wrench and a hammer in it.
#include <QLinearGradient>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>
#include <cmath>

#include "ui/pictures/painters.h"
#include "ui/pictures/painting.h"

namespace ormeau::ui::pictures {
namespace {

QLinearGradient Steel(QPointF from, QPointF to) {
    QLinearGradient g(from, to);
    g.setColorAt(0.0, QColor(238, 240, 244));
    g.setColorAt(0.5, QColor(170, 174, 182));
    g.setColorAt(1.0, QColor(105, 108, 116));
    return g;
}

// The lid, opened back on its hinges, shows its inner face; the open top
// shows the dark inside.
void DrawLid(QPainter& p, const QPen& outline) {
    const QPolygonF lid{QPointF(7.5, 20), QPointF(48.5, 20), QPointF(46.5, 9.5), QPointF(5.5, 9.5)};
    QLinearGradient lidShade(QPointF(0, 9.5), QPointF(0, 20));
    lidShade.setColorAt(0.0, QColor(92, 94, 104));
    lidShade.setColorAt(1.0, QColor(50, 52, 58));
    p.setPen(outline);
    p.setBrush(lidShade);
    p.drawPolygon(lid);
    p.setPen(QPen(QColor(130, 132, 142), 1.0));
    p.drawLine(QPointF(7, 11), QPointF(45.5, 11));

    // The open top shows the dark inside.
    const QPolygonF mouth{QPointF(3.5, 24.5), QPointF(45.5, 24.5), QPointF(48.5, 20),
                          QPointF(7.5, 20)};
    p.setPen(outline);
    p.setBrush(QColor(22, 22, 26));
    p.drawPolygon(mouth);
}

// The screwdriver: a red handle in the box, its blade up.
void DrawScrewdriver(QPainter& p) {
    const QPointF low(38.5, 25), grip(40.6, 14.5), point(42.8, 3.2);
    p.setPen(QPen(QColor(50, 52, 60), 2.4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(grip, point);
    p.setPen(QPen(QColor(215, 218, 226), 1.1, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(grip - QPointF(0.2, 0), point - QPointF(0.2, 0));
    // The flat blade at the point.
    p.setPen(QPen(QColor(50, 52, 60), 0.7));
    p.setBrush(QColor(200, 203, 212));
    p.drawPolygon(QPolygonF{point + QPointF(-1.6, 0.6), point + QPointF(1.4, 0.0),
                            point + QPointF(1.0, -1.4), point + QPointF(-1.4, -0.8)});
    QLinearGradient handle(QPointF(37, 0), QPointF(42.5, 0));
    handle.setColorAt(0.0, QColor(255, 120, 100));
    handle.setColorAt(0.5, QColor(215, 20, 20));
    handle.setColorAt(1.0, QColor(120, 0, 0));
    p.setPen(QPen(QColor(70, 0, 0), 0.7));
    p.setBrush(handle);
    QPainterPath body;
    body.moveTo(Along(low, grip, 0.0) + QPointF(-2.6, 0));
    body.lineTo(Along(low, grip, 1.0) + QPointF(-2.1, 0));
    body.quadTo(grip + QPointF(0, -1.6), Along(low, grip, 1.0) + QPointF(2.1, 0));
    body.lineTo(Along(low, grip, 0.0) + QPointF(2.6, 0));
    body.closeSubpath();
    p.drawPath(body);
}

// The wrench: open jaw up.
void DrawWrench(QPainter& p) {
    const QPointF low(27, 26), top(28.8, 7.8);
    QPainterPath handle;
    handle.moveTo(low);
    handle.lineTo(top);
    QPainterPathStroker stroker;
    stroker.setWidth(3.2);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath shape = stroker.createStroke(handle);
    QPainterPath head;
    head.addEllipse(top, 4.4, 4.4);
    shape = shape.united(head);
    // The jaw: a slot cut into the head along the handle.
    const double angle = std::atan2(top.y() - low.y(), top.x() - low.x()) * 180.0 / kPi;
    QTransform jaw;
    jaw.translate(top.x(), top.y());
    jaw.rotate(angle);
    QPainterPath slot;
    slot.addRect(QRectF(-1.0, -1.35, 6.0, 2.7));
    shape = shape.subtracted(jaw.map(slot));
    p.setPen(QPen(QColor(45, 47, 54), 0.8));
    p.setBrush(Steel(QPointF(25, 0), QPointF(34, 0)));
    p.drawPath(shape.simplified());
}

// The hammer: a wooden handle and a steel head with its claw.
void DrawHammer(QPainter& p) {
    const QPointF low(13.5, 27), top(16.5, 7.0);
    QLinearGradient wood(QPointF(12, 0), QPointF(19, 0));
    wood.setColorAt(0.0, QColor(236, 184, 110));
    wood.setColorAt(0.5, QColor(196, 132, 60));
    wood.setColorAt(1.0, QColor(120, 72, 28));
    QPainterPath handle;
    handle.moveTo(low);
    handle.lineTo(top);
    QPainterPathStroker stroker;
    stroker.setWidth(3.4);
    stroker.setCapStyle(Qt::RoundCap);
    p.setPen(QPen(QColor(80, 45, 15), 0.7));
    p.setBrush(wood);
    p.drawPath(stroker.createStroke(handle).simplified());

    p.save();
    p.translate(top);
    p.rotate(std::atan2(top.y() - low.y(), top.x() - low.x()) * 180.0 / kPi + 90.0);
    // Local x runs along the head, local -y away from the handle.
    QPainterPath head;
    head.moveTo(-6.5, -2.8);
    head.lineTo(1.0, -2.8);
    head.quadTo(4.8, -2.6, 7.6, 0.6);  // the claw's back
    head.lineTo(6.4, 1.6);
    head.quadTo(4.2, 0.0, 1.0, 1.9);  // the claw's inner curve
    head.lineTo(-3.8, 1.9);
    head.lineTo(-3.8, 2.8);
    head.lineTo(-6.5, 2.8);
    head.closeSubpath();
    p.setPen(QPen(QColor(30, 32, 38), 0.8));
    p.setBrush(Steel(QPointF(0, -2.6), QPointF(0, 2.9)));
    p.drawPath(head);
    p.restore();
}

// The front of the box, with a light rim and two latches.
void DrawFront(QPainter& p, const QPen& outline) {
    const QRectF front(3.5, 24.5, 42, 15);
    QLinearGradient frontShade(front.topLeft(), front.bottomLeft());
    frontShade.setColorAt(0.0, QColor(86, 88, 98));
    frontShade.setColorAt(0.25, QColor(62, 64, 72));
    frontShade.setColorAt(1.0, QColor(30, 31, 36));
    p.setPen(outline);
    p.setBrush(frontShade);
    p.drawRect(front);
    // The side, turned a little away.
    const QPolygonF side{QPointF(45.5, 24.5), QPointF(48.5, 20), QPointF(48.5, 34.5),
                         QPointF(45.5, 39.5)};
    p.setBrush(QColor(34, 35, 40));
    p.drawPolygon(side);
    p.setPen(QPen(QColor(140, 142, 152), 1.0));
    p.drawLine(QPointF(4.5, 25.5), QPointF(44.5, 25.5));
    p.setPen(QPen(QColor(24, 24, 28), 1.0));
    p.drawLine(QPointF(4.5, 29.5), QPointF(44.5, 29.5));
    for (double x : {11.0, 34.0}) {
        const QRectF latch(x, 25.0, 4.5, 5.5);
        p.setPen(QPen(QColor(40, 40, 46), 0.6));
        p.setBrush(Steel(latch.topLeft(), latch.bottomLeft()));
        p.drawRoundedRect(latch, 0.8, 0.8);
    }
}

void DrawToolbox(QPainter& p) {
    const QPen outline(QColor(20, 20, 24), 0.8);
    DrawLid(p, outline);
    // Tools standing in the box, drawn before its front hides their lower ends.
    DrawScrewdriver(p);
    DrawWrench(p);
    DrawHammer(p);
    DrawFront(p, outline);
}

}  // namespace

QImage PaintToolbox() {
    return Painted(Picture::Toolbox, kWindowGrey, DrawToolbox);
}
}  // namespace ormeau::ui::pictures
