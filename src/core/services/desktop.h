// The window's run time, as the core asks for it: the service
// `Platform::desktop`.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace ormeau {

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void SetClipboardText(const std::string& text) = 0;
    // Puts on the clipboard the text that `write` writes straight into the
    // clipboard's own buffer of `bound` bytes, and returns how many it wrote:
    // a long text is never copied. This default goes through a string.
    virtual void SetClipboardTextWrittenBy(std::size_t bound,
                                           const std::function<std::size_t(char*)>& write) {
        std::string text(bound, '\0');
        text.resize(write(text.data()));
        SetClipboardText(text);
    }
    // Lets the window repaint while a long operation works, or before the
    // next step of one (a started program's window, then the minimising).
    // Input waiting is left for the event loop, so that no click runs
    // another operation meanwhile. By default nothing.
    virtual void KeepWindowPainted() {}
    // From Begin to End of such an operation (see InputDropped), the mouse,
    // the keyboard and the window's close button do nothing: what the user
    // clicked or typed meanwhile is dropped, never run afterwards. Waits may
    // nest. By default nothing.
    virtual void BeginDroppingInput() {}
    virtual void EndDroppingInput() {}
    // A long operation's progress: a bar saying "DONE sur TOTAL" under
    // `what`, with an "Annuler" button, over the window (which it keeps
    // from input) and painted with it; shown once the work has lasted a
    // moment, gone at EndProgress. Returns false once "Annuler" was pressed. By default
    // nothing shows and nothing is cancelled.
    virtual bool ShowProgress(const std::string& /*what*/, std::size_t /*done*/,
                              std::size_t /*total*/) {
        return true;
    }
    virtual void EndProgress() {}
    // A modal question titled "ORMEAU" with one button for each of
    // `buttons`, in order; returns the index of the button pressed. Closing
    // the box answers `escape`. By default nothing is asked: `escape`.
    virtual std::size_t Ask(const std::string& /*question*/,
                            const std::vector<std::string>& /*buttons*/, std::size_t escape) {
        return escape;
    }
    // Modal box: information icon, one OK button, title "ORMEAU".
    virtual void ShowInfoMessage(const std::string& text) = 0;
    // Modal box titled "ORMEAU" with the failure's number, text and subject.
    virtual void ShowFailure(const Failure& failure) = 0;
    // The hourglass for the whole screen, or back to the default cursor.
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void MinimiseMainWindow() = 0;
    // A minimised or hidden main window shown again, raised and given the
    // focus, so that what comes next is seen. By default nothing.
    virtual void BringMainWindowBack() {}
    // Unloading the main window runs the shut-down.
    virtual void UnloadMainWindow() = 0;
};

}  // namespace ormeau
