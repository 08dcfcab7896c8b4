// What the benchmarks share: the list file they load and where its files go.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ormeau::bench {

// Starts Google Benchmark on the command line, which it takes its own
// arguments out of; false when an argument is left that it does not know
// (the run then ends with status 1).
inline bool StartBenchmarks(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

// The same for the benchmarks of the window, which then runs on Qt's
// offscreen platform (set before the application is made): no display, window
// manager or compositor in the figures.
inline bool StartWindowBenchmarks(int* argc, char** argv) {
    if (!StartBenchmarks(argc, argv)) return false;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

// The benchmarks' files: ORMEAU_BENCH_DIR from the environment, else the
// directory compiled in (the build directory, on the repository's disk), else
// the system's temporary directory.
inline std::filesystem::path DataRoot() {
    if (const char* env = std::getenv("ORMEAU_BENCH_DIR"); env != nullptr && *env != '\0') {
        return env;
    }
#ifdef ORMEAU_BENCH_DIR
    return ORMEAU_BENCH_DIR;
#else
    return std::filesystem::temp_directory_path();
#endif
}

// A machine's own lines of /etc/hosts (100 bytes), as block mode keeps them.
inline constexpr const char* kMachineHosts =
    "127.0.0.1\tlocalhost\n127.0.1.1\tvm\n\n::1     localhost ip6-localhost ip6-loopback\n"
    "ff02::1 ip6-allnodes\n";

// Every shape of line a list file holds, CR LF ended: www-like names, plain
// and sub-domain names, private addresses, IPv6, comments, empty lines, a tab
// separator, blanks around, UTF-8.
inline std::string MakeListContent(std::size_t count) {
    std::string out;
    out.reserve(count * 34);
    char line[96];
    for (std::size_t i = 0; i < count; ++i) {
        int n = 0;
        switch (i % 10) {
            case 0:
            case 9:
                n = std::snprintf(line, sizeof line, "127.0.0.1 www.site-%06zu.example.com", i);
                break;
            case 1:
                n = std::snprintf(line, sizeof line, "127.0.0.1 site-%06zu.example.com", i);
                break;
            case 2:
                n = std::snprintf(line, sizeof line, "192.168.1.%zu intranet-%06zu", i % 256, i);
                break;
            case 3:
                n = std::snprintf(line, sizeof line, "::1 api.site-%06zu.test", i);
                break;
            case 4:
                n = std::snprintf(line, sizeof line, "# site %06zu en pause", i);
                break;
            case 5:
                n = 0;
                break;
            case 6:
                n = std::snprintf(line, sizeof line, "10.0.0.1\tsite-%06zu.local", i);
                break;
            case 7:
                n = std::snprintf(line, sizeof line, "  127.0.0.1   blog.site-%06zu.example.org  ",
                                  i);
                break;
            case 8:
                n = std::snprintf(line, sizeof line,
                                  "127.0.0.1 w\xC3\xA9"
                                  "b.site-%06zu.fr",
                                  i);
                break;
        }
        out.append(line, static_cast<std::size_t>(n));
        out += "\r\n";
    }
    return out;
}

// Shows the runs as usual and keeps what the summaries need: the mean real
// time of an iteration of each run, and the counters of each run (of the
// median when the runs were repeated). Runs are named by their function and
// their arguments ("BM_LoadList", "100000").
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            if (run.run_type == Run::RT_Iteration && run.iterations != 0) {
                seconds_[key] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median) {
                for (const auto& [name, counter] : run.counters)
                    counters_[key][name] = counter.value;
            }
        }
    }

    // 0 when the run did not take place.
    double Seconds(const std::string& function, const std::string& args = {}) const {
        const auto it = seconds_.find(function + "/" + args);
        return it == seconds_.end() ? 0 : it->second;
    }
    double Counter(const std::string& function, const std::string& args,
                   const std::string& name) const {
        const auto run = counters_.find(function + "/" + args);
        if (run == counters_.end()) return 0;
        const auto it = run->second.find(name);
        return it == run->second.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace ormeau::bench
