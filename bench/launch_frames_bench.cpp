// "Lancer Apache..." with Site=Oui and Https=Oui for SITES sites, as the
// window runs it (ServeSite, its certificates made by the real
// LocalHttpsTrust in a temporary directory, its progress shown by the real
// QtDesktop over a shown window, offscreen), the root side's job a fake that
// takes its input: how long the window's event loop went unserved at most
// (a timer of 1 ms, its longest gap), for a first click and for a click that
// changes nothing. Target: no gap over 50 ms.
//
// Usage: launch_frames_bench [SITES]   (10,000 by default)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/app_state.h"
#include "launch/launch.h"
#include "platform/local_https.h"
#include "platform/qt_desktop.h"
#include "support/fakes.h"

namespace {

using namespace ormeau;

double Click(AppState& state, Platform& platform, testing::RecordingView& view, double& whole) {
    QElapsedTimer since, gap;
    double longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    tick.start();
    QTimer::singleShot(0, [&] {
        since.start();
        gap.start();
        ServeSite(state, platform, view);
        longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6);
        whole = static_cast<double>(since.nsecsElapsed()) / 1e6;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const char* env = std::getenv("ORMEAU_BENCH_DIR");
    const std::filesystem::path root =
        std::filesystem::path(env ? env : ORMEAU_BENCH_DIR) / "frames";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "home");
    QWidget window;
    window.resize(400, 300);
    window.show();
    QtDesktop desktop(&window);
    testing::PlatformOptions options;
    options.desktop = &desktop;
    testing::FakePlatform<> services(root.string(), options);
    LocalHttpsPlaces places;
    places.home = (root / "home").string();
    places.authorityDir = (root / "ca").string();
    places.user = "alice";
    places.machine = "poste-7";
    places.stores.home = places.home;
    LocalHttpsTrust https(places);
    Platform& platform = services.platform;
    platform.https = &https;
    // The root side's job takes its input as the privileged route does: copied
    // on a thread of its own while the window paints.
    services.webSite.whileCopying = [&desktop] { desktop.KeepWindowPainted(); };
    AppState state;
    state.settings.siteMode = "Oui";
    state.settings.httpsMode = "Oui";
    state.settings.sitesRoot = "/var/www";
    state.settings.serverAdmin = "webmaster";
    for (std::size_t i = 0; i < count; ++i)
        state.hostList.push_back("127.0.0.1 www.site" + std::to_string(i) + ".test");
    testing::RecordingView view;
    std::printf("launch_frames_bench: %zu sites\n", count);
    for (const char* what : {"first click", "unchanged click"}) {
        double whole = 0;
        const double longest = Click(state, platform, view, whole);
        std::printf(
            "  %-16s longest wait of the window's loop %7.1f ms (target <= 50)%s, the "
            "click %.1f ms\n",
            what, longest, longest <= 50 ? "" : "  ABOVE TARGET", whole);
    }
    std::filesystem::remove_all(root);
    return services.webSite.served.size() == 2 ? 0 : 1;
}
