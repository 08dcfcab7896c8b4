// Every click that works on the list, through the real window (Qt's offscreen
// platform), at 1,000, 100,000 and 1,000,000 entries: from the button press
// until the window is repainted, the way the user waits for it. Each click
// is measured side by side with its physical limit, in the same iterations:
//
//   row click, "+ Ajouter",    a repaint of the window with nothing changed
//   Space (on/off)
//                              (and one frame, 16 ms, as the target)
//   "Charger Hosts Windows",   a plain copy of a file holding the same bytes
//   "Vider Hosts Windows",     into a file beside the target (read and write
//   "✓ Enregistrer"            1 MiB at a time), then fsync, then a repaint
//   "Générer directives        a copy of the same output into a new buffer,
//    VirtualHost"              then a repaint
//
// Fresh memory, as a click sees it: before each click the allocator hands
// its free memory back to the system (malloc_trim), so that a click's
// buffers come on new pages, as the first click after loading does; the
// baselines get the same. Peak memory is the highest resident size during
// the click above the resident size before it (VmHWM, reset before each
// click through /proc/self/clear_refs), also as a multiple of the list file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/app_state.h"
#include "core/hosts_block.h"
#include "core/hosts_status.h"
#include "core/list_edits.h"
#include "core/list_file.h"
#include "platform/qt_desktop.h"
#include "support/controls.h"
#include "support/fakes.h"
#include "ui/main_window.h"
#include "vhosts/virtual_hosts.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kFrameMs = 16.0;
const long kSizes[] = {1'000, 100'000, 1'000'000};

// The real clipboard, busy cursor and repaints; the message box is only
// recorded, so that no modal loop waits for a user.
class BenchDesktop final : public ormeau::Desktop {
public:
    void SetClipboardText(const std::string& text) override { real.SetClipboardText(text); }
    void SetClipboardTextWrittenBy(std::size_t bound,
                                   const std::function<std::size_t(char*)>& write) override {
        real.SetClipboardTextWrittenBy(bound, write);
    }
    void KeepWindowPainted() override {
        ++repaints;
        real.KeepWindowPainted();
    }
    void ShowInfoMessage(const std::string&) override { ++messages; }
    void ShowFailure(const ormeau::Failure& f) override {
        std::fprintf(stderr, "ui_bench: failure %s\n", f.Describe().c_str());
        ++failures;
    }
    void SetBusyCursor(bool busy) override { real.SetBusyCursor(busy); }
    void MinimiseMainWindow() override {}
    void UnloadMainWindow() override {}

    ormeau::QtDesktop real;
    long repaints = 0;
    long messages = 0;
    long failures = 0;
};

long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
    }
    return 0;
}

// Fresh pages for what comes next, and the peak measured from here.
long PrepareFreshMemory() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKiB("VmRSS:");
}

void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// What `cp` does, then a flush: the physical limit of a write of these bytes.
void PlainCopyAndFlush(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) Fail("open");
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) Fail("read");
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) Fail("write");
            done += w;
        }
    }
    if (::fsync(out) != 0) Fail("fsync");
    ::close(in);
    ::close(out);
}

// The window over a list of one size, shown, with its files on the disk.
struct Fixture {
    long entries;
    fs::path dir;
    BenchDesktop desktop;
    ormeau::testing::FakePlatform<> services;
    ormeau::AppState state;
    ormeau::ui::MainWindow window;
    QListView* list = nullptr;
    std::uintmax_t listFileBytes = 0;
    fs::path joinedCopy;   // a file holding what "Charger" and "Enregistrer" write
    fs::path defaultCopy;  // a file holding what "Vider" writes
    fs::path blockCopy;    // a machine's file with the list's block (LF lines), as Bloc=Oui writes
    fs::path machineCopy;  // the machine's lines alone, what block "Vider" leaves
    fs::path plainTarget;  // where the baselines write
    std::string directives;
    qint64 clickTime = 0;

