// The faces of the three web server buttons, which share one size of words:
// a feather ("Lancer Apache..."), a tower case with a disc ("Voir config
// Apache..."), a notebook with a pen ("Générer directives VirtualHost").
#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

#include "ui/pictures/painters.h"
#include "ui/pictures/painting.h"

namespace ormeau::ui::pictures {
namespace {

const QString kLaunchWords = QStringLiteral("Lancer Apache...");
const QString kConfigWords = QStringLiteral("Voir config Apache...");
const QString kGenerateWords = QStringLiteral("Générer directives VirtualHost");
constexpr int kLaunchLeft = 33;
constexpr int kConfigLeft = 32;
constexpr int kGenerateLeft = 35;

QFont ApacheFacesFont() {
    return FittingFont({Room(Picture::FaceLaunchApache, kLaunchWords, kLaunchLeft, false),
                        Room(Picture::FaceViewConfig, kConfigWords, kConfigLeft, false),
                        Room(Picture::FaceGenerate, kGenerateWords, kGenerateLeft, false)},
                       15, true);
}

// A dark red tower case, with two drive bays and a power light.
void DrawTower(QPainter& p) {
    const QPen edge(QColor(40, 0, 0), 0.8);
    const QPolygonF top{QPointF(3.5, 4.5), QPointF(15.5, 4.5), QPointF(19.5, 1.5),
                        QPointF(7.5, 1.5)};
    const QPolygonF side{QPointF(15.5, 4.5), QPointF(19.5, 1.5), QPointF(19.5, 26.5),
                         QPointF(15.5, 29.5)};
    const QRectF front(3.5, 4.5, 12, 25);
    p.setPen(edge);
    p.setBrush(QColor(175, 45, 45));
    p.drawPolygon(top);
    p.setBrush(QColor(95, 12, 12));
    p.drawPolygon(side);
    QLinearGradient face(front.topLeft(), front.topRight());
    face.setColorAt(0.0, QColor(170, 40, 40));
    face.setColorAt(1.0, QColor(120, 18, 18));
    p.setBrush(face);
    p.drawRect(front);
    // Two drive bays and a power light.
    p.setPen(QPen(QColor(40, 0, 0), 0.6));
    p.setBrush(QColor(215, 200, 200));
    p.drawRect(QRectF(5.5, 7, 8, 2.2));
    p.drawRect(QRectF(5.5, 10.5, 8, 2.2));
    p.setPen(QPen(QColor(20, 0, 0), 0.8));
    p.drawLine(QPointF(7, 8.1), QPointF(12, 8.1));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 255, 60));
    p.drawEllipse(QPointF(6.6, 15.2), 0.9, 0.9);
}

// A silver compact disc leaning in front of the tower.
void DrawDisc(QPainter& p) {
    const QPointF centre(19.5, 22.0);
    const double radius = 8.2;
    QConicalGradient sheen(centre, 30);
    sheen.setColorAt(0.00, QColor(250, 250, 252));
    sheen.setColorAt(0.12, QColor(200, 230, 255));
    sheen.setColorAt(0.22, QColor(160, 162, 170));
    sheen.setColorAt(0.38, QColor(245, 225, 250));
    sheen.setColorAt(0.50, QColor(252, 252, 252));
    sheen.setColorAt(0.62, QColor(230, 250, 215));
    sheen.setColorAt(0.74, QColor(150, 152, 160));
    sheen.setColorAt(0.88, QColor(255, 235, 200));
    sheen.setColorAt(1.00, QColor(250, 250, 252));
    p.setPen(QPen(QColor(95, 95, 105), 0.8));
    p.setBrush(sheen);
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(QColor(150, 150, 160), 0.6));
    p.setBrush(QColor(228, 230, 236));
    p.drawEllipse(centre, 3.0, 3.0);
    p.setPen(QPen(QColor(110, 110, 120), 0.6));
    p.setBrush(kWindowGrey);
    p.drawEllipse(centre, 1.3, 1.3);
}

void DrawTowerAndDisc(QPainter& p) {
    DrawTower(p);
    DrawDisc(p);
}

// The notebook's cover, under its pages.
void DrawCover(QPainter& p) {
    QPainterPath cover;
    cover.moveTo(2.0, 10.5);
    cover.quadTo(8, 8.5, 15, 12.5);
    cover.quadTo(22, 8.5, 29, 10.5);
    cover.lineTo(30, 29.5);
    cover.quadTo(22, 27.5, 15, 30.5);
    cover.quadTo(8, 27.5, 1.6, 29.5);
    cover.closeSubpath();
    p.setPen(QPen(QColor(20, 30, 60), 0.8));
    p.setBrush(QColor(40, 60, 130));
    p.drawPath(cover);
}

