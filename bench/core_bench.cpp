// The hosts-file operations of the core against the plain system calls that
// move the same bytes, measured in the same run: each operation should stay
// within three times its baseline, and grow linearly with the list.
//
// Baselines:
//   LoadList       - open, read and close the list file into a fresh buffer.
//   RefreshStatus  - the plain read of the system file, which it reads and
//                    sums up; for information, against the plain read of both
//                    files (what it read before it compared the list in
//                    memory) and with both buffers held at once.
//   StatusAfterEdit - an entry taken out of the middle and put back, the
//                    status updated after each (what every click on the list
//                    adds), against the same two edits alone.
//   SaveList,
//   LoadSystemHosts  - open, write and close the same bytes, then the same
//                    followed by fsync. Both operations flush to disk, because
//                    a crash must never lose a list, so their ratio is checked
//                    against write + fsync; the ratio to the plain write is
//                    printed for information.
//
// The files live in the build directory (or $ORMEAU_BENCH_DIR) so that fsync
// reaches a real disk; on tmpfs it costs nothing and the write ratios flatter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/app_state.h"
#include "core/hosts_status.h"
#include "core/line_rules.h"
#include "core/list_file.h"
#include "core/row_diagnosis.h"
#include "core/system_hosts.h"
#include "platform/os_files.h"
#include "platform/system_hosts_file.h"
#include "support/fakes.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRatioTarget = 3.0;
// time(1M) / time(100k) is about 10 for linear work; flagged above this.
constexpr double kGrowthTarget = 15.0;
constexpr long kSmall = 100'000;
constexpr long kLarge = 1'000'000;

