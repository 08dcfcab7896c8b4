#include "ui/pictures.h"

#include <QColor>
#include <QConicalGradient>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ormeau::ui {
namespace {

const QColor kFace(192, 192, 192);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
constexpr double kPi = std::numbers::pi;

// ---------------------------------------------------------------- helpers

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

QFont UiFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Words to fit: the text and the room it has, `width` by `height` pixels.
struct Fit {
    QString text;
    int width;
    int height;
};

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
    return Painted(which, kFace, [&](QPainter& p) {
        draw(p);
        DrawWords(p, words.text, words.font, words.left, 1, PictureSize(which).height() - 2,
                  words.color, words.engraved);
    });
}

QImage PaintedFace(Picture which, const Lettering& words) {
    return PaintedFace(which, words, [](QPainter&) {});
}

// The words of each group of pictures, with where they start, and the font
// they share.
const QString kLoadedWords = QStringLiteral("Fichier Host chargé");
const QString kEmptyWords = QStringLiteral("Fichier Host vide");
constexpr int kStatusLeft = 21;

const QString kLoadHostsWords = QStringLiteral("Charger Hosts Windows");
const QString kEmptyHostsWords = QStringLiteral("Vider Hosts Windows");
constexpr int kHostsLeft = 28;

const QString kLaunchWords = QStringLiteral("Lancer Apache...");
const QString kConfigWords = QStringLiteral("Voir config Apache...");
const QString kGenerateWords = QStringLiteral("Générer directives VirtualHost");
constexpr int kLaunchLeft = 33;
constexpr int kConfigLeft = 32;
constexpr int kGenerateLeft = 35;

const QString kAddWords = QStringLiteral("+ Ajouter");
const QString kSaveWords = QStringLiteral("Enregistrer");
const QString kQuitWords = QStringLiteral("X Quitter");
constexpr int kAddLeft = 2;
constexpr int kSaveLeft = 17;  // after the check mark
constexpr int kQuitLeft = 3;

// The room from `left` to the last column but one of `which`, less one
// column and row for a highlight.
Fit Room(Picture which, const QString& text, int left, bool highlight) {
    const QSize size = PictureSize(which);
    const int spare = highlight ? 1 : 0;
    return {text, size.width() - 1 - left - spare, size.height() - 2 - spare};
}

QFont StatusFont() {
    return FittingFont({Room(Picture::StatusLoaded, kLoadedWords, kStatusLeft, false),
                        Room(Picture::StatusEmpty, kEmptyWords, kStatusLeft, false)},
                       13, true);
}

QFont HostsFont() {
    return FittingFont({Room(Picture::FaceLoadHosts, kLoadHostsWords, kHostsLeft, false),
                        Room(Picture::FaceEmptyHosts, kEmptyHostsWords, kHostsLeft, false)},
                       13, true);
}

QFont ApacheFacesFont() {
    return FittingFont({Room(Picture::FaceLaunchApache, kLaunchWords, kLaunchLeft, false),
                        Room(Picture::FaceViewConfig, kConfigWords, kConfigLeft, false),
                        Room(Picture::FaceGenerate, kGenerateWords, kGenerateLeft, false)},
                       15, true);
}

// "+ Ajouter" has a lower face to itself; the two others share a size.
QFont AddFont() {
    return FittingFont({Room(Picture::FaceAdd, kAddWords, kAddLeft, true)}, 12, true);
}

QFont SaveQuitFont() {
    return FittingFont({Room(Picture::FaceSave, kSaveWords, kSaveLeft, true),
                        Room(Picture::FaceQuit, kQuitWords, kQuitLeft, true)},
                       13, true);
}

QPointF Along(QPointF a, QPointF b, double t) {
    return a + (b - a) * t;
}

// ---------------------------------------------------------------- lamps

