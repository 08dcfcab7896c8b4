#include "platform/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMessageBox>

#include "platform/qt_text.h"

namespace ormeau {

namespace {
const QString kTitle = QStringLiteral("ORMEAU");
}

void QtDesktop::SetClipboardText(const std::string& text) {
    QGuiApplication::clipboard()->setText(ToDisplay(text), QClipboard::Clipboard);
}

void QtDesktop::ShowInfoMessage(const std::string& text) {
    QMessageBox box(QMessageBox::Information, kTitle, ToDisplay(text), QMessageBox::Ok,
                    mainWindow_);
    box.setObjectName(QStringLiteral("InfoMessage"));
    box.exec();
}

void QtDesktop::ShowFailure(const Failure& failure) {
    QMessageBox box(QMessageBox::Critical, kTitle, ToDisplay(failure.Describe()), QMessageBox::Ok,
                    mainWindow_);
    box.setObjectName(QStringLiteral("FailureMessage"));
    box.exec();
}

void QtDesktop::SetBusyCursor(bool busy) {
    if (busy) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void QtDesktop::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}

void QtDesktop::MinimiseMainWindow() {
    if (mainWindow_) mainWindow_->showMinimized();
}

void QtDesktop::UnloadMainWindow() {
    if (mainWindow_) mainWindow_->close();
}

}  // namespace ormeau
