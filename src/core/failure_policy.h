// How an operation's failure is dealt with, and the busy cursor around a long
// operation.
#pragma once

#include "core/failure.h"
#include "core/services.h"

namespace ormeau {

// Runs a step whose failure is skipped: the next step runs, nothing is said.
template <typename F>
void SkipOnFailure(F&& step) {
    try {
        step();
    } catch (const Failure&) {
    }
}

// Runs one control event's operation; a failure it raises is shown in the
// failure box and the program goes on with the state the operation left.
template <typename F>
void RunReported(Desktop& desktop, F&& operation) {
    try {
        operation();
    } catch (const Failure& f) {
        desktop.ShowFailure(f);
    }
}

// The hourglass for the whole screen, and back to the default cursor.
inline void BeginBusy(Desktop& desktop) {
    desktop.SetBusyCursor(true);
}
inline void EndBusy(Desktop& desktop) {
    desktop.SetBusyCursor(false);
}

}  // namespace ormeau
