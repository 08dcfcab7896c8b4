/*
 * Remembers which sites' certificates were already checked, and writes certificates and keys into
 * one directory as a batch. A record file there ties each site's first name to a digest of its
 * material and to the identities of its two files; RecordOf loads it into a map shared by the
 * process under one mutex. CheckedBefore and InPlaceAsChecked ask that map, WriteChangedSiteFiles
 * uses it to pass over untouched sites, and RecordChecked brings map and file up to date.
 * RecordChecked belongs after a successful WriteChangedSiteFiles, since it takes the identities of
 * the files it finds in place.
 */
#include "privileged/served_sites.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "posix/fd.h"
#include "privileged/apache_ssl.h"
#include "tls/store.h"

namespace ormeau::ssl {
namespace {

// Content longer than these 65536 bytes counts as not held, so WriteChangedSiteFiles writes it
// anew whenever it has to compare.
constexpr std::size_t kMaxFile = 64 * 1024;
constexpr const char* kRecordFile = ".checked";

// Whether the regular file `name` of `dir` holds exactly `bytes` (never
// through a link).
bool Holds(int dir, const std::string& name, std::string_view bytes) {
    // O_NONBLOCK keeps the open from waiting when the name is a FIFO; the S_ISREG test below then
    // turns it away.
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != bytes.size() || bytes.size() > kMaxFile)
        return false;
    // One byte more than expected is asked for: should the file grow after fstat, 10 expected
    // bytes are compared with the 11 read, and differ.
    std::string found(bytes.size() + 1, '\0');
    std::size_t got = 0;
    if (ReadFull(fd.get(), found.data(), found.size(), got) != 0) return false;
    return std::string_view(found.data(), got) == bytes;
}

// A file's identity: its inode, size and change time; empty for anything
// but a regular file (a link is not followed).
std::string IdentityAt(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return {};
    // No part holds a blank, so the whole is one word of a record line: inode 12, 700 bytes,
    // changed at 5 s and 9 ns, gives 12:700:5.9.
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

std::string IdentityOf(const std::string& path) {
    return IdentityAt(AT_FDCWD, path);
}

// SHA-256, in hexadecimal, of the names in their order, the certificate, the key and the issuer.
// The same names in another order give another digest. Empty when OpenSSL fails, which callers
// take as "not checked" and do not record.
std::string SiteDigest(const tls::ServedSite& site, std::string_view issuer) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    // Each part is followed by its length, so "ab" then "c" is hashed as ab2;c1; and "a" then "bc"
    // as a1;bc2;. After a first failure ok stays false and the later calls hash nothing.
    const auto put = [&](std::string_view part) {
        const std::string length = std::to_string(part.size()) + ";";
        ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1 &&
             EVP_DigestUpdate(ctx, length.data(), length.size()) == 1;
    };
    for (const std::string& name : site.names) put(name);
    put(site.certificate);
    put(site.key);
    put(issuer);
    ok = ok && EVP_DigestFinal_ex(ctx, out, &size) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(size * 2, '0');
    for (unsigned i = 0; i < size; ++i) {
        // The high half of the byte comes first: 0xa7 becomes "a7", and the 32 bytes of the digest
        // 64 characters.
        hex[2 * i] = kDigits[out[i] >> 4];
        hex[2 * i + 1] = kDigits[out[i] & 15];
    }
    return hex;
}

// What the record says of a site: the digest of what was checked, and the
// identities of the two files it was written into.
struct Entry {
    std::string digest, certificate, key;
    // Lets RecordChecked see that a site's entry is unchanged and leave the record file alone.
    bool operator==(const Entry&) const = default;
};
using RecordMap = std::map<std::string, Entry>;

// The records of this process, each read once, kept up to date by its
// own writes.
struct Records {
    // Shared by the threads that look up, exclusive for reading a record in or changing one.
    std::shared_mutex mutex;
    std::map<std::string, RecordMap> byDirectory;
};

Records& TheRecords() {
    static Records records;
    return records;
}

// The record of D/ormeau-ssl, the mutex held: root's own file, mode 0600,
// else none.
RecordMap& RecordOf(const std::string& dir) {
    Records& records = TheRecords();
    // Looked up again even when LookedUp has just missed it: another thread may have read the
    // record between the two locks.
    const auto found = records.byDirectory.find(dir);
    if (found != records.byDirectory.end()) return found->second;
    // The map's entry is made before the file is read, so a missing or refused record is
    // remembered as an empty one and not tried again. References into a std::map stay valid when
    // others are added, which lets callers keep the result.
    RecordMap& record = records.byDirectory[dir];
    std::string text;
    struct stat st {};
    if (!ReadRegularFile(dir + "/" + kRecordFile, text, st) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        return record;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A line counts only with exactly four words. Of "a b c d e", four are taken and "e" is
        // left over, so the line is dropped; the site it stood for is then merely unknown to the
        // record.
        std::string words[4];
        std::size_t count = 0;
        while (!line.empty() && count < 4) {
            const std::size_t blank = line.find(' ');
            words[count++] = std::string(line.substr(0, blank));
            line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
        }
        if (count == 4 && line.empty())
            record[words[0]] = {std::move(words[1]), std::move(words[2]), std::move(words[3])};
    }
    return record;
}

std::string OwnDirectory(const std::string& apacheDir) {
    return apacheDir + "/" + kOwnDirectory;
}

}  // namespace

