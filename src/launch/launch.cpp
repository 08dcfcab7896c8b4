#include "launch/launch.h"

#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>

#include "core/closing.h"
#include "core/entry.h"
#include "core/failure_reporting.h"
#include "core/https_check.h"
#include "core/list_edits.h"
#include "core/parallel.h"
#include "core/row_diagnosis.h"
#include "core/system_hosts.h"
#include "core/text.h"
#include "privileged/site_settings.h"
#include "vhosts/virtual_hosts.h"

namespace ormeau {

namespace {

// Reports, in the failure box, a program that failed while watched.
FailedEndHandler ReportEnd(Desktop& desktop, std::string commandLine, std::string_view advice) {
    return [&desktop, commandLine = std::move(commandLine), advice](const ProgramEnd& end) {
        RunReported(desktop, [&] { throw ProgramEndFailure(commandLine, end, false, advice); });
    };
}

std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// Starts `command`, its failure in the first seconds reported in the box.
void Run(Platform& platform, const Command& command, std::string_view advice = {}) {
    platform.launcher.RunCommand(command, ReportEnd(platform.desktop, command.commandLine, advice));
}

// A notification that cannot be sent is no failure of the operation.
void NotifyQuietly(Platform& platform, const std::string& summary, const std::string& body,
                   Notifications::Urgency urgency) noexcept {
    try {
        platform.notifications.Notify(summary, body, urgency);
    } catch (...) {
    }
}

// Whether a notification service shows what is sent to it.
bool NotificationsShown(Platform& platform) noexcept {
    try {
        return platform.notifications.Available();
    } catch (...) {
        return false;
    }
}

// The failure of a program setting left empty: which line of hosts.ini to fill.
Failure EmptySetting(std::string_view what, std::string_view key, std::string_view section,
                     std::string_view orElse = {}) {
    std::string subject = "\"\" : ";
    subject += what;
    subject += " n'est pas réglé : indiquez son programme à la ligne ";
    subject += key;
    subject += "= de la section [";
    subject += section;
    subject += "] de hosts.ini";
    subject += orElse;
    subject += '.';
    return MakeFailure(failure::kCannotStart, std::move(subject));
}

// The editor on one file: the program and its one argument, and the command
// line of the two quoted parts joined by one blank. An editor that cannot
// start is told with where its setting is.
void RunEditor(Platform& platform, const std::string& editor, const std::string& file) {
    const Command command{editor, {file}, Quoted(editor) + " " + Quoted(file)};
    try {
        Run(platform, command, kEditorAdvice);
    } catch (const Failure& f) {
        std::string subject = f.subject();
        subject += '\n';
        subject += kEditorAdvice;
        throw Failure(f.number(), f.text(), std::move(subject));
    }
}

// A program started with no argument.
Command BareCommand(const std::string& program) {
    return Command{program, {}, Quoted(program)};
}

}  // namespace

std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

Failure ProgramEndFailure(const std::string& commandLine, const ProgramEnd& end, bool serverCommand,
                          std::string_view advice) {
    const bool refused =
        serverCommand && !end.signalled && end.status == kConfigurationRefusedStatus;
    std::string subject = commandLine;
    subject += end.signalled ? " : arrêté par le signal " : " : code de sortie ";
    subject += std::to_string(end.status);
    if (!advice.empty()) {
        subject += '\n';
        subject += advice;
    }
    if (!end.lastErrorLine.empty()) {
        subject += '\n';
        subject += end.lastErrorLine;
    }
    return MakeFailure(refused ? failure::kServerConfigurationRefused : failure::kProgramFailed,
                       std::move(subject));
}

void TellServerStarted(Platform& platform, const std::string& what) {
    NotifyQuietly(platform, kServerStarted, what, Notifications::Urgency::Normal);
    if (!NotificationsShown(platform)) {
        platform.desktop.ShowInfoMessage(std::string(kServerStarted) + "\n" + what);
    }
}

void TellServerFailed(Platform& platform, const Failure& failure) {
    NotifyQuietly(platform, kServerNotStarted, failure.Describe(),
                  Notifications::Urgency::Critical);
    platform.desktop.BringMainWindowBack();
    ReportFailure(platform.desktop, failure);
}

void ViewSystemHosts(AppState& state, Platform& platform) {
    RunEditor(platform, state.settings.editor, state.systemHostsPath);
}

void ViewServerConfig(AppState& state, Platform& platform) {
    RunEditor(platform, state.settings.editor, state.settings.serverConfig);
}

bool SiteMode(const Settings& settings) {
    return IsFlagSet(settings.siteMode);
}

bool HttpsMode(const Settings& settings) {
    return IsFlagSet(settings.httpsMode);
}

namespace {

// The names of each site of the site input that HTTPS serves: every entry
// whose names may all go into a certificate, the first entry of a first
// name alone (its certificate's files are named after it).
std::vector<std::vector<std::string>> HttpsSitesOf(const SiteSettings& site) {
    std::vector<std::vector<std::string>> sites;
    std::set<std::string> firsts;
    for (std::string_view line : site.entries) {
        std::vector<std::string> names;
        bool certifiable = true;
        NextWord(line);  // the address
        for (std::string_view name = NextWord(line); !name.empty(); name = NextWord(line)) {
            certifiable = certifiable && IsCertifiableSiteName(name);
            names.emplace_back(name);
        }
        if (!certifiable || names.empty() || !firsts.insert(names.front()).second) continue;
        sites.push_back(std::move(names));
    }
    return sites;
}

// The folder `root` really is, through every link; empty when it cannot be
// told (a part missing past the links).
std::string RealPathOf(const std::string& root) {
    std::error_code error;
    const std::filesystem::path real =
        std::filesystem::weakly_canonical(ToForwardSlashes(root), error);
    return error ? std::string() : real.string();
}

}  // namespace

std::vector<SitePage> SitePagesOf(const SiteSettings& site,
                                  const std::vector<std::string>& httpsNames,
                                  const std::vector<ServedSite>& served) {
    const EntryLines& hosts = site.entries;
    std::vector<SitePage> pages;
    std::vector<std::pair<std::string_view, std::string>> named;
    ForEachSite(
        hosts, site.root,
        [&](std::string_view name, std::string_view directory) {
            named.emplace_back(name, std::string(directory));
        },
        &served);
    if (named.size() != hosts.size()) return pages;
    const std::set<std::string, std::less<>> https(httpsNames.begin(), httpsNames.end());
    std::unordered_map<std::string_view, std::string_view> before;
    for (const ServedSite& site : served) before.emplace(site.name, site.directory);
    std::set<std::string_view> firsts;
    std::size_t fresh = 0;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // A name served twice is served by its first block: the second
        // would answer with the first's page.
        if (!firsts.insert(named[i].first).second) continue;
        std::string_view line = hosts[i];
        SitePage page;
        page.address = std::string(NextWord(line));
        page.name = std::string(named[i].first);
        page.directory = std::move(named[i].second);
        page.https = https.count(page.name) != 0;
        const auto was = before.find(page.name);
        page.ask = was == before.end() || was->second != page.directory;
        fresh += page.ask;
        pages.push_back(std::move(page));
    }
    if (pages.size() <= kSitesAskedAll) {
        for (SitePage& page : pages) page.ask = true;
        return pages;
    }
    // The new and moved ones, and the others evenly spread.
    const std::size_t others = pages.size() - fresh;
    const std::size_t room = kSitesAskedAll > fresh ? kSitesAskedAll - fresh : 0;
    std::size_t seen = 0, taken = 0;
    for (SitePage& page : pages) {
        if (page.ask) continue;
        // Takes the k-th of the others when k * room / others passes a whole.
        if (room > 0 && (seen + 1) * room / others > taken) {
            page.ask = true;
            ++taken;
        }
        ++seen;
    }
    return pages;
}

