#include "launch/launch.h"

#include <set>

#include "core/entry.h"
#include "core/failure_reporting.h"
#include "core/https_check.h"
#include "core/list_edits.h"
#include "core/parallel.h"
#include "core/system_hosts.h"
#include "core/text.h"
#include "vhosts/virtual_hosts.h"

namespace ormeau {

namespace {

// Reports, in the failure box, a program that failed while watched.
FailedEndHandler ReportEnd(Desktop& desktop, std::string commandLine, std::string_view advice) {
    return [&desktop, commandLine = std::move(commandLine), advice](const ProgramEnd& end) {
        RunReported(desktop, [&] { throw ProgramEndFailure(commandLine, end, false, advice); });
    };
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
}

void TellServerFailed(Platform& platform, const Failure& failure) {
    NotifyQuietly(platform, kServerNotStarted, failure.Describe(),
                  Notifications::Urgency::Critical);
    platform.desktop.BringMainWindowBack();
    ReportFailure(platform.desktop, failure);
}

void ViewSystemHosts(AppState& state, Platform& platform) {
    RunEditor(platform, state.settings.Editeur, state.systemHostsPath);
}

void ViewServerConfig(AppState& state, Platform& platform) {
    RunEditor(platform, state.settings.Editeur, state.settings.Conf);
}

bool SiteMode(const Settings& settings) {
    return IsFlagSet(settings.Site);
}

bool HttpsMode(const Settings& settings) {
    return IsFlagSet(settings.Https);
}

namespace {

// The names of each site of the site input that HTTPS serves: every entry
// whose names may all go into a certificate, the first entry of a first
// name alone (its certificate's files are named after it).
std::vector<std::vector<std::string>> HttpsSitesOf(std::string_view input) {
    EntryLines hosts;
    std::string email, root;
    std::vector<std::vector<std::string>> sites;
    if (ParseSiteInput(input, hosts, email, root) != nullptr) return sites;
    std::set<std::string> firsts;
    for (std::string_view line : hosts) {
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

}  // namespace

bool ServeSite(AppState& state, Platform& platform, View& view) {
    // The whole list goes into the site: an entry taken into the fields goes
    // back first.
    ReturnTakenEntry(state, view);
    const Settings& settings = state.settings;
    if (const char* why = SiteSettingsRefusal(settings.Root, settings.Email)) {
        throw MakeFailure(failure::kSiteSettingsRefused, why);
    }
    const std::string input = SiteInput(state.hostList, settings.Email, settings.Root);
    const TextContent site(input);
    // With HTTPS, each site's certificate (made or renewed here, as the
    // user) goes to the same job; without, the job takes HTTPS away.
    const bool https = HttpsMode(settings);
    std::string httpsInput;
    if (platform.https != nullptr) {
        Desktop& desktop = platform.desktop;
        // A long list's sites read apart, the window painted meanwhile.
        std::vector<std::vector<std::string>> sites;
        RunAside([&] { sites = HttpsSitesOf(input); }, [&desktop] { desktop.KeepWindowPainted(); });
        std::optional<std::string> made;
        try {
            made = platform.https->MakeHelperInput(
                https ? &sites : nullptr, [&desktop](std::size_t done, std::size_t total) {
                    return desktop.ShowProgress(kMakingCertificates, done, total);
                });
        } catch (...) {
            desktop.EndProgress();
            throw;
        }
        desktop.EndProgress();
        // Annuler: nothing was made, nothing is served.
        if (!made) return false;
        httpsInput = std::move(*made);
    }
    const TextContent httpsContent(httpsInput);
    const Content* httpsJob = platform.https != nullptr ? &httpsContent : nullptr;
    if (BlockMode(settings) && state.hostsStatus != HostsStatus::Loaded) {
        // The block first, in the same job: a typed site is then one click
        // from being served.
        LoadSystemHostsThrough(state, platform, view, [&](const HostsWrite& write) {
            platform.webSite.Serve({&write, site, httpsJob});
        });
    } else {
        platform.webSite.Serve({nullptr, site, httpsJob});
    }
    // Served: the certificates made for it are kept for the next click.
    if (platform.https != nullptr) {
        Desktop& desktop = platform.desktop;
        platform.https->KeepMadeCertificates([&desktop] { desktop.KeepWindowPainted(); });
    }
    return true;
}

namespace {

// The server's command, watched to its end; how it went is told.
void StartServerCommand(AppState& state, Platform& platform) {
    Command server = BareCommand(state.settings.Apache);
    server.watchToItsEnd = true;
    if (state.settings.Apache.empty()) {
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
    try {
        if (SiteMode(state.settings)) {
            // The job ends before the window is minimised: its result is
            // known here.
            if (!ServeSite(state, platform, view)) return;
            TellServerStarted(platform, kSiteServed);
        } else {
            StartServerCommand(state, platform);
        }
    } catch (const Failure& f) {
        NotifyQuietly(platform, kServerNotStarted, f.Describe(), Notifications::Urgency::Critical);
        throw;
    }
    platform.desktop.KeepWindowPainted();
    if (state.proxyFlag) {
        if (state.settings.Proxy.empty()) {
            throw EmptySetting("le proxy", "Proxy", "Proxy", ", ou décochez « Lancer Proxy »");
        }
        Run(platform, BareCommand(state.settings.Proxy));
    }
    // Then the browsers: the authority into each store, and each place that
    // does not trust it named (the window then stays as it is); nothing said
    // when all do.
    if (SiteMode(state.settings) && HttpsMode(state.settings)) {
        TrustAfterServerStarted(state, platform);
    }
    platform.desktop.KeepWindowPainted();
    platform.desktop.MinimiseMainWindow();
}

}  // namespace ormeau