// The calling thread works too, beside up to threads - 1 others, and returns once all have ended.
// Calls of work overlap in no set order, so work must write only to what belongs to its own index,
// or guard it. An exception that leaves work on a worker thread ends the process.
void ForEachAtOnce(std::size_t count, const std::function<void(std::size_t)>& work) {
    // hardware_concurrency may answer 0 when it does not know, hence the lower bound of 1. With 3
    // indexes and 8 processors, 3 threads are used, the caller among them.
    const std::size_t threads =
        std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        // A library context of the thread's own: OpenSSL's shared one takes
        // a lock on every fetch, and the threads would wait for one another.
        OSSL_LIB_CTX* own = OSSL_LIB_CTX_new();
        // The default context is set for this thread alone. When none could be made, the thread
        // goes on with the one it had.
        OSSL_LIB_CTX* before = own ? OSSL_LIB_CTX_set0_default(own) : nullptr;
        // Each fetch-and-add gives out an index once, so a thread that finishes early takes the
        // next one, without a fixed share.
        for (std::size_t i; (i = next++) < count;) work(i);
        if (own) {
            // The earlier context is put back before this one is freed, for the calling thread
            // goes on using OpenSSL afterwards. OpenSSL objects made inside work must therefore
            // not outlive it.
            OSSL_LIB_CTX_set0_default(before);
            OSSL_LIB_CTX_free(own);
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(run);
        } catch (const std::system_error&) {
            // With fewer threads than wanted the work is still done: those already started and the
            // caller share the indexes.
            break;
        }
    }
    run();
    for (std::thread& worker : workers) worker.join();
}

// The record of a directory, read first when this process has not; the
// threads that look at it at once only read it.
template <typename Look>
bool LookedUp(const std::string& dir, const Look& look) {
    // The first look takes the shared lock, so threads do not wait for one another once the record
    // is in memory; a miss takes the exclusive one to read it. `look` runs with the mutex held and
    // must not call anything that locks it again.
    Records& records = TheRecords();
    {
        std::shared_lock lock(records.mutex);
        const auto found = records.byDirectory.find(dir);
        if (found != records.byDirectory.end()) return look(found->second);
    }
    std::lock_guard lock(records.mutex);
    return look(RecordOf(dir));
}

bool CheckedBefore(const std::string& apacheDir, const tls::ServedSite& site,
                   std::string_view issuer) {
    if (site.names.empty()) return false;
    // Computed before the lock is taken, so that hashing keeps no other thread waiting.
    const std::string digest = SiteDigest(site, issuer);
    if (digest.empty()) return false;
    return LookedUp(OwnDirectory(apacheDir), [&](const RecordMap& record) {
        const auto found = record.find(site.names.front());
        return found != record.end() && found->second.digest == digest;
    });
}

