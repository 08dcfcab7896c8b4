// The pictures the main window carries: the toolbox, the status lamps, the
// Windows flag, the Apache banner, the faces of the buttons and the window
// icon.
//
// Every picture is painted in code with QPainter at its exact pixel size, so
// the program ships no image files. Opaque pictures sit on the light grey of
// the window face, RGB (192,192,192), and leave their outermost ring of pixels
// in that colour so they blend with it; the Windows flag sits on black, and
// the lower half of the Apache banner is black. Words are drawn in Liberation
// Sans.
//
// Painting text needs a QGuiApplication (the font database); the icon needs
// one for its pixmaps as well.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <span>
#include <string_view>

namespace ormeau::ui {

// Each picture has one entry (name, size, painter) in pictures.cpp.
enum class Picture {
    Toolbox,           // 51x42, an open toolbox with a hammer, a wrench and a screwdriver
    StatusLoaded,      // 160x18, green lamp and "Fichier Host chargé"
    StatusEmpty,       // 160x18, red lamp and "Fichier Host vide"
    WindowsFlag,       // 24x21, the four-pane waving flag on black
    ApacheBanner,      // 213x60, a feather above, APACHE on black below (rows 31..59)
    FaceLoadHosts,     // 164x25, blue computer showing the flag, "Charger Hosts Windows"
    FaceEmptyHosts,    // 149x25, blue computer with a teal screen, "Vider Hosts Windows"
    FaceAdd,           // 60x14, "+ Ajouter"
    FaceSave,          // 100x16, check mark and "Enregistrer"
    FaceQuit,          // 80x16, "X Quitter"
    FaceLaunchApache,  // 173x32, a feather and "Lancer Apache..."
    FaceViewConfig,    // 159x32, a tower case with a disc and "Voir config Apache..."
    FaceGenerate,      // 214x32, a notebook with a pen and "Générer directives VirtualHost"
};

// Every picture, in the order of the enumeration.
std::span<const Picture> AllPictures();

// The row of the Apache banner where its black lower half begins.
inline constexpr int kApacheBannerBlackFromRow = 31;

// The picture, opaque, in QImage::Format_ARGB32, at PictureSize(which).
QImage PaintPicture(Picture which);

QSize PictureSize(Picture which);

// A short lower-case name for the picture, fit for a file name: "toolbox",
// "status_loaded", "face_add", ...
std::string_view PictureName(Picture which);

// The window icon at `side` x `side` pixels on a transparent background: two
// grey computers with white screens seen from above, joined by network lines.
QImage PaintWindowIconImage(int side);

// The window icon with its 32x32 and 16x16 pixmaps.
QIcon WindowIcon();

}  // namespace ormeau::ui
