// Loaded with LD_PRELOAD into the real window program, beside the fault
// library: plays the user. Instead of waiting for events, the program's event
// loop runs the steps of ORMEAU_FAULT_CLICKS on the shown window, then closes
// it as its close button does (which runs the shut-down). Every dialog (a
// failure box) is written to ORMEAU_FAULT_LOG as "DIALOG text" and dismissed
// at once.
//
// ORMEAU_FAULT_CLICKS: ','-separated steps, each the role of a button to
// click, or ROLE=TEXT to type TEXT into the edit field of that role.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "support/controls.h"

namespace {

QWidget* shownWindow = nullptr;

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void Log(const QString& line) {
    const char* path = std::getenv("ORMEAU_FAULT_LOG");
    if (path == nullptr) return;
    const QByteArray out = (line + QLatin1Char('\n')).toUtf8();
    const int fd = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd < 0) return;
    ::syscall(SYS_write, fd, out.constData(), static_cast<std::size_t>(out.size()));
    ::syscall(SYS_close, fd);
}

}  // namespace

// The window the program shows first is the one to drive.
void QWidget::show() {
    static auto real = Real<void (*)(QWidget*)>("_ZN7QWidget4showEv");
    if (shownWindow == nullptr && isWindow()) shownWindow = this;
    real(this);
}

int QDialog::exec() {
    const auto* box = qobject_cast<const QMessageBox*>(this);
    Log(QStringLiteral("DIALOG ") + (box ? box->text() : windowTitle()).replace('\n', ' '));
    return 0;
}

int QApplication::exec() {
    if (shownWindow == nullptr) return 0;
    const QString steps = QString::fromUtf8(std::getenv("ORMEAU_FAULT_CLICKS"));
    for (const QString& step : steps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = step.indexOf(QLatin1Char('='));
        if (eq > 0) {
            auto* edit = ormeau::testing::FindControl<QLineEdit>(*shownWindow, qPrintable(step.left(eq)));
            if (edit == nullptr) continue;
            edit->setText(step.mid(eq + 1));
            emit edit->textEdited(edit->text());
        } else if (auto* button =
                       ormeau::testing::FindControl<QAbstractButton>(*shownWindow, qPrintable(step))) {
            button->click();
        }
        Log(QStringLiteral("STEP ") + step);
    }
    shownWindow->close();
    Log(QStringLiteral("CLOSED"));
    return 0;
}
