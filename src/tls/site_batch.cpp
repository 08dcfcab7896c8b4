/*
 * Gets a certificate and key for each site of a list, reusing those on disk where they still hold,
 * then stores the new ones. PrepareSites shares the sites among worker threads while the calling
 * thread reports progress and may stop them; it writes no file itself. KeepSites takes the
 * resulting batch and puts the new pairs in place, then the stamps. A stamp ties a digest of
 * authority, names, certificate and key to the validity dates, so that the next PrepareSites can
 * skip the full check of an unchanged site.
 */
#include "tls/site_batch.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "posix/fd.h"
#include "tls/store.h"

namespace ormeau::tls {
namespace {

constexpr std::size_t kMaxFile = 64 * 1024;
// Up to so many sites' files are flushed one by one; more, by one flush of
// their file system (which flushes whatever else waits there too).
constexpr std::size_t kFewSites = 8;
constexpr long long kRenewSeconds = static_cast<long long>(kRenewDays) * 24 * 3600;

// The regular file NAME of the directory `dir`, never through a link; none
// when it is missing, unreadable or larger than a certificate can be.
std::optional<std::string> ReadAt(int dir, const std::string& name) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the test for a regular file then
    // refuses.
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxFile)
        return std::nullopt;
    // Room for one byte more than the size just seen: a file of exactly 65536 bytes that has grown
    // since then shows as 65537 and is refused.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    if (ReadFull(fd.get(), bytes.data(), bytes.size(), got) != 0 || got > kMaxFile)
        return std::nullopt;
    bytes.resize(got);
    return bytes;
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // The high four bits come first: the byte 0xa7 gives "a7".
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return hex;
}

// SHA-256 of the parts, each followed by its length so that no two lists of
// parts give the same bytes.
std::string Digest(std::initializer_list<std::string_view> parts) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    // Once a step fails, `ok` skips the ones after it, and the result is an empty string.
    // KeepSites writes no stamp for a site with such a digest.
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    for (std::string_view part : parts) {
        // {"ab", "c"} is hashed as "ab2;c1;" and {"a", "bc"} as "a1;bc2;", though the parts alone
        // join to the same text.
        const std::string length = std::to_string(part.size()) + ";";
        ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1 &&
             EVP_DigestUpdate(ctx, length.data(), length.size()) == 1;
    }
    ok = ok && EVP_DigestFinal_ex(ctx, out, &size) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? Hex(out, size) : std::string();
}

// The order of the names counts: the same names listed otherwise give another digest, and so a
// full check.
std::string NamesText(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) {
        text += n;
        text += '\n';
    }
    return text;
}

// The certificate's validity, in seconds since the epoch; false when it
// cannot be read.
bool Validity(const std::string& certificatePem, long long& notBefore, long long& notAfter) {
    // Only the first certificate of the PEM text is read. The two results are left untouched on
    // failure.
    BIO* bio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    if (!bio) return false;
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert) return false;
    std::tm from{}, to{};
    const bool ok = ASN1_TIME_to_tm(X509_get0_notBefore(cert), &from) == 1 &&
                    ASN1_TIME_to_tm(X509_get0_notAfter(cert), &to) == 1;
    X509_free(cert);
    if (!ok) return false;
    // timegm takes the fields as UTC, which is what certificate times are in; mktime would shift
    // them by the local zone.
    notBefore = static_cast<long long>(::timegm(&from));
    notAfter = static_cast<long long>(::timegm(&to));
    return true;
}

// The dates are kept beside the digest so that expiry can be judged without parsing the
// certificate.
struct Stamp {
    std::string digest;
    long long notBefore = 0, notAfter = 0;
};

