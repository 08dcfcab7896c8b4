#include "app/commands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "core/app_state.h"
#include "core/entry.h"
#include "core/failure.h"
#include "core/failure_reporting.h"
#include "core/hosts_status.h"
#include "core/line_rules.h"
#include "core/list_edits.h"
#include "core/list_file.h"
#include "core/parallel.h"
#include "core/row_diagnosis.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/system_hosts.h"
#include "core/text.h"
#include "launch/launch.h"
#include "platform/list_lock.h"
#include "platform/os_files.h"
#include "platform/process_launcher.h"
#include "platform/read_waiter.h"
#include "platform/system_hosts_file.h"
#include "posix/process.h"
#include "privileged/apache_site.h"
#include "privileged/jobs.h"
#include "vhosts/virtual_hosts.h"
#if ORMEAU_WHOLE_COMMANDS
#include "platform/local_https.h"
#include "platform/site_pages.h"
#include "privileged/apache_ssl.h"
#endif

namespace ormeau {

namespace {

// --- Standard output, in large writes ---------------------------------------

class Output {
public:
    explicit Output(int fd) : fd_(fd) { buffer_.reserve(kSize + 4096); }
    ~Output() { Flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Put(std::string_view text) {
        if (buffer_.size() + text.size() > kSize) Flush();
        if (text.size() > kSize) {
            WriteAll(text);
        } else {
            buffer_.append(text);
        }
    }
    void Put(char c) {
        if (buffer_.size() >= kSize) Flush();
        buffer_.push_back(c);
    }
    bool Flush() {
        WriteAll(buffer_);
        buffer_.clear();
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    static constexpr std::size_t kSize = 1 << 20;
    void WriteAll(std::string_view text) {
        while (ok_ && !text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok_ = false;
                break;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    int fd_;
    std::string buffer_;
    bool ok_ = true;
};

void SayOnError(const std::string& text) {
    std::string line = "ormeau : " + text;
    if (line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// --- The window's services, in a terminal ----------------------------------

// The window's boxes are lines on the standard error; the clipboard is the
// standard output; nothing is asked (a question answers its escape).
class TerminalDesktop final : public Desktop {
public:
    void SetClipboardText(const std::string& text) override { Print(text); }
    // The text is written into a buffer left uninitialised: clearing the
    // bound's bytes first would touch every page once more.
    void SetClipboardTextWrittenBy(std::size_t bound,
                                   const std::function<std::size_t(char*)>& write) override {
        const std::unique_ptr<char[]> text(new char[bound]);
        Print(std::string_view(text.get(), write(text.get())));
    }
    void ShowInfoMessage(const std::string& text) override { SayOnError(text); }
    void ShowFailure(const Failure& failure) override {
        SayOnError(failure.Describe());
        ++failures_;
    }
    void SetBusyCursor(bool) override {}
    void MinimiseMainWindow() override {}
    void UnloadMainWindow() override {}

    int failures() const { return failures_; }
    bool written() const { return written_; }

private:
    void Print(std::string_view text) {
        Output out(STDOUT_FILENO);
        out.Put(text);
        if (!out.Flush()) written_ = false;
    }
    int failures_ = 0;
    bool written_ = true;
};

class QuietNotifications final : public Notifications {
public:
    // The failures are told by the failure lines; success is quiet.
    void Notify(const std::string&, const std::string&, Urgency) override {}
};

// No window: no list to watch.
class NoWatch final : public FileWatch {
public:
    void Watch(const std::string&, std::function<void()>) override {}
};

// The started programs' watch: the command waits on their descriptors with
// poll once its job is done, until each has been told.
class PollReadWaiter final : public ReadWaiter {
public:
    void WhenReadable(int fd, std::function<void()> ready) override {
        waits_.push_back({fd, std::move(ready)});
    }
    void RunUntilDone() {
        while (!waits_.empty()) {
            std::vector<pollfd> fds;
            for (const Wait& w : waits_) fds.push_back({w.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            for (std::size_t i = fds.size(); i-- > 0;) {
                if (fds[i].revents == 0) continue;
                std::function<void()> ready = std::move(waits_[i].ready);
                waits_.erase(waits_.begin() + static_cast<std::ptrdiff_t>(i));
                ready();
            }
        }
    }

private:
    struct Wait {
        int fd;
        std::function<void()> ready;
    };
    std::vector<Wait> waits_;
};

// polkit's text agent for this process, started when no agent serves the
// session (pkexec said so, having run nothing) and a terminal is there to ask
// in; it answers every password question of the command (one: polkit keeps
// the answer for the command's later jobs) and ends with it. (pkttyagent's
// --fallback registers an agent that polkit does not ask for a process.)
class TextAgent {
public:
    static bool CanAsk() {
        if (::geteuid() == 0) return false;
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty < 0) return false;
        ::close(tty);
        return true;
    }
    TextAgent() {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        posix::Program agent;
        agent.argv = {"pkttyagent", "--process", std::to_string(::getpid()), "--notify-fd",
                      std::to_string(ready[1])};
        agent.searchPath = true;
        agent.input = posix::Input::Inherit();
        agent.keep = {ready[1]};
        child_ = posix::Launch(std::move(agent)).Start();
        ::close(ready[1]);
        if (child_.Started()) {
            // It closes the descriptor once registered, or ends.
            char c;
            while (::read(ready[0], &c, 1) < 0 && errno == EINTR) {
            }
        }
        ::close(ready[0]);
    }
    ~TextAgent() {
        if (!child_.Started()) return;
        ::kill(child_.pid(), SIGTERM);
        child_.Finish();
    }
    TextAgent(const TextAgent&) = delete;
    TextAgent& operator=(const TextAgent&) = delete;

private:
    posix::Child child_;
};

// --- The commands -----------------------------------------------------------

enum class Verb {
    List,
    Add,
    Remove,
    On,
    Off,
    Load,
    Empty,
    Serve,
    Status,
    Directives,
};

struct CommandName {
    const char* french;
    const char* english;
    Verb command;
};

constexpr CommandName kCommands[] = {
    {"liste", "list", Verb::List},      {"ajoute", "add", Verb::Add},
    {"retire", "remove", Verb::Remove}, {"active", "on", Verb::On},
    {"desactive", "off", Verb::Off},    {"charge", "load", Verb::Load},
    {"vide", "empty", Verb::Empty},     {"lance", "serve", Verb::Serve},
    {"etat", "status", Verb::Status},   {"directives", "directives", Verb::Directives},
};

const CommandName* CommandOf(const char* word) {
    for (const CommandName& c : kCommands) {
        if (std::strcmp(word, c.french) == 0 || std::strcmp(word, c.english) == 0) return &c;
    }
    return nullptr;
}

int Usage(const std::string& why) {
    SayOnError(why + "\nVoir « ormeau --help ».");
    return kCommandUsage;
}

#if ORMEAU_WHOLE_COMMANDS
// Everything a command works with: the real services, as the window has
// them, without the window's run time.
struct Services {
    OsFileService files;
    OsSystemDirectory systemDirectory;
    DirectSystemHostsFile directHosts{files, systemDirectory};
    TerminalDesktop desktop;
    PollReadWaiter waiter;
    ProcessLauncher launcher{waiter};
    PrivilegedSystemHostsFile systemHosts{
        directHosts, HelperRoute{"/usr/bin/pkexec", ORMEAU_HELPER_PATH}, desktop, [] {}};
    PrivilegedSite webSite{directHosts, HelperRoute{"/usr/bin/pkexec", ORMEAU_HELPER_PATH}, desktop,
                           [] {}};
    QuietNotifications notifications;
    NoWatch watch;
    LocalHttpsTrust https{PlacesOfThisUser()};
    OsListLock lock;
    // The sites' pages, asked for once "lance" served them, as the window asks.
    LocalSitePages pages{SitePagesPlaces{}};
    Platform platform{.files = files,
                      .desktop = desktop,
                      .launcher = launcher,
                      .systemHosts = systemHosts,
                      .webSite = webSite,
                      .notifications = notifications,
                      .systemDirectory = systemDirectory,
                      .fileWatch = watch,
                      .https = &https,
                      .listWatch = nullptr,
                      .listLock = &lock,
                      .pages = &pages};
};
#else
// A system file is never written by this program: the commands that write
// one run in the whole command line (HandOver).
jobs::JobEnd NoSystemFileWrite(const std::string&, const HostsWrite&) {
    throw std::logic_error("system file written by the lean command line");
}

// Nor is the site served.
class NoWebSite final : public WebSite {
public:
    void Serve(const SiteJob&) override {
        throw std::logic_error("site served by the lean command line");
    }
};

// The services of the commands that read and write the list: the system
// hosts file read, no root jobs, no HTTPS.
struct Services {
    OsFileService files{{}, &NoSystemFileWrite};
    OsSystemDirectory systemDirectory;
    DirectSystemHostsFile systemHosts{files, systemDirectory};
    TerminalDesktop desktop;
    PollReadWaiter waiter;
    ProcessLauncher launcher{waiter};
    NoWebSite webSite;
    QuietNotifications notifications;
    NoWatch watch;
    OsListLock lock;
    Platform platform{.files = files,
                      .desktop = desktop,
                      .launcher = launcher,
                      .systemHosts = systemHosts,
                      .webSite = webSite,
                      .notifications = notifications,
                      .systemDirectory = systemDirectory,
                      .fileWatch = watch,
                      .https = nullptr,
                      .listWatch = nullptr,
                      .listLock = &lock,
                      .pages = nullptr};
};
#endif

// A view that shows nothing: the command says what it did itself.
class NoView final : public View {};

bool SameNameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Whether the entry of `line`, switched on or off, gives the site name
// `name` (compared as the resolver does, without regard to ASCII case).
bool LineGivesName(std::string_view line, std::string_view name) {
    if (line.find('#') != std::string_view::npos && SwitchOf(line) == Switch::CanSwitchOn) {
        line.remove_prefix(line.find('#') + 1);
    }
    const EntryFields fields = SplitEntryLine(line);
    if (fields.kind != LineKind::Entry) return false;
    std::string_view names = fields.names;
    for (std::string_view word = NextWord(names); !word.empty(); word = NextWord(names)) {
        if (SameNameAscii(word, name)) return true;
    }
    return false;
}

// The rows whose entries give `name`, in order, read in parts at once. An
// entry of one name for one family is passed over on the key the list keeps
// of its name, its line read only when the keys agree.
std::vector<std::size_t> RowsGiving(const HostList& list, const std::string& name) {
    const bool keyed = HasOnlyHostNameCharacters(name);
    const std::uint32_t key4 = keyed ? NameKeyOf(name, kFamilyIPv4) : 0;
    const std::uint32_t key6 = keyed ? NameKeyOf(name, kFamilyIPv6) : 0;
    const std::size_t n = list.size();
    const std::size_t parts = n < 65536 ? 1 : ParallelParts();
    std::vector<std::vector<std::size_t>> found(parts);
    RunInParallel(parts, [&](std::size_t k) {
        list.ForEachVerdictIn(
            n * k / parts, n * (k + 1) / parts,
            [&](std::size_t row, std::string_view entry, RowVerdict verdict, auto key) {
                if (verdict.single()) {
                    // Such an entry's name is made of host name
                    // characters only.
                    if (!keyed) return;
                    const std::uint32_t want =
                        (verdict.families() & kFamilyIPv4) != 0 ? key4 : key6;
                    if (key != want) return;
                }
                if (LineGivesName(entry, name)) found[k].push_back(row);
            });
    });
    std::vector<std::size_t> rows;
    for (const std::vector<std::size_t>& part : found)
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

const char* LookWord(RowLook look) {
    switch (look) {
        case RowLook::Plain:
            return "actif";
        case RowLook::Wrong:
            return "invalide";
        case RowLook::Doubtful:
            return "douteux";
        case RowLook::SwitchedOff:
            return "desactive";
        case RowLook::Comment:
            break;
    }
    return "commentaire";
}

// The reasons of a diagnosis, one a line, without the lines that only say
// what kind of row it is.
std::vector<std::string_view> ReasonsOf(const RowDiagnosis& d) {
    std::vector<std::string_view> reasons;
    std::string_view text = d.reasons;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line == kLeftOutText || line == kDoubtfulText) continue;
        reasons.push_back(line);
    }
    return reasons;
}

// Text put together in memory, as Output puts it.
struct TextSink {
    std::string text;
    void Put(std::string_view more) { text.append(more); }
    void Put(char c) { text.push_back(c); }
};

template <typename Sink>
void PutJsonString(Sink& out, std::string_view text) {
    out.Put('"');
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.Put(text.substr(plain, i - plain));
        plain = i + 1;
        char escaped[8];
        if (c == '"' || c == '\\') {
            escaped[0] = '\\';
            escaped[1] = static_cast<char>(c);
            out.Put(std::string_view(escaped, 2));
        } else {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out.Put(std::string_view(escaped, 6));
        }
    }
    out.Put(text.substr(plain));
    out.Put('"');
}

// One line of the list with its state and reasons: "ÉTAT<TAB>LIGNE", and
// "<TAB>REASON ; REASON" where there are some; in JSON an object.
void PutRow(TextSink& out, std::size_t row, std::string_view line, const RowDiagnosis& d,
            bool json) {
    const std::vector<std::string_view> reasons = ReasonsOf(d);
    if (json) {
        out.Put(row == 0 ? "\n{\"ligne\":" : ",\n{\"ligne\":");
        PutJsonString(out, line);
        out.Put(",\"etat\":\"");
        out.Put(LookWord(d.look));
        out.Put("\",\"raisons\":[");
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            if (i != 0) out.Put(',');
            PutJsonString(out, reasons[i]);
        }
        out.Put("]}");
    } else {
        out.Put(LookWord(d.look));
        out.Put('\t');
        out.Put(line);
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            out.Put(i == 0 ? "\t" : " ; ");
            out.Put(reasons[i]);
        }
        out.Put('\n');
    }
}

// Each line of the list with its state and reasons. The rows are prepared
// once (the index built when they need it); then diagnosed in parts at once, a round of
// rows at a time, each part's lines written in order.
int ListCommand(AppState& state, bool json) {
    Output out(STDOUT_FILENO);
    const HostList& list = state.hostList;
    ListDiagnosis diagnosis(list);
    const std::size_t n = list.size();
    diagnosis.PrepareForAll();
    const std::size_t parts = n < 65536 ? 1 : ParallelParts();
    constexpr std::size_t kRound = 1 << 17;
    std::vector<TextSink> texts(parts);
    if (json) out.Put('[');
    for (std::size_t from = 0; from < n && out.ok(); from += kRound) {
        const std::size_t to = std::min(n, from + kRound);
        RunInParallel(parts, [&](std::size_t k) {
            TextSink& text = texts[k];
            text.text.clear();
            list.ForEachVerdictIn(
                from + (to - from) * k / parts, from + (to - from) * (k + 1) / parts,
                [&](std::size_t row, std::string_view line, RowVerdict verdict, auto) {
                    PutRow(text, row, line, diagnosis.DiagnoseAt(row, line, verdict), json);
                });
        });
        for (const TextSink& text : texts) out.Put(text.text);
    }
    if (json) out.Put(n == 0 ? "]\n" : "\n]\n");
    return out.Flush() ? kCommandDone : kCommandFailed;
}

#if ORMEAU_WHOLE_COMMANDS
// The site file the helper writes from the list now, against the one in
// place.
bool SiteFileHoldsList(const AppState& state, FileService& files, bool& known) {
    const std::string dir = "/etc/apache2";
    std::string present;
    try {
        present = files.ReadAll(dir + "/sites-available/" + site::kSiteName);
    } catch (const Failure&) {
        known = false;
        return false;
    }
    known = true;
    // As the root side reads it.
    SiteSettings site;
    if (ReadSiteSettings(WriteSiteSettings(SiteSettingsOf(
                             state.hostList, state.settings.serverAdmin, state.settings.sitesRoot)),
                         site) != nullptr) {
        return false;
    }
    SiteHttps https;
    https.directory = dir + "/" + ssl::kOwnDirectory;
    https.served = [&](std::string_view name) { return ssl::HasSiteFiles(dir, name); };
    return SiteFile(site.entries, site.email, site.root, &https) == present;
}
#else
// "etat" of a list served as a site runs in the whole command line.
bool SiteFileHoldsList(const AppState&, FileService&, bool& known) {
    known = false;
    return false;
}
#endif

int StatusCommand(AppState& state, Platform& platform, bool json) {
    const bool loaded = state.hostsStatus == HostsStatus::Loaded;
    const bool site = SiteMode(state.settings);
    bool siteKnown = false;
    const bool siteHolds = site && SiteFileHoldsList(state, platform.files, siteKnown);
    const bool https = site && HttpsMode(state.settings) && platform.https != nullptr;
    std::vector<std::string> untrusting;
    if (https) {
        try {
            untrusting = platform.https->UntrustingBrowsers();
        } catch (const Failure& f) {
            untrusting.push_back(f.Describe());
        }
    }
    const bool whole = loaded && (!site || siteHolds) && untrusting.empty();
    Output out(STDOUT_FILENO);
    if (json) {
        out.Put("{\"hosts\":{\"fichier\":");
        PutJsonString(out, state.systemHostsPath);
        out.Put(loaded ? ",\"charge\":true}" : ",\"charge\":false}");
        out.Put(",\"site\":");
        if (!site) {
            out.Put("null");
        } else {
            out.Put(siteHolds ? "{\"a_jour\":true" : "{\"a_jour\":false");
            out.Put(siteKnown ? ",\"present\":true}" : ",\"present\":false}");
        }
        out.Put(",\"navigateurs\":");
        if (!https) {
            out.Put("null");
        } else {
            out.Put("{\"confiance\":");
            out.Put(untrusting.empty() ? "true" : "false");
            out.Put(",\"manques\":[");
            for (std::size_t i = 0; i < untrusting.size(); ++i) {
                if (i != 0) out.Put(',');
                PutJsonString(out, untrusting[i]);
            }
            out.Put("]}");
        }
        out.Put(whole ? ",\"complet\":true}\n" : ",\"complet\":false}\n");
    } else {
        out.Put(loaded ? "Fichier Host chargé : " : "Fichier Host vide : ");
        out.Put(state.systemHostsPath);
        out.Put('\n');
        if (site) {
            const std::string file = std::string("/etc/apache2/sites-available/") + site::kSiteName;
            out.Put(siteHolds ? "Site d'Apache à jour : "
                              : (siteKnown ? "Site d'Apache à refaire (Lancer Apache...) : "
                                           : "Site d'Apache absent (Lancer Apache...) : "));
            out.Put(file);
            out.Put('\n');
        }
        if (https) {
            if (untrusting.empty()) out.Put("Navigateurs : l'autorité locale est reconnue\n");
            for (const std::string& line : untrusting) {
                out.Put(line);
                out.Put('\n');
            }
        }
    }
    if (!out.Flush()) return kCommandFailed;
    return whole ? kCommandDone : kCommandFailed;
}

void RefuseLineEnds(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strpbrk(argv[i], "\r\n") != nullptr) {
            std::string shown;
            for (const char* p = argv[i]; *p; ++p) {
                if (*p == '\n') {
                    shown += "\\n";
                } else if (*p == '\r') {
                    shown += "\\r";
                } else {
                    shown += *p;
                }
            }
            throw MakeFailure(failure::kLineEndInArgument, "« " + shown + " »");
        }
    }
}

void RefuseUnderUnsavedEdits(const AppState& state, Platform& platform) {
    if (platform.listLock != nullptr &&
        platform.listLock->UnsavedElsewhere(state.settings.listFile)) {
        throw MakeFailure(failure::kUnsavedInWindow, state.settings.listFile);
    }
}

// The entry the two fields make, added as "+ Ajouter" adds it; refused with
// the window's reasons when it cannot work, said with them when doubtful.
void AddCommand(AppState& state, View& view, const std::vector<std::string>& words) {
    state.addressText = words[0];
    std::string names;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (i != 1) names += ' ';
        names += words[i];
    }
    state.nameText = names;
    AddEntry(state, view);
    const std::size_t row = state.hostList.size() - 1;
    ListDiagnosis diagnosis(state.hostList);
    const RowDiagnosis d = diagnosis.Diagnose(row, ListDiagnosis::IndexUse::ReadAbove);
    std::string why;
    for (const std::string_view reason : ReasonsOf(d)) {
        why += '\n';
        why += reason;
    }
    const std::string entry(state.hostList[row]);
    if (d.look == RowLook::Wrong || d.look == RowLook::Comment || d.look == RowLook::SwitchedOff) {
        if (d.look != RowLook::Wrong) why = "\n" + std::string(kCommentLineText);
        throw MakeFailure(failure::kEntryRefused, "« " + entry + " »" + why);
    }
    if (d.look == RowLook::Doubtful) {
        SayOnError("« " + entry + " » : " + kDoubtfulText + why);
    }
}

void RemoveCommand(AppState& state, View& view, const std::string& name) {
    const std::vector<std::size_t> rows = RowsGiving(state.hostList, name);
    if (rows.empty()) throw MakeFailure(failure::kNameNotInList, name);
    for (std::size_t i = rows.size(); i-- > 0;) RemoveEntry(state, view, rows[i]);
}

void SwitchCommand(AppState& state, View& view, const std::string& name, bool on) {
    const std::vector<std::size_t> rows = RowsGiving(state.hostList, name);
    if (rows.empty()) throw MakeFailure(failure::kNameNotInList, name);
    for (const std::size_t row : rows) {
        const Switch can = SwitchOf(state.hostList[row]);
        if ((on && can == Switch::CanSwitchOn) || (!on && can == Switch::CanSwitchOff)) {
            SwitchEntry(state, view, row);
        }
    }
}

// The directives "Générer directives VirtualHost" makes, on the standard
// output; the lines that gave no block said as its box says them.
int DirectivesCommand(AppState& state, TerminalDesktop& desktop) {
    const std::size_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    PutDirectivesOnClipboard(state.hostList, state.settings.serverAdmin, state.settings.sitesRoot,
                             desktop, state.hostList.size() < 4096 ? 0 : threads);
    const std::string outcome = OutcomeText(OutcomeOf(state.hostList));
    if (!outcome.empty()) SayOnError(outcome);
    return desktop.written() ? kCommandDone : kCommandFailed;
}

// The working directory of the list: this one when it holds hosts.ini, else
// the menu's ($XDG_CONFIG_HOME/ormeau, ~/.config/ormeau) when that one does.
bool EnterWorkingDirectory() {
    struct stat st {};
    if (::stat(kSettingsFile, &st) == 0) return true;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        config = std::string(home) + "/.config";
    } else {
        return false;
    }
    const std::string dir = config + "/ormeau";
    if (::stat((dir + "/" + kSettingsFile).c_str(), &st) != 0) return false;
    return ::chdir(dir.c_str()) == 0;
}

#if !ORMEAU_WHOLE_COMMANDS
// Whether the command needs the whole command line: the system hosts file
// written, the site served, or the state of a list served as a site (its
// site file, its HTTPS).
bool NeedsWholeCommandLine(Verb command) {
    if (command == Verb::Load || command == Verb::Empty || command == Verb::Serve) return true;
    if (command != Verb::Status) return false;
    OsFileService files{{}, &NoSystemFileWrite};
    Settings settings;
    try {
        ReadSettings(settings, files);
    } catch (const Failure&) {
        return false;  // said by the command itself
    }
    return SiteMode(settings);
}

// The whole command line, in this process's place, with the same arguments.
int HandOver(char** argv) {
    const std::string program = ProgramBeside("ormeau-commands", ORMEAU_COMMANDS_FROM_BINDIR);
    ::execv(program.c_str(), argv);
    SayOnError("impossible de lancer " + program + " : " + std::strerror(errno));
    return kCommandFailed;
}
#endif

int Run(const CommandName& named, std::vector<std::string> words, bool json, char** argv) {
#if !ORMEAU_WHOLE_COMMANDS
    if (NeedsWholeCommandLine(named.command)) return HandOver(argv);
#else
    (void)argv;
#endif
    auto services = std::make_unique<Services>();
    Services& s = *services;
    Platform& platform = s.platform;
    AppState state;
    NoView view;
    const Verb command = named.command;
    const bool writesList = command == Verb::Add || command == Verb::Remove ||
                            command == Verb::On || command == Verb::Off;
    std::optional<TextAgent> agent;
    try {
        // A write of the list holds its lock from the read to the write.
        std::optional<ListLockHeld> lock;
        if (writesList) {
            Settings settings;
            ReadSettings(settings, s.files);
            lock.emplace(platform.listLock, settings.listFile);
        }
        StartUpWithoutWindow(state, platform, view);
        switch (command) {
            case Verb::List:
                return ListCommand(state, json);
            case Verb::Status:
                return StatusCommand(state, platform, json);
            case Verb::Directives:
                return DirectivesCommand(state, s.desktop);
            case Verb::Add:
            case Verb::Remove:
            case Verb::On:
            case Verb::Off:
                RefuseUnderUnsavedEdits(state, platform);
                if (command == Verb::Add) {
                    AddCommand(state, view, words);
                } else if (command == Verb::Remove) {
                    RemoveCommand(state, view, words[0]);
                } else {
                    SwitchCommand(state, view, words[0], command == Verb::On);
                }
                if (ListModified(state)) SaveList(state, platform.files);
                return kCommandDone;
            case Verb::Load:
            case Verb::Empty:
            case Verb::Serve: {
                const auto job = [&] {
                    if (command == Verb::Load) {
                        LoadSystemHostsTelling(state, platform, view);
                    } else if (command == Verb::Empty) {
                        EmptySystemHosts(state, platform, view);
                    } else {
                        LaunchServer(state, platform, view);
                        s.waiter.RunUntilDone();
                    }
                };
                try {
                    job();
                } catch (const Failure& f) {
                    // No agent serves the session (pkexec ran nothing): the
                    // password is asked in the terminal, and the job run again.
                    if (f.number() != failure::kNoAuthenticationAgent || !TextAgent::CanAsk()) {
                        throw;
                    }
                    agent.emplace();
                    job();
                }
                return s.desktop.failures() == 0 ? kCommandDone : kCommandFailed;
            }
        }
    } catch (const Failure& f) {
        s.waiter.RunUntilDone();
        s.desktop.ShowFailure(f);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(s.desktop);
    } catch (const std::exception& e) {
        ReportException(s.desktop, e);
    }
    return kCommandFailed;
}

}  // namespace