// A round indicator lamp in a metal bezel, lit in `color`, with a gloss.
void DrawLamp(QPainter& p, const QRectF& box, const QColor& color) {
    QLinearGradient bezel(box.topLeft(), box.bottomRight());
    bezel.setColorAt(0.0, QColor(90, 90, 90));
    bezel.setColorAt(1.0, QColor(245, 245, 245));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(box);

    const QRectF glass = box.adjusted(1.3, 1.3, -1.3, -1.3);
    QRadialGradient body(glass.center(), glass.width() * 0.62,
                         glass.center() - QPointF(glass.width() * 0.18, glass.height() * 0.18));
    body.setColorAt(0.0, color.lighter(160));
    body.setColorAt(0.55, color);
    body.setColorAt(1.0, color.darker(230));
    p.setBrush(body);
    p.drawEllipse(glass);

    const QRectF gloss(glass.left() + glass.width() * 0.2, glass.top() + glass.height() * 0.07,
                       glass.width() * 0.6, glass.height() * 0.42);
    QLinearGradient shine(gloss.topLeft(), gloss.bottomLeft());
    shine.setColorAt(0.0, QColor(255, 255, 255, 215));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawEllipse(gloss);
}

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

// ---------------------------------------------------------------- Windows flag

// The four-pane waving flag within `area`, with a short trail of flying
// squares on its left when `trail` is set.
void DrawWindowsFlag(QPainter& p, const QRectF& area, bool trail) {
    const QColor red(242, 56, 32);
    const QColor green(64, 184, 32);
    const QColor blue(24, 112, 232);
    const QColor yellow(252, 200, 16);

    const double left = area.left() + (trail ? area.width() * 0.25 : 0.0);
    const double width = area.right() - left;
    const double amplitude = area.height() * 0.07;
    const double skew = width * 0.1;
    const double height = area.height() - 2.0 * amplitude;

    // The cloth: u runs along the flag, v down it.
    auto at = [&](double u, double v) {
        const double wave = amplitude * std::sin(kPi * (1.6 * u - 0.3));
        return QPointF(left + u * (width - skew) + (1.0 - v) * skew,
                       area.top() + amplitude + v * height - wave);
    };
    auto pane = [&](double u0, double u1, double v0, double v1, const QColor& color) {
        QPolygonF shape;
        constexpr int kSteps = 10;
        for (int i = 0; i <= kSteps; ++i) shape << at(u0 + (u1 - u0) * i / kSteps, v0);
        for (int i = kSteps; i >= 0; --i) shape << at(u0 + (u1 - u0) * i / kSteps, v1);
        p.setBrush(color);
        p.drawPolygon(shape);
    };
    const double gu = 0.035;
    const double gv = 0.04;
    p.setPen(Qt::NoPen);
    pane(0.0, 0.5 - gu, 0.0, 0.5 - gv, red);
    pane(0.5 + gu, 1.0, 0.0, 0.5 - gv, green);
    pane(0.0, 0.5 - gu, 0.5 + gv, 1.0, blue);
    pane(0.5 + gu, 1.0, 0.5 + gv, 1.0, yellow);

    if (trail) {
        // Squares on whole pixels, so they stay crisp at any size.
        const double cell = std::max(1.0, std::round(area.height() * 0.11));
        auto square = [&](QPointF at, double side, const QColor& color) {
            p.setBrush(color);
            p.drawRect(QRectF(std::round(at.x()), std::round(at.y()), side, side));
        };
        for (const auto& [v, color] : {std::pair{0.24, red}, std::pair{0.74, blue}}) {
            const QPointF start = at(0.0, v);
            square(start - QPointF(1.9 * cell, 0.5 * cell), cell, color);
            square(start - QPointF(3.3 * cell, 0.1 * cell), std::max(1.0, cell - 1.0), color);
        }
    }
}

QImage PaintWindowsFlagPicture() {
    return Painted(Picture::WindowsFlag, kBlack,
                   [](QPainter& p) { DrawWindowsFlag(p, QRectF(1.5, 2, 21, 17), true); });
}

// ---------------------------------------------------------------- feather