// Compares identities without opening either file, so it costs two stat calls and a lookup. A
// missing file, or one that is not regular, gives false before the record is asked.
bool InPlaceAsChecked(const std::string& apacheDir, std::string_view firstName) {
    const std::string name(firstName);
    const std::string cert = IdentityOf(CertificateFile(apacheDir, name));
    const std::string key = IdentityOf(KeyFile(apacheDir, name));
    if (cert.empty() || key.empty()) return false;
    return LookedUp(OwnDirectory(apacheDir), [&](const RecordMap& record) {
        const auto found = record.find(name);
        return found != record.end() && found->second.certificate == cert &&
               found->second.key == key;
    });
}

// Each site must have a first name, the key of its line. Sites the record holds and `material`
// lacks keep their lines. Without the directory nothing is recorded.
void RecordChecked(const std::string& apacheDir, const tls::HttpsMaterial& material) {
    const std::string dir = OwnDirectory(apacheDir);
    Fd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (at.get() < 0) return;
    // Sized beforehand, so each thread fills its own slot and the vector never moves under the
    // others.
    std::vector<std::pair<std::string, Entry>> entries(material.sites.size());
    ForEachAtOnce(material.sites.size(), [&](std::size_t i) {
        const tls::ServedSite& site = material.sites[i];
        const std::string& first = site.names.front();
        entries[i] = {first,
                      {SiteDigest(site, material.issuer), IdentityAt(at.get(), first + ".pem"),
                       IdentityAt(at.get(), first + ".key")}};
    });
    // Held until the file is written, so that a second caller cannot put an older state of the map
    // over a newer one.
    Records& records = TheRecords();
    std::lock_guard lock(records.mutex);
    RecordMap& record = RecordOf(dir);
    bool changed = false;
    for (auto& [name, entry] : entries) {
        // A site whose digest failed or whose file is missing is left out; whatever the record
        // said of it before stays.
        if (entry.digest.empty() || entry.certificate.empty() || entry.key.empty()) continue;
        auto& held = record[name];
        if (held == entry) continue;
        held = std::move(entry);
        changed = true;
    }
    if (!changed) return;
    std::string text;
    text.reserve(record.size() * 128);
    for (const auto& [name, entry] : record) {
        text += name + ' ' + entry.digest + ' ' + entry.certificate + ' ' + entry.key + '\n';
    }
    // Only a saving: a record that cannot be written costs the next run its
    // checks, nothing more.
    tls::WriteFileAtomically(dir, kRecordFile, text, 0600);
}

