// Starting /bin/true and waiting for its end, from a process holding 0 or
// 1 GB of touched memory, as the window over a large list does for each tool
// (certutil, pkexec): the one process class (posix::Run) against the C
// library's posix_spawn. Both should stay near a millisecond whatever the
// process's size; a start that copied the process's page tables (fork)
// grows with it, to about 55 ms at 1 GB.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <vector>

#include "posix/process.h"

extern char** environ;

namespace {

std::vector<char> Ballast(benchmark::State& state) {
    std::vector<char> ballast(static_cast<std::size_t>(state.range(0)) << 30);
    std::memset(ballast.data(), 1, ballast.size());
    return ballast;
}

void BM_RunTrue(benchmark::State& state) {
    const std::vector<char> ballast = Ballast(state);
    for (auto _ : state) {
        ormeau::posix::Program program;
        program.argv = {"/bin/true"};
        if (!ormeau::posix::Run(program).Succeeded()) state.SkipWithError("/bin/true failed");
    }
}
BENCHMARK(BM_RunTrue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PosixSpawnTrue(benchmark::State& state) {
    const std::vector<char> ballast = Ballast(state);
    for (auto _ : state) {
        char file[] = "/bin/true";
        char* argv[] = {file, nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, file, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        ::waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(BM_PosixSpawnTrue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
