/*
 * Compares sites' certificates and keys with the files in the served directory, writes those that
 * differ, and remembers which files were already checked. WriteChangedSiteFiles works in phases
 * whose order matters: temporary files written on several threads through ForEachAtOnce, one
 * flush, the renames, then a flush of the directory. Holds decides, there and in SameAsServed,
 * whether a file already has the right bytes. RememberChecked and CheckedAlready share one table
 * for the process, behind a mutex, so several threads may call them.
 */
#include "platform/served_sites.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/apache_ssl.h"
#include "platform/fd.h"

namespace ormeau::ssl {
namespace {

// Content above this bound never counts as held, so WriteChangedSiteFiles writes it again at each
// call.
constexpr std::size_t kMaxFile = 64 * 1024;

// Whether the regular file `name` of `dir` holds exactly `bytes` (never
// through a link).
bool Holds(int dir, const std::string& name, std::string_view bytes) {
    // O_NONBLOCK keeps the open from hanging on a FIFO of that name; O_NOFOLLOW makes it fail on a
    // link.
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != bytes.size() || bytes.size() > kMaxFile)
        return false;
    // One byte more than expected, so that a file that grew after the fstat is noticed: for 10
    // expected bytes 11 are asked for, and 11 read do not match.
    std::string found(bytes.size() + 1, '\0');
    std::size_t got = 0;
    if (ReadFull(fd.get(), found.data(), found.size(), got) != 0) return false;
    return std::string_view(found.data(), got) == bytes;
}

using Identity = std::tuple<dev_t, ino_t, off_t, long long, long long>;

std::optional<Identity> IdentityOf(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself, not at its target, so a link gets no identity and is not
    // remembered.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

struct CheckedFiles {
    std::mutex mutex;
    struct Known {
        Identity certificate, key;
        std::vector<std::string> names;
    };
    // Keyed by the certificate's path alone: a later check of the same path replaces the entry,
    // names included.
    std::map<std::string, Known> byCertificate;
};

CheckedFiles& Checked() {
    static CheckedFiles checked;
    return checked;
}

}  // namespace

// Calls `work` from several threads at the same time, the caller's among them, and returns once
// they have finished. `work` must not let an exception out: from a std::thread it would end the
// program.
void ForEachAtOnce(std::size_t count, const std::function<void(std::size_t)>& work) {
    // hardware_concurrency may be 0 when unknown, hence the 1. With 3 indices and 8 processors: 3
    // threads, 2 of them started here, the caller being the third.
    const std::size_t threads =
        std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i; (i = next++) < count;) work(i);
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(run);
        } catch (const std::system_error&) {
            // Fewer threads are enough: the indices come from the shared counter, so those running
            // take what the missing one would have done.
            break;
        }
    }
    run();
    for (std::thread& worker : workers) worker.join();
}