// The left or the right page, bent from the spiral, with ruled lines
// following its bend.
void DrawPage(QPainter& p, bool left) {
    const QPen edge(QColor(60, 60, 70), 0.7);
    const double s = left ? -1.0 : 1.0;
    QPainterPath sheet;
    sheet.moveTo(15, 11.5);
    sheet.quadTo(15 + s * 6, 7.5, 15 + s * 13, 9.0);
    sheet.lineTo(15 + s * 13.5, 27.5);
    sheet.quadTo(15 + s * 6, 26.0, 15, 29.0);
    sheet.closeSubpath();
    QLinearGradient paper(QPointF(15, 0), QPointF(15 + s * 13, 0));
    paper.setColorAt(0.0, QColor(205, 205, 200));
    paper.setColorAt(0.25, QColor(250, 250, 246));
    paper.setColorAt(1.0, QColor(255, 255, 252));
    p.setPen(edge);
    p.setBrush(paper);
    p.drawPath(sheet);
    // Ruled lines following the bend of the page.
    p.save();
    p.setClipPath(sheet);
    p.setPen(QPen(QColor(120, 160, 230), 0.6));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 5; ++i) {
        const double y = 13.0 + i * 3.2;
        QPainterPath rule;
        rule.moveTo(15, y + 1.5);
        rule.quadTo(15 + s * 6, y - 1.2, 15 + s * 14, y);
        p.drawPath(rule);
    }
    p.restore();
}

// The spiral binding.
void DrawSpiral(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        const double y = 12.5 + i * 3.0;
        p.setPen(QPen(QColor(70, 70, 78), 1.1));
        p.drawEllipse(QRectF(13.6, y, 2.8, 1.6));
        p.setPen(QPen(QColor(230, 230, 236), 0.5));
        p.drawArc(QRectF(13.6, y, 2.8, 1.6), 30 * 16, 120 * 16);
    }
}

// Fresh ink on the right page.
void DrawInk(QPainter& p) {
    p.setPen(QPen(QColor(10, 30, 160), 0.9, Qt::SolidLine, Qt::RoundCap));
    QPainterPath ink;
    ink.moveTo(18, 20.5);
    ink.cubicTo(19, 18.5, 19.5, 21.5, 20.5, 19.7);
    ink.cubicTo(21.5, 18, 22, 21, 23, 19.3);
    p.drawPath(ink);
}

// The blue pen that wrote it, its point at the ink's end.
void DrawPen(QPainter& p) {
    const QPointF point(23.2, 19.3);
    const QPointF back(31.0, 2.5);
    const double angle = std::atan2(back.y() - point.y(), back.x() - point.x()) * 180.0 / kPi;
    const double length = std::hypot(back.x() - point.x(), back.y() - point.y());
    p.save();
    p.translate(point);
    p.rotate(angle);
    // Local x runs from the point to the back of the pen.
    QPainterPath nib;
    nib.moveTo(0, 0);
    nib.lineTo(4.2, -1.6);
    nib.lineTo(4.2, 1.6);
    nib.closeSubpath();
    p.setPen(QPen(QColor(40, 40, 50), 0.5));
    p.setBrush(QColor(200, 200, 205));
    p.drawPath(nib);
    p.setBrush(QColor(20, 30, 110));
    p.drawEllipse(QPointF(0.5, 0), 0.6, 0.5);
    QLinearGradient barrel(QPointF(0, -1.9), QPointF(0, 1.9));
    barrel.setColorAt(0.0, QColor(130, 170, 255));
    barrel.setColorAt(0.45, QColor(30, 80, 220));
    barrel.setColorAt(1.0, QColor(10, 30, 120));
    p.setPen(QPen(QColor(5, 15, 70), 0.6));
    p.setBrush(barrel);
    p.drawRoundedRect(QRectF(4.2, -1.9, length - 4.2, 3.8), 1.2, 1.2);
    // The clip.
    p.setPen(QPen(QColor(230, 232, 240), 0.9));
    p.drawLine(QPointF(length - 6.5, -2.2), QPointF(length - 1.0, -2.2));
    p.restore();
}

// An open spiral notebook with a blue pen writing on its right page.
void DrawNotebook(QPainter& p) {
    DrawCover(p);
    DrawPage(p, true);
    DrawPage(p, false);
    DrawSpiral(p);
    DrawInk(p);
    DrawPen(p);
}

}  // namespace

QImage PaintFaceLaunchApache() {
    return PaintedFace(Picture::FaceLaunchApache,
                       {kLaunchWords, kLaunchLeft, ApacheFacesFont(), QColor(132, 0, 132), false},
                       [](QPainter& p) {
                           DrawFeather(p, QPointF(4, 29), QPointF(26, 3), 9.0, 1.5,
                                       Stops({{0.0, QColor(110, 10, 130)},
                                              {0.45, QColor(170, 10, 110)},
                                              {1.0, QColor(235, 20, 30)}}),
                                       2);
                       });
}

QImage PaintFaceViewConfig() {
    return PaintedFace(Picture::FaceViewConfig,
                       {kConfigWords, kConfigLeft, ApacheFacesFont(), QColor(132, 0, 132), false},
                       DrawTowerAndDisc);
}

QImage PaintFaceGenerate() {
    return PaintedFace(
        Picture::FaceGenerate,
        {kGenerateWords, kGenerateLeft, ApacheFacesFont(), QColor(132, 0, 132), false},
        DrawNotebook);
}
}  // namespace ormeau::ui::pictures