// The stamps file: "NAME DIGEST NOTBEFORE NOTAFTER" lines; a line that does
// not read so is left out (its site is then checked in full).
std::unordered_map<std::string, Stamp> ReadStamps(const std::string& dir, std::size_t& lines) {
    std::unordered_map<std::string, Stamp> stamps;
    lines = 0;
    std::string text;
    struct stat st {};
    if (!ReadRegularFile(dir + "/" + kStampsFile, text, st)) return stamps;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Lines that do not read are counted too: the caller compares this number with that of the
        // sites to see whether the file needs writing anew.
        ++lines;
        std::string_view words[4];
        std::size_t count = 0;
        while (!line.empty() && count < 4) {
            const std::size_t blank = line.find(' ');
            words[count++] = line.substr(0, blank);
            line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
        }
        // A fifth word leaves `line` non-empty, so "a d 1 2 3" is left out like a line that is too
        // short.
        if (count != 4 || !line.empty()) continue;
        Stamp stamp;
        stamp.digest = words[1];
        // stoll throws on a word that is no number or is out of range; caught here, it costs this
        // one line and not the whole file.
        try {
            stamp.notBefore = std::stoll(std::string(words[2]));
            stamp.notAfter = std::stoll(std::string(words[3]));
        } catch (...) {
            continue;
        }
        // When a name comes twice, emplace keeps the first line.
        stamps.emplace(std::string(words[0]), std::move(stamp));
    }
    return stamps;
}

}  // namespace

