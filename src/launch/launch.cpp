#include "launch/launch.h"

#include "core/failure_reporting.h"
#include "core/hosts_files.h"
#include "core/text.h"
#include "vhosts/virtual_hosts.h"

namespace ormeau {

namespace {

// Reports, in the failure box, a program that failed while watched.
FailedEndHandler ReportEnd(Desktop& desktop, std::string commandLine, bool serverCommand) {
    return [&desktop, commandLine = std::move(commandLine), serverCommand](const ProgramEnd& end) {
        RunReported(desktop, [&] { throw ProgramEndFailure(commandLine, end, serverCommand); });
    };
}

// Starts `command`, its failure in the first seconds reported in the box.
void Run(Platform& platform, const Command& command, bool serverCommand) {
    platform.launcher.RunCommand(command,
                                 ReportEnd(platform.desktop, command.commandLine, serverCommand));
}

// The editor on one file: the program and its one argument, and the command
// line of the two quoted parts joined by one blank.
Command EditorCommand(const std::string& editor, const std::string& file) {
    return Command{editor, {file}, Quoted(editor) + " " + Quoted(file)};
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

Failure ProgramEndFailure(const std::string& commandLine, const ProgramEnd& end,
                          bool serverCommand) {
    const bool refused =
        serverCommand && !end.signalled && end.status == kConfigurationRefusedStatus;
    std::string subject = commandLine;
    subject += end.signalled ? " : arrêté par le signal " : " : code de sortie ";
    subject += std::to_string(end.status);
    if (!end.lastErrorLine.empty()) {
        subject += '\n';
        subject += end.lastErrorLine;
    }
    return MakeFailure(refused ? failure::kServerConfigurationRefused : failure::kProgramFailed,
                       std::move(subject));
}

void ViewSystemHosts(AppState& state, Platform& platform) {
    Run(platform, EditorCommand(state.settings.Editeur, state.systemHostsPath), false);
}

void ViewServerConfig(AppState& state, Platform& platform) {
    Run(platform, EditorCommand(state.settings.Editeur, state.settings.Conf), false);
}

bool SiteMode(const Settings& settings) {
    return IsFlagSet(settings.Site);
}

void ServeSite(AppState& state, Platform& platform, View& view) {
    // The whole list goes into the site: an entry taken into the fields goes
    // back first.
    ReturnTakenEntry(state, view);
    const Settings& settings = state.settings;
    if (const char* why = SiteSettingsRefusal(settings.Root, settings.Email)) {
        throw MakeFailure(failure::kSiteSettingsRefused, why);
    }
    const std::string input = SiteInput(state.hostList, settings.Email, settings.Root);
    const TextContent site(input);
    if (BlockMode(settings) && state.hostsStatus != HostsStatus::Loaded) {
        // The block first, in the same job: a typed site is then one click
        // from being served.
        LoadSystemHostsThrough(state, platform.systemHosts, platform.files, view,
                               [&](const HostsWrite& write) {
                                   platform.webSite.Serve({&write, site});
                               });
        return;
    }
    platform.webSite.Serve({nullptr, site});
}

void LaunchServer(AppState& state, Platform& platform) {
    View none;
    LaunchServer(state, platform, none);
}

void LaunchServer(AppState& state, Platform& platform, View& view) {
    if (SiteMode(state.settings)) {
        ServeSite(state, platform, view);
    } else {
        Run(platform, BareCommand(state.settings.Apache), true);
    }
    platform.desktop.KeepWindowPainted();
    if (state.proxyFlag) {
        Run(platform, BareCommand(state.settings.Proxy), false);
    }
    platform.desktop.KeepWindowPainted();
    platform.desktop.MinimiseMainWindow();
}

}  // namespace ormeau