// A directory of its own for this run, removed at the end.
const fs::path& Workspace() {
    static const fs::path dir = [] {
        fs::path d = ormeau::bench::DataRoot() / ("core-bench." + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void WriteFile(const fs::path& path, const std::string& bytes, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("open " + path.string());
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write " + path.string());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) Fail("fsync " + path.string());
    if (::close(fd) != 0) Fail("close " + path.string());
}

// Open, read to the end into a new buffer, close: what any reader must do.
// The buffer is returned to `keep` when given, else freed at once.
std::size_t PlainRead(const fs::path& path, std::unique_ptr<char[]>* keep = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("open " + path.string());
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail("fstat " + path.string());
    const std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get() + used, capacity - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("read " + path.string());
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used == capacity) break;  // the file grew: enough for a baseline
    }
    benchmark::DoNotOptimize(buffer.get());
    ::close(fd);
    if (keep != nullptr) *keep = std::move(buffer);
    return used;
}

// The files of one list size, made once.
struct Data {
    std::string content;
    std::string written;  // what the list writes into the system hosts file
    fs::path dir;         // working directory of the list file
    fs::path listFile;    // dir / "hosts.txt"
    fs::path systemFile;  // stands in for the system hosts file
    fs::path plainFile;   // target of the plain writes
    std::size_t entries = 0;
};

const Data& DataOf(long count) {
    static std::map<long, std::unique_ptr<Data>> all;
    auto& d = all[count];
    if (!d) {
        d = std::make_unique<Data>();
        d->content = ormeau::bench::MakeListContent(static_cast<std::size_t>(count));
        // The lines that go out, as "Charger" writes them (those that cannot
        // work left out).
        for (std::size_t at = 0; at < d->content.size();) {
            const std::size_t end = d->content.find("\r\n", at);
            const std::string_view line(d->content.data() + at, end - at);
            if (ormeau::LineGoesOut(line)) {
                d->written.append(line);
                d->written += "\r\n";
            }
            at = end + 2;
        }
        d->entries = static_cast<std::size_t>(count);
        d->dir = Workspace() / std::to_string(count);
        fs::create_directories(d->dir);
        d->listFile = d->dir / ormeau::kDefaultListFile;
        fs::create_directories(d->dir / "etc");
        d->systemFile = d->dir / "etc" / "hosts";
        d->plainFile = d->dir / "plain.txt";
        WriteFile(d->listFile, d->content, true);
        WriteFile(d->systemFile, d->written, true);
    }
    return *d;
}

// A state holding the list of that size, read from its file.
struct Loaded {
    explicit Loaded(long count)
        : data(DataOf(count)),
          files(data.dir.string()),
          systemDirectory((data.dir / "etc").string()),
          systemHosts(files, systemDirectory) {
        app.settings.listFile = ormeau::kDefaultListFile;
        app.systemHostsPath = data.systemFile.string();
        ormeau::LoadList(app, files, view);
        if (app.hostList.size() != data.entries) throw std::logic_error("list not loaded whole");
    }
    const Data& data;
    ormeau::OsFileService files;
    ormeau::testing::FakeSystemDirectory systemDirectory;
    ormeau::DirectSystemHostsFile systemHosts;
    ormeau::testing::PlatformOf services{files, systemHosts};
    ormeau::View view;
    ormeau::AppState app;
};

void SetBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_LoadList(benchmark::State& state) {
    const Data& data = DataOf(state.range(0));
    ormeau::OsFileService files(data.dir.string());
    ormeau::View view;
    std::size_t entries = 0;
    for (auto _ : state) {
        ormeau::AppState app;
        app.settings.listFile = ormeau::kDefaultListFile;
        ormeau::LoadList(app, files, view);
        entries = app.hostList.size();
        benchmark::DoNotOptimize(entries);
    }
    if (entries != data.entries) state.SkipWithError("wrong number of entries");
    SetBytes(state, data.content.size());
}

void BM_PlainRead(benchmark::State& state) {
    const Data& data = DataOf(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(PlainRead(data.listFile));
    SetBytes(state, data.content.size());
}

void BM_SaveList(benchmark::State& state) {
    Loaded loaded(state.range(0));
    for (auto _ : state) ormeau::SaveList(loaded.app, loaded.files);
    if (fs::file_size(loaded.data.listFile) != loaded.data.content.size()) {
        state.SkipWithError("list file of the wrong size");
    }
    SetBytes(state, loaded.data.content.size());
}

void BM_ActivateHosts(benchmark::State& state) {
    Loaded loaded(state.range(0));
    for (auto _ : state) ormeau::LoadSystemHosts(loaded.app, loaded.services.platform, loaded.view);
    if (fs::file_size(loaded.data.systemFile) != loaded.data.written.size()) {
        state.SkipWithError("system file of the wrong size");
    }
    SetBytes(state, loaded.data.content.size());
}

void BM_PlainWrite(benchmark::State& state) {
    const Data& data = DataOf(state.range(0));
    for (auto _ : state) WriteFile(data.plainFile, data.content, false);
    SetBytes(state, data.content.size());
}

void BM_PlainWriteFsync(benchmark::State& state) {
    const Data& data = DataOf(state.range(0));
    for (auto _ : state) WriteFile(data.plainFile, data.content, true);
    SetBytes(state, data.content.size());
}

void BM_RefreshStatus(benchmark::State& state) {
    Loaded loaded(state.range(0));
    // The system file holds what the list writes, as after a load into it.
    WriteFile(loaded.data.systemFile, loaded.data.written, true);
    for (auto _ : state) {
        loaded.app.hostsStatus = ormeau::HostsStatus::Empty;
        ormeau::RefreshStatus(loaded.app, loaded.services.platform, loaded.view);
    }
    if (loaded.app.hostsStatus != ormeau::HostsStatus::Loaded) {
        state.SkipWithError("status not Loaded");
    }
    SetBytes(state, loaded.data.content.size());
}

// Both edits of a row click and "+ Ajouter" on the list, with the status
// updated after each (`update`) or not.
void StatusEdits(benchmark::State& state, bool update) {
    Loaded loaded(state.range(0));
    WriteFile(loaded.data.systemFile, loaded.data.written, true);
    ormeau::RefreshStatus(loaded.app, loaded.services.platform, loaded.view);
    ormeau::HostList& list = loaded.app.hostList;
    const std::string entry(list[list.size() / 2]);
    for (auto _ : state) {
        list.erase(list.size() / 2);
        if (update) ormeau::UpdateStatus(loaded.app, loaded.view);
        list.push_back(entry);
        if (update) ormeau::UpdateStatus(loaded.app, loaded.view);
    }
    if (update && loaded.app.hostsStatus != ormeau::HostsStatus::Empty) {
        state.SkipWithError("status not Empty after an edit");
    }
}

void BM_StatusAfterEdit(benchmark::State& state) {
    StatusEdits(state, true);
}

void BM_EditAlone(benchmark::State& state) {
    StatusEdits(state, false);
}

void BM_PlainReadBoth(benchmark::State& state) {
    const Data& data = DataOf(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainRead(data.systemFile));
        benchmark::DoNotOptimize(PlainRead(data.listFile));
    }
    SetBytes(state, 2 * data.content.size());
}

// The same, both buffers held at once, as a comparison of the two needs.
void BM_PlainReadBothHeld(benchmark::State& state) {
    const Data& data = DataOf(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<char[]> system;
        std::unique_ptr<char[]> list;
        benchmark::DoNotOptimize(PlainRead(data.systemFile, &system));
        benchmark::DoNotOptimize(PlainRead(data.listFile, &list));
    }
    SetBytes(state, 2 * data.content.size());
}

// The summary of the whole list that follows Charger and Générer: how many
// rows are left out, switched off and doubtful, and the first of each. For
// information, against the plain read of the list file.
void BM_OutcomeOf(benchmark::State& state) {
    Loaded loaded(state.range(0));
    std::size_t leftOut = 0;
    for (auto _ : state) {
        const ormeau::ListOutcome outcome = ormeau::OutcomeOf(loaded.app.hostList);
        leftOut = outcome.leftOut;
        benchmark::DoNotOptimize(leftOut);
    }
    if (leftOut == 0) state.SkipWithError("no row left out");
    SetBytes(state, loaded.data.content.size());
}

// The first summary after the list was read from its file: what a file's
// reading left for later is judged then, once (HostList::Settle).
void BM_FirstOutcomeOf(benchmark::State& state) {
    const Data& data = DataOf(state.range(0));
    ormeau::OsFileService files(data.dir.string());
    ormeau::View view;
    std::size_t leftOut = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<ormeau::AppState>();
        app->settings.listFile = ormeau::kDefaultListFile;
        ormeau::LoadList(*app, files, view);
        state.ResumeTiming();
        leftOut = ormeau::OutcomeOf(app->hostList).leftOut;
        benchmark::DoNotOptimize(leftOut);
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
    if (leftOut == 0) state.SkipWithError("no row left out");
    SetBytes(state, data.content.size());
}

#define ORMEAU_SIZES ->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_LoadList) ORMEAU_SIZES;
BENCHMARK(BM_PlainRead) ORMEAU_SIZES;
BENCHMARK(BM_RefreshStatus) ORMEAU_SIZES;
BENCHMARK(BM_PlainReadBoth) ORMEAU_SIZES;
BENCHMARK(BM_StatusAfterEdit)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditAlone)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainReadBothHeld) ORMEAU_SIZES;
BENCHMARK(BM_SaveList) ORMEAU_SIZES;
BENCHMARK(BM_ActivateHosts) ORMEAU_SIZES;
BENCHMARK(BM_PlainWrite) ORMEAU_SIZES;
BENCHMARK(BM_PlainWriteFsync) ORMEAU_SIZES;
BENCHMARK(BM_OutcomeOf) ORMEAU_SIZES;
BENCHMARK(BM_FirstOutcomeOf) ORMEAU_SIZES;

