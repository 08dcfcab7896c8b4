// The services the core asks of its run time and of the operating system:
// small interfaces with no Qt in them, implemented in src/platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content.h"
#include "core/failure.h"
#include "core/hosts_block.h"

namespace ormeau {

namespace hostsfile {
class KnownBlock;
}

// What tells one state of a file from another without reading it: the file
// (device and inode), its size and its last changes, to the nanosecond.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, changed = 0;  // nanoseconds
    bool operator==(const FileStamp&) const = default;
};

// What a write of the system hosts file makes of the file: its kind, and the
// kind's own input. The block writes are made from the file as it stands when
// it is written (under the writer's lock), so that a line another program
// wrote meanwhile is kept. Each kind is one row of the privileged jobs' table
// (src/privileged/jobs.h).
struct HostsWrite {
    enum class Mode {
        Replace,      // `content` is the whole new file
        SpliceBlock,  // `content` is the list's lines, the block's new lines; the rest stays
        RemoveBlock,  // `content` is the default line, put where no entry is left once the block
                      // goes
    };
    // The whole new file.
    HostsWrite(const Content& whole) : mode(Mode::Replace), content(whole) {}  // NOLINT
    // The list's lines, each followed by CR LF, `lines` of them.
    static HostsWrite Block(const Content& lines, std::uint64_t count) {
        HostsWrite write(lines);
        write.mode = Mode::SpliceBlock;
        write.lines = count;
        return write;
    }
    // The default line, without a line end.
    static HostsWrite Unblock(const Content& defaultLine) {
        HostsWrite write(defaultLine);
        write.mode = Mode::RemoveBlock;
        return write;
    }

    Mode mode;
    const Content& content;
    std::uint64_t lines = 0;
    // What the writer of the system hosts file already knows of it; set by
    // the file itself (src/platform), never by the core.
    hostsfile::KnownBlock* known = nullptr;
};

// Files, read and written as bytes. Relative paths are resolved against the
// working directory the implementation was given. Every operation opens,
// works and closes before it returns; none leaves a file open. Only regular
// files are read or written: a directory, a FIFO or a device fails at once.
class FileService {
public:
    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

    virtual ~FileService() = default;

    // The whole content. Fails when the file is missing or is no regular
    // file, cannot be read, is larger than `limit` or than memory can hold
    // ("Mémoire insuffisante").
    virtual std::string ReadAll(const std::string& path, std::size_t limit = kNoLimit) = 0;

    // Whether the two files hold the same bytes, read piece by piece; fails
    // when either cannot be read.
    virtual bool SameContent(const std::string& a, const std::string& b) = 0;

    // Replaces the file at `path` (through a symbolic link: the file it names,
    // in that file's directory) with `content`, keeping its owner, group and
    // mode. When `backup` is not empty, the old content is kept there first,
    // replacing what the backup held. The new content is written and flushed
    // beside the file, then takes its name in one step: a failure or a crash
    // at any moment leaves a whole old or new file under the name, and the
    // backup whole. Where no new file can take the name (a directory that may
    // not be written, a bind-mounted file) the file is rewritten in place,
    // space claimed first, after the backup is flushed. Until the new content
    // has the file's name, the backup's previous content is kept aside, and
    // put back when that last step fails. Fails, changing nothing, when the
    // backup cannot be kept at all, is no regular file, or is (or leads to)
    // the file itself.
    virtual void ReplaceFile(const std::string& path, const Content& content,
                             const std::string& backup = {}) = 0;

    // Replaces the system hosts file: by a new file with the same owner, mode
    // and extended attributes, renamed over it, wherever it can be; in place
    // where renaming cannot work (a bind mount). A block write on a file
    // whose block is damaged fails with "bloc endommagé" (1201), naming the
    // file and the line, and changes nothing.
    virtual void ReplaceSystemFile(const std::string& path, const HostsWrite& write) = 0;

    // Writes a new file `path` whole (beside it first, flushed, then linked
    // under its name); fails with "Le fichier existe déjà" (58), changing
    // nothing, when a file of that name is there. Run as root, the new file
    // is given the owner of its directory.
    virtual void CreateNew(const std::string& path, const Content& content) = 0;

    // Removes the temporary files that a write of `path` left behind when
    // its process was killed. Nothing is reported.
    virtual void RemoveLeftovers(const std::string& path) = 0;

