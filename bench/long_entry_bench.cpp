// A list file of 50 MB that is one single line, against one of 50 MB of
// ordinary lines: the window's start-up over each (the list loaded into the
// window, shown and painted) and a click on the first row (the entry taken
// into the fields, the list and the fields repainted). A long entry shows only
// its start, so each figure should stay within 1.5 times the ordinary one.
// The peak memory of each start-up is shown beside it.
//
// Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "core/app_state.h"
#include "core/list_edits.h"
#include "core/list_file.h"
#include "support/fakes.h"
#include "ui/main_window.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kListBytes = 50u << 20;
constexpr double kTarget = 1.5;

class NullDesktop final : public ormeau::Desktop {
public:
    void SetClipboardText(const std::string&) override {}
    void ShowInfoMessage(const std::string&) override {}
    void ShowFailure(const ormeau::Failure& f) override {
        std::fprintf(stderr, "long_entry_bench: failure %s\n", f.Describe().c_str());
    }
    void SetBusyCursor(bool) override {}
    void MinimiseMainWindow() override {}
    void UnloadMainWindow() override {}
};

fs::path root;
const char* const kKinds[] = {"ordinary", "single"};

fs::path DirOf(int kind) {
    return root / kKinds[kind];
}

void WriteLists() {
    const std::string ordinary = ormeau::bench::MakeListContent(kListBytes / 30);
    std::string single = "127.0.0.1 ";
    single.reserve(kListBytes + 2);
    for (std::size_t i = single.size(); i < kListBytes; ++i) {
        single += static_cast<char>('a' + i % 26);
    }
    single += "\r\n";
    for (int kind : {0, 1}) {
        fs::create_directories(DirOf(kind));
        std::ofstream(DirOf(kind) / ormeau::kDefaultListFile, std::ios::binary)
            << (kind == 0 ? ordinary : single);
    }
}

// The kibibytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long StatusKiB(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == std::string(name) + ":") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Starts the peak memory afresh from the memory held now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The window over the list file of `kind`, as the start-up leaves it.
struct Window {
    NullDesktop desktop;
    ormeau::testing::FakePlatform<> services;
    ormeau::AppState state;
    ormeau::ui::MainWindow window;

    explicit Window(int kind)
        : services(DirOf(kind).string(), {.desktop = &desktop}), window(state, services.platform) {
        state.settings.listFile = ormeau::kDefaultListFile;
        ormeau::LoadList(state, services.files, window);
        window.SetListHeight();
        window.show();
        Settle();
    }

    // Until the change is on screen.
    void Settle() {
        QCoreApplication::processEvents();
        window.repaint();
    }
};

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StartUp(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    double peak = 0;
    for (auto _ : state) {
        const long before = StatusKiB("VmRSS");
        ResetPeak();
        const auto start = std::chrono::steady_clock::now();
        auto w = std::make_unique<Window>(kind);
        state.SetIterationTime(Since(start));
        peak = std::max(peak, static_cast<double>(StatusKiB("VmHWM") - before) / 1024.0);
        if (w->state.hostList.empty()) state.SkipWithError("no list loaded");
    }
    state.counters["peak_extra_MiB"] = peak;
    state.SetLabel(kKinds[kind]);
}

void BM_ClickFirstRow(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    Window w(kind);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ormeau::TakeEntryForEdit(w.state, w.window, 0);
        w.Settle();
        state.SetIterationTime(Since(start));
        ormeau::AddEntry(w.state, w.window);
        w.Settle();
    }
    state.SetLabel(kKinds[kind]);
}

BENCHMARK(BM_StartUp)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickFirstRow)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

class RatioReporter : public ormeau::bench::KeepingReporter {
public:
    int Print() const {
        int above = 0;
        std::printf(
            "\nA 50 MB list of one line against 50 MB of ordinary lines (target: ratio <= %.2f)\n",
            kTarget);
        for (const char* name : {"BM_StartUp", "BM_ClickFirstRow"}) {
            const double ordinary = Seconds(name, "0");
            const double single = Seconds(name, "1");
            if (ordinary <= 0 || single <= 0) {
                std::printf("  %-36s n/a\n", name);
                continue;
            }
            const double ratio = single / ordinary;
            const bool over = ratio > kTarget;
            above += over ? 1 : 0;
            std::printf("  %-36s %5.2f  (%8.2f ms / %8.2f ms)%s\n",
                        std::string(name + 3).append(" one line / ordinary:").c_str(), ratio,
                        1e3 * single, 1e3 * ordinary, over ? "  ABOVE TARGET" : "");
        }
        std::printf(
            "  %-36s %7.1f MiB one line, %7.1f MiB ordinary  [information]\n",
            "start-up peak memory beyond before:", Counter("BM_StartUp", "1", "peak_extra_MiB"),
            Counter("BM_StartUp", "0", "peak_extra_MiB"));
        return above;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!ormeau::bench::StartWindowBenchmarks(&argc, argv)) return 1;
    QApplication app(argc, argv);
    ormeau::ui::PrepareApplication(app);

    root = ormeau::bench::DataRoot() / ("long-entry-bench." + std::to_string(::getpid()));
    WriteLists();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int above = reporter.Print();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(root, ec);
    if (above != 0) std::printf("%d figure(s) ABOVE TARGET\n", above);
    return 0;
}