SiteBatch PrepareSites(const std::string& dir, const Authority& authority,
                       const std::vector<std::vector<std::string>>& sites, std::time_t now,
                       const BatchProgress& progress, unsigned threads) {
    SiteBatch batch;
    const std::size_t total = sites.size();
    // Sized once, before any thread starts: each worker then fills only the element of its own
    // index, without a lock, and nothing moves meanwhile.
    batch.sites.resize(total);
    // Read on the work's own thread, before the sites.
    std::size_t stampLines = 0;
    // Needs no lock: filled before the workers start, only read while they run, and freed after
    // they are joined.
    std::unordered_map<std::string, Stamp> stamps;
    // Part of every site's digest, so a new root or issuer makes all the stamps miss at once.
    const std::string authorityDigest = Digest({authority.root, authority.issuer.certificate});
    const std::string sitesDir = dir + "/" + kSitesDirectory;
    // May fail, for instance when the directory does not exist yet; no pair is then found and each
    // site gets a new one.
    Fd sitesFd(::open(sitesDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    std::atomic<std::size_t> next{0}, done{0}, checked{0}, made{0};
    std::atomic<bool> stop{false}, stampsChanged{false};
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t failedAt = total;
    unsigned running = 0;

    const auto one = [&](std::size_t i) {
        BatchSite& site = batch.sites[i];
        site.names = sites[i];
        // Several workers can fail at about the same time; the site earliest in the list gives the
        // message. If site 7 fails and then site 3, already under way, the message of 3 replaces
        // it.
        const auto fail = [&](std::string why) {
            std::lock_guard lock(mutex);
            if (i < failedAt) {
                failedAt = i;
                batch.problem = std::move(why);
            }
            stop = true;
        };
        // The first name also names the pair's files, so it is checked before any path is built
        // from it.
        if (site.names.empty() || !IsCertifiableName(site.names.front()))
            return fail("Nom de site impropre à un certificat : " +
                        (site.names.empty() ? std::string() : site.names.front()));
        const std::string& first = site.names.front();
        std::optional<std::string> cert, key;
        if (sitesFd.get() >= 0) {
            cert = ReadAt(sitesFd.get(), first + ".pem");
            key = ReadAt(sitesFd.get(), first + ".key");
        }
        // A certificate without its key, or the reverse, counts as no pair at all.
        if (cert && key) {
            site.material = {std::move(*cert), std::move(*key)};
            site.digest = Digest({authorityDigest, NamesText(site.names), site.material.certificate,
                                  site.material.key});
            const auto stamp = stamps.find(first);
            // The digest was taken from the bytes just read, so a file changed since its stamp
            // does not match. The dates must still hold now, with more than the renewal margin
            // left.
            if (stamp != stamps.end() && stamp->second.digest == site.digest &&
                stamp->second.notBefore <= now && now + kRenewSeconds < stamp->second.notAfter) {
                site.notBefore = stamp->second.notBefore;
                site.notAfter = stamp->second.notAfter;
                return;
            }
            ++checked;
            // A pair that fails this check is not an error: control falls through and a new one is
            // issued in its place.
            if (RenewalNeeded(site.material, authority, site.names, now) == Renewal::None &&
                Validity(site.material.certificate, site.notBefore, site.notAfter)) {
                stampsChanged = true;
                return;
            }
        }
        auto issued = IssueSite(authority, site.names, now);
        if (!issued) return fail(issued.problem);
        site.material = std::move(*issued.value);
        site.made = true;
        ++made;
        stampsChanged = true;
        // Computed again, because an earlier digest would cover the old pair.
        site.digest = Digest(
            {authorityDigest, NamesText(site.names), site.material.certificate, site.material.key});
        Validity(site.material.certificate, site.notBefore, site.notAfter);
    };

    // hardware_concurrency may return 0 when it does not know, hence the floor of one thread.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads =
        static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(total, 1)));
    // The work on threads of its own, this one left to tell the progress.
    running = 1;
    std::thread work([&] {
        stamps = ReadStamps(dir, stampLines);
        // A different count means that sites came or went, so the file is rewritten even if every
        // certificate is still good.
        if (stampLines != total) stampsChanged = true;
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads && total > 0; ++t) {
            workers.emplace_back([&] {
                // A library context of the thread's own: OpenSSL's shared
                // one takes a lock on every fetch, and the threads would
                // spend their time waiting for one another.
                OSSL_LIB_CTX* own = OSSL_LIB_CTX_new();
                OSSL_LIB_CTX* before = own ? OSSL_LIB_CTX_set0_default(own) : nullptr;
                // Each index goes to one worker only. `stop` is looked at between sites, so a site
                // once begun is finished.
                for (std::size_t i; !stop && (i = next++) < total;) {
                    one(i);
                    // Counts the sites dealt with, failed ones included.
                    ++done;
                }
                // The former default is put back before the free, so the thread never has a freed
                // context as its default. If none could be made, the thread works with the shared
                // one.
                if (own) {
                    OSSL_LIB_CTX_set0_default(before);
                    OSSL_LIB_CTX_free(own);
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        // The stamps freed here, not on the thread that tells the progress:
        // a long list's take longer than a frame.
        std::unordered_map<std::string, Stamp>().swap(stamps);
        // `running` changes under the mutex so that the waiting thread cannot miss it between its
        // test and its sleep.
        std::lock_guard lock(mutex);
        running = 0;
        ended.notify_all();
    });
    for (;;) {
        bool finished = false;
        {
            std::unique_lock lock(mutex);
            finished =
                ended.wait_for(lock, std::chrono::milliseconds(15), [&] { return running == 0; });
        }
        // Called about every 15 ms with the mutex released, so a slow callback does not hold up a
        // worker that reports a failure. The last call comes after the work has ended, and its
        // answer no longer stops anything.
        if (progress && !progress(done.load(), total) && !finished) {
            stop = true;
            batch.stopped = true;
        }
        if (finished) break;
    }
    work.join();
    batch.checkedInFull = checked;
    batch.made = made;
    batch.stampsChanged = stampsChanged;
    // Sites left undone with neither a stop nor a message to explain it must not pass for a
    // complete batch.
    if (!batch.stopped && batch.problem.empty() && done != total)
        batch.problem = "La création des certificats des sites a été interrompue";
    return batch;
}

// Returns an empty string on success, otherwise the message. It looks at neither `stopped` nor
// `problem`: the caller decides whether the batch is to be kept.
std::string KeepSites(const std::string& dir, const SiteBatch& batch) {
    const std::string sitesDir = dir + "/" + kSitesDirectory;
    const auto failed = [&](const std::string& what, int err) {
        return "Le certificat du site ne peut être enregistré : " + sitesDir + "/" + what + " (" +
               std::strerror(err) + ")";
    };
    if (batch.made > 0) {
        if (const int err = MakePrivateDirectory(sitesDir)) return failed("", err);
        Fd at(::open(sitesDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (at.get() < 0) return failed("", errno);
        // The process number keeps two processes from sharing a temporary name: for process 4321,
        // the key of "a" is first ".a.key.4321.tmp".
        const std::string tail = "." + std::to_string(::getpid()) + ".tmp";
        // Each file new beside its place; nothing renamed before all are on disk.
        std::vector<std::pair<std::string, std::string>> written;  // temporary, final
        const auto dropWritten = [&] {
            for (const auto& [temporary, final] : written)
                ::unlinkat(at.get(), temporary.c_str(), 0);
        };
        for (const BatchSite& site : batch.sites) {
            // Also passes over sites the workers never reached, whose list of names is empty.
            if (!site.made) continue;
            const std::string& first = site.names.front();
            for (const auto& [name, content, mode] :
                 {std::tuple{first + ".key", &site.material.key, 0600u},
                  std::tuple{first + ".pem", &site.material.certificate, 0644u}}) {
                // A leftover of the same name is removed first, since O_EXCL refuses a file that
                // exists.
                const std::string temporary = "." + name + tail;
                ::unlinkat(at.get(), temporary.c_str(), 0);
                Fd fd(::openat(at.get(), temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               static_cast<mode_t>(mode)));
                if (fd.get() < 0) {
                    // Saved at once, because the unlinks that follow may change errno.
                    const int err = errno;
                    dropWritten();
                    return failed(name, err);
                }
                // Recorded as soon as it exists, so that a failed write removes this file too.
                written.emplace_back(temporary, name);
                // The umask can take bits from the mode given to openat: under 077, 0644 would
                // become 0600. fchmod sets it exactly.
                int err = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
                if (!err) err = WriteFull(fd.get(), content->data(), content->size());
                // A few files are flushed each; many, all at once below.
                if (!err && batch.made <= kFewSites && ::fsync(fd.get()) != 0) err = errno;
                // The file is closed in any case, but the result of closing counts only if nothing
                // failed before; a late write error may show up only here.
                if (const int closed = fd.Close(); !err) err = closed;
                if (err) {
                    dropWritten();
                    return failed(name, err);
                }
            }
        }
        // One flush for them all, then each in its place (a key before its
        // certificate), then the directory.
        if (batch.made > kFewSites && ::syncfs(at.get()) != 0) {
            const int err = errno;
            dropWritten();
            return failed("", err);
        }
        // Each rename replaces its file whole, but the set is not one step: readers can meet new
        // pairs beside old ones.
        for (std::size_t i = 0; i < written.size(); ++i) {
            if (::renameat(at.get(), written[i].first.c_str(), at.get(),
                           written[i].second.c_str()) != 0) {
                const int err = errno;
                // Files already renamed stay in place; only the temporaries from this one on are
                // removed. The stamps are not rewritten then, so a replaced pair gets a full check
                // next time.
                for (std::size_t j = i; j < written.size(); ++j)
                    ::unlinkat(at.get(), written[j].first.c_str(), 0);
                return failed(written[i].second, err);
            }
        }
        // Makes the renames themselves last through a crash; the earlier flush covered only the
        // contents.
        if (::fsync(at.get()) != 0) return failed("", errno);
    }
    // Comes after the pairs are in place, so that no new stamp describes files that failed to get
    // there.
    if (batch.stampsChanged) {
        std::string text;
        text.reserve(batch.sites.size() * 96);
        for (const BatchSite& site : batch.sites) {
            // Comes before names.front(), since a site that was never reached has neither digest
            // nor names. The file is rebuilt from this batch alone, which drops the lines of sites
            // no longer listed.
            if (site.digest.empty()) continue;
            text += site.names.front();
            text += ' ';
            text += site.digest;
            text += ' ';
            text += std::to_string(site.notBefore);
            text += ' ';
            text += std::to_string(site.notAfter);
            text += '\n';
        }
        // The stamps only spare checks: one that cannot be written costs the
        // next click its checks, nothing more.
        WriteFileAtomically(dir, kStampsFile, text, 0600);
    }
    return {};
}

}  // namespace ormeau::tls
