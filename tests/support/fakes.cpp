#include "support/fakes.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "core/parallel.h"

namespace ormeau::testing {

// create_directory returns false when the directory already exists, so a name clash draws a new
// name instead of sharing a directory; other errors throw. path_ is set only once the directory
// has been made here, so the destructor never removes one that was already there.
TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("ormeau-test-" + std::to_string(rd()) + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            break;
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor; whatever
    // is left stays on disk.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Replaces the whole content. An existing file keeps its permissions, so a script made executable
// once can be rewritten and still run.
void TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, just like an empty one; Exists tells the two apart.
std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::Exists(const std::string& name) const {
    // symlink_status does not follow links, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}

void FakeDesktop::SetClipboardText(const std::string& text) {
    calls.push_back("clipboard");
    busyDuringClipboard = busyDepth > 0;
    // Runs before the text is stored: if the hook throws, the clipboard keeps its former text,
    // though the call is already logged.
    if (onClipboard) onClipboard();
    clipboard = text;
}
void FakeDesktop::ShowInfoMessage(const std::string& text) {
    calls.push_back("info");
    busyDuringInfo = busyDepth > 0;
    droppingDuringInfo = droppingDepth > 0;
    infoMessages.push_back(text);
}
void FakeDesktop::ShowFailure(const Failure& failure) {
    calls.push_back("failure " + std::to_string(failure.number()) + " " + failure.subject());
    failures.push_back(failure);
}
void FakeDesktop::SetBusyCursor(bool busy) {
    calls.push_back(busy ? "busy" : "idle");
    // A depth rather than a flag, so nested waits stay busy until the outermost ends; a test can
    // expect 0 afterwards.
    busyDepth += busy ? 1 : -1;
}
void FakeDesktop::KeepWindowPainted() {
    calls.push_back("paint");
}
void FakeDesktop::MinimiseMainWindow() {
    calls.push_back("minimise");
}
void FakeDesktop::BringMainWindowBack() {
    calls.push_back("bring back");
}
// Uses up the answers from the front. With answers {2, 0} and escape 1, three questions get 2, 0,
// then 1.
std::size_t FakeDesktop::Ask(const std::string& question, const std::vector<std::string>&,
                             std::size_t escape) {
    calls.push_back("ask");
    questions.push_back(question);
    if (answers.empty()) return escape;
    const std::size_t answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}
void FakeDesktop::BeginDroppingInput() {
    ++droppingDepth;
    // Never lowered, so it still shows that a wait took place after the depth is back to 0.
    ++droppingWaits;
}
void FakeDesktop::EndDroppingInput() {
    --droppingDepth;
}
void FakeDesktop::UnloadMainWindow() {
    calls.push_back("unload");
    if (onUnload) onUnload();
}

void FakeLauncher::RunCommand(const Command& command, FailedEndHandler onFailedEnd,
                              StartedHandler onStarted) {
    if (onRun) onRun(command);
    // A start that fails throws before it is recorded, so calls holds successful starts only. The
    // handlers are kept there uncalled, for the test to fire.
    if (std::find(failing.begin(), failing.end(), command.program) != failing.end()) {
        throw MakeFailure(failure::kCannotStart, command.commandLine);
    }
    calls.push_back({command, std::move(onFailedEnd), std::move(onStarted)});
}

// Logs first, then lets onCall act, then throws the failure set for this operation. The real
// service is not reached after a throw, so the disk stays as it was. The failure stays in the map
// and is raised again until the test removes it.
void FaultyFileService::Check(const std::string& op, const std::string& path) {
    calls.push_back(op + " " + path);
    if (onCall) onCall(op);
    auto it = failWith.find(op);
    if (it != failWith.end()) throw it->second;
}
std::string FaultyFileService::ReadAll(const std::string& path, std::size_t limit) {
    Check("ReadAll", path);
    return real_.ReadAll(path, limit);
}
// A Failure, injected ones included, becomes "no stamp"; other exceptions, such as one raised by
// onCall, pass through.
std::optional<FileStamp> PathSystemHosts::Stamp() {
    try {
        return files_.Stamp(path);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

bool FaultyFileService::SameContent(const std::string& a, const std::string& b) {
    // Only the first path is logged.
    Check("SameContent", a);
    return real_.SameContent(a, b);
}
void FaultyFileService::ReplaceFile(const std::string& path, const Content& content,
                                    const std::string& backup) {
    Check("ReplaceFile", path);
    real_.ReplaceFile(path, content, backup);
}
void FaultyFileService::ReplaceSystemFile(const std::string& path, const HostsWrite& write) {
    Check("ReplaceSystemFile", path);
    real_.ReplaceSystemFile(path, write);
}
void FaultyFileService::CreateNew(const std::string& path, const Content& content) {
    Check("CreateNew", path);
    real_.CreateNew(path, content);
}
void FaultyFileService::RemoveLeftovers(const std::string& path) {
    Check("RemoveLeftovers", path);
    real_.RemoveLeftovers(path);
}

std::optional<FileStamp> FaultyFileService::Stamp(const std::string& path) {
    Check("Stamp", path);
    return real_.Stamp(path);
}
std::uint64_t FaultyFileService::DigestOf(const std::string& path) {
    Check("DigestOf", path);
    return real_.DigestOf(path);
}
void FaultyFileService::ClaimWorkingDirectory() {
    // There is no path here, so the logged line is the operation's name with a trailing space.
    Check("ClaimWorkingDirectory", {});
    real_.ClaimWorkingDirectory();
}

void RecordingView::ShowSystemHostsPath(const std::string& path) {
    calls.push_back("ShowSystemHostsPath " + path);
}
void RecordingView::ShowHostsStatus(HostsStatus status) {
    calls.push_back(status == HostsStatus::Loaded ? "ShowHostsStatus Loaded"
                                                  : "ShowHostsStatus Empty");
}
void RecordingView::ShowProxyIcon(const std::string& path) {
    calls.push_back("ShowProxyIcon " + path);
    // Thrown after logging, so the attempt shows in calls.
    if (failProxyIcon) throw MakeFailure(failure::kNoPicture, path);
}
void RecordingView::ShowProxyAutoFlag(bool set) {
    calls.push_back(std::string("ShowProxyAutoFlag ") + (set ? "1" : "0"));
}
void RecordingView::ShowAutoFlag(bool set) {
    calls.push_back(std::string("ShowAutoFlag ") + (set ? "1" : "0"));
}
void RecordingView::SetListHeight() {
    calls.push_back("SetListHeight");
}
void RecordingView::EntriesAppended(std::size_t first, std::size_t count) {
    calls.push_back("EntriesAppended " + std::to_string(first) + " " + std::to_string(count));
}
void RecordingView::EntryRemoved(std::size_t index) {
    calls.push_back("EntryRemoved " + std::to_string(index));
}
void RecordingView::EntryInserted(std::size_t index) {
    calls.push_back("EntryInserted " + std::to_string(index));
}
void RecordingView::ListReplaced() {
    calls.push_back("ListReplaced");
}
void RecordingView::EditTextsChanged() {
    calls.push_back("EditTextsChanged");
}

void FakeWebSite::Serve(const SiteJob& job) {
    Served one;
    if (job.hostsWrite) one.hostsMode = job.hostsWrite->mode;
    RunAside(
        [&] {
            job.site.Emit([&](std::string_view piece) {
                one.site += piece;
                return true;
            });
            if (job.https) {
                // Made before any piece arrives, so an https input without content is recorded as
                // an empty string, distinct from no https job.
                one.https.emplace();
                job.https->Emit([&](std::string_view piece) {
                    *one.https += piece;
                    return true;
                });
            }
        },
        whileCopying);
    // The job is recorded and the hosts file rewritten before the failure below is raised, so a
    // test sees both even when Serve throws.
    served.push_back(std::move(one));
    if (job.hostsWrite && hosts) hosts->Rewrite(*job.hostsWrite);
    if (failWith) {
        // Copied out and cleared before the throw, so one setting fails one Serve and a retry
        // succeeds.
        const Failure failure = *failWith;
        failWith.reset();
        throw failure;
    }
}

}  // namespace ormeau::testing
