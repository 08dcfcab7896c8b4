// Fakes of the platform services that record what the core asked of them,
// and a temporary working directory with real files.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/services.h"
#include "core/view.h"
#include "platform/os_files.h"
#include "platform/system_hosts_file.h"

namespace ormeau::testing {

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

class FakeDesktop : public Desktop {
public:
    std::vector<std::string> calls;  // in order: "clipboard", "info", "failure", "busy", ...
    std::string clipboard;
    std::vector<std::string> infoMessages;
    std::vector<Failure> failures;
    int busyDepth = 0;
    bool busyDuringClipboard = false;
    bool busyDuringInfo = false;

    void SetClipboardText(const std::string& text) override;
    void ShowInfoMessage(const std::string& text) override;
    void ShowFailure(const Failure& failure) override;
    void SetBusyCursor(bool busy) override;
    void KeepWindowPainted() override;
    void MinimiseMainWindow() override;
    void BringMainWindowBack() override;
    void UnloadMainWindow() override;

    // Questions asked, and the answers given in turn (the question's escape
    // once they run out).
    std::vector<std::string> questions;
    std::vector<std::size_t> answers;
    std::size_t Ask(const std::string& question, const std::vector<std::string>& buttons,
                    std::size_t escape) override;
    // Waits that dropped the user's input: how deep now, how many in all.
    int droppingDepth = 0;
    int droppingWaits = 0;
    bool droppingDuringInfo = false;
    void BeginDroppingInput() override;
    void EndDroppingInput() override;

    std::function<void()> onUnload;     // what unloading the window runs
    std::function<void()> onClipboard;  // e.g. to raise a failure
    // The progress bar: each (done, total) shown; "Annuler" pressed once
    // `done` reaches `cancelAt`; how often it was taken away.
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    std::size_t cancelAt = SIZE_MAX;
    int progressEnded = 0;
    bool ShowProgress(const std::string& /*what*/, std::size_t done, std::size_t total) override {
        progress.emplace_back(done, total);
        return done < cancelAt;
    }
    void EndProgress() override { ++progressEnded; }
};

class FakeLauncher : public Launcher {
public:
    struct Call {
        Command command;
        // What the launcher would call when the program failed while watched,
        // and when it started well.
        FailedEndHandler onFailedEnd;
        StartedHandler onStarted;
    };
    std::vector<Call> calls;
    // Programs whose start fails.
    std::vector<std::string> failing;
    // Runs first at every start, given its command.
    std::function<void(const Command&)> onRun;
    void RunCommand(const Command& command, FailedEndHandler onFailedEnd,
                    StartedHandler onStarted = {}) override;
};

// Records the notifications, each as "summary | body", with its urgency.
class FakeNotifications : public Notifications {
public:
    struct Notice {
        std::string summary;
        std::string body;
        Urgency urgency;
    };
    std::vector<Notice> notices;
    // Runs first at every notification, e.g. to look at the desktop's calls.
    std::function<void()> onNotify;
    void Notify(const std::string& summary, const std::string& body, Urgency urgency) override {
        if (onNotify) onNotify();
        notices.push_back({summary, body, urgency});
    }
    // Whether a notification service is there.
    bool available = true;
    bool Available() override { return available; }
};

class FakeSystemDirectory : public SystemDirectory {
public:
    explicit FakeSystemDirectory(std::string dir) : dir_(std::move(dir)) {}
    std::string Get() override { return dir_; }

private:
    std::string dir_;
};

// The system hosts file at a path the test chooses, read and written through
// the given file service.
class PathSystemHosts : public SystemHostsFile {
public:
    PathSystemHosts(FileService& files, std::string path) : path(std::move(path)), files_(files) {}
    std::string Path() override { return path; }
    std::string Read() override { return files_.ReadAll(path); }
    std::optional<FileStamp> Stamp() override;
    void Rewrite(const HostsWrite& write) override { files_.ReplaceSystemFile(path, write); }

    std::string path;

private:
    FileService& files_;
};

// The real file service, with failures injected into chosen operations.
class FaultyFileService : public FileService {
public:
    explicit FaultyFileService(std::string workingDirectory) : real_(std::move(workingDirectory)) {}

    // "ReadAll", "SameContent", "ReplaceFile", "ReplaceSystemFile",
    // "RemoveLeftovers", each with the failure it raises.
    std::map<std::string, Failure> failWith;
    std::vector<std::string> calls;  // "Op path"
    // Runs first in every operation, given its name: to raise anything else.
    std::function<void(const std::string& op)> onCall;

