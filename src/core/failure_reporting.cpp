/*
 * Each reporter shows one failure box and swallows whatever that throws, since an exception
 * leaving a noexcept function would end the program.
 */
#include "core/failure_reporting.h"

namespace ormeau {

void ReportFailure(Desktop& desktop, const Failure& failure) noexcept {
    try {
        desktop.ShowFailure(failure);
    } catch (...) {
    }
}

void ReportOutOfMemory(Desktop& desktop) noexcept {
    try {
        desktop.ShowFailure(MakeFailure(failure::kOutOfMemory));
    } catch (...) {
    }
}

void ReportException(Desktop& desktop, const std::exception& exception) noexcept {
    try {
        desktop.ShowFailure(MakeFailure(failure::kInternal, exception.what()));
    } catch (...) {
        // Reached whether building or showing the failure threw; this second attempt swallows its
        // own.
        ReportOutOfMemory(desktop);
    }
}

void ReportUnknown(Desktop& desktop) noexcept {
    try {
        desktop.ShowFailure(MakeFailure(failure::kInternal));
    } catch (...) {
        ReportOutOfMemory(desktop);
    }
}

}  // namespace ormeau
