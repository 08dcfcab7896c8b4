// Desktop services of the GUI run time.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/services.h"

namespace ormeau {

class QtDesktop final : public Desktop {
public:
    // `mainWindow` parents the message boxes and is minimised and unloaded
    // (closed) on request; it may be set later.
    explicit QtDesktop(QWidget* mainWindow = nullptr) : mainWindow_(mainWindow) {}
    void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

    void SetClipboardText(const std::string& text) override;
    void SetClipboardTextWrittenBy(std::size_t bound,
                                   const std::function<std::size_t(char*)>& write) override;
    void KeepWindowPainted() override;
    void ShowInfoMessage(const std::string& text) override;
    void ShowFailure(const Failure& failure) override;
    void SetBusyCursor(bool busy) override;
    void ProcessPendingEvents() override;
    void MinimiseMainWindow() override;
    void UnloadMainWindow() override;

private:
    QPointer<QWidget> mainWindow_;
};

}  // namespace ormeau