// A feather from its quill end `base` to its `tip`, `breadth` pixels across
// at its widest, curving by `bend` pixels, shaded along its length by
// `stops` (0 at the quill, 1 at the tip), with `splits` notches in the vane.
void DrawFeather(QPainter& p, QPointF base, QPointF tip, double breadth, double bend,
                 const QGradientStops& stops, int splits) {
    const QPointF d = tip - base;
    const double length = std::hypot(d.x(), d.y());
    p.save();
    p.translate(base);
    p.rotate(std::atan2(d.y(), d.x()) * 180.0 / kPi);

    // The shaft rises by `bend` at mid-length; the vane begins a little way up it.
    auto shaft = [&](double t) { return QPointF(t * length, -bend * std::sin(kPi * t)); };
    constexpr double kVaneStart = 0.1;
    auto halfWidth = [&](double t, bool upper) {
        const double s = std::clamp((t - kVaneStart) / (1.0 - kVaneStart), 0.0, 1.0);
        const double shape = std::pow(std::min(1.0, s / 0.18), 0.55) * std::pow(1.0 - s, 0.4);
        return breadth * 0.5 * shape * (upper ? 1.1 : 0.9);
    };
    auto edge = [&](double t, bool upper, double fraction = 1.0) {
        const QPointF c = shaft(t);
        return QPointF(c.x(), c.y() + (upper ? -1.0 : 1.0) * halfWidth(t, upper) * fraction);
    };

    // The splits where barbs have parted: a narrow V slanting back to the shaft.
    std::vector<double> cuts;
    for (int i = 0; i < splits; ++i) cuts.push_back(0.3 + 0.55 * (i + 0.5) / splits);

    QPainterPath vane;
    constexpr int kSteps = 80;
    auto side = [&](bool upper) {
        QPolygonF line;
        for (int i = 0; i <= kSteps; ++i) {
            const double t = kVaneStart + (1.0 - kVaneStart) * i / kSteps;
            line << edge(t, upper);
            for (std::size_t k = 0; k < cuts.size(); ++k) {
                const double cut = cuts[k] + (upper ? 0.0 : 0.04);
                const double next = kVaneStart + (1.0 - kVaneStart) * (i + 1) / kSteps;
                if ((k % 2 == 0) != upper) continue;
                if (t <= cut && cut < next) {
                    line << edge(cut, upper) << edge(cut - 0.05, upper, 0.35)
                         << edge(cut + 0.012, upper);
                }
            }
        }
        return line;
    };
    const QPolygonF upper = side(true);
    QPolygonF lower = side(false);
    std::reverse(lower.begin(), lower.end());
    QPolygonF outline = upper;
    outline << lower;
    vane.addPolygon(outline);
    vane.closeSubpath();

    QLinearGradient shade(QPointF(0, 0), QPointF(length, 0));
    shade.setStops(stops);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawPath(vane);

    // Barbs: faint lines from the shaft out towards the tip.
    p.save();
    p.setClipPath(vane);
    p.setPen(QPen(QColor(60, 0, 40, 45), std::max(0.6, breadth / 40.0)));
    const int barbs = static_cast<int>(length / 4.5);
    for (int i = 0; i < barbs; ++i) {
        const double t = kVaneStart + (1.0 - kVaneStart) * (i + 0.5) / barbs;
        const double w = halfWidth(t, true) + halfWidth(t, false);
        const QPointF c = shaft(t);
        p.drawLine(c, c + QPointF(w * 0.9, -w * 1.1));
        p.drawLine(c, c + QPointF(w * 0.9, w * 1.1));
    }
    // A soft light along the upper vane gives the feather some roundness.
    QLinearGradient light(QPointF(0, -breadth * 0.5), QPointF(0, breadth * 0.5));
    light.setColorAt(0.0, QColor(255, 255, 255, 0));
    light.setColorAt(0.35, QColor(255, 255, 255, 60));
    light.setColorAt(0.5, QColor(255, 255, 255, 0));
    light.setColorAt(1.0, QColor(0, 0, 0, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawRect(QRectF(0, -breadth - bend, length, 2 * breadth + 2 * bend));
    p.restore();

    // The shaft, bare at the quill end.
    QPainterPath rachis;
    rachis.moveTo(shaft(0.0));
    for (int i = 1; i <= kSteps; ++i) rachis.lineTo(shaft(0.97 * i / kSteps));
    const double stem = std::max(0.8, breadth / 14.0);
    QColor quill = stops.first().second.darker(130);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(quill, stem * 1.4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath bare;
    bare.moveTo(shaft(0.0));
    for (int i = 1; i <= 10; ++i) bare.lineTo(shaft(kVaneStart * 1.3 * i / 10));
    p.drawPath(bare);
    p.setPen(QPen(QColor(255, 235, 200, 150), stem * 0.7, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(rachis);
    p.restore();
}

QGradientStops Stops(std::initializer_list<std::pair<double, QColor>> list) {
    QGradientStops stops;
    for (const auto& [at, color] : list) stops << QGradientStop(at, color);
    return stops;
}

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

QImage PaintApacheBanner() {
    return Painted(Picture::ApacheBanner, kFace, DrawApacheBanner);
}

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

// ---------------------------------------------------------------- toolbox

QLinearGradient Steel(QPointF from, QPointF to) {
    QLinearGradient g(from, to);
    g.setColorAt(0.0, QColor(238, 240, 244));
    g.setColorAt(0.5, QColor(170, 174, 182));
    g.setColorAt(1.0, QColor(105, 108, 116));
    return g;
}

void DrawToolbox(QPainter& p) {
    const QPen outline(QColor(20, 20, 24), 0.8);

    // The lid, opened back on its hinges, shows its inner face.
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

    // Tools standing in the box, drawn before its front hides their lower ends.
    // The screwdriver: a red handle in the box, its blade up.
    {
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
    {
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
    {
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

QImage PaintToolbox() {
    return Painted(Picture::Toolbox, kFace, DrawToolbox);
}

// ---------------------------------------------------------------- computers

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
    p.save();
    p.setClipRect(glass);
    screen(glass);
    p.restore();
    // A green power light under the glass.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 255, 120));
    p.drawEllipse(QPointF(monitor.right() - 3.0, monitor.bottom() - 1.3), 0.7, 0.7);
}

// Where the blue computer of the two hosts faces stands.
const QRectF kHostsComputer(2, 1.5, 22, 21.3);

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

// A dark red tower case with a silver compact disc leaning in front of it.
void DrawTowerAndDisc(QPainter& p) {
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

    // The disc.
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
    p.setBrush(kFace);
    p.drawEllipse(centre, 1.3, 1.3);
}

QImage PaintFaceViewConfig() {
    return PaintedFace(Picture::FaceViewConfig,
                       {kConfigWords, kConfigLeft, ApacheFacesFont(), QColor(132, 0, 132), false},
                       DrawTowerAndDisc);
}

// An open spiral notebook with a blue pen writing on its right page.
void DrawNotebook(QPainter& p) {
    const QPen edge(QColor(60, 60, 70), 0.7);
    // The cover under the pages.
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

    auto page = [&](bool left) {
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
    };
    page(true);
    page(false);

    // The spiral binding.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        const double y = 12.5 + i * 3.0;
        p.setPen(QPen(QColor(70, 70, 78), 1.1));
        p.drawEllipse(QRectF(13.6, y, 2.8, 1.6));
        p.setPen(QPen(QColor(230, 230, 236), 0.5));
        p.drawArc(QRectF(13.6, y, 2.8, 1.6), 30 * 16, 120 * 16);
    }

    // Fresh ink, then the pen that wrote it.
    p.setPen(QPen(QColor(10, 30, 160), 0.9, Qt::SolidLine, Qt::RoundCap));
    QPainterPath ink;
    ink.moveTo(18, 20.5);
    ink.cubicTo(19, 18.5, 19.5, 21.5, 20.5, 19.7);
    ink.cubicTo(21.5, 18, 22, 21, 23, 19.3);
    p.drawPath(ink);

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

QImage PaintFaceGenerate() {
    return PaintedFace(
        Picture::FaceGenerate,
        {kGenerateWords, kGenerateLeft, ApacheFacesFont(), QColor(132, 0, 132), false},
        DrawNotebook);
}

// ---------------------------------------------------------------- small faces

QImage PaintFaceAdd() {
    return PaintedFace(Picture::FaceAdd, {kAddWords, kAddLeft, AddFont(), QColor(0, 0, 255), true});
}

QImage PaintFaceQuit() {
    return PaintedFace(Picture::FaceQuit,
                       {kQuitWords, kQuitLeft, SaveQuitFont(), QColor(128, 0, 0), true});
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

QImage PaintFaceSave() {
    const int height = PictureSize(Picture::FaceSave).height();
    return Painted(Picture::FaceSave, kFace, [height](QPainter& p) { DrawSaveFace(p, height); });
}

// ---------------------------------------------------------------- window icon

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

// Every picture: its name, its size and what paints it, in the order of
// the Picture enumeration.
struct PictureEntry {
    Picture picture;
    std::string_view name;
    QSize size;
    QImage (*paint)();
};

constexpr PictureEntry kPictures[] = {
    {Picture::Toolbox, "toolbox", {51, 42}, PaintToolbox},
    {Picture::StatusLoaded, "status_loaded", {160, 18}, PaintStatusLoaded},
    {Picture::StatusEmpty, "status_empty", {160, 18}, PaintStatusEmpty},
    {Picture::WindowsFlag, "windows_flag", {24, 21}, PaintWindowsFlagPicture},
    {Picture::ApacheBanner, "apache_banner", {213, 60}, PaintApacheBanner},
    {Picture::FaceLoadHosts, "face_load_hosts", {164, 25}, PaintFaceLoadHosts},
    {Picture::FaceEmptyHosts, "face_empty_hosts", {149, 25}, PaintFaceEmptyHosts},
    {Picture::FaceAdd, "face_add", {60, 14}, PaintFaceAdd},
    {Picture::FaceSave, "face_save", {100, 16}, PaintFaceSave},
    {Picture::FaceQuit, "face_quit", {80, 16}, PaintFaceQuit},
    {Picture::FaceLaunchApache, "face_launch_apache", {173, 32}, PaintFaceLaunchApache},
    {Picture::FaceViewConfig, "face_view_config", {159, 32}, PaintFaceViewConfig},
    {Picture::FaceGenerate, "face_generate", {214, 32}, PaintFaceGenerate},
};

constexpr std::array<Picture, std::size(kPictures)> kAllPictures = [] {
    std::array<Picture, std::size(kPictures)> all{};
    for (std::size_t i = 0; i < all.size(); ++i) {
        // A row out of the enumeration's order would give a picture another's
        // entry.
        if (static_cast<std::size_t>(kPictures[i].picture) != i) throw "kPictures out of order";
        all[i] = kPictures[i].picture;
    }
    return all;
}();

const PictureEntry& EntryOf(Picture which) {
    const auto i = static_cast<std::size_t>(which);
    if (i >= std::size(kPictures)) qFatal("picture %zu has no entry in kPictures", i);
    return kPictures[i];
}

}  // namespace

std::span<const Picture> AllPictures() {
    return kAllPictures;
}

QSize PictureSize(Picture which) {
    return EntryOf(which).size;
}

std::string_view PictureName(Picture which) {
    return EntryOf(which).name;
}

QImage PaintPicture(Picture which) {
    return EntryOf(which).paint();
}

QImage PaintWindowIconImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Smooth(p);
    DrawWindowIcon(p, side);
    return image;
}

QIcon WindowIcon() {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(PaintWindowIconImage(32)));
    icon.addPixmap(QPixmap::fromImage(PaintWindowIconImage(16)));
    return icon;
}

}  // namespace ormeau::ui