    // The stamp of the file at `path` (through a symbolic link: of the file
    // it names); none for a missing file, which is not a failure.
    virtual std::optional<FileStamp> Stamp(const std::string& path) = 0;
    // The Digest of the file's whole content, read piece by piece.
    virtual std::uint64_t DigestOf(const std::string& path) = 0;

    // Claims the working directory for this process, for as long as it runs:
    // a second process that claims it fails with "ORMEAU est déjà ouvert dans
    // ce dossier de travail" (1401). The claim ends with the process, however
    // it ends.
    virtual void ClaimWorkingDirectory() = 0;
};

// A program to start: the program and its arguments, kept apart so that no
// character in them can change what runs, and the command line as the user
// sees it (the subject of a failure).
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    std::string commandLine;
    // Watched until it ends (within a bound of minutes), not its first
    // seconds only.
    bool watchToItsEnd = false;
};

// How a started program ended while it was watched: its exit code, or the
// signal that stopped it, and the last line it wrote on its standard error.
struct ProgramEnd {
    bool signalled = false;
    int status = 0;  // the exit code, or the signal's number
    std::string lastErrorLine;
};

// Called when a started program ends with a failure (a non-zero exit code or
// a signal) while it is watched.
using FailedEndHandler = std::function<void(const ProgramEnd&)>;
// Called when a started program is seen to have started well: it ended with
// exit code 0 while watched, or still ran when the watch ended.
using StartedHandler = std::function<void()>;

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts the program and returns at once; never blocks on it. Fails when
    // the program cannot be started. The program is then watched for its
    // first seconds: when it ends in that time with a non-zero exit code or a
    // signal, `onFailedEnd` is called later, on the window's thread, from its
    // event loop (never from within RunCommand). A program that ends well, or
    // still runs when the watch ends, is left alone, and `onStarted` is
    // called in the same way. A command marked `watchToItsEnd` is watched
    // for longer (the web server's command, which may wait for the
    // administrator's password before it ends).
    virtual void RunCommand(const Command& command, FailedEndHandler onFailedEnd,
                            StartedHandler onStarted = {}) = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void SetClipboardText(const std::string& text) = 0;
    // Puts on the clipboard the text that `write` writes straight into the
    // clipboard's own buffer of `bound` bytes, and returns how many it wrote:
    // a long text is never copied. This default goes through a string.
    virtual void SetClipboardTextWrittenBy(std::size_t bound,
                                           const std::function<std::size_t(char*)>& write) {
        std::string text(bound, '\0');
        text.resize(write(text.data()));
        SetClipboardText(text);
    }
    // Lets the window repaint while a long operation works, or before the
    // next step of one (a started program's window, then the minimising).
    // Input waiting is left for the event loop, so that no click runs
    // another operation meanwhile. By default nothing.
    virtual void KeepWindowPainted() {}
    // From Begin to End of such an operation (see InputDropped), the mouse,
    // the keyboard and the window's close button do nothing: what the user
    // clicked or typed meanwhile is dropped, never run afterwards. Waits may
    // nest. By default nothing.
    virtual void BeginDroppingInput() {}
    virtual void EndDroppingInput() {}
    // A long operation's progress: a bar saying "DONE sur TOTAL" under
    // `what`, with an "Annuler" button, over the window (which it keeps
    // from input) and painted with it; shown once the work has lasted a
    // moment, gone at EndProgress. Returns false once "Annuler" was pressed. By default
    // nothing shows and nothing is cancelled.
    virtual bool ShowProgress(const std::string& /*what*/, std::size_t /*done*/,
                              std::size_t /*total*/) {
        return true;
    }
    virtual void EndProgress() {}
    // A modal question titled "ORMEAU" with one button for each of
    // `buttons`, in order; returns the index of the button pressed. Closing
    // the box answers `escape`. By default nothing is asked: `escape`.
    virtual std::size_t Ask(const std::string& /*question*/,
                            const std::vector<std::string>& /*buttons*/, std::size_t escape) {
        return escape;
    }
    // Modal box: information icon, one OK button, title "ORMEAU".
    virtual void ShowInfoMessage(const std::string& text) = 0;
    // Modal box titled "ORMEAU" with the failure's number, text and subject.
    virtual void ShowFailure(const Failure& failure) = 0;
    // The hourglass for the whole screen, or back to the default cursor.
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void MinimiseMainWindow() = 0;
    // A minimised or hidden main window shown again, raised and given the
    // focus, so that what comes next is seen. By default nothing.
    virtual void BringMainWindowBack() {}
    // Unloading the main window runs the shut-down.
    virtual void UnloadMainWindow() = 0;
};

