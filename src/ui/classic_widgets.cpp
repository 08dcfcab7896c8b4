/*
 * Draws a handful of controls by hand with QPainter in the four shared colours. Setters store
 * their value and call update(), and the paint handler later rebuilds the picture from the stored
 * fields. The two buttons leave mouse, keyboard and checked state to QAbstractButton and read it
 * back while painting; the picture box tracks its own press. A control that sets
 * WA_OpaquePaintEvent must first fill its whole rect, since Qt no longer erases it; the check box
 * and the frame leave it unset.
 */
#include "ui/classic_widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace ormeau::ui {

namespace {

// Top-left light, bottom-right dark: raised when `raised`, sunken otherwise.
void DrawBevel(QPainter& p, const QRect& r, bool raised) {
    const QColor outerTopLeft = raised ? kHighlight : kShadow;
    const QColor outerBottomRight = raised ? kDarkShadow : kHighlight;
    // On a sunken bevel the inner line takes the window grey, so it vanishes into the face and
    // only the outer lines show.
    const QColor innerBottomRight = raised ? kShadow : kWindowGrey;
    p.setPen(outerTopLeft);
    p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
    p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
    p.setPen(outerBottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(innerBottomRight);
    p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() - QPoint(1, 1));
    p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() - QPoint(1, 1));
}

void DrawFocus(QPainter& p, const QRect& r) {
    QPen pen(Qt::black, 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one pixel more than the given width and height, hence
    // the -1: for a 20-pixel-wide r it gets 19 and paints 20.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

ThreeDButton::ThreeDButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ThreeDButton::setFacePicture(const QPixmap& picture) {
    face_ = picture;
    update();
}

void ThreeDButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, kWindowGrey);
    const bool down = isDown();
    if (down) {
        p.setPen(kDarkShadow);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(kShadow);
        p.drawRect(r.adjusted(1, 1, -2, -2));
    } else {
        DrawBevel(p, r, true);
    }
    const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
    QRect inner = r.adjusted(3, 3, -3, -3).translated(shift);
    if (!face_.isNull()) {
        // Counted in device-independent pixels: a 64 x 64 pixmap with a pixel ratio of 2 is
        // centred as 32 x 32.
        const QSize s = face_.deviceIndependentSize().toSize();
        const QPoint at(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2);
        p.drawPixmap(at + shift, face_);
    } else {
        p.setFont(font());
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) DrawFocus(p, r.adjusted(3, 3, -3, -3));
}

ThreeDPanel::ThreeDPanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ThreeDPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kWindowGrey);
    // The caption in the window grey: present, and not seen.
    p.setPen(kWindowGrey);
    p.drawText(rect(), Qt::AlignCenter, caption_);
    // The edges come after the caption, whose grey glyphs would otherwise wipe them out where a
    // long caption reaches the border.
    const QRect r = rect();
    p.setPen(kHighlight);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(kShadow);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

ThreeDCheck::ThreeDCheck(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

void ThreeDCheck::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int box = 13;
    const QRect boxRect(1, (height() - box) / 2, box, box);
    p.fillRect(boxRect, isDown() ? kWindowGrey : kHighlight);
    p.setPen(kShadow);
    p.drawLine(boxRect.topLeft(), boxRect.topRight());
    p.drawLine(boxRect.topLeft(), boxRect.bottomLeft());
    p.setPen(kHighlight);
    p.drawLine(boxRect.bottomLeft(), boxRect.bottomRight());
    p.drawLine(boxRect.topRight(), boxRect.bottomRight());
    p.setPen(kDarkShadow);
    p.drawLine(boxRect.topLeft() + QPoint(1, 1), boxRect.topRight() + QPoint(-1, 1));
    p.drawLine(boxRect.topLeft() + QPoint(1, 1), boxRect.bottomLeft() + QPoint(1, -1));
    if (isChecked()) {
        // Only the slanted tick is smoothed; the hint goes off again so that the dotted focus line
        // stays sharp.
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::black, 2.0);
        p.setPen(pen);
        const QPointF o = boxRect.topLeft();
        p.drawPolyline(QPolygonF{o + QPointF(3, 6.5), o + QPointF(5.5, 9), o + QPointF(10, 3.5)});
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    p.setFont(font());
    p.setPen(palette().color(QPalette::ButtonText));
    const QRect textRect = rect().adjusted(box + 6, 0, 0, 0);
    QRect used;
    // `used` receives the bounds of the drawn text, so the focus rectangle hugs the words and not
    // the whole widget.
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text(), &used);
    if (hasFocus()) DrawFocus(p, used.adjusted(-2, 0, 2, 0));
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::setPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void PictureBox::setBackground(const QColor& color) {
    background_ = color;
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    if (!picture_.isNull()) p.drawPixmap(0, 0, picture_);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is held clears the mark, so the left release that
    // follows is no click.
    pressed_ = event->button() == Qt::LeftButton;
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared before the signal, so a slot that runs its own event loop finds no press pending.
    pressed_ = false;
    if (click) emit clicked();
}

FrameBox::FrameBox(QWidget* parent) : QWidget(parent) {}

void FrameBox::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void FrameBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    // The top edge drops to the middle of the caption: with a font height of 16 the frame starts
    // at y = 8.
    const int top = caption_.isEmpty() ? 0 : fm.height() / 2;
    const QRect r = rect().adjusted(0, top, -1, -1);
    // Etched: a shadow line with a highlight line just inside it.
    p.setPen(kShadow);
    // On a 100-pixel-wide frame this covers columns 0 to 98 and the highlight 1 to 99, so neither
    // is clipped.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(kHighlight);
    p.drawRect(r.adjusted(1, 1, 0, 0));
    if (!caption_.isEmpty()) {
        const int left = 8;
        const int width = fm.horizontalAdvance(caption_);
        // Wipes the frame lines behind the caption, so it must follow the lines and precede the
        // text.
        p.fillRect(QRect(left, 0, width + 2, fm.height()), kWindowGrey);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(left + 1, 0, width + 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   caption_);
    }
}

}  // namespace ormeau::ui
