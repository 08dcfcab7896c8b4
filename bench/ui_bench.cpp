// The two edit operations of the main window over a list of 100,000 entries,
// each until the list control shows the change: the operation, the pending
// events (the list's layout among them) and a repaint of the window. Each
// should take less than one frame, 16 ms.
//
// Runs on Qt's offscreen platform. Each iteration takes one entry out and
// puts it back, so the list stays at 100,000 entries; the half that is not
// measured runs outside the timed span.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QListView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/app_state.h"
#include "core/hosts_files.h"
#include "platform/os_files.h"
#include "platform/system_hosts_file.h"
#include "ui/main_window.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEntries = 100'000;
constexpr double kFrameMs = 16.0;

// Services the two operations never reach.
class NullDesktop final : public ormeau::Desktop {
public:
    void SetClipboardText(const std::string&) override {}
    void ShowInfoMessage(const std::string&) override {}
    void ShowFailure(const ormeau::Failure& f) override {
        std::fprintf(stderr, "ui_bench: failure %s\n", f.Describe().c_str());
    }
    void SetBusyCursor(bool) override {}
    void ProcessPendingEvents() override { QCoreApplication::processEvents(); }
    void MinimiseMainWindow() override {}
    void UnloadMainWindow() override {}
};

class NullLauncher final : public ormeau::Launcher {
public:
    void RunCommand(const ormeau::Command&, ormeau::WindowStyle) override {}
};

class NullSystemDirectory final : public ormeau::SystemDirectory {
public:
    explicit NullSystemDirectory(std::string dir) : dir_(std::move(dir)) {}
    std::string Get() override { return dir_; }

private:
    std::string dir_;
};

// The window over its list, shown, for the whole run.
struct Fixture {
    fs::path dir;
    ormeau::OsFileService files;
    NullDesktop desktop;
    NullLauncher launcher;
    NullSystemDirectory systemDirectory;
    ormeau::DirectSystemHostsFile systemHosts;
    ormeau::Platform platform;
    ormeau::AppState state;
    ormeau::ui::MainWindow window;
    QListView* list = nullptr;

    explicit Fixture(const fs::path& workDir)
        : dir(workDir),
          files(dir.string()),
          systemDirectory(dir.string()),
          systemHosts(files, systemDirectory),
          platform{files, desktop, launcher, systemHosts},
          window(state, platform) {
        std::ofstream(dir / ormeau::kDefaultListFile, std::ios::binary)
            << ormeau::bench::MakeListContent(kEntries);
        state.settings.Fichier = ormeau::kDefaultListFile;
        ormeau::LoadList(state, files, window);
        window.SetListHeight();
        window.show();
        list = window.findChild<QListView*>(QStringLiteral("Liste1"));
        for (int i = 0; i < 10; ++i) Settle();
    }

    // Until the change is on screen: pending events (the list's delayed
    // layout and update among them), then the window painted now.
    void Settle() {
        QCoreApplication::processEvents();
        window.repaint();
    }

    bool Consistent() const {
        return state.hostList.size() == kEntries && list != nullptr &&
               list->model()->rowCount() == static_cast<int>(kEntries);
    }
};

Fixture* fixture = nullptr;

// Rows to take out: half among the rows on screen, half anywhere in the list.
std::size_t RowFor(std::size_t k) {
    return k % 2 == 0 ? (k / 2) % 10 : (k * 7919) % kEntries;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TakeEntryForEdit(benchmark::State& state) {
    Fixture& f = *fixture;
    std::size_t k = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ormeau::TakeEntryForEdit(f.state, f.window, RowFor(k++));
        f.Settle();
        state.SetIterationTime(Since(start));
        ormeau::AddEntry(f.state, f.window);
        f.Settle();
    }
    if (!f.Consistent()) state.SkipWithError("list and control disagree");
}

void BM_AddEntry(benchmark::State& state) {
    Fixture& f = *fixture;
    std::size_t k = 1;
    for (auto _ : state) {
        ormeau::TakeEntryForEdit(f.state, f.window, RowFor(k++));
        f.Settle();
        const auto start = std::chrono::steady_clock::now();
        ormeau::AddEntry(f.state, f.window);
        f.Settle();
        state.SetIterationTime(Since(start));
    }
    if (!f.Consistent()) state.SkipWithError("list and control disagree");
}

// For reference: the repaint alone, with nothing changed.
void BM_RepaintOnly(benchmark::State& state) {
    Fixture& f = *fixture;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.Settle();
        state.SetIterationTime(Since(start));
    }
}

BENCHMARK(BM_TakeEntryForEdit)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddEntry)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintOnly)->UseManualTime()->Unit(benchmark::kMillisecond);

// The kept runs' mean times, against one frame.
class MeanReporter : public ormeau::bench::KeepingReporter {
public:
    int Print() const {
        int above = 0;
        std::printf(
            "\nMain window over %zu entries, mean per operation until repainted "
            "(target < %.0f ms)\n",
            kEntries, kFrameMs);
        for (const auto& [name, label] : std::map<std::string, std::string>{
                 {"BM_AddEntry", "AddEntry:"}, {"BM_TakeEntryForEdit", "TakeEntryForEdit:"}}) {
            const double ms = 1e3 * Seconds(name);
            if (ms <= 0) {
                std::printf("  %-28s  n/a\n", label.c_str());
                continue;
            }
            const bool over = ms >= kFrameMs;
            above += over ? 1 : 0;
            std::printf("  %-28s %7.3f ms%s\n", label.c_str(), ms, over ? "  ABOVE TARGET" : "");
        }
        if (const double ms = 1e3 * Seconds("BM_RepaintOnly"); ms > 0) {
            std::printf("  %-28s %7.3f ms  [information]\n", "repaint alone:", ms);
        }
        return above;
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ormeau::ui::PrepareApplication(app);

    const fs::path dir = ormeau::bench::DataRoot() / ("ui-bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    int above = 0;
    {
        auto f = std::make_unique<Fixture>(dir);
        fixture = f.get();
        if (!f->Consistent()) {
            std::fprintf(stderr, "ui_bench: the list control does not show the list\n");
            return 2;
        }
        MeanReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        above = reporter.Print();
        fixture = nullptr;
    }
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (above != 0) std::printf("%d figure(s) ABOVE TARGET\n", above);
    return 0;
}
