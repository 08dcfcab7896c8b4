// Watching the system hosts file for changes made by any program: inotify on
// the file's directory (which sees the file replaced by a rename, created and
// removed) and on the file itself (which sees it written where it stands,
// also when it is bind-mounted from elsewhere, as in containers), and the
// process's table of mounts (which sees a file bind-mounted over the name, or
// taken off it, while the window runs), read on the GUI thread through socket
// notifiers.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "core/services/file_watch.h"
#include "posix/fd.h"

namespace ormeau {

class InotifyFileWatch final : public FileWatch {
public:
    // `settleMilliseconds`: how long a burst of changes must have been quiet
    // before `changed` runs.
    explicit InotifyFileWatch(int settleMilliseconds = 25);
    ~InotifyFileWatch() override;

    // Where inotify cannot be had (no descriptor left, say), nothing is
    // watched and the status is only ever set by the program's own work.
    void Watch(const std::string& path, std::function<void()> changed) override;

private:
    void ReadEvents();
    // Watches the file that stands under the name now (a new one after a
    // rename); nothing when there is none.
    void ArmFile();

    Fd inotify_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // /proc/self/mountinfo: polling it tells of every mount and unmount.
    Fd mounts_;
    std::unique_ptr<QSocketNotifier> mountNotifier_;
    QTimer settle_;
    std::string path_;
    std::string name_;
    int directoryWatch_ = -1;
    int fileWatch_ = -1;
    std::function<void()> changed_;
};

}  // namespace ormeau
