#include "launch/launch.h"

#include "core/failure_policy.h"

namespace ormeau {

namespace {

// Reports, in the failure box, a program that failed while watched.
FailedEndHandler ReportEnd(Desktop& desktop, std::string commandLine, std::string_view advice) {
    return [&desktop, commandLine = std::move(commandLine), advice](const ProgramEnd& end) {
        RunReported(desktop, [&] { throw ProgramEndFailure(commandLine, end, false, advice); });
    };
}

// Starts `command`, its failure in the first seconds reported in the box.
void Run(Platform& platform, const Command& command, WindowStyle style,
         std::string_view advice = {}) {
    platform.launcher.RunCommand(command, style,
                                 ReportEnd(platform.desktop, command.commandLine, advice));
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
        Run(platform, command, WindowStyle::NormalFocus, kEditorAdvice);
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

void TellServerStarted(Platform& platform, const std::string& commandLine) {
    NotifyQuietly(platform, "Apache est lancé",
                  commandLine + " a démarré ou rechargé le serveur web.",
                  Notifications::Urgency::Normal);
}

void TellServerFailed(Platform& platform, const Failure& failure) {
    NotifyQuietly(platform, "Apache n'a pas pu être lancé", failure.Describe(),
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

void LaunchServer(AppState& state, Platform& platform) {
    Command server = BareCommand(state.settings.Apache);
    server.watchToItsEnd = true;
    try {
        if (state.settings.Apache.empty()) {
            throw EmptySetting("le serveur web", "Apache", "Serveur");
        }
        Platform* on = &platform;
        platform.launcher.RunCommand(
            server, WindowStyle::Default,
            [on, commandLine = server.commandLine](const ProgramEnd& end) {
                TellServerFailed(*on, ProgramEndFailure(commandLine, end, true));
            },
            [on, commandLine = server.commandLine] { TellServerStarted(*on, commandLine); });
    } catch (const Failure& f) {
        NotifyQuietly(platform, "Apache n'a pas pu être lancé", f.Describe(),
                      Notifications::Urgency::Critical);
        throw;
    }
    platform.desktop.ProcessPendingEvents();
    if (state.proxyFlag) {
        if (state.settings.Proxy.empty()) {
            throw EmptySetting("le proxy", "Proxy", "Proxy", ", ou décochez « Lancer Proxy »");
        }
        Run(platform, BareCommand(state.settings.Proxy), WindowStyle::Default);
    }
    platform.desktop.ProcessPendingEvents();
    platform.desktop.MinimiseMainWindow();
}

}  // namespace ormeau
