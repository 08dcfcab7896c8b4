// The colours of the window's 3D look, shared by its controls and its
// pictures.
#pragma once

#include <QColor>

namespace ormeau::ui {

// The light grey of the window, its panels and its buttons, on which the
// opaque pictures sit.
inline const QColor kWindowGrey(192, 192, 192);
inline const QColor kShadow(128, 128, 128);
inline const QColor kHighlight(255, 255, 255);
inline const QColor kDarkShadow(0, 0, 0);

}  // namespace ormeau::ui
