// The list file's lock shared by the window and the command line: open file
// description locks (fcntl F_OFD_SETLKW) on a small file beside the list,
// ".NAME.verrou" (NAME the list file's name), made with the user's rights
// on first need. Its first byte is the lock held while the list is read and
// written; its second the mark of a window with unsaved edits. The kernel
// lets both go when the process ends, however it ends.
#pragma once

#include <string>

#include "core/services/list_lock.h"

namespace ormeau {

class OsListLock final : public ListLock {
public:
    OsListLock() = default;
    ~OsListLock() override;
    OsListLock(const OsListLock&) = delete;
    OsListLock& operator=(const OsListLock&) = delete;

    void Acquire(const std::string& listPath) override;
    void Release() noexcept override;
    void MarkUnsaved(const std::string& listPath, bool unsaved) noexcept override;
    bool UnsavedElsewhere(const std::string& listPath) override;

    // The lock file of the list at `listPath`.
    static std::string LockPathOf(const std::string& listPath);

private:
    // The lock file open for `listPath`; -1 where none can be made.
    int Open(const std::string& listPath);

    int fd_ = -1;
    std::string path_;
    int held_ = 0;
    bool marked_ = false;
};

}  // namespace ormeau