std::string MovedSitesQuestion(const std::vector<SitePage>& sites,
                               const std::vector<ServedSite>& served,
                               const std::function<bool(const std::string&)>& holdsWork) {
    std::unordered_map<std::string_view, std::string_view> now;
    for (const SitePage& site : sites) now.emplace(site.name, site.directory);
    std::vector<std::string> lines;
    std::set<std::string_view> told;
    for (const ServedSite& site : served) {
        if (!told.insert(site.name).second) continue;
        const auto to = now.find(site.name);
        if (to == now.end()) {
            if (holdsWork && holdsWork(site.directory)) {
                lines.push_back(site.name + " : " + site.directory +
                                " ne sera plus servi (le dossier reste)");
            }
        } else if (to->second != site.directory) {
            lines.push_back(site.name + " : " + site.directory + " → " + std::string(to->second));
        }
    }
    if (lines.empty()) return {};
    std::string question = "« Lancer Apache... » changerait le dossier de sites déjà servis :\n";
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) question += lines[i] + '\n';
    if (lines.size() > kShown) {
        question += "… et " + std::to_string(lines.size() - kShown) + " autres\n";
    }
    question +=
        "Ce que contient l'ancien dossier y reste, mais Apache ne le servira plus. Continuer ?";
    return question;
}

