// The lock the window and the command line share on the list file: the
// service `Platform::listLock`.
#pragma once

#include <string>

#include "core/failure.h"

namespace ormeau {

// The lock that the window and the command line share on the list file's
// directory: held while either reads the list file and writes it, so that
// neither writes over what the other just wrote; and the mark of a window
// whose list differs from its file, so that a command does not write under
// unsaved edits. A directory where no lock can be made (one that may not be
// written) locks nothing.
class ListLock {
public:
    virtual ~ListLock() = default;
    // Waits until no other process holds the lock of the list file at
    // `listPath`, then holds it until Release. Holding it already: nothing.
    virtual void Acquire(const std::string& listPath) = 0;
    virtual void Release() noexcept = 0;
    // This process's list differs from the file at `listPath` (or no longer):
    // the others see it while it is set. Nothing is reported.
    virtual void MarkUnsaved(const std::string& listPath, bool unsaved) noexcept = 0;
    // Whether another process marks unsaved edits of the list at `listPath`.
    virtual bool UnsavedElsewhere(const std::string& listPath) = 0;
};

// The list lock held for as long as it lives, however its scope is left; no
// lock at all without one.
class ListLockHeld {
public:
    ListLockHeld(ListLock* lock, const std::string& listPath) : lock_(lock) {
        if (lock_ != nullptr) lock_->Acquire(listPath);
    }
    ListLockHeld(const ListLockHeld&) = delete;
    ListLockHeld& operator=(const ListLockHeld&) = delete;
    ~ListLockHeld() {
        if (lock_ != nullptr) lock_->Release();
    }

private:
    ListLock* lock_;
};

}  // namespace ormeau
