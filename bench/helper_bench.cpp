// Loading a list into the system hosts file through pkexec and the helper,
// against what it is made of: the polkit round trip (pkexec authorising and
// starting the helper, which writes nothing) and the helper's own work, the
// same writer run directly (the file replaced by rename, two flushes).
// Target: through the helper <= round trip + 1.2 x direct replacement. For
// information, against the round trip and a direct in-place rewrite.
//
// Runs as the ordinary user inside the namespace that bench/helper_bench.sh
// makes (the real pkexec, polkitd and system bus; a rule that allows the
// action), with the installed helper's path in ORMEAU_HELPER and, in
// ORMEAU_BENCH_FILE, a file of the user's on the same file system as the
// stand-in bound over /etc/hosts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "core/failure.h"
#include "platform/system_hosts_file.h"
#include "privileged/hosts_writer.h"
#include "quiet_desktop.h"

extern char** environ;

namespace {

constexpr long kEntries = 100000;
constexpr const char* kPkexec = "/usr/bin/pkexec";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " unset");
    return value;
}

const std::string& Content() {
    static const std::string content =
        ormeau::bench::MakeListContent(static_cast<std::size_t>(kEntries));
    return content;
}

// The user's own write of /etc/hosts is refused, as it is for every user.
class RefusedDirect final : public ormeau::SystemHostsFile {
public:
    std::string Path() override { return "/etc/hosts"; }
    std::string Read() override { return {}; }
    void Rewrite(const ormeau::HostsWrite&) override {
        throw ormeau::MakeFailure(ormeau::failure::kPermissionDenied, "/etc/hosts");
    }
};

void BM_ThroughHelper(benchmark::State& state) {
    RefusedDirect direct;
    ormeau::bench::QuietDesktop desktop;
    ormeau::PrivilegedSystemHostsFile hosts(
        direct, ormeau::HelperRoute{kPkexec, Env("ORMEAU_HELPER")}, desktop, nullptr);
    for (auto _ : state) {
        try {
            hosts.Rewrite(ormeau::TextContent(Content()));
        } catch (const ormeau::Failure& f) {
            state.SkipWithError(f.Describe().c_str());
            break;
        }
    }
}

// pkexec asks polkitd, which allows it, and starts the helper, which refuses
// its argument at once (exit 64) and writes nothing.
void BM_PolkitRoundTrip(benchmark::State& state) {
    std::string helper = Env("ORMEAU_HELPER");
    std::string pkexec = kPkexec, disable = "--disable-internal-agent", extra = "-";
    char* argv[] = {pkexec.data(), disable.data(), helper.data(), extra.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = -1;
        if (::posix_spawn(&pid, kPkexec, &quiet, nullptr, argv, environ) != 0) {
            state.SkipWithError("pkexec cannot start");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 64) {
            state.SkipWithError("pkexec did not run the helper");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
}

void BM_DirectInPlace(benchmark::State& state) {
    const std::string path = Env("ORMEAU_BENCH_FILE");
    const ormeau::TextContent source(Content());
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const int err = fd < 0 ? errno : ormeau::hostsfile::RewriteInPlace(fd, source);
        if (fd >= 0) ::close(fd);
        if (err != 0) {
            state.SkipWithError("direct write failed");
            break;
        }
    }
}

// The round trips vary by tens of milliseconds: a second of each at least.
// The same writer as the helper's, run directly: a new file beside the old
// one, flushed, renamed over it, the directory flushed.
void BM_DirectReplace(benchmark::State& state) {
    const std::string path = Env("ORMEAU_BENCH_FILE");
    for (auto _ : state) {
        if (ormeau::hostsfile::ReplaceHostsFile(path, Content()) != 0) {
            state.SkipWithError("direct replace failed");
            break;
        }
    }
}

BENCHMARK(BM_PolkitRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DirectInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectReplace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The share of the direct replacement that the helper may add to the round trip.
constexpr double kReplaceFactor = 1.2;

}  // namespace

int main(int argc, char** argv) {
    if (!ormeau::bench::StartBenchmarks(&argc, argv)) return 1;
    ormeau::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double through = reporter.Seconds("BM_ThroughHelper");
    const double trip = reporter.Seconds("BM_PolkitRoundTrip");
    const double direct = reporter.Seconds("BM_DirectInPlace");
    const double replace = reporter.Seconds("BM_DirectReplace");
    std::printf("\nLoading %ld entries through the helper (target: ratio <= 1.00)\n", kEntries);
    if (through <= 0 || trip <= 0 || replace <= 0) {
        std::printf("  through helper / (round trip + 1.2 x direct replace):   n/a\n");
        benchmark::Shutdown();
        return 1;
    }
    // The helper replaces the file, so the replacement is what it is held to.
    const double bound = trip + kReplaceFactor * replace;
    const double ratio = through / bound;
    std::printf(
        "  through helper / (round trip + 1.2 x direct replace): %5.2f  (%.2f ms / (%.2f ms + "
        "1.2 x %.2f ms))%s\n",
        ratio, through * 1e3, trip * 1e3, replace * 1e3, ratio > 1.0 ? "  ABOVE TARGET" : "");
    if (direct > 0) {
        std::printf(
            "  through helper / (round trip + direct in place): %5.2f  (%.2f ms / (%.2f ms + %.2f "
            "ms))  [information]\n",
            through / (trip + direct), through * 1e3, trip * 1e3, direct * 1e3);
    }
    benchmark::Shutdown();
    return 0;
}
