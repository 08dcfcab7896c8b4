// ORMEAU: the hosts list of a local Apache server, in one window.
#include <unistd.h>

#include <QApplication>
#include <optional>

#include "app/command_line.h"
#include "core/failure_reporting.h"
#include "core/settings.h"
#include "core/startup.h"
#include "platform/file_watch.h"
#include "platform/list_lock.h"
#include "platform/local_https.h"
#include "platform/os_files.h"
#include "platform/process_launcher.h"
#include "platform/qt_desktop.h"
#include "platform/qt_read_waiter.h"
#include "platform/session_bus.h"
#include "platform/site_pages.h"
#include "platform/startup_feedback.h"
#include "platform/system_hosts_file.h"
#include "ui/main_window.h"

namespace {

// The system hosts file is summed up and the list file made into the list
// while the window system and the window are set up, through services of
// their own; the start-up then finds both ready, unless a file changed
// meanwhile. The system hosts file read ahead is the one the window then
// writes, so that the block found there is known to its first write.
struct ReadAhead {
    ormeau::OsFileService files;
    ormeau::OsSystemDirectory directory;
    ormeau::DirectSystemHostsFile directHosts{files, directory};
    std::optional<ormeau::StartUpReadAhead> ahead;

    ormeau::StartUpReadAhead* started() { return ahead ? &*ahead : nullptr; }
};

// Starts the read-ahead from the settings as `files` reads them. A settings
// file that cannot be read is the start-up's to report; a missing one is
// also explained on the standard error, and from a terminal only there, with
// no window: then the program's exit status.
std::optional<int> StartReadingAhead(ReadAhead& readAhead, ormeau::FileService& files) {
    try {
        ormeau::Settings settings;
        ormeau::ReadSettings(settings, files);
        readAhead.ahead.emplace(readAhead.files, &readAhead.directHosts, settings);
    } catch (const ormeau::Failure& f) {
        if (f.number() == ormeau::failure::kFileNotFound) {
            ormeau::SayWhereTheSettingsAre();
            if (::isatty(STDERR_FILENO)) return 1;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// One window per working directory: a second start there brings the first
// one to the front and ends well. Without a session bus, or without an
// answer, the start-up says that the directory is taken.
enum class Claim { Claimed, Taken, HandedOver };

Claim ClaimWorkingDirectory(ormeau::FileService& files) {
    try {
        files.ClaimWorkingDirectory();
        return Claim::Claimed;
    } catch (const ormeau::Failure& f) {
        if (f.number() == ormeau::failure::kAlreadyRunning &&
            ormeau::WindowOnSessionBus::AskToComeBack({})) {
            return Claim::HandedOver;
        }
    }
    return Claim::Taken;
}

// The window's services: the real ones, made once the window system is up,
// over the file service and the system hosts file of the read-ahead.
struct WindowServices {
    WindowServices(ormeau::OsFileService& fileService, ormeau::DirectSystemHostsFile& direct)
        : files(fileService), directHosts(direct) {}
    WindowServices(const WindowServices&) = delete;
    WindowServices& operator=(const WindowServices&) = delete;

    ormeau::OsFileService& files;
    ormeau::DirectSystemHostsFile& directHosts;
    ormeau::OsSystemDirectory systemDirectory;
    // Started programs are watched for their first seconds from the window's
    // event loop; one that fails then is shown in the failure box.
    ormeau::QtReadWaiter programWatch;
    ormeau::ProcessLauncher launcher{programWatch};
    ormeau::QtDesktop desktop;
    // The system hosts file: directly where this process may write it, else
    // through the privileged helper, while the window keeps painting (what
    // the user clicks meanwhile is dropped).
    ormeau::PrivilegedSystemHostsFile systemHosts{
        directHosts, ormeau::HelperRoute{"/usr/bin/pkexec", ORMEAU_HELPER_PATH}, desktop,
        [this] { desktop.KeepWindowPainted(); }};
    // The sites' local certificates and the browsers' trust in them, for the
    // user who runs the program.
    ormeau::LocalHttpsTrust https{ormeau::PlacesOfThisUser()};
    // The program's Apache site: one job of the same helper.
    ormeau::PrivilegedSite webSite{directHosts,
                                   ormeau::HelperRoute{"/usr/bin/pkexec", ORMEAU_HELPER_PATH},
                                   desktop, [this] { desktop.KeepWindowPainted(); }};
    ormeau::SessionBusNotifications notifications{ORMEAU_APP_ID};
    ormeau::InotifyFileWatch fileWatch;
    // The list file, watched so that what a command of the command line
    // wrote shows at once, and the lock the commands share.
    ormeau::InotifyFileWatch listWatch;
    ormeau::OsListLock listLock;
    // The sites' pages, asked for once they are served.
    ormeau::LocalSitePages pages{ormeau::SitePagesPlaces{}};

    ormeau::Platform platform{.files = files,
                              .desktop = desktop,
                              .launcher = launcher,
                              .systemHosts = systemHosts,
                              .webSite = webSite,
                              .notifications = notifications,
                              .systemDirectory = systemDirectory,
                              .fileWatch = fileWatch,
                              .https = &https,
                              .listWatch = &listWatch,
                              .listLock = &listLock,
                              .pages = &pages};
};

// The start-up into the window; false, with the failure shown, when the
// program cannot start (without its settings file, for one).
bool StartWindow(ormeau::AppState& state, WindowServices& services, ormeau::ui::MainWindow& window,
                 ReadAhead& readAhead) {
    try {
        ormeau::StartUp(state, services.platform, window, readAhead.started());
        return true;
    } catch (const ormeau::Failure& f) {
        ormeau::ReportFailure(services.desktop, f);
    } catch (const std::bad_alloc&) {
        ormeau::ReportOutOfMemory(services.desktop);
    } catch (const std::exception& e) {
        ormeau::ReportException(services.desktop, e);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = ormeau::AnswerCommandLine(argc, argv)) return *status;

    ormeau::OsFileService files;
    ReadAhead readAhead;
    if (const auto status = StartReadingAhead(readAhead, files)) return *status;

    // Read before the run time takes it out of the environment.
    const std::string startupId = ormeau::StartupId();
    QApplication app(argc, argv);
    ormeau::ui::PrepareApplication(app);

    ormeau::WindowOnSessionBus windowOnBus;
    const Claim claim = ClaimWorkingDirectory(files);
    if (claim == Claim::HandedOver) {
        ormeau::EndStartupFeedback(startupId);
        return 0;
    }

    WindowServices services(files, readAhead.directHosts);
    ormeau::AppState state;
    ormeau::ui::MainWindow window(state, services.platform);
    services.desktop.SetMainWindow(&window);
    if (claim == Claim::Claimed) {
        windowOnBus.Offer({}, [&services] { services.desktop.BringMainWindowBack(); });
    }
    if (!StartWindow(state, services, window, readAhead)) return 1;
    window.show();
    return app.exec();
}
