// The user's side of HTTPS for 1,000 sites, as "Lancer Apache..." makes the
// helper's input (HelperInput): the authority and every site's certificate
// on a real disk, in a temporary directory. BM_Unchanged: a click that
// changes nothing; it must make no certificate (the files under the
// authority's directory are the same after it). BM_NewAuthority: the list
// gains a name outside the authority's limits: a new authority, every site
// signed again. BM_RootSideCheck: the helper's check of that input (every
// certificate, its chain and the authority's limits).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/local_https.h"
#include "privileged/apache_ssl.h"
#include "tls/https_input.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSites = 1000;

struct Home {
    Home() {
        char pattern[] = "/tmp/ormeau-https-bench-XXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "";
        places.home = dir;
        places.authorityDir = dir + "/ca";
        places.user = "alice";
        places.machine = "poste-7";
        places.stores.home = dir;
        places.stores.chromiumPrograms = {};
        for (int i = 0; i < kSites; ++i) sites.push_back({"www.site" + std::to_string(i) + ".fr"});
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Each file's modification time and size: what a certificate made would change.
    std::map<std::string, std::pair<long, long>> Files() const {
        std::map<std::string, std::pair<long, long>> files;
        for (const auto& e : fs::recursive_directory_iterator(places.authorityDir)) {
            struct stat st {};
            ::stat(e.path().c_str(), &st);
            files[e.path().string()] = {st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1'000'000'000L,
                                        st.st_size};
        }
        return files;
    }
    std::string dir;
    ormeau::LocalHttpsPlaces places;
    std::vector<std::vector<std::string>> sites;
};

void BM_Unchanged(benchmark::State& state) {
    Home home;
    ormeau::LocalHttpsTrust https(home.places);
    https.HelperInput(&home.sites);
    const auto before = home.Files();
    for (auto _ : state) benchmark::DoNotOptimize(https.HelperInput(&home.sites));
    const bool same = home.Files() == before;
    state.counters["certificates_made"] = same ? 0 : 1;
    std::printf("  unchanged click at %d sites: %s\n", kSites,
                same ? "no certificate made" : "ABOVE TARGET: certificates were made");
}
BENCHMARK(BM_Unchanged)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NewAuthority(benchmark::State& state) {
    Home home;
    ormeau::LocalHttpsTrust https(home.places);
    https.HelperInput(&home.sites);
    int round = 0;
    for (auto _ : state) {
        auto sites = home.sites;
        sites.push_back({"www.nouveau" + std::to_string(round++) + ".fr"});
        benchmark::DoNotOptimize(https.HelperInput(&sites));
    }
}
BENCHMARK(BM_NewAuthority)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RootSideCheck(benchmark::State& state) {
    Home home;
    ormeau::LocalHttpsTrust https(home.places);
    const std::string input = https.HelperInput(&home.sites);
    for (auto _ : state) {
        std::uint64_t lines = 0;
        const char* why = ormeau::ssl::HttpsInputRefusal(input, lines);
        if (why != nullptr) state.SkipWithError(why);
    }
}
BENCHMARK(BM_RootSideCheck)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
