// Prints where each control of the window stands, read from the window's own
// table: one line a control, its role, then its left, top, width and height in
// pixels from the top left of the window's client area. The shell tests click
// the controls by role through it (session.sh).
#include <QRect>
#include <cstdio>
#include <map>
#include <string>

#include "ui/main_window.h"

int main() {
    std::map<std::string, QRect> onWindow;  // by designer name
    for (const ormeau::ui::ControlPlace& c : ormeau::ui::ControlTable()) {
        QRect place = ormeau::ui::TwipsRect(c.place);
        if (auto container = onWindow.find(c.container); container != onWindow.end()) {
            place.translate(container->second.topLeft());
        }
        onWindow[c.name] = place;
        std::printf("%s %d %d %d %d\n", c.role, place.x(), place.y(), place.width(),
                    place.height());
    }
    return 0;
}
