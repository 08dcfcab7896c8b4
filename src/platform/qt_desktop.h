// Desktop services of the GUI run time.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <memory>

#include "core/services/desktop.h"

namespace ormeau {

class QtDesktop final : public Desktop {
public:
    // `mainWindow` parents the message boxes and is minimised and unloaded
    // (closed) on request; it may be set later.
    explicit QtDesktop(QWidget* mainWindow = nullptr);
    void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

    void SetClipboardText(const std::string& text) override;
    void SetClipboardTextWrittenBy(std::size_t bound,
                                   const std::function<std::size_t(char*)>& write) override;
    ~QtDesktop() override;
    void KeepWindowPainted() override;
    // While dropping, an application-wide filter eats the mouse, keyboard,
    // wheel, touch, shortcut and close events, and lets painting through;
    // the end delivers (to the filter) what the window system still holds.
    void BeginDroppingInput() override;
    void EndDroppingInput() override;
    // A window-modal QProgressDialog ("Progression"), shown after 200 ms of
    // work, its bar "DONE sur TOTAL", its button "Annuler"; every call lets
    // the window and the dialog paint and the dialog take its clicks.
    bool ShowProgress(const std::string& what, std::size_t done, std::size_t total) override;
    void EndProgress() override;
    std::size_t Ask(const std::string& question, const std::vector<std::string>& buttons,
                    std::size_t escape) override;
    void ShowInfoMessage(const std::string& text) override;
    void ShowFailure(const Failure& failure) override;
    void SetBusyCursor(bool busy) override;
    void MinimiseMainWindow() override;
    // Also before every failure box, when the window is minimised: the box
    // is not left behind it.
    void BringMainWindowBack() override;
    void UnloadMainWindow() override;

private:
    QByteArray TakeClipboardBuffer();
    void SetClipboardBytes(QByteArray bytes);

    QPointer<QWidget> mainWindow_;
    // The text this program put on the clipboard last, while the clipboard
    // holds it (deleted when it is replaced or cleared, or another program
    // takes the clipboard).
    QPointer<QMimeData> clipboardText_;
    std::unique_ptr<QObject> inputFilter_;
    std::unique_ptr<QProgressDialog> progress_;
    QElapsedTimer progressSince_;
    bool progressCancelled_ = false;
    int droppingDepth_ = 0;
};

}  // namespace ormeau
