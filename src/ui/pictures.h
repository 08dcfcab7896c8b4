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

// Each picture has one row (its name, its size, its painter) in the table of
// pictures.cpp; its painter is in the file of its family in pictures/.
enum class Picture {
    Toolbox,           // an open toolbox with a hammer, a wrench and a screwdriver
    StatusLoaded,      // green lamp and "Fichier Host chargé"
    StatusEmpty,       // red lamp and "Fichier Host vide"
    WindowsFlag,       // the four-pane waving flag on black
    ApacheBanner,      // a feather above, APACHE on black below
    FaceLoadHosts,     // blue computer showing the flag, "Charger Hosts Windows"
    FaceEmptyHosts,    // blue computer with a teal screen, "Vider Hosts Windows"
    FaceAdd,           // "+ Ajouter"
    FaceSave,          // check mark and "Enregistrer"
    FaceQuit,          // "X Quitter"
    FaceLaunchApache,  // a feather and "Lancer Apache..."
    FaceViewConfig,    // a tower case with a disc and "Voir config Apache..."
    FaceGenerate,      // a notebook with a pen and "Générer directives VirtualHost"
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
