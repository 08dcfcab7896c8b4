#include "launch/launch.h"

namespace ormeau {

namespace {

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

void ViewSystemHosts(AppState& state, Platform& platform) {
    platform.launcher.RunCommand(EditorCommand(state.settings.Editeur, state.systemHostsPath),
                                 WindowStyle::NormalFocus);
}

void ViewServerConfig(AppState& state, Platform& platform) {
    platform.launcher.RunCommand(EditorCommand(state.settings.Editeur, state.settings.Conf),
                                 WindowStyle::NormalFocus);
}

void LaunchServer(AppState& state, Platform& platform) {
    platform.launcher.RunCommand(BareCommand(state.settings.Apache), WindowStyle::Default);
    platform.desktop.ProcessPendingEvents();
    if (state.proxyFlag) {
        platform.launcher.RunCommand(BareCommand(state.settings.Proxy), WindowStyle::Default);
    }
    platform.desktop.ProcessPendingEvents();
    platform.desktop.MinimiseMainWindow();
}

}  // namespace ormeau
