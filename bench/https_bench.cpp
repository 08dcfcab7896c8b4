// "Lancer Apache..." with HTTPS, its certificates' part: the user's side
// (tls::PrepareSites, KeepSites) and the root side's checks and writes
// (ssl::CheckHttpsMaterial, InstallSiteFiles, HasSiteFiles), in process, on
// the repository's disk, for a first click and for a click that changes
// nothing, against an in-process reference that makes one certificate and
// writes its two files with a flush each, one after the other.
//
// Usage: https_bench [SITES]   (10,000 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch_input.h"
#include "privileged/apache_ssl.h"
#include "tls/https_input.h"
#include "tls/site_batch.h"
#include "tls/store.h"

namespace {

namespace fs = std::filesystem;
using namespace ormeau;
namespace bench {
using Clock = std::chrono::steady_clock;
}

double Ms(const bench::Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(bench::Clock::now() - from).count();
}

void Figure(const char* what, double value, double reference, double target) {
    const double ratio = value / reference;
    std::printf("  %-58s %10.1f ms / %10.1f ms = %5.2f (target <= %.2f)%s\n", what, value,
                reference, ratio, target, ratio <= target ? "" : "  ABOVE TARGET");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const char* env = std::getenv("ORMEAU_BENCH_DIR");
    const fs::path root = fs::path(env ? env : ORMEAU_BENCH_DIR) / "https";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string user = (root / "ca").string(), apache = (root / "apache2").string();
    fs::create_directories(user + "/sites");
    fs::create_directories(apache);
    const std::time_t now = std::time(nullptr);
    std::vector<std::vector<std::string>> sites;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        sites.push_back(
            {"site" + std::to_string(i) + ".test", "www.site" + std::to_string(i) + ".test"});
        names.insert(names.end(), sites.back().begin(), sites.back().end());
    }
    const tls::Authority authority =
        *tls::MakeAuthority("alice", "poste-7", tls::LimitsFor(names), now).value;

    // The reference: one certificate after the other, each made and its two
    // files written and flushed.
    const std::size_t referenceCount = std::min<std::size_t>(count, 300);
    const std::string referenceDir = (root / "reference").string();
    fs::create_directories(referenceDir);
    auto start = bench::Clock::now();
    for (std::size_t i = 0; i < referenceCount; ++i) {
        const auto made = tls::IssueSite(authority, sites[i], now);
        tls::WriteFileAtomically(referenceDir, sites[i].front() + ".key", made.value->key, 0600);
        tls::WriteFileAtomically(referenceDir, sites[i].front() + ".pem", made.value->certificate,
                                 0644);
    }
    const double perReference = Ms(start) / static_cast<double>(referenceCount);

    std::printf("https_bench: %zu sites, %u processors\n", count,
                std::thread::hardware_concurrency());
    // A first click: every certificate made, kept; the root side checks and writes all.
    start = bench::Clock::now();
    // The window's thread is back every few milliseconds to paint: the
    // longest time between two of its turns.
    auto turn = bench::Clock::now();
    double longestTurn = 0;
    tls::SiteBatch first =
        tls::PrepareSites(user, authority, sites, now, [&](std::size_t, std::size_t) {
            longestTurn = std::max(longestTurn, Ms(turn));
            turn = bench::Clock::now();
            return true;
        });
    const double made = Ms(start);
    start = bench::Clock::now();
    if (const std::string why = tls::KeepSites(user, first); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    const double kept = Ms(start);
    Figure("first click, user's side, per certificate", (made + kept) / count, perReference, 1.2);
    std::printf("    made %.1f ms, kept %.1f ms (%zu made)\n", made, kept, first.made);
    std::printf("  %-58s %10.1f ms (target <= 50)%s\n",
                "first click, longest wait of the window's thread", longestTurn,
                longestTurn <= 50 ? "" : "  ABOVE TARGET");

    const auto rootSide = [&](const char* what) {
        const auto at = bench::Clock::now();
        const std::string input = batch_input::HttpsInputOf(authority, first);
        const auto built = bench::Clock::now();
        double parts[4] = {};
        // The helper's refusal, then its job: each reads and checks the input.
        for (int pass = 0; pass < 2; ++pass) {
            const auto p = bench::Clock::now();
            tls::HttpsMaterial read;
            if (const char* why = tls::ParseHttpsInput(input, read)) {
                std::fprintf(stderr, "%s\n", why);
                std::exit(1);
            }
            std::vector<std::vector<std::string>> expected;
            for (const auto& s : read.sites) expected.push_back(s.names);
            if (std::string why = ssl::CheckHttpsMaterial(read, expected, apache); !why.empty()) {
                std::fprintf(stderr, "%s\n", why.c_str());
                std::exit(1);
            }
            parts[pass] = Ms(p);
            if (pass == 1) {
                const auto w = bench::Clock::now();
                if (std::string why = ssl::InstallSiteFiles(apache, read); !why.empty()) {
                    std::fprintf(stderr, "%s\n", why.c_str());
                    std::exit(1);
                }
                parts[2] = Ms(w);
            }
        }
        // The site job asks of each site whether it has its files.
        const auto h = bench::Clock::now();
        for (const auto& site : sites) ssl::HasSiteFiles(apache, site.front());
        parts[3] = Ms(h);
        const double total = Ms(at);
        std::printf(
            "  %-58s %10.1f ms (input %.1f, refusal %.1f, job's check %.1f, write %.1f, "
            "site job's look %.1f)\n",
            what, total, std::chrono::duration<double, std::milli>(built - at).count(), parts[0],
            parts[1], parts[2], parts[3]);
        return total;
    };
    const double rootFirst = rootSide("first click, root side");
    std::printf("    per certificate %.3f ms [information]\n", rootFirst / count);

    // A click that changes nothing.
    start = bench::Clock::now();
    tls::SiteBatch again = tls::PrepareSites(user, authority, sites, now);
    const std::string text = batch_input::HttpsInputOf(authority, again);
    tls::KeepSites(user, again);
    const double userSame = Ms(start);
    std::printf("  %-58s %10.1f ms (%zu checked in full, %zu made)\n",
                "unchanged click, user's side", userSame, again.checkedInFull, again.made);
    const double rootSame = rootSide("unchanged click, root side");
    // Apache's own part at 10,000 sites, measured through the real helper
    // and Apache: 0.8 s of configuration test and 1.4 s of graceful reload
    // (see bench/README.md); scaled with the sites.
    const double apacheMs = 2200.0 * static_cast<double>(count) / 10000.0;
    Figure("unchanged click, beyond Apache's test and reload", userSame + rootSame, apacheMs, 0.10);

    // One site added.
    sites.push_back({"nouveau.test"});
    start = bench::Clock::now();
    tls::SiteBatch added = tls::PrepareSites(user, authority, sites, now);
    tls::KeepSites(user, added);
    const double addedMs = Ms(start);
    std::printf("  %-58s %10.1f ms (%zu made, %zu checked in full)\n",
                "one site added, user's side", addedMs, added.made, added.checkedInFull);
    Figure("one site added, user's side beyond the unchanged click", addedMs - userSame,
           perReference, 1.2);
    fs::remove_all(root);
    return 0;
}