class SystemDirectory {
public:
    virtual ~SystemDirectory() = default;
    // The directory that holds the system hosts file ("/etc/" on Linux); a
    // missing "/" at its end is added by the core.
    virtual std::string Get() = 0;
};

// The system hosts file that the list is loaded into. Reading it needs no
// privilege; rewriting it may (only root may write /etc/hosts).
class SystemHostsFile {
public:
    virtual ~SystemHostsFile() = default;
    // Its full path, as the window shows it.
    virtual std::string Path() = 0;
    // Its stamp now; none when it is missing or the stamp cannot be had.
    virtual std::optional<FileStamp> Stamp() { return std::nullopt; }
    // Its whole content; fails when it is missing or cannot be read.
    virtual std::string Read() = 0;
    // Where the program's block stands in the content the last Read gave
    // (block mode): a block write while the file stays as it was then may
    // read only the lines around the block. By default nothing is kept.
    virtual void BlockFound(const hostsblock::Place& /*place*/) {}
    // Writes it as `write` says (the whole file, or the program's block);
    // fails with the file left as it was.
    virtual void Rewrite(const HostsWrite& write) = 0;
};

// Tells when a file may have changed on disk: written where it stands,
// replaced by a rename, created or removed, by this program or another one.
class FileWatch {
public:
    virtual ~FileWatch() = default;
    // From now on, calls `changed` on the program's own thread, after the
    // file at `path` may have changed; a burst of changes gives one call a
    // few milliseconds after its end. A later call replaces the watch.
    virtual void Watch(const std::string& path, std::function<void()> changed) = 0;
};

// One site of the list served over HTTPS: its address and its names.
struct HttpsSite {
    std::string address;
    std::vector<std::string> names;
};

// A site's certificate and private key, PEM.
struct SiteCertificate {
    std::string certificate;
    std::string key;
};

// The user's local certificate authority, the sites' certificates it signs,
// and the trust that the user's browsers and the system give it. Every
// French line it gives names one place that does not trust the authority
// (or must be restarted to) with what to do.
class HttpsTrust {
public:
    virtual ~HttpsTrust() = default;
    // The authority's root certificate as it is kept (its key was thrown
    // away; the issuer's never leaves the user's directory). Fails with 1502
    // when there is none yet.
    virtual std::string AuthorityCertificate() = 0;
    // The certificate and key of a site for all its names, signed by the
    // authority kept, made again when the names changed or its end is near.
    // Fails with 1502.
    virtual SiteCertificate CertificateFor(const std::vector<std::string>& names) = 0;
    // What the helper's https job reads (src/tls/https_input.h): the
    // authority's certificates, the authority made or made again so that it
    // vouches for exactly the names of `sites` (each the names of one site),
    // and for each site its certificate and key, made or renewed as needed;
    // with no `sites`, the text that turns HTTPS off. Fails with 1502.
    virtual std::string HelperInput(const std::vector<std::vector<std::string>>* sites) = 0;
    // The same for "Lancer Apache...", the certificates made while
    // `progress` (done, total) is told how far the work is; none when it
    // answered false (Annuler): then nothing was made or kept. What was
    // made is kept in the user's directory by KeepMadeCertificates, once
    // the helper has served it; a click that fails or stops keeps nothing.
    using Progress = std::function<bool(std::size_t done, std::size_t total)>;
    virtual std::optional<std::string> MakeHelperInput(
        const std::vector<std::vector<std::string>>* sites, const Progress& /*progress*/) {
        return HelperInput(sites);
    }
    // `whileWaiting` runs every few milliseconds while the files are written.
    virtual void KeepMadeCertificates(const std::function<void()>& /*whileWaiting*/) {}
    // Puts the authority into each of the user's browsers' stores that does
    // not trust it yet, as the user, and takes the user's earlier ones out;
    // then the lines of the places that do not trust it, still trust an
    // earlier one, or would take a certificate for a name outside the list,
    // and of the Firefox profiles with DNS over HTTPS.
    virtual std::vector<std::string> TrustInBrowsers() = 0;
    // The same on demand (a store made since the last click is filled
    // there, with no password); a line that says so when there is no
    // authority yet.
    virtual std::vector<std::string> UntrustingBrowsers() = 0;
    // Whether https://NAME/ of the site answers with a certificate that the
    // system's store trusts: empty when it does, else its line.
    virtual std::string ProbeSite(const HttpsSite& site) = 0;
};

