// Windows metafiles (WMF), which no Qt image plug-in reads, rendered with
// libwmf.
#pragma once

#include <QByteArray>
#include <QImage>

namespace ormeau {

// The picture of a WMF file (placeable or not) at its own size at 96 dots per
// inch; a null image when the bytes are no metafile or cannot be rendered.
QImage ReadMetafile(const QByteArray& bytes);

}  // namespace ormeau