std::string MovedSitesQuestion(const std::vector<SitePage>& sites,
                               const std::vector<ServedSite>& served) {
    return MovedSitesQuestion(sites, served, {});
}

std::optional<Failure> MissingRoot(const Settings& settings, FileService& files) {
    const std::string root = ToForwardSlashes(settings.sitesRoot);
    std::optional<FileStamp> stamp;
    try {
        stamp = files.Stamp(root.empty() ? "/" : root);
    } catch (const Failure&) {
        return std::nullopt;  // there, but not to be seen: the job tells
    }
    if (stamp) return std::nullopt;
    return MakeFailure(failure::kRootMissing,
                       "Root=" + settings.sitesRoot +
                           " (section [Serveur] de hosts.ini) : créez ce dossier, par exemple "
                           "sudo mkdir -p \"" +
                           root + "\" && sudo chown \"$USER\" \"" + root +
                           "\", ou indiquez à Root= un dossier qui existe, puis cliquez sur "
                           "« Lancer Apache... »");
}

namespace {

// The first names of the sites that HTTPS serves, with HTTPS on.
std::vector<std::string> HttpsNames(const std::vector<std::vector<std::string>>& sites) {
    std::vector<std::string> names;
    for (const auto& site : sites) names.push_back(site.front());
    return names;
}

}  // namespace