// The desktop's notifications: a short message shown apart from the window,
// also while it is minimised (the freedesktop notification service on
// Linux). Where the desktop has no such service nothing shows, nothing fails
// and nothing waits.
class Notifications {
public:
    enum class Urgency { Normal, Critical };
    virtual ~Notifications() = default;
    virtual void Notify(const std::string& summary, const std::string& body, Urgency urgency) = 0;
    // Whether a notification service is there to show them; where none is,
    // the window says in a box what a notification would have. By default
    // there is one.
    virtual bool Available() { return true; }
};

// The program's own Apache site, made and served as root in one job (see
// src/privileged/apache_site.h): the site file of the entries, its link, each
// site's missing folder, Apache's test, then a start or a graceful reload.
struct SiteJob {
    // A write of the system hosts file done first, in the same job; or none.
    const HostsWrite* hostsWrite = nullptr;
    // Root, Email and the entries, as vhosts' SiteInput writes them.
    const Content& site;
    // The sites' HTTPS, done first in the same job (src/tls/https_input.h):
    // the authority's certificate and each site's; or none.
    const Content* https = nullptr;
};

class WebSite {
public:
    virtual ~WebSite() = default;
    // Fails, naming what failed, with the site file and its link as they
    // were (a hosts write done first stays done).
    virtual void Serve(const SiteJob& job) = 0;
};

// One site of the program's Apache site as a browser reaches it: the
// entry's address, the site's name, its document directory (without its
// last "/"), whether HTTPS serves it too, and whether to ask it for its page
// (the others are known only by their pages, to tell which site answered).
struct SitePage {
    std::string address;
    std::string name;
    std::string directory;
    bool https = false;
    bool ask = true;
};
// A site served now by the program's site file: its name and directory.
struct ServedSite {
    std::string name;
    std::string directory;
};
// The pages of the program's sites, as a browser gets them.
class SitePages {
public:
    virtual ~SitePages() = default;
    // The sites of the program's site file as it stands, before it is
    // written again; none when there is none.
    virtual std::vector<ServedSite> Served() = 0;
    // Whether a site's folder holds anything but the page the site job
    // made in it: the user's work.
    virtual bool HoldsWork(const std::string& directory) = 0;
    // Asks each site marked `ask` for "/" over HTTP, and over HTTPS where it
    // is served so; each French line names one site that does not answer
    // with its own page, why, and what to do (with Apache's own error line
    // for that request where it can be read).
    virtual std::vector<std::string> Unanswered(const std::vector<SitePage>& sites) = 0;
    // The folders of the user's own that the last Unanswered found Apache
    // may not cross (a 403 for want of the search right), and the grant of
    // that right to Apache's user alone, as the user, by an ACL entry
    // ("setfacl -m u:www-data:x"); it fails naming the folder. By default
    // there are none.
    virtual std::vector<std::string> FoldersToOpen() { return {}; }
    virtual void OpenToApache(const std::string& /*folder*/) {}
};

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

// Every service the core asks for; an operation takes the whole platform
// and reaches the services it needs there.
struct Platform {
    FileService& files;
    Desktop& desktop;
    Launcher& launcher;
    SystemHostsFile& systemHosts;
    WebSite& webSite;
    Notifications& notifications;
    SystemDirectory& systemDirectory;
    FileWatch& fileWatch;
    // Local HTTPS, where the program has it.
    HttpsTrust* https = nullptr;
    // The list file's watch (a window that reloads the list when a command
    // changed it) and the lock shared with the command line, where the
    // program has them.
    FileWatch* listWatch = nullptr;
    ListLock* listLock = nullptr;
    // The sites' pages asked for after they are served, where the program
    // has them.
    SitePages* pages = nullptr;
};

}  // namespace ormeau