    Fixture(long count, const fs::path& workDir)
        : entries(count),
          dir(workDir),
          services(dir.string(), {.desktop = &desktop}),
          window(state, services.platform) {
        fs::create_directories(dir);
        const std::string content = ormeau::bench::MakeListContent(static_cast<std::size_t>(count));
        std::ofstream(dir / ormeau::kDefaultListFile, std::ios::binary) << content;
        listFileBytes = content.size();
        state.settings.listFile = ormeau::kDefaultListFile;
        state.settings.defaultLine = "127.0.0.1 localhost";
        state.settings.serverAdmin = "webmaster";
        state.settings.sitesRoot = "C:\\www\\";
        state.systemHostsPath = (dir / "hosts").string();
        ormeau::LoadList(state, services.files, window);
        // The system hosts file holds what the list writes, as after
        // "Charger": every edit updates the status against it (and the first
        // one changes the picture).
        {
            std::ofstream hosts(dir / "hosts", std::ios::binary);
            ormeau::ListContent(state.hostList, /*writtenOnly=*/true)
                .Emit([&](std::string_view piece) {
                    hosts.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                    return true;
                });
        }
        ormeau::RefreshStatus(state, services.platform, window);
        if (state.hostsStatus != ormeau::HostsStatus::Loaded) {
            throw std::runtime_error("the system hosts file does not hold the list");
        }
        window.SetListHeight();
        window.show();
        list = ormeau::testing::FindControl<QListView>(window, "listView");
        joinedCopy = dir / "joined.copy";
        defaultCopy = dir / "default.copy";
        plainTarget = dir / "plain.target";
        std::ofstream(joinedCopy, std::ios::binary) << state.hostList.Joined();
        std::ofstream(defaultCopy, std::ios::binary) << "127.0.0.1 localhost\r\n";
        blockCopy = dir / "block.copy";
        machineCopy = dir / "machine.copy";
        {
            std::string block = ormeau::bench::kMachineHosts;
            std::ofstream(machineCopy, std::ios::binary) << block;
            block.append(ormeau::hostsblock::kStartMark).append("\n");
            std::string lines = state.hostList.Joined();
            lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
            block.append(lines).append(ormeau::hostsblock::kEndMark).append("\n");
            std::ofstream(blockCopy, std::ios::binary) << block;
        }
        directives = ormeau::VirtualHostDirectives(state.hostList, state.settings.serverAdmin,
                                                   state.settings.sitesRoot);
        for (int i = 0; i < 5; ++i) Settle();
    }
    ~Fixture() {
        window.hide();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Until the change is on screen: pending events, then the window painted.
    void Settle() {
        QCoreApplication::processEvents();
        window.repaint();
    }

    // A press and a release at `pos`, far enough in time from the last click
    // to be a click of its own.
    void Click(QWidget* target, QPoint pos) {
        clickTime += 2000;
        const QPointF local(pos);
        const QPointF global(target->mapToGlobal(pos));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        press.setTimestamp(static_cast<quint64>(clickTime));
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        release.setTimestamp(static_cast<quint64>(clickTime + 50));
        QApplication::sendEvent(target, &release);
    }
    void ClickButton(const char* role) {
        auto* button = ormeau::testing::FindControl(window, role);
        if (button == nullptr) throw std::logic_error(role);
        Click(button, button->rect().center());
    }
    // Clicks row `row`, brought on screen first (outside the timed span by
    // the caller's choice).
    void ShowRow(std::size_t row) {
        list->scrollTo(list->model()->index(static_cast<int>(row), 0),
                       QAbstractItemView::PositionAtTop);
        Settle();
    }
    void ClickRow(std::size_t row) {
        const QRect r = list->visualRect(list->model()->index(static_cast<int>(row), 0));
        Click(list->viewport(), r.center());
    }

    bool Consistent() const {
        return state.hostList.size() == static_cast<std::size_t>(entries) && list != nullptr &&
               list->model()->rowCount() == static_cast<int>(entries) && desktop.failures == 0;
    }
};

std::unique_ptr<Fixture> current;

Fixture& FixtureOf(long entries) {
    if (!current || current->entries != entries) {
        current.reset();
        current = std::make_unique<Fixture>(
            entries, ormeau::bench::DataRoot() / ("ui-bench." + std::to_string(::getpid()) + "." +
                                                  std::to_string(entries)));
    }
    return *current;
}

// Rows to take: half among the rows at the top, half anywhere in the list.
std::size_t RowFor(std::size_t k, long entries) {
    const auto n = static_cast<std::size_t>(entries);
    return k % 2 == 0 ? (k / 2) % 8 : (k * 7919) % n;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One click path: `before` and `after` run outside the timed span; `click`
// and `baseline` are timed, in turn, each on fresh memory.
struct Path {
    std::function<void(Fixture&, std::size_t)> before;
    std::function<void(Fixture&)> click;
    std::function<void(Fixture&, std::size_t)> after;
    std::function<void(Fixture&)> baseline;
    bool settles = false;  // a write of the system hosts file, which frees the old one apart
};

void RunPath(benchmark::State& st, long entries, const Path& path) {
    Fixture& f = FixtureOf(entries);
    Clock::duration clicking{}, limit{};
    long peakKiB = 0;
    std::size_t k = 0;
    f.desktop.repaints = 0;
    for (auto _ : st) {
        if (path.before) path.before(f, k);
        const long rss = PrepareFreshMemory();
        const auto t0 = Clock::now();
        path.click(f);
        f.Settle();
        const auto t1 = Clock::now();
        peakKiB = std::max(peakKiB, StatusKiB("VmHWM:") - rss);
        if (path.after) path.after(f, k);
        // What the click leaves to do apart (the replaced file's pages freed
        // on a thread of its own, 100 ms after the write) is done before its
        // limit runs: a user's next click comes well after.
        if (path.settles) ::usleep(150'000);
        PrepareFreshMemory();
        const auto t2 = Clock::now();
        path.baseline(f);
        const auto t3 = Clock::now();
        clicking += t1 - t0;
        limit += t3 - t2;
        st.SetIterationTime(Seconds(t1 - t0));
        ++k;
    }
    if (!f.Consistent()) st.SkipWithError("the list and its control disagree, or a click failed");
    const double n = static_cast<double>(st.iterations());
    st.counters["click_ms"] = 1e3 * Seconds(clicking) / n;
    st.counters["limit_ms"] = 1e3 * Seconds(limit) / n;
    st.counters["ratio"] = Seconds(clicking) / std::max(1e-12, Seconds(limit));
    st.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    st.counters["peak_x_file"] =
        static_cast<double>(peakKiB) * 1024.0 / static_cast<double>(f.listFileBytes);
    st.counters["repaints"] = static_cast<double>(f.desktop.repaints) / n;
    st.counters["output_MiB"] = static_cast<double>(f.directives.size()) / (1024.0 * 1024.0);
}

const std::map<std::string, Path>& Paths() {
    static const std::map<std::string, Path> paths = [] {
        std::map<std::string, Path> p;
        const auto repaint = [](Fixture& f) { f.Settle(); };
        p["1 row click"] = {
            [](Fixture& f, std::size_t k) { f.ShowRow(RowFor(k, f.entries)); },
            [](Fixture& f) { f.ClickRow(RowFor(0, f.entries)); },
            [](Fixture& f, std::size_t) {
                if (f.state.hostList.size() + 1 != static_cast<std::size_t>(f.entries)) {
                    throw std::logic_error("the row click took no entry");
                }
                ormeau::AddEntry(f.state, f.window);
                f.Settle();
            },
            repaint};
        // The row on screen under the same point, whichever row it is.
        p["1 row click"].click = [](Fixture& f) {
            const QRect r = f.list->visualRect(f.list->indexAt(QPoint(4, 4)));
            f.Click(f.list->viewport(), r.center());
        };
        p["2 + Ajouter"] = {[](Fixture& f, std::size_t k) {
                                ormeau::TakeEntryForEdit(f.state, f.window, RowFor(k, f.entries));
                                f.Settle();
                            },
                            [](Fixture& f) { f.ClickButton("addButton"); }, nullptr, repaint};
        // Space on the selected row: switched off, then on at the next
        // iteration, deep or near the top, the row's place found untimed.
        p["7 Espace (on/off)"] = {
            [](Fixture& f, std::size_t k) {
                const std::size_t row = RowFor(k / 2, f.entries);
                f.list->setCurrentIndex(f.list->model()->index(static_cast<int>(row), 0));
                f.ShowRow(row);
                f.list->setFocus();
                f.Settle();
            },
            [](Fixture& f) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier,
                                QStringLiteral(" "));
                QApplication::sendEvent(f.list, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                                  QStringLiteral(" "));
                QApplication::sendEvent(f.list, &release);
            },
            nullptr, repaint};
        p["3 Charger Hosts Windows"] = {
            nullptr, [](Fixture& f) { f.ClickButton("loadHostsButton"); }, nullptr,
            [](Fixture& f) {
                PlainCopyAndFlush(f.joinedCopy, f.plainTarget);
                f.Settle();
            }};
        p["4 Vider Hosts Windows"] = {
            nullptr, [](Fixture& f) { f.ClickButton("emptyHostsButton"); }, nullptr,
            [](Fixture& f) {
                PlainCopyAndFlush(f.defaultCopy, f.plainTarget);
                f.Settle();
            }};
        // Block mode (Bloc=Oui, as the menu seeds it): the system hosts file
        // holds a machine's lines and the list's block, LF ended.
        const auto blockMode = [](Fixture& f, std::size_t k) {
            f.state.settings.blockMode = "Oui";
            if (k == 0) PlainCopyAndFlush(f.blockCopy, f.state.systemHostsPath);
        };
        const auto wholeMode = [](Fixture& f, std::size_t) { f.state.settings.blockMode.clear(); };
        p["8 Charger, Bloc=Oui"] = {blockMode, [](Fixture& f) { f.ClickButton("loadHostsButton"); },
                                    wholeMode,
                                    [](Fixture& f) {
                                        PlainCopyAndFlush(f.blockCopy, f.plainTarget);
                                        f.Settle();
                                    }};
        // The block to take out, put back before each click.
        p["9 Vider, Bloc=Oui"] = {[](Fixture& f, std::size_t) {
                                      f.state.settings.blockMode = "Oui";
                                      PlainCopyAndFlush(f.blockCopy, f.state.systemHostsPath);
                                      // A user's click comes well after the
                                      // file was last written: one changed
                                      // a few milliseconds before is read
                                      // again, to be sure it did not change.
                                      ::usleep(20'000);
                                      // Meanwhile the program's watch saw
                                      // the file change and read it.
                                      ormeau::SystemHostsChanged(f.state, f.services.platform,
                                                                 f.window);
                                      f.Settle();
                                  },
                                  [](Fixture& f) { f.ClickButton("emptyHostsButton"); }, wholeMode,
                                  [](Fixture& f) {
                                      PlainCopyAndFlush(f.machineCopy, f.plainTarget);
                                      f.Settle();
                                  }};
        p["5 Enregistrer"] = {nullptr, [](Fixture& f) { f.ClickButton("saveButton"); }, nullptr,
                              [](Fixture& f) {
                                  PlainCopyAndFlush(f.joinedCopy, f.plainTarget);
                                  f.Settle();
                              }};
        // Générer's limit: a copy of the same directives into a new buffer.
        const auto copyOfTheDirectives = [](Fixture& f) {
            const std::size_t n = f.directives.size();
            std::unique_ptr<char[]> copy(new char[n + 1]);
            std::memcpy(copy.get(), f.directives.data(), n);
            benchmark::DoNotOptimize(copy.get());
            benchmark::ClobberMemory();
            f.Settle();
        };
        // A later click, while the program still owns the clipboard with the
        // last output: its peak above the resting size.
        p["G Generer, clipboard held"] = {nullptr,
                                          [](Fixture& f) { f.ClickButton("generateButton"); },
                                          nullptr, copyOfTheDirectives};
        p["6 Generer directives"] = {
            nullptr, [](Fixture& f) { f.ClickButton("generateButton"); },
            [](Fixture&, std::size_t) { QGuiApplication::clipboard()->clear(); },
            copyOfTheDirectives};
        for (const char* write : {"3 Charger Hosts Windows", "4 Vider Hosts Windows",
                                  "8 Charger, Bloc=Oui", "9 Vider, Bloc=Oui"}) {
            p[write].settles = true;
        }
        return p;
    }();
    return paths;
}

void PrintSummary(const ormeau::bench::KeepingReporter& r) {
    std::printf("\nClicks through the window, mean per click until repainted, on fresh memory\n");
    std::printf("  %-26s %9s %10s %10s %7s %9s %7s\n", "click", "entries", "click ms", "limit ms",
                "ratio", "peak MiB", "x file");
    int above = 0;
    for (const auto& [name, path] : Paths()) {
        for (const long n : kSizes) {
            const std::string fn = "BM_Click/" + name + "/" + std::to_string(n);
            auto c = [&](const char* counter) { return r.Counter(fn, "", counter); };
            const double ms = c("click_ms");
            if (ms <= 0) continue;
            const bool edit = name[0] == '1' || name[0] == '2' || name[0] == '7';
            const bool generate = name[0] == '6' || name[0] == 'G';
            // Targets: an edit within a frame; a write, in either mode,
            // within 1.2 times its plain copy; the directives within 2 times
            // their copy, and a click while the clipboard holds the last
            // output within one output over the resting size.
            const double goal = generate ? 2.0 : 1.2;
            const bool overTime = edit ? ms >= kFrameMs : c("ratio") > goal;
            const bool overPeak = name[0] == 'G' && c("peak_MiB") > c("output_MiB") * 1.05;
            const bool over = overTime || overPeak;
            above += (overTime ? 1 : 0) + (overPeak ? 1 : 0);
            char target[96];
            if (edit) {
                std::snprintf(target, sizeof target, "  (limit: a repaint; target < 16 ms)");
            } else if (name[0] == 'G') {
                std::snprintf(target, sizeof target, "  (target <= %.1f; peak <= output %.1f MiB)",
                              goal, c("output_MiB"));
            } else {
                std::snprintf(target, sizeof target, "  (target <= %.1f)", goal);
            }
            std::printf("  %-26s %9ld %10.3f %10.3f %7.2f %9.1f %7.2f%s%s\n", name.c_str() + 2, n,
                        ms, c("limit_ms"), c("ratio"), c("peak_MiB"), c("peak_x_file"), target,
                        over ? "  ABOVE TARGET" : "");
        }
    }
    if (above != 0) std::printf("%d figure(s) ABOVE TARGET\n", above);
}

}  // namespace

int main(int argc, char** argv) {
    if (!ormeau::bench::StartWindowBenchmarks(&argc, argv)) return 1;
    QApplication app(argc, argv);
    ormeau::ui::PrepareApplication(app);

    // Size by size, so that one window at a time is held.
    for (const long n : kSizes) {
        for (const auto& [name, path] : Paths()) {
            const Path* p = &path;
            benchmark::RegisterBenchmark(("BM_Click/" + name + "/" + std::to_string(n)).c_str(),
                                         [n, p](benchmark::State& st) { RunPath(st, n, *p); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    ormeau::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    current.reset();
    benchmark::Shutdown();
    PrintSummary(reporter);
    return 0;
}