namespace {

// Root and Email, checked before any password: they suit the site file,
// Root is not (and leads by no link into) a place of the system, and it
// exists. The root side refuses the first two again.
void CheckSiteSettings(const Settings& settings, FileService& files) {
    if (const char* why = SiteSettingsRefusal(settings.sitesRoot, settings.serverAdmin)) {
        throw MakeFailure(failure::kSiteSettingsRefused, why);
    }
    if (const std::string why =
            RootInSystemPlace(settings.sitesRoot, RealPathOf(settings.sitesRoot));
        !why.empty()) {
        throw MakeFailure(failure::kSiteSettingsRefused, why);
    }
    if (auto missing = MissingRoot(settings, files)) throw *missing;
}

// The site job's input, its text and the sites HTTPS would serve.
struct SiteJobInput {
    SiteSettings site;
    std::string text;
    std::vector<std::vector<std::string>> httpsSites;
};

// Made on a thread of its own while the window paints: a long list takes
// longer than a frame.
SiteJobInput MakeSiteJobInput(const AppState& state, Desktop& desktop) {
    SiteJobInput made;
    RunAside(
        [&] {
            made.site = SiteSettingsOf(state.hostList, state.settings.serverAdmin,
                                       state.settings.sitesRoot);
            made.text = WriteSiteSettings(made.site);
            made.httpsSites = HttpsSitesOf(made.site);
        },
        [&desktop] { desktop.KeepWindowPainted(); });
    return made;
}

// The sites to ask for their pages once served (none without a way to ask
// them). A served site's folder never changes unasked: false when the user
// answered Non.
bool PagesAsked(Platform& platform, const SiteJobInput& input, bool https,
                std::vector<SitePage>& pages) {
    if (platform.pages == nullptr) return true;
    SitePages& known = *platform.pages;
    const std::vector<ServedSite> served = known.Served();
    const std::vector<std::string> httpsNames =
        https && platform.https ? HttpsNames(input.httpsSites) : std::vector<std::string>{};
    Desktop& desktop = platform.desktop;
    RunAside([&] { pages = SitePagesOf(input.site, httpsNames, served); },
             [&desktop] { desktop.KeepWindowPainted(); });
    const std::string question = MovedSitesQuestion(
        pages, served, [&known](const std::string& dir) { return known.HoldsWork(dir); });
    return question.empty() || desktop.Ask(question, {kYesAnswer, kNoAnswer}, 1) == 0;
}

// The https job's input: each site's certificate (made or renewed here, as
// the user) with HTTPS, or what takes HTTPS away without; made while a
// progress bar shows. None when it was cancelled.
std::optional<std::string> HttpsJobInput(Platform& platform,
                                         const std::vector<std::vector<std::string>>* sites) {
    Desktop& desktop = platform.desktop;
    std::optional<std::string> made;
    try {
        made =
            platform.https->MakeHelperInput(sites, [&desktop](std::size_t done, std::size_t total) {
                return desktop.ShowProgress(kMakingCertificates, done, total);
            });
    } catch (...) {
        desktop.EndProgress();
        throw;
    }
    desktop.EndProgress();
    return made;
}

// The one privileged job: in block mode, when the block does not hold the
// list, its load first (a typed site is then one click from being served).
void HandSiteJob(AppState& state, Platform& platform, View& view, const Content& site,
                 const Content* https) {
    if (BlockMode(state.settings) && state.hostsStatus != HostsStatus::Loaded) {
        LoadSystemHostsThrough(state, platform, view, [&](const HostsWrite& write) {
            platform.webSite.Serve({&write, site, https});
        });
    } else {
        platform.webSite.Serve({nullptr, site, https});
    }
}

}  // namespace

std::vector<SitePage> ServeSiteAsked(AppState& state, Platform& platform, View& view) {
    // The whole list goes into the site: an entry taken into the fields goes
    // back first.
    ReturnTakenEntry(state, view);
    CheckSiteSettings(state.settings, platform.files);
    const SiteJobInput input = MakeSiteJobInput(state, platform.desktop);
    const bool https = HttpsMode(state.settings);
    std::vector<SitePage> pages;
    if (!PagesAsked(platform, input, https, pages)) return {};
    std::string httpsInput;
    if (platform.https != nullptr) {
        std::optional<std::string> made =
            HttpsJobInput(platform, https ? &input.httpsSites : nullptr);
        if (!made) return {};  // Annuler: nothing was made, nothing is served
        httpsInput = std::move(*made);
    }
    const TextContent site(input.text);
    const TextContent httpsContent(httpsInput);
    HandSiteJob(state, platform, view, site, platform.https != nullptr ? &httpsContent : nullptr);
    // Served: the certificates made for it are kept for the next click.
    if (platform.https != nullptr) {
        Desktop& desktop = platform.desktop;
        platform.https->KeepMadeCertificates([&desktop] { desktop.KeepWindowPainted(); });
    }
    if (pages.empty()) pages.push_back({});  // served: nothing more to ask
    return pages;
}

bool ServeSite(AppState& state, Platform& platform, View& view) {
    return !ServeSiteAsked(state, platform, view).empty();
}

