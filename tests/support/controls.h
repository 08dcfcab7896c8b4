// Finding the window's controls by role, the way the program's code names
// them: each control carries its role (ui/main_window.cpp) as the property
// "role"; and typing into one.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLatin1String>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace ormeau::testing {

// The control of `window` whose role is `role`, as a T; null when there is
// none.
template <typename T = QWidget>
T* FindControl(const QWidget& window, const char* role) {
    for (T* control : window.findChildren<T*>()) {
        if (control->property("role").toString() == QLatin1String(role)) return control;
    }
    return nullptr;
}

// The role of a control; empty for a widget that is not one of the table's.
inline QString RoleOf(const QWidget& control) {
    return control.property("role").toString();
}

// Types text into a control as keystrokes, one press and release a character,
// non-ASCII characters included.
inline void Type(QWidget* control, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &release);
    }
}

}  // namespace ormeau::testing