// The ratios and growths of the kept runs, against their targets.
class RatioReporter : public ormeau::bench::KeepingReporter {
public:
    double Seconds(const std::string& name, long size) const {
        return KeepingReporter::Seconds(name, std::to_string(size));
    }

    // One line per list size; `checked` ratios are held against the target.
    void Ratio(const char* label, const std::string& op, const std::string& base, bool checked) {
        for (long size : {kSmall, kLarge}) {
            const double a = Seconds(op, size);
            const double b = Seconds(base, size);
            if (a <= 0 || b <= 0) {
                std::printf("  %-40s   n/a  (%ld entries)\n", label, size);
                continue;
            }
            const double r = a / b;
            const bool above = checked && r > kRatioTarget;
            above_ += above ? 1 : 0;
            std::printf("  %-40s %6.2f  (%7ld entries, %8.2f ms / %8.2f ms)%s%s\n", label, r, size,
                        a * 1e3, b * 1e3, checked ? "" : "  [information]",
                        above ? "  ABOVE TARGET" : "");
        }
    }

    void Growth(const std::string& name, bool checked) {
        const double a = Seconds(name, kLarge);
        const double b = Seconds(name, kSmall);
        if (a <= 0 || b <= 0) {
            std::printf("  %-40s   n/a\n", name.c_str());
            return;
        }
        const double r = a / b;
        const bool above = checked && r > kGrowthTarget;
        above_ += above ? 1 : 0;
        std::printf("  %-40s %6.2f%s\n", (name.substr(3) + " 1M / 100k:").c_str(), r,
                    above ? "  ABOVE TARGET" : "");
    }

