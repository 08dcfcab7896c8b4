// The window's own small controls: the 3D button, panel and check box, the
// picture box and the frame. Each paints itself, so the window looks the same
// on any desktop theme.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "ui/colours.h"

namespace ormeau::ui {

// A push button with a raised bevel that shows either a face picture, centred,
// or a text caption in the palette's button text colour. It sinks while
// pressed and raises clicked() on release.
class ThreeDButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThreeDButton(QWidget* parent = nullptr);
    void setFacePicture(const QPixmap& picture);
    const QPixmap& facePicture() const { return face_; }
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap face_;
};

// A raised panel. Its caption is painted in the window grey on the window
// grey, as designed, so nothing of it shows.
class ThreeDPanel : public QWidget {
    Q_OBJECT
public:
    explicit ThreeDPanel(QWidget* parent = nullptr);
    void setCaption(const QString& caption) {
        caption_ = caption;
        update();
    }
    QString caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

// A check switch: a sunken box at the left of its text, which is in the
// palette's button text colour; a click toggles it.
class ThreeDCheck : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThreeDCheck(QWidget* parent = nullptr);
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Shows a picture from its top-left corner at the picture's own size, over a
// background colour; the box keeps its size whatever it shows.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }
    void setBackground(const QColor& color);
    QColor background() const { return background_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    QColor background_ = kWindowGrey;
    bool pressed_ = false;
};

// An etched frame with an optional caption on its top edge.
class FrameBox : public QWidget {
    Q_OBJECT
public:
    explicit FrameBox(QWidget* parent = nullptr);
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

}  // namespace ormeau::ui
