// "Lancer Apache..." with Site=Oui and Https=Oui for many sites, run as root
// in the private namespace of bench/site_bench.sh with Debian's apache2: the
// user's side (the certificates: tls::PrepareSites, KeepSites), the helper's
// https and site jobs as the helper runs them (each input's refusal, then
// the job), for a first click, a click that changes nothing and a click
// that adds one site; against Apache's own configuration test and graceful
// reload (apache2ctl configtest, apache2ctl graceful) of the same site file,
// timed in the same run. The helper's process start and pkexec are not
// counted (bench/helper_bench.sh measures them).
//
// Usage: site_bench SITES ROOT USERDIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batch_input.h"
#include "core/content.h"
#include "privileged/jobs.h"
#include "privileged/site_settings.h"
#include "tls/https_input.h"
#include "tls/site_batch.h"
#include "tls/store.h"

namespace {

using namespace ormeau;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void Run(const jobs::Job& job, std::string_view input, jobs::RunNotes* notes = nullptr) {
    std::uint64_t lines = 0;
    const jobs::RunNotes none;
    if (const char* why = jobs::RefusalInRun(job, input, lines, notes ? *notes : none)) {
        std::fprintf(stderr, "refused: %s\n", why);
        std::exit(1);
    }
    const TextContent content(input);
    const jobs::JobEnd end = job.run({job.target, content, lines, true, nullptr, false, notes});
    if (end.code != 0) {
        std::fprintf(stderr, "%s\n", jobs::JobEndText(job, end).c_str());
        std::exit(1);
    }
}

struct Click {
    double user = 0, https = 0, site = 0, keep = 0;
    std::size_t made = 0, checked = 0;
    double Total() const { return user + https + site + keep; }
};

Click RunClick(const std::string& userDir, const tls::Authority& authority,
               const std::vector<std::vector<std::string>>& sites, const std::string& siteInput) {
    Click click;
    auto at = Clock::now();
    tls::SiteBatch batch = tls::PrepareSites(userDir, authority, sites, std::time(nullptr));
    if (!batch.problem.empty()) {
        std::fprintf(stderr, "%s\n", batch.problem.c_str());
        std::exit(1);
    }
    const std::string input = batch_input::HttpsInputOf(authority, batch);
    click.user = Ms(at);
    click.made = batch.made;
    click.checked = batch.checkedInFull;
    at = Clock::now();
    // As the helper takes them: every input gathered before the first is
    // checked.
    jobs::RunNotes notes;
    std::vector<std::string> parts;
    for (const auto& pieces : tls::SplitHttpsInput(input)) {
        std::string& part = parts.emplace_back();
        for (std::string_view piece : pieces) part += piece;
        jobs::HttpsJob().gather(part, notes);
    }
    for (const std::string& part : parts) Run(jobs::HttpsJob(), part, &notes);
    click.https = Ms(at);
    at = Clock::now();
    Run(jobs::SiteJob(), siteInput);
    click.site = Ms(at);
    at = Clock::now();
    if (const std::string why = tls::KeepSites(userDir, batch); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(1);
    }
    click.keep = Ms(at);
    return click;
}

double Timed(const char* line) {
    const auto at = Clock::now();
    if (std::system(line) != 0) std::fprintf(stderr, "%s failed\n", line);
    return Ms(at);
}

void Print(const char* what, const Click& c) {
    std::printf(
        "  %-24s %9.1f ms: certificates %.1f (%zu made, %zu checked in full), https job "
        "%.1f, site job %.1f, kept %.1f\n",
        what, c.Total(), c.user, c.made, c.checked, c.https, c.site, c.keep);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: site_bench SITES ROOT USERDIR\n");
        return 64;
    }
    const std::size_t count = std::strtoul(argv[1], nullptr, 10);
    const std::string root = argv[2], userDir = argv[3];
    std::filesystem::create_directories(userDir + "/sites");
    std::vector<std::vector<std::string>> sites;
    std::vector<std::string> names;
    SiteSettings site{root, "webmaster", {}};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "www.site" + std::to_string(i) + ".test";
        sites.push_back({name});
        names.push_back(name);
        site.entries.push_back("127.0.0.1 " + name);
    }
    std::string input = WriteSiteSettings(site);
    const tls::Authority authority =
        *tls::LoadOrMakeAuthority(userDir, "alice", "poste-7", tls::LimitsFor(names),
                                  std::time(nullptr))
             .value;
    std::printf("site_bench: %zu sites over HTTP and HTTPS\n", count);
    const Click first = RunClick(userDir, authority, sites, input);
    Print("first click", first);
    std::printf("    per certificate made: %.3f ms [information]\n",
                (first.user + first.keep) / static_cast<double>(count));
    const Click same = RunClick(userDir, authority, sites, input);
    Print("unchanged click", same);
    // Apache's own part of that click, on the same files.
    // The median of five of each.
    std::vector<double> tests, reloads;
    for (int i = 0; i < 5; ++i) {
        tests.push_back(Timed("/usr/sbin/apache2ctl configtest >/dev/null 2>&1"));
        reloads.push_back(Timed("/usr/sbin/apache2ctl graceful >/dev/null 2>&1"));
    }
    std::sort(tests.begin(), tests.end());
    std::sort(reloads.begin(), reloads.end());
    const double test = tests[2], reload = reloads[2];
    const double apache = test + reload;
    const double beyond = same.Total() - apache;
    const double ratio = beyond / apache;
    std::printf("  Apache's configtest %.1f ms + graceful %.1f ms = %.1f ms\n", test, reload,
                apache);
    std::printf(
        "  unchanged click beyond Apache's part: %.1f ms / %.1f ms = %.3f (target <= 0.10)%s\n",
        beyond, apache, ratio, ratio <= 0.10 ? "" : "  ABOVE TARGET");
    sites.push_back({"nouveau.test"});
    site.entries.push_back("127.0.0.1 nouveau.test");
    input = WriteSiteSettings(site);
    const Click added = RunClick(userDir, authority, sites, input);
    Print("one site added", added);
    std::printf("  one site added beyond the unchanged click: %.1f ms [information]\n",
                added.Total() - same.Total());
    return 0;
}