bool SameAsServed(const std::string& apacheDir, const tls::ServedSite& site) {
    if (site.names.empty()) return false;
    Fd dir(::open((apacheDir + "/" + kOwnDirectory).c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return false;
    const std::string& first = site.names.front();
    return Holds(dir.get(), first + ".pem", site.certificate) &&
           Holds(dir.get(), first + ".key", site.key);
}

// Each site needs at least one name, the first of which names its files. `material` must stay
// unchanged during the call, since the list keeps pointers to its contents.
std::string WriteChangedSiteFiles(const std::string& dir, const tls::HttpsMaterial& material) {
    Fd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (at.get() < 0) return dir + " : " + std::strerror(errno);
    struct File {
        std::string temporary, name;
        const std::string* content;
        unsigned mode;
        bool changed = false;
    };
    std::vector<File> files;
    files.reserve(material.sites.size() * 2);
    for (const tls::ServedSite& site : material.sites) {
        const std::string& first = site.names.front();
        // The key goes in before its certificate because the renames below follow the order of
        // this list.
        files.push_back({"", first + ".key", &site.key, 0600u});
        files.push_back({"", first + ".pem", &site.certificate, 0644u});
    }
    const std::string tail = "." + std::to_string(::getpid()) + ".tmp";
    std::atomic<int> failedErr{0};
    std::atomic<std::size_t> failedAt{files.size()};
    // The comparisons and writes of the new files at once; no flush yet.
    ForEachAtOnce(files.size(), [&](std::size_t i) {
        File& file = files[i];
        if (failedErr != 0 || Holds(at.get(), file.name, *file.content)) return;
        // For example ".example.org.key.4242.tmp" in process 4242. A leftover of that name is
        // removed first, as O_EXCL would refuse it.
        file.temporary = "." + file.name + tail;
        ::unlinkat(at.get(), file.temporary.c_str(), 0);
        Fd fd(::openat(at.get(), file.temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       static_cast<mode_t>(file.mode)));
        int err = fd.get() < 0 ? errno : 0;
        if (!err) {
            // Set as soon as the temporary file exists, so that dropNew removes it even when the
            // write after it fails.
            file.changed = true;
            // The umask may have cut the mode given to openat: 0644 under umask 077 gives 0600.
            err = ::fchmod(fd.get(), static_cast<mode_t>(file.mode)) == 0 ? 0 : errno;
        }
        if (!err) err = WriteFull(fd.get(), file.content->data(), file.content->size());
        if (const int closed = fd.get() >= 0 ? fd.Close() : 0; !err) err = closed;
        if (err) {
            int none = 0;
            failedErr.compare_exchange_strong(none, err);
            failedAt = i;
        }
    });
    // Starts at `from` because the files before it have already been renamed and their temporary
    // names are gone.
    const auto dropNew = [&](std::size_t from) {
        for (std::size_t i = from; i < files.size(); ++i) {
            if (files[i].changed) ::unlinkat(at.get(), files[i].temporary.c_str(), 0);
        }
    };
    if (const int err = failedErr) {
        dropNew(0);
        return dir + "/" + files[failedAt].name + " : " + std::strerror(err);
    }
    const bool any =
        std::any_of(files.begin(), files.end(), [](const File& f) { return f.changed; });
    if (!any) return {};
    // One flush of the whole file system in place of one per file. It comes before the renames, so
    // that after a power cut a served name does not lead to content that never reached the disk.
    if (::syncfs(at.get()) != 0) {
        const int err = errno;
        dropNew(0);
        return dir + " : " + std::strerror(err);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].changed) continue;
        if (::renameat(at.get(), files[i].temporary.c_str(), at.get(), files[i].name.c_str()) !=
            0) {
            const int err = errno;
            // Files renamed before this one keep their new content; only the temporaries left are
            // dropped.
            dropNew(i);
            return dir + "/" + files[i].name + " : " + std::strerror(err);
        }
    }
    if (::fsync(at.get()) != 0) return dir + " : " + std::strerror(errno);
    return {};
}

void RememberChecked(const std::string& certificateFile, const std::string& keyFile,
                     const std::vector<std::string>& names) {
    const auto cert = IdentityOf(certificateFile);
    const auto key = IdentityOf(keyFile);
    if (!cert || !key) return;
    CheckedFiles& checked = Checked();
    std::lock_guard lock(checked.mutex);
    checked.byCertificate[certificateFile] = {*cert, *key, names};
}

bool CheckedAlready(const std::string& certificateFile, const std::string& keyFile,
                    const std::vector<std::string>* names) {
    const auto cert = IdentityOf(certificateFile);
    const auto key = IdentityOf(keyFile);
    if (!cert || !key) return false;
    CheckedFiles& checked = Checked();
    std::lock_guard lock(checked.mutex);
    const auto found = checked.byCertificate.find(certificateFile);
    // Names are compared as a list, so the same names in another order do not match.
    return found != checked.byCertificate.end() && found->second.certificate == *cert &&
           found->second.key == *key && (names == nullptr || found->second.names == *names);
}

}  // namespace ormeau::ssl
