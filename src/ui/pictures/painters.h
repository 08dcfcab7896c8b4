// The painter of each picture, by family (one file each), which the table of
// pictures names, and the parts one family lends another.
#pragma once

#include <QGradient>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

namespace ormeau::ui::pictures {

// status_lamps.cpp
QImage PaintStatusLoaded();
QImage PaintStatusEmpty();

// windows_flag.cpp: the four-pane waving flag within `area`, with a short
// trail of flying squares on its left when `trail` is set.
void DrawWindowsFlag(QPainter& p, const QRectF& area, bool trail);
QImage PaintWindowsFlagPicture();

// feather.cpp: a feather from its quill end `base` to its `tip`, `breadth`
// pixels across at its widest, curving by `bend` pixels, shaded along its
// length by `stops` (0 at the quill, 1 at the tip), with `splits` notches in
// the vane.
void DrawFeather(QPainter& p, QPointF base, QPointF tip, double breadth, double bend,
                 const QGradientStops& stops, int splits);
QImage PaintApacheBanner();

// toolbox.cpp
QImage PaintToolbox();

// hosts_faces.cpp
QImage PaintFaceLoadHosts();
QImage PaintFaceEmptyHosts();

// apache_faces.cpp
QImage PaintFaceLaunchApache();
QImage PaintFaceViewConfig();
QImage PaintFaceGenerate();

// small_faces.cpp
QImage PaintFaceAdd();
QImage PaintFaceSave();
QImage PaintFaceQuit();

}  // namespace ormeau::ui::pictures
