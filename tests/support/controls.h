// Finding the window's controls by role, the way the program's code names
// them: each control carries its role (ui/main_window.cpp) as the property
// "role".
#pragma once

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

}  // namespace ormeau::testing
