/*
 * Keeps an authority and the site certificates as pairs of small files and makes them on demand.
 * Both loading functions ensure the directory, read the two files, return a usable pair, or else
 * create one and write its key before its certificate. They differ on a damaged pair: an authority
 * whose certificate exists is left alone and reported, while a site's pair is issued again. Each
 * file is replaced atomically but a pair is not, so the checks made on loading are what catches
 * two files that do not match.
 */
#include "tls/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "platform/fd.h"

namespace ormeau::tls {
namespace {

constexpr std::size_t kMaxFile = 64 * 1024;

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// A rename is recorded in the directory, so it is sure to survive a power cut only once the
// directory itself is flushed.
int SyncDirectory(const std::string& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

// Works upwards until a directory exists, then creates the missing ones on the way back: for
// "/a/b/c" with only "/a" present, it makes "/a/b", then "/a/b/c". Directories already there keep
// their mode.
int MakePrivateDirectory(const std::string& dir) {
    if (dir.empty()) return ENOENT;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int err = MakePrivateDirectory(dir.substr(0, slash))) return err;
    }
    // EEXIST is accepted because another process may have made the directory since the stat, or
    // the recursion may have, when `dir` ends with a slash.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

// `err` keeps the first failure, and the later steps are skipped once it is set, so the rename
// happens only after the content is written, flushed and closed.
int WriteFileAtomically(const std::string& dir, const std::string& name, const std::string& content,
                        unsigned mode) {
    // Being in the same directory keeps the rename within one file system, and the process id
    // keeps two processes off each other's file. A leftover of that name is removed first, since
    // O_EXCL would refuse it.
    const std::string temporary = Join(dir, "." + name + "." + std::to_string(::getpid()) + ".tmp");
    ::unlink(temporary.c_str());
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(mode)));
    if (fd.get() < 0) return errno;
    // The mode given to open is reduced by the umask: 0644 under umask 077 would give 0600.
    int err = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
    if (!err) err = WriteFull(fd.get(), content.data(), content.size());
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    if (const int closed = fd.Close(); !err) err = closed;
    if (!err && ::rename(temporary.c_str(), Join(dir, name).c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temporary.c_str());
        return err;
    }
    // An error from here is returned although the new file is already in place.
    return SyncDirectory(dir);
}

std::optional<std::string> ReadSmallFile(const std::string& path, int& err) {
    err = 0;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the file type could be
    // checked. O_NOFOLLOW concerns only the last component of the path.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno != ENOENT) err = errno;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        err = errno;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFile) {
        err = EFBIG;
        return std::nullopt;
    }
    // The extra byte reveals a file that grew after fstat: reading 65537 bytes means too large,
    // rather than a silent cut at the limit.
    std::string bytes(kMaxFile + 1, '\0');
    std::size_t got = 0;
    if ((err = ReadFull(fd.get(), bytes.data(), bytes.size(), got)) != 0) return std::nullopt;
    if (got > kMaxFile) {
        err = EFBIG;
        return std::nullopt;
    }
    bytes.resize(got);
    return bytes;
}

Result<Material> LoadOrMakeAuthority(const std::string& dir, const std::string& user,
                                     const std::string& machine, std::time_t now) {
    using R = Result<Material>;
    if (const int err = MakePrivateDirectory(dir)) {
        return R::Fail("Le dossier de l'autorité de certification locale ne peut être créé : " +
                       dir + " (" + ErrnoText(err) + ")");
    }
    const std::string certPath = Join(dir, kAuthorityCertificateFile);
    const std::string keyPath = Join(dir, kAuthorityKeyFile);
    int certErr = 0, keyErr = 0;
    auto cert = ReadSmallFile(certPath, certErr);
    auto key = ReadSmallFile(keyPath, keyErr);
    // This must come before the creation below: a certificate that exists but cannot be read would
    // otherwise pass for a missing one and be overwritten.
    if (certErr || keyErr) {
        return R::Fail(
            "L'autorité de certification locale est illisible : " + (certErr ? certPath : keyPath) +
            " (" + ErrnoText(certErr ? certErr : keyErr) + ")");
    }
    if (cert) {
        Material found{*cert, key.value_or(std::string())};
        if (key && IsAuthority(found)) return R{std::move(found), {}};
        return R::Fail("L'autorité de certification locale est endommagée (" + certPath + ", " +
                       keyPath +
                       ") : mettez ce dossier de côté, puis cliquez sur « Lancer Apache... » pour "
                       "en créer une autre");
    }
    // Reached only without a certificate; a key found alone is overwritten.
    R made = MakeAuthority(user, machine, now);
    if (!made) return made;
    // The key first: a certificate never stands without its key.
    for (const auto& [name, content, mode] :
         {std::tuple{kAuthorityKeyFile, &made.value->key, 0600u},
          std::tuple{kAuthorityCertificateFile, &made.value->certificate, 0644u}}) {
        if (const int err = WriteFileAtomically(dir, name, *content, mode)) {
            return R::Fail("L'autorité de certification locale ne peut être enregistrée : " +
                           Join(dir, name) + " (" + ErrnoText(err) + ")");
        }
    }
    return made;
}

Result<Material> LoadOrIssueSite(const std::string& dir, const Material& authority,
                                 const std::vector<std::string>& names, std::time_t now,
                                 bool* renewed) {
    using R = Result<Material>;
    if (renewed) *renewed = false;
    // The first name becomes a file name, and a certifiable name holds no '/', so the paths built
    // from it stay inside the sites directory.
    if (names.empty() || !IsCertifiableName(names.front()))
        return R::Fail("Nom de site impropre à un certificat : " +
                       (names.empty() ? std::string() : names.front()));
    const std::string sites = Join(dir, kSitesDirectory);
    if (const int err = MakePrivateDirectory(sites)) {
        return R::Fail("Le dossier des certificats des sites ne peut être créé : " + sites + " (" +
                       ErrnoText(err) + ")");
    }
    const std::string certName = names.front() + ".pem";
    const std::string keyName = names.front() + ".key";
    int certErr = 0, keyErr = 0;
    auto cert = ReadSmallFile(Join(sites, certName), certErr);
    auto key = ReadSmallFile(Join(sites, keyName), keyErr);
    // A file that cannot be read counts as missing here, unlike for the authority, since a site's
    // pair can be issued again.
    if (cert && key) {
        Material found{*cert, *key};
        if (RenewalNeeded(found, authority, names, now) == Renewal::None)
            return R{std::move(found), {}};
    }
    R made = IssueSite(authority, names, now);
    if (!made) return made;
    // If writing stops between the two files, the new key sits beside the old certificate; the
    // next call finds that they do not match and issues both again.
    for (const auto& [name, content, mode] :
         {std::tuple{&keyName, &made.value->key, 0600u},
          std::tuple{&certName, &made.value->certificate, 0644u}}) {
        if (const int err = WriteFileAtomically(sites, *name, *content, mode)) {
            return R::Fail("Le certificat du site ne peut être enregistré : " + Join(sites, *name) +
                           " (" + ErrnoText(err) + ")");
        }
    }
    // Set only once both files are written, so a failure leaves it false.
    if (renewed) *renewed = true;
    return made;
}

}  // namespace ormeau::tls
