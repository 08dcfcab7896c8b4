// Runs the program's real start-up and one real operation on the real files
// of the working directory, without a window: what the fault-injection test
// runs under its shim, once per system call.
//
// Usage: fault_driver SYSTEM_DIRECTORY OPERATION
//   OPERATION: start (the start-up alone), save (one entry added, then
//   "✓ Enregistrer"), shutdown (a setting changed, then the shut-down that
//   writes hosts.ini), load ("Charger Hosts Windows"), empty ("Vider Hosts
//   Windows").
// Every failure box is printed on standard output as "FAILURE number subject".
// Counting by the shim starts (ORMEAU_FAULT_ARMED) when the operation does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/failure_reporting.h"
#include "core/list_file.h"
#include "core/startup.h"
#include "core/system_hosts.h"
#include "platform/os_files.h"
#include "platform/system_hosts_file.h"
#include "support/fakes.h"

namespace {

class PrintingDesktop final : public ormeau::Desktop {
public:
    int failures = 0;
    void SetClipboardText(const std::string&) override {}
    void ShowInfoMessage(const std::string&) override {}
    void ShowFailure(const ormeau::Failure& failure) override {
        ++failures;
        std::printf("FAILURE %d %s\n", failure.number(), failure.subject().c_str());
        std::fflush(stdout);
    }
    void SetBusyCursor(bool) override {}
    void MinimiseMainWindow() override {}
    void UnloadMainWindow() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SYSTEM_DIRECTORY start|save|shutdown|load|empty\n",
                     argv[0]);
        return 2;
    }
    const std::string operation = argv[2];
    PrintingDesktop desktop;
    ormeau::testing::FakePlatform<> services("", {.systemDirectory = argv[1], .desktop = &desktop});
    ormeau::OsFileService& files = services.files;
    ormeau::Platform& platform = services.platform;
    ormeau::AppState state;
    ormeau::View view;

    bool started = false;
    ormeau::RunReported(desktop, [&] {
        ormeau::StartUp(state, platform, view);
        started = true;
    });
    if (!started) return 1;

    ::setenv("ORMEAU_FAULT_ARMED", "1", 1);
    ormeau::RunReported(desktop, [&] {
        if (operation == "save") {
            state.hostList.push_back("127.0.0.1 ajout.test");
            ormeau::SaveList(state, files);
        } else if (operation == "shutdown") {
            state.settings.serverAdmin = "nouveau@exemple.test";
            ormeau::ShutDown(state, platform);
        } else if (operation == "load") {
            ormeau::LoadSystemHosts(state, platform, view);
        } else if (operation == "empty") {
            ormeau::EmptySystemHosts(state, platform, view);
        }
    });
    return desktop.failures == 0 ? 0 : 1;
}