bool IsCommandWord(const char* word) {
    return CommandOf(word) != nullptr;
}

std::optional<int> RunCommandLine(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const CommandName* named = CommandOf(argv[1]);
    if (named == nullptr) {
        if (argv[1][0] == '-') return std::nullopt;  // the window's run time's options
        return Usage(std::string("commande inconnue « ") + argv[1] + " »");
    }
    bool json = false;
    std::vector<std::string> words;
    bool optionsEnd = false;
    for (int i = 2; i < argc; ++i) {
        if (!optionsEnd && std::strcmp(argv[i], "--") == 0) {
            optionsEnd = true;
        } else if (!optionsEnd && std::strcmp(argv[i], "--json") == 0 &&
                   (named->command == Verb::List || named->command == Verb::Status)) {
            json = true;
        } else if (!optionsEnd && argv[i][0] == '-' && argv[i][1] != '\0') {
            return Usage(std::string("option inconnue « ") + argv[i] + " » pour " + named->french);
        } else {
            words.emplace_back(argv[i]);
        }
    }
    std::size_t least = 0, most = 0;
    const char* shape = "";
    switch (named->command) {
        case Verb::Add:
            least = 2;
            most = static_cast<std::size_t>(-1);
            shape = "ormeau ajoute ADRESSE NOM...";
            break;
        case Verb::Remove:
        case Verb::On:
        case Verb::Off:
            least = most = 1;
            shape = "ormeau retire|active|desactive NOM";
            break;
        default:
            shape = "ormeau COMMANDE";
            break;
    }
    if (words.size() < least || words.size() > most) {
        return Usage(std::string("arguments attendus : ") + shape);
    }
    try {
        RefuseLineEnds(argc, argv);
    } catch (const Failure& f) {
        SayOnError(f.Describe());
        return kCommandFailed;
    }
    if (!EnterWorkingDirectory()) {
        SayWhereTheSettingsAre();
        return kCommandFailed;
    }
    return Run(*named, std::move(words), json, argv);
}

}  // namespace ormeau