    int above() const { return above_; }

private:
    int above_ = 0;
};

void DescribeDisk() {
    struct statfs fsInfo {};
    const bool tmpfs =
        ::statfs(Workspace().c_str(), &fsInfo) == 0 && fsInfo.f_type == 0x01021994;  // TMPFS_MAGIC
    std::printf("Files in %s%s\n", Workspace().c_str(),
                tmpfs ? " (tmpfs: fsync costs nothing there, the write figures flatter)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (!ormeau::bench::StartBenchmarks(&argc, argv)) return 1;
    int above = 0;
    try {
        DescribeDisk();
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);

        std::printf("\nCore operations against their baselines (target: ratio <= %.2f)\n",
                    kRatioTarget);
        reporter.Ratio("LoadList / plain read:", "BM_LoadList", "BM_PlainRead", true);
        reporter.Ratio("RefreshStatus / plain read:", "BM_RefreshStatus", "BM_PlainRead", true);
        reporter.Ratio("RefreshStatus / plain read of both:", "BM_RefreshStatus",
                       "BM_PlainReadBoth", false);
        reporter.Ratio("RefreshStatus / both read and held:", "BM_RefreshStatus",
                       "BM_PlainReadBothHeld", false);
        reporter.Ratio("OutcomeOf / plain read:", "BM_OutcomeOf", "BM_PlainRead", false);
        reporter.Ratio("edits with status / edits alone:", "BM_StatusAfterEdit", "BM_EditAlone",
                       false);
        reporter.Ratio("SaveList / plain write + fsync:", "BM_SaveList", "BM_PlainWriteFsync",
                       true);
        reporter.Ratio("SaveList / plain write:", "BM_SaveList", "BM_PlainWrite", false);
        reporter.Ratio("LoadSystemHosts / plain write + fsync:", "BM_ActivateHosts",
                       "BM_PlainWriteFsync", true);
        reporter.Ratio("LoadSystemHosts / plain write:", "BM_ActivateHosts", "BM_PlainWrite",
                       false);
        reporter.Ratio("plain write + fsync / plain write:", "BM_PlainWriteFsync", "BM_PlainWrite",
                       false);
        std::printf("Writes flush to disk, so their ratios are checked against write + fsync.\n");

        std::printf(
            "\nGrowth, time(1M entries) / time(100k entries) (linear: about 10, "
            "target <= %.0f)\n",
            kGrowthTarget);
        for (const char* name :
             {"BM_LoadList", "BM_RefreshStatus", "BM_SaveList", "BM_ActivateHosts"}) {
            reporter.Growth(name, true);
        }
        for (const char* name : {"BM_PlainRead", "BM_PlainReadBoth", "BM_PlainReadBothHeld",
                                 "BM_PlainWrite", "BM_PlainWriteFsync"}) {
            reporter.Growth(name, false);
        }
        above = reporter.above();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "core_bench: %s\n", e.what());
        std::error_code ec;
        fs::remove_all(Workspace(), ec);
        return 2;
    }
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Workspace(), ec);
    if (above != 0) std::printf("%d figure(s) ABOVE TARGET\n", above);
    return 0;
}
