// How an operation's failure is dealt with, and the busy cursor around a long
// operation.
#pragma once

#include <exception>
#include <new>

#include "core/failure.h"
#include "core/services/desktop.h"

namespace ormeau {

// Shows a failure box; never raises, whatever the box does.
void ReportFailure(Desktop& desktop, const Failure& failure) noexcept;
// Shows "Mémoire insuffisante" (7); any other exception is "Erreur interne"
// (51) with its text as the subject. Never raise.
void ReportOutOfMemory(Desktop& desktop) noexcept;
void ReportException(Desktop& desktop, const std::exception& exception) noexcept;
void ReportUnknown(Desktop& desktop) noexcept;

// Runs a step whose failure is skipped: the next step runs, nothing is said.
// Memory running out in the step skips it too.
template <typename F>
void SkipOnFailure(F&& step) {
    try {
        step();
    } catch (const Failure&) {
    } catch (const std::bad_alloc&) {
    }
}

// Runs one control event's operation; a failure it raises is shown in the
// failure box and the program goes on with the state the operation left. No
// exception of any kind leaves it, so none reaches the window's event loop.
template <typename F>
void RunReported(Desktop& desktop, F&& operation) noexcept {
    try {
        operation();
    } catch (const Failure& f) {
        ReportFailure(desktop, f);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(desktop);
    } catch (const std::exception& e) {
        ReportException(desktop, e);
    } catch (...) {
        ReportUnknown(desktop);
    }
}

// The hourglass for the whole screen, and back to the default cursor.
inline void BeginBusy(Desktop& desktop) {
    desktop.SetBusyCursor(true);
}
inline void EndBusy(Desktop& desktop) {
    desktop.SetBusyCursor(false);
}

// The hourglass for as long as it lives, however its scope is left.
class BusyCursor {
public:
    explicit BusyCursor(Desktop& desktop) : desktop_(desktop) { BeginBusy(desktop_); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    ~BusyCursor() { EndBusy(desktop_); }

private:
    Desktop& desktop_;
};

// The user's input dropped for as long as it lives (Desktop::BeginDroppingInput).
class InputDropped {
public:
    explicit InputDropped(Desktop& desktop) : desktop_(desktop) { desktop_.BeginDroppingInput(); }
    InputDropped(const InputDropped&) = delete;
    InputDropped& operator=(const InputDropped&) = delete;
    ~InputDropped() { desktop_.EndDroppingInput(); }

private:
    Desktop& desktop_;
};

}  // namespace ormeau
