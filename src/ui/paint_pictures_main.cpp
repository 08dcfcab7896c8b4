// Writes every picture of the main window as a PNG file into a directory, to
// look at them outside the program: paint_pictures DIRECTORY
//
// The files are named after PictureName(), as toolbox.png, status_loaded.png,
// ..., with the window icon as window_icon.png (32x32) and window_icon_16.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>

#include "ui/pictures.h"

int main(int argc, char** argv) {
    // Painting needs no screen: run on any machine, with or without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make the directory %s\n", argv[1]);
        return 1;
    }
    auto save = [&](const QImage& image, const QString& name) {
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        return true;
    };
    bool ok = true;
    for (const ormeau::ui::Picture which : ormeau::ui::AllPictures()) {
        const std::string_view name = ormeau::ui::PictureName(which);
        ok = save(ormeau::ui::PaintPicture(which),
                  QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))) &&
             ok;
    }
    ok = save(ormeau::ui::PaintWindowIconImage(32), QStringLiteral("window_icon")) && ok;
    ok = save(ormeau::ui::PaintWindowIconImage(16), QStringLiteral("window_icon_16")) && ok;
    return ok ? 0 : 1;
}
