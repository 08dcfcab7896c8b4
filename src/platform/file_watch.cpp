#include "platform/file_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

#include "posix/path.h"

namespace ormeau {

namespace {

constexpr std::uint32_t kDirectoryEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

InotifyFileWatch::InotifyFileWatch(int settleMilliseconds) {
    settle_.setSingleShot(true);
    settle_.setInterval(settleMilliseconds);
    QObject::connect(&settle_, &QTimer::timeout, [this] {
        ArmFile();  // a file created after its removal is watched again
        if (changed_) changed_();
    });
}

InotifyFileWatch::~InotifyFileWatch() = default;

void InotifyFileWatch::Watch(const std::string& path, std::function<void()> changed) {
    notifier_.reset();
    mountNotifier_.reset();
    settle_.stop();
    inotify_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    directoryWatch_ = fileWatch_ = -1;
    path_ = path;
    changed_ = std::move(changed);
    if (inotify_.get() < 0) return;

    name_ = BaseNameOf(path);
    directoryWatch_ = ::inotify_add_watch(inotify_.get(), DirectoryOf(path).c_str(),
                                          kDirectoryEvents | IN_ONLYDIR);
    ArmFile();
    notifier_ = std::make_unique<QSocketNotifier>(inotify_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });

    // A file mounted over the name (or unmounted from it) changes no file
    // and no directory that inotify watches; the table of mounts says so
    // (poll gives POLLPRI once after each change). The file under the name
    // is then watched anew and read again.
    mounts_.Reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (mounts_.get() >= 0) {
        mountNotifier_ =
            std::make_unique<QSocketNotifier>(mounts_.get(), QSocketNotifier::Exception);
        QObject::connect(mountNotifier_.get(), &QSocketNotifier::activated, [this] {
            ArmFile();
            settle_.start();
        });
    }
}

void InotifyFileWatch::ArmFile() {
    if (inotify_.get() < 0) return;
    // The same file keeps its watch; a new one under the name gets its own.
    fileWatch_ = ::inotify_add_watch(inotify_.get(), path_.c_str(), kFileEvents);
}

void InotifyFileWatch::ReadEvents() {
    bool relevant = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ReadSome(inotify_.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            if (event.wd == fileWatch_ && event.wd >= 0) relevant = true;
            if (event.wd == directoryWatch_ && event.len != 0 && name_ == name) relevant = true;
            // Too many events to keep: the file may have changed.
            if (event.mask & IN_Q_OVERFLOW) relevant = true;
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    if (!relevant) return;
    ArmFile();
    settle_.start();
}

}  // namespace ormeau
