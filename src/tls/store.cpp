/*
 * Keeps certificates and keys as small files in one directory tree and makes them again when what
 * is there no longer serves. Both loading functions follow the same path: make the directory, read
 * the files, have the set checked, and only when that fails make a new set and write it file by
 * file. Reads and writes go through ReadSmallFile and WriteFileAtomically, which hand back errno
 * values that the loading functions turn into French messages. The authority has to be loaded
 * first, since issuing a site takes it as an argument. No state is held between calls; the
 * directory is the only memory.
 */
#include "tls/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "posix/fd.h"

namespace ormeau::tls {
namespace {

// A certificate or key is a few KiB; an authority's, that names every site,
// up to about 2 MiB.
constexpr std::size_t kMaxFile = std::size_t{4} << 20;

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Flushing a file does not flush its entry in the directory, so a rename lasts through a power cut
// only after this.
int SyncDirectory(const std::string& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

// An empty `dir` gives a path relative to the working directory; "ca" and "ca/" both give
// "ca/name".
std::string Join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

// Works by recursion from the deepest missing parent down. A directory already there keeps its
// mode: 0700 is given only to those made here.
int MakePrivateDirectory(const std::string& dir) {
    if (dir.empty()) return ENOENT;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        // With "/a/ca/" the parent is "/a/ca", made first; the mkdir of "/a/ca/" then meets
        // EEXIST, which counts as success, as it does when another process made the directory
        // since the stat.
        if (const int err = MakePrivateDirectory(dir.substr(0, slash))) return err;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

int WriteFileAtomically(const std::string& dir, const std::string& name, const std::string& content,
                        unsigned mode) {
    // The temporary file stands in the same directory because rename is atomic only within one
    // filesystem. The process number keeps two processes apart, not two threads writing the same
    // name.
    const std::string temporary = Join(dir, "." + name + "." + std::to_string(::getpid()) + ".tmp");
    ::unlink(temporary.c_str());
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(mode)));
    if (fd.get() < 0) return errno;
    // The mode given to open is narrowed by the umask; this sets it exactly, before any content is
    // written.
    int err = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
    if (!err) err = WriteFull(fd.get(), content.data(), content.size());
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    // Close runs even after a failure, but its result counts only when nothing failed earlier, so
    // the first error is the one returned.
    if (const int closed = fd.Close(); !err) err = closed;
    if (!err && ::rename(temporary.c_str(), Join(dir, name).c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temporary.c_str());
        return err;
    }
    // An error from here comes after the rename: the new content is already in place.
    return SyncDirectory(dir);
}

std::optional<std::string> ReadSmallFile(const std::string& path, int& err) {
    err = 0;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the check
    // for a regular file then refuses.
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
    // One byte more than it holds: a file that grew since is seen.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    if ((err = ReadFull(fd.get(), bytes.data(), bytes.size(), got)) != 0) return std::nullopt;
    // For a file of 1000 bytes the buffer holds 1001: reading 1001 means it grew, while reading
    // 990 is accepted and the result cut to 990.
    if (got > static_cast<std::size_t>(st.st_size)) {
        err = EAGAIN;  // it grew while being read
        return std::nullopt;
    }
    bytes.resize(got);
    return bytes;
}

std::optional<Authority> ReadAuthority(const std::string& dir) {
    int err = 0;
    auto root = ReadSmallFile(Join(dir, kAuthorityCertificateFile), err);
    auto issuer = ReadSmallFile(Join(dir, kIssuerCertificateFile), err);
    auto key = ReadSmallFile(Join(dir, kIssuerKeyFile), err);
    if (!root || !issuer || !key) return std::nullopt;
    Authority found{*root, {*issuer, *key}};
    if (!IsAuthority(found)) return std::nullopt;
    return found;
}

Result<Authority> LoadOrMakeAuthority(const std::string& dir, const std::string& user,
                                      const std::string& machine, const NameLimits& limits,
                                      std::time_t now, bool* replaced) {
    using R = Result<Authority>;
    if (replaced) *replaced = false;
    if (const int err = MakePrivateDirectory(dir)) {
        return R::Fail("Le dossier de l'autorité de certification locale ne peut être créé : " +
                       dir + " (" + ErrnoText(err) + ")");
    }
    // Read only for the error: a missing file leaves `err` at 0 and leads to a new authority, but
    // one that cannot be read stops here, so that it is not replaced.
    for (const char* name : {kAuthorityCertificateFile, kIssuerCertificateFile, kIssuerKeyFile}) {
        int err = 0;
        ReadSmallFile(Join(dir, name), err);
        if (err) {
            return R::Fail("L'autorité de certification locale est illisible : " + Join(dir, name) +
                           " (" + ErrnoText(err) + ")");
        }
    }
    if (auto found = ReadAuthority(dir); found && LimitsOf(found->root) == limits)
        return R{std::move(*found), {}};
    R made = MakeAuthority(user, machine, limits, now);
    if (!made) return made;
    for (const auto& [name, content, mode] :
         {std::tuple{kIssuerKeyFile, &made.value->issuer.key, 0600u},
          std::tuple{kIssuerCertificateFile, &made.value->issuer.certificate, 0644u},
          std::tuple{kAuthorityCertificateFile, &made.value->root, 0644u}}) {
        if (const int err = WriteFileAtomically(dir, name, *content, mode)) {
            return R::Fail("L'autorité de certification locale ne peut être enregistrée : " +
                           Join(dir, name) + " (" + ErrnoText(err) + ")");
        }
    }
    // The key of an authority whose names were not limited: it signs
    // nothing any more.
    if (::unlink(Join(dir, kOldAuthorityKeyFile).c_str()) == 0) SyncDirectory(dir);
    // Set only once all three files are written; a failed call leaves it false.
    if (replaced) *replaced = true;
    return made;
}

Result<Material> LoadOrIssueSite(const std::string& dir, const Authority& authority,
                                 const std::vector<std::string>& names, std::time_t now,
                                 bool* renewed) {
    using R = Result<Material>;
    if (renewed) *renewed = false;
    // Only the first name is checked here, as it becomes a file name below.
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
    // Read errors are not told apart from missing files: either way a new pair is issued.
    if (cert && key) {
        Material found{*cert, *key};
        if (RenewalNeeded(found, authority, names, now) == Renewal::None)
            return R{std::move(found), {}};
    }
    R made = IssueSite(authority, names, now);
    if (!made) return made;
    for (const auto& [name, content, mode] :
         {std::tuple{&keyName, &made.value->key, 0600u},
          std::tuple{&certName, &made.value->certificate, 0644u}}) {
        if (const int err = WriteFileAtomically(sites, *name, *content, mode)) {
            return R::Fail("Le certificat du site ne peut être enregistré : " + Join(sites, *name) +
                           " (" + ErrnoText(err) + ")");
        }
    }
    if (renewed) *renewed = true;
    return made;
}

}  // namespace ormeau::tls
