// Loaded with LD_PRELOAD into the real window program: writes the text of
// each message box to the file ORMEAU_BOX_LOG, one line "BOX text" (its line
// breaks made spaces), then shows the box as usual, for the user to close.
// The box's text cannot be read from outside the program on X11.
#include <dlfcn.h>

#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <cstdlib>

int QDialog::exec() {
    static auto real =
        reinterpret_cast<int (*)(QDialog*)>(::dlsym(RTLD_NEXT, "_ZN7QDialog4execEv"));
    const auto* box = qobject_cast<const QMessageBox*>(this);
    if (const char* path = std::getenv("ORMEAU_BOX_LOG"); box != nullptr && path != nullptr) {
        QFile log(QString::fromLocal8Bit(path));
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            log.write((QStringLiteral("BOX ") + box->text().replace('\n', ' ') + '\n').toUtf8());
        }
    }
    return real(this);
}
