// A desktop for the benchmarks that show nothing: no box, cursor or window,
// and a clipboard that keeps nothing.
#pragma once

#include <string>

#include "core/services/desktop.h"

namespace ormeau::bench {

class QuietDesktop : public Desktop {
public:
    void SetClipboardText(const std::string&) override {}
    void ShowInfoMessage(const std::string&) override {}
    void ShowFailure(const Failure&) override {}
    void SetBusyCursor(bool) override {}
    void MinimiseMainWindow() override {}
    void UnloadMainWindow() override {}
};

}  // namespace ormeau::bench