namespace {

// The user's folders that Apache may not cross: offered to be opened to
// Apache's user alone, asking first; then the sites are asked again.
void OfferToOpenFolders(Platform& platform, const std::vector<SitePage>& pages,
                        std::vector<std::string>& unanswered) {
    const std::vector<std::string> folders = platform.pages->FoldersToOpen();
    if (folders.empty()) return;
    std::string question = folders.size() == 1
                               ? "Apache n'a pas le droit de traverser ce dossier :\n"
                               : "Apache n'a pas le droit de traverser ces dossiers :\n";
    for (const std::string& folder : folders) question += folder + '\n';
    question +=
        "Le lui donner, à lui seul, comme le fait setfacl -m u:www-data:x ? (Le dossier reste "
        "fermé aux autres utilisateurs.)";
    if (platform.desktop.Ask(question, {kYesAnswer, kNoAnswer}, 1) != 0) return;
    std::vector<std::string> refused;
    for (const std::string& folder : folders) {
        try {
            platform.pages->OpenToApache(folder);
        } catch (const Failure& f) {
            refused.push_back(f.Describe());
        }
    }
    unanswered = platform.pages->Unanswered(pages);
    unanswered.insert(unanswered.end(), refused.begin(), refused.end());
}

// The server's command, watched to its end; how it went is told.
void StartServerCommand(AppState& state, Platform& platform) {
    Command server = BareCommand(state.settings.serverProgram);
    server.watchToItsEnd = true;
    if (state.settings.serverProgram.empty()) {
        throw EmptySetting("le serveur web", "Apache", "Serveur");
    }
    Platform* on = &platform;
    platform.launcher.RunCommand(
        server,
        [on, commandLine = server.commandLine](const ProgramEnd& end) {
            TellServerFailed(*on, ProgramEndFailure(commandLine, end, true));
        },
        [on, commandLine = server.commandLine] {
            TellServerStarted(*on, commandLine + " a démarré ou rechargé le serveur web.");
        });
}

}  // namespace

void LaunchServer(AppState& state, Platform& platform) {
    View none;
    LaunchServer(state, platform, none);
}

void LaunchServer(AppState& state, Platform& platform, View& view) {
    std::vector<std::string> unanswered;
    // Said in a box as well as notified: the rows left out, and everything
    // when no notification service shows it.
    std::string told;
    try {
        if (SiteMode(state.settings)) {
            // The job ends before the window is minimised: its result is
            // known here.
            std::vector<SitePage> pages = ServeSiteAsked(state, platform, view);
            if (pages.empty()) return;  // answered Non: nothing done
            if (platform.pages != nullptr && !pages.front().name.empty()) {
                platform.desktop.KeepWindowPainted();
                unanswered = platform.pages->Unanswered(pages);
                if (!unanswered.empty()) OfferToOpenFolders(platform, pages, unanswered);
            }
            if (unanswered.empty()) {
                std::string what = kSiteServed;
                if (const std::string outcome = OutcomeText(OutcomeOf(state.hostList));
                    !outcome.empty()) {
                    what += '\n';
                    what += outcome;
                    told = what;
                }
                NotifyQuietly(platform, kServerStarted, what, Notifications::Urgency::Normal);
                if (!NotificationsShown(platform)) told = what;
            } else {
                NotifyQuietly(platform, kSitesNotAnswering, JoinedLines(unanswered),
                              Notifications::Urgency::Critical);
            }
        } else {
            StartServerCommand(state, platform);
        }
    } catch (const Failure& f) {
        NotifyQuietly(platform, kServerNotStarted, f.Describe(), Notifications::Urgency::Critical);
        throw;
    }
    platform.desktop.KeepWindowPainted();
    if (state.proxyFlag) {
        if (state.settings.proxyProgram.empty()) {
            throw EmptySetting("le proxy", "Proxy", "Proxy", ", ou décochez « Lancer Proxy »");
        }
        Run(platform, BareCommand(state.settings.proxyProgram));
    }
    // Then the browsers: the authority into each store, and each place that
    // does not trust it named (the window then stays as it is); nothing said
    // when all do.
    if (SiteMode(state.settings) && HttpsMode(state.settings)) {
        try {
            TrustAfterServerStarted(state, platform);
        } catch (const Failure& f) {
            if (unanswered.empty()) throw;
            unanswered.push_back(f.subject());
        }
    }
    // The sites that do not answer with their own page: the window stays.
    if (!unanswered.empty()) {
        throw MakeFailure(failure::kSitesNotAnswering, JoinedLines(unanswered));
    }
    if (!told.empty()) platform.desktop.ShowInfoMessage(std::string(kServerStarted) + "\n" + told);
    platform.desktop.KeepWindowPainted();
    // Without a notification service the window stays up: what comes next
    // is said in it.
    if (NotificationsShown(platform)) platform.desktop.MinimiseMainWindow();
}

}  // namespace ormeau