// Until the first rename, a failure removes the temporaries and leaves the files in place as they
// were. Each site must have a first name, from which its two file names are made.
std::string WriteChangedSiteFiles(const std::string& dir, const tls::HttpsMaterial& material,
                                  bool* allAsChecked) {
    if (allAsChecked) *allAsChecked = false;
    Fd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (at.get() < 0) return dir + " : " + std::strerror(errno);
    struct File {
        std::string temporary, name;
        // Points into `material` or `chains`; neither may be resized while it is used.
        const std::string* content;
        unsigned mode;
        bool changed = false;
    };
    std::vector<File> files;
    files.reserve(material.sites.size() * 2);
    // Each site's certificate followed by the issuer's.
    std::vector<std::string> chains(material.sites.size());
    for (std::size_t i = 0; i < material.sites.size(); ++i) {
        const tls::ServedSite& site = material.sites[i];
        const std::string& first = site.names.front();
        chains[i] = site.certificate + material.issuer;
        // The order matters twice: site s owns the places 2s and 2s + 1, and the renaming below
        // follows it.
        files.push_back({"", first + ".key", &site.key, 0600u});
        files.push_back({"", first + ".pem", &chains[i], 0644u});
    }
    // Built piece by piece: GCC 12's optimiser takes "." + a temporary for
    // an overlapping copy.
    std::string tail = ".";
    tail += std::to_string(::getpid());
    tail += ".tmp";
    std::atomic<int> failedErr{0};
    // Read only after the threads have been joined, and only when failedErr is set.
    std::atomic<std::size_t> failedAt{files.size()};
    // A site checked before whose files are as they were written is not
    // read: the record, read before, is not changed while the threads work.
    const RecordMap* record = nullptr;
    {
        Records& records = TheRecords();
        std::lock_guard lock(records.mutex);
        record = &RecordOf(dir);
    }
    const auto inPlace = [&](const tls::ServedSite& site) {
        const std::string& first = site.names.front();
        const auto found = record->find(first);
        return found != record->end() &&
               found->second.certificate == IdentityAt(at.get(), first + ".pem") &&
               found->second.key == IdentityAt(at.get(), first + ".key");
    };
    // The comparisons and writes of the new files, site by site at once; no
    // flush yet.
    std::atomic<bool> asChecked{true};
    ForEachAtOnce(material.sites.size(), [&](std::size_t s) {
        if (failedErr != 0) return;
        // A site that is not marked served is compared byte by byte, whatever the record says.
        if (material.sites[s].served && inPlace(material.sites[s])) return;
        // Set even when the bytes turn out to be the same: the record did not vouch for this site,
        // so the caller learns there is something to record.
        asChecked = false;
        for (std::size_t i = 2 * s; i < 2 * s + 2; ++i) {
            File& file = files[i];
            if (Holds(at.get(), file.name, *file.content)) continue;
            // Process 42 writes alpha.test.key as .alpha.test.key.42.tmp. A leftover of that name
            // is removed first, since O_EXCL refuses one that exists.
            file.temporary = "." + file.name + tail;
            ::unlinkat(at.get(), file.temporary.c_str(), 0);
            Fd fd(::openat(at.get(), file.temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(file.mode)));
            int err = fd.get() < 0 ? errno : 0;
            if (!err) {
                // Set as soon as the temporary exists, before it is filled, so that dropNew also
                // removes one whose writing failed.
                file.changed = true;
                // The mode given to openat is lessened by the umask; this sets it exactly.
                err = ::fchmod(fd.get(), static_cast<mode_t>(file.mode)) == 0 ? 0 : errno;
            }
            if (!err) err = WriteFull(fd.get(), file.content->data(), file.content->size());
            // Closed whatever happened before, but an error of closing is kept only when no
            // earlier one explains the failure.
            if (const int closed = fd.get() >= 0 ? fd.Close() : 0; !err) err = closed;
            if (err) {
                int none = 0;
                if (failedErr.compare_exchange_strong(none, err)) failedAt = i;
                return;
            }
        }
    });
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
    if (allAsChecked) *allAsChecked = asChecked && !any;
    if (!any) return {};
    // A few new files are flushed one by one; many, by one flush of their
    // file system (which flushes whatever else waits there too).
    const auto changed = static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [](const File& f) { return f.changed; }));
    int flushErr = 0;
    if (changed <= 16) {
        for (const File& file : files) {
            if (!file.changed || flushErr) continue;
            // The threads closed their descriptors, so the file is opened again; fsync flushes the
            // file's data, whichever descriptor wrote it.
            Fd fd(::openat(at.get(), file.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.get() < 0 || ::fsync(fd.get()) != 0) flushErr = errno;
        }
    } else if (::syncfs(at.get()) != 0) {
        flushErr = errno;
    }
    // Nothing is renamed before its content is on disk: otherwise a crash could leave a final name
    // on an empty or partial file.
    if (flushErr) {
        dropNew(0);
        return dir + " : " + std::strerror(flushErr);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].changed) continue;
        if (::renameat(at.get(), files[i].temporary.c_str(), at.get(), files[i].name.c_str()) !=
            0) {
            const int err = errno;
            // The files before i already have their final names and stay; from i on only
            // temporaries are left to remove.
            dropNew(i);
            return dir + "/" + files[i].name + " : " + std::strerror(err);
        }
    }
    // Makes the new names last through a crash; the flushes above covered the contents.
    if (::fsync(at.get()) != 0) return dir + " : " + std::strerror(errno);
    return {};
}

}  // namespace ormeau::ssl
