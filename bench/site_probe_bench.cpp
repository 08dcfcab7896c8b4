// The sites asked for their pages as "Lancer Apache..." asks them once the
// site job ended (LocalSitePages::Unanswered over SitePagesOf's choice),
// against Debian's Apache serving www.siteK.test for K below 1,000 over HTTP
// and HTTPS (bench/site_probe_bench.sh sets it up). Every site answers with
// its own page: the figure is the cost of the probe in a click that goes well.
#include <string>
#include <vector>

#include "bench_support.h"
#include "launch/launch.h"
#include "platform/site_pages.h"

namespace {

constexpr const char* kRoot = "/var/ormeau-bench";

// The site job's input for the first `count` sites.
ormeau::SiteSettings InputOf(int count) {
    ormeau::SiteSettings input{kRoot, "webmaster", {}};
    for (int k = 0; k < count; ++k)
        input.entries.push_back("127.0.0.1 www.site" + std::to_string(k) + ".test");
    return input;
}

std::vector<std::string> HttpsNames(int count) {
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) names.push_back("www.site" + std::to_string(k) + ".test");
    return names;
}

// `fresh`: every site new (the first click); else every site served before
// in the same folder (a click that changes nothing), which asks a sample
// above kSitesAskedAll.
void Probe(benchmark::State& state, bool fresh) {
    const int count = static_cast<int>(state.range(0));
    std::vector<ormeau::ServedSite> served;
    if (!fresh) {
        for (const ormeau::SitePage& page : ormeau::SitePagesOf(InputOf(count), {}, {}))
            served.push_back({page.name, page.directory});
    }
    const std::vector<ormeau::SitePage> pages =
        ormeau::SitePagesOf(InputOf(count), HttpsNames(count), served);
    std::size_t asked = 0;
    for (const ormeau::SitePage& page : pages) asked += page.ask;
    ormeau::LocalSitePages probe{ormeau::SitePagesPlaces{}};
    for (auto _ : state) {
        const std::vector<std::string> lines = probe.Unanswered(pages);
        if (!lines.empty()) {
            state.SkipWithError(lines.front().c_str());
            return;
        }
    }
    state.counters["asked"] = static_cast<double>(asked);
    state.SetLabel(fresh ? "every site new" : "no site new");
}

void BM_SiteProbe(benchmark::State& state) {
    Probe(state, false);
}
void BM_SiteProbeAllNew(benchmark::State& state) {
    Probe(state, true);
}

}  // namespace

BENCHMARK(BM_SiteProbe)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SiteProbeAllNew)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!ormeau::bench::StartBenchmarks(&argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