    std::string ReadAll(const std::string& path, std::size_t limit = kNoLimit) override;
    bool SameContent(const std::string& a, const std::string& b) override;
    void ReplaceFile(const std::string& path, const Content& content,
                     const std::string& backup = {}) override;
    void ReplaceSystemFile(const std::string& path, const HostsWrite& write) override;
    void CreateNew(const std::string& path, const Content& content) override;
    void RemoveLeftovers(const std::string& path) override;
    std::optional<FileStamp> Stamp(const std::string& path) override;
    std::uint64_t DigestOf(const std::string& path) override;
    void ClaimWorkingDirectory() override;

private:
    void Check(const std::string& op, const std::string& path);
    OsFileService real_;
};

// Records every View call as a line of text.
class RecordingView : public View {
public:
    std::vector<std::string> calls;
    bool failProxyIcon = false;

    void ShowSystemHostsPath(const std::string& path) override;
    void ShowHostsStatus(HostsStatus status) override;
    void ShowProxyIcon(const std::string& path) override;
    void ShowProxyAutoFlag(bool set) override;
    void ShowAutoFlag(bool set) override;
    void SetListHeight() override;
    void EntriesAppended(std::size_t first, std::size_t count) override;
    void EntryRemoved(std::size_t index) override;
    void EntryInserted(std::size_t index) override;
    void ListReplaced() override;
    void EditTextsChanged() override;
};

// Records each site job: the hosts write's mode (if any) and the site's input.
class FakeWebSite : public WebSite {
public:
    struct Served {
        std::optional<HostsWrite::Mode> hostsMode;
        std::string site;
        std::optional<std::string> https;  // the https job's input, when there is one
    };
    std::vector<Served> served;
    // Raised by the next Serve, when set.
    std::optional<Failure> failWith;
    // Runs the hosts write, when set (the hosts file is then written).
    SystemHostsFile* hosts = nullptr;
    // When set, the inputs are copied on a thread of their own and this runs
    // meanwhile, as the privileged route copies them into the helper's input
    // while the window paints.
    std::function<void()> whileCopying;

    void Serve(const SiteJob& job) override;
};

// Keeps what it is asked to watch; a test calls `changed` as the watch would.
class FakeFileWatch : public FileWatch {
public:
    std::string path;
    std::function<void()> changed;
    void Watch(const std::string& watched, std::function<void()> then) override {
        path = watched;
        changed = std::move(then);
    }
};

// What a test may change in its FakePlatform (or PlatformOf).
struct PlatformOptions {
    // The system hosts file's directory; the working directory when empty.
    std::string systemDirectory = {};
    // Another desktop than the fake one, made before the platform and kept after it.
    Desktop* desktop = nullptr;
    // Another launcher than the fake one, likewise.
    Launcher* launcher = nullptr;
};

// A platform over a file service and a system hosts file that a test made
// itself, every other service a fake held here (or the desktop and launcher
// the options give). A new service's fake is one more member here, put into
// `platform` by its name (a service left out does not build).
class PlatformOf {
public:
    PlatformOf(FileService& files, SystemHostsFile& systemHosts,
               SystemDirectory* directory = nullptr, const PlatformOptions& options = {})
        : platform{.files = files,
                   .desktop = options.desktop ? *options.desktop : desktop,
                   .launcher = options.launcher ? *options.launcher : launcher,
                   .systemHosts = systemHosts,
                   .webSite = webSite,
                   .notifications = notifications,
                   .systemDirectory = directory ? *directory : systemDirectory,
                   .fileWatch = fileWatch,
                   // A test that needs one of these sets its own.
                   .https = nullptr,
                   .listWatch = nullptr,
                   .listLock = nullptr,
                   .pages = nullptr} {}
    PlatformOf(const PlatformOf&) = delete;
    PlatformOf& operator=(const PlatformOf&) = delete;

    FakeDesktop desktop;
    FakeLauncher launcher;
    FakeNotifications notifications;
    FakeSystemDirectory systemDirectory{"/"};
    FakeWebSite webSite;
    FakeFileWatch fileWatch;
    Platform platform;
};

// The platform of a test: the files of a working directory through `Files`
// (the real OsFileService, or FaultyFileService), the fake desktop and
// launcher, and the real system hosts file in a directory the test chooses.
// A test reaches each service through its member; the core is handed
// `platform`.
template <class Files = OsFileService>
class FakePlatform {
public:
    explicit FakePlatform(const std::string& workingDirectory, PlatformOptions options = {})
        : files(workingDirectory),
          systemDirectory(options.systemDirectory.empty() ? workingDirectory
                                                          : options.systemDirectory),
          systemHosts(files, systemDirectory),
          fakes(files, systemHosts, &systemDirectory, options) {
        webSite.hosts = &systemHosts;
    }
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    Files files;
    FakeSystemDirectory systemDirectory;
    DirectSystemHostsFile systemHosts;
    PlatformOf fakes;
    FakeDesktop& desktop = fakes.desktop;
    FakeLauncher& launcher = fakes.launcher;
    FakeNotifications& notifications = fakes.notifications;
    FakeWebSite& webSite = fakes.webSite;
    FakeFileWatch& fileWatch = fakes.fileWatch;
    Platform& platform = fakes.platform;
};

}  // namespace ormeau::testing
