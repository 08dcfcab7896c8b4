/*
 * Finds the NSS certificate databases below a home directory, puts a local authority into them and
 * checks the result by reading it back. A table of places is expanded into stores, through
 * profiles.ini for Firefox, and each store then passes through certutil runs whose text output is
 * parsed here. Adding starts and ends with the same check, and taking out earlier authorities
 * works on the state which that check gave. The later functions issue throwaway certificates to
 * see whether the authority's name limits hold, look up a Firefox preference, and turn the
 * collected states into French lines for the user.
 */
#include "platform/browser_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

#include "posix/process.h"
#include "tls/certificates.h"
#include "tls/store.h"

namespace ormeau::trust {
namespace {

namespace fs = std::filesystem;

// Follows symbolic links, so a link to a directory counts. Any failure of stat, a refused access
// as much as a missing path, gives false.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives a view into the caller's text, which must outlive it. The carriage return is dropped at
// the end only, so that lines ending in CR LF compare like the others.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// One profile of a profiles.ini.
struct Profile {
    std::string name;
    std::string path;
    // Holds when a section has no IsRelative line: its path is then taken below the directory of
    // profiles.ini.
    bool relative = true;
};

// An unreadable or missing profiles.ini gives an empty list, the same as one without profiles, so
// callers need no separate test.
std::vector<Profile> ReadProfiles(const std::string& iniPath) {
    std::vector<Profile> profiles;
    int err = 0;
    const auto text = tls::ReadSmallFile(iniPath, err);
    if (!text) return profiles;
    Profile current;
    bool inProfile = false;
    // Closes the section being read: it is kept only if it was a profile and gave a path. The
    // reset keeps the values of one section from leaking into the next.
    auto flush = [&] {
        if (inProfile && !current.path.empty()) profiles.push_back(current);
        current = Profile();
        inProfile = false;
    };
    std::string_view rest(*text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        // A last line without a newline leaves end at npos: substr(0, npos) above took all of it,
        // and the empty rest ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.starts_with('[')) {
            flush();
            // A prefix test, so that [Profile0] and [Profile1] both match, while the keys of
            // sections such as [General] are passed over.
            inProfile = line.starts_with("[Profile");
            continue;
        }
        if (!inProfile) continue;
        // Cuts at the first equals sign, so a value may hold others.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (key == "Name") current.name = value;
        if (key == "Path") current.path = value;
        if (key == "IsRelative") current.relative = value != "0";
    }
    // The last section has no header after it to close it; without this call its profile would be
    // lost.
    flush();
    return profiles;
}

// The browsers' stores, place by place: the one list of them.
constexpr StorePlace kStorePlaces[] = {
    {.browser = "Firefox", .label = "Firefox", .path = ".mozilla/firefox", .profiles = true},
    {.browser = "Firefox", .label = "Firefox", .path = ".config/mozilla/firefox", .profiles = true},
    {.browser = "Firefox",
     .label = "Firefox (snap)",
     .path = "snap/firefox/common/.mozilla/firefox",
     .profiles = true},
    {.browser = "Firefox",
     .label = "Firefox (flatpak)",
     .path = ".var/app/org.mozilla.firefox/.mozilla/firefox",
     .profiles = true},
    {.browser = "Chromium", .label = "Chromium", .path = ".pki/nssdb", .makeWhenInstalled = true},
    {.browser = "Chromium",
     .label = "Chromium, base « ~/.local/share/pki/nssdb »",
     .path = ".local/share/pki/nssdb"},
    {.browser = "Chromium", .label = "Chromium (snap)", .path = "snap/chromium/current/.pki/nssdb"},
    {.browser = "Chromium",
     .label = "Chromium (flatpak)",
     .path = ".var/app/org.chromium.Chromium/.pki/nssdb"},
};

// Each profile of a profiles' directory that is there.
void AddProfiles(std::vector<TrustStore>& stores, const StorePlace& place,
                 const std::string& base) {
    for (const Profile& p : ReadProfiles(base + "/profiles.ini")) {
        // With base /home/u/.mozilla/firefox, the path abc.default gives
        // /home/u/.mozilla/firefox/abc.default. A path without a leading slash is joined to the
        // base even if the file calls it absolute, so the result never depends on the working
        // directory.
        const std::string dir =
            p.relative || !p.path.starts_with('/') ? base + "/" + p.path : p.path;
        // profiles.ini can still list a profile whose directory is gone; it is left out, and no
        // profile directory is ever created from here.
        if (!IsDirectory(dir)) continue;
        const std::string name = p.name.empty() ? p.path : p.name;
        stores.push_back({std::string(place.browser),
                          std::string(place.label) + ", profil « " + name + " »", dir, false});
    }
}

// The database, when it is there or is to be made.
void AddDatabase(std::vector<TrustStore>& stores, const StorePlace& place, const std::string& dir,
                 bool makeWhenMissing) {
    // A store that is listed although its directory is missing carries makeWhenMissing, which is
    // what lets AddToStore create it later.
    if (IsDirectory(dir) || makeWhenMissing)
        stores.push_back(
            {std::string(place.browser), std::string(place.label), dir, makeWhenMissing});
}

struct Ran {
    // Stays at -1 when the program could not be started, so a test for a status other than 0
    // catches that case together with the tool's own failures.
    int status = -1;
    std::string output;
    std::string problem;  // the program could not be run
};

// Runs the program with its arguments (no shell), `input` on its standard
// input, and gives what it wrote on its standard output and error.
Ran Run(std::vector<std::string> argv, const std::string& input = {}) {
    Ran ran;
    posix::Program tool;
    tool.argv = std::move(argv);
    tool.input = posix::Input::Bytes(input);
    tool.output = posix::Sink::Capture;
    // The error output is merged into the captured text because that is where a tool explains a
    // failure; LastLine takes the message from there.
    tool.errors = posix::Sink::WithOutput;
    const posix::Ended ended = posix::Run(tool);
    if (ended.how == posix::Ended::How::NotStarted) {
        ran.problem =
            (tool.argv.empty() ? std::string() : tool.argv[0]) + " : " + std::strerror(ended.code);
        return ran;
    }
    ran.output = ended.output;
    ran.status = ended.ShellCode();
    return ran;
}

// The last line a tool wrote that says something.
std::string LastLine(const std::string& output) {
    // Keeps overwriting the candidate with each line that is not blank, so trailing empty lines do
    // not hide the message. Output with nothing but blanks gives an empty string.
    std::string_view rest(output);
    std::string_view last;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        if (!line.empty()) last = line;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::string(last);
}

// The directory alone proves nothing: a profile can exist before its database does. cert9.db is
// the certificate file of NSS's SQL format, the one that the sql: prefix selects.
bool HasDatabase(const std::string& dir) {
    return IsFile(dir + "/cert9.db");
}

// The PEM certificates in certutil's -a output, each as DER.
std::vector<std::string> CertificatesIn(const std::string& output) {
    // Looks for the markers only, so messages mixed into the output do no harm. A nickname can
    // stand for several certificates, hence a list. A block without its end marker stops the
    // search, and what was found before it is kept.
    std::vector<std::string> found;
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    for (std::size_t at = output.find(kBegin); at != std::string::npos;
         at = output.find(kBegin, at + 1)) {
        const std::size_t end = output.find(kEnd, at);
        if (end == std::string::npos) break;
        found.push_back(tls::DerOf(output.substr(at, end + kEnd.size() - at)));
    }
    return found;
}

// The SSL part of the trust flags of `nickname` in certutil -L's listing.
std::optional<std::string> SslTrustOf(const std::string& listing, const std::string& nickname) {
    // The flags are the last column and a nickname may contain spaces, so each row is cut at its
    // last blank. The row "My CA    CT,C,C" gives the name "My CA" and the result "CT". A row with
    // the flags ",," gives an empty string, which differs from nullopt, the answer when no row has
    // the nickname.
    std::string_view rest(listing);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t blank = line.find_last_of(" \t");
        if (blank == std::string_view::npos) continue;
        if (Trim(line.substr(0, blank)) != nickname) continue;
        const std::string_view flags = line.substr(blank + 1);
        return std::string(flags.substr(0, flags.find(',')));
    }
    return std::nullopt;
}

// The nicknames of certutil -L's listing, each once.
std::vector<std::string> NicknamesIn(const std::string& listing) {
    std::vector<std::string> names;
    std::string_view rest(listing);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t blank = line.find_last_of(" \t");
        // Keeps the rows whose last column has a comma, as trust flags do. This drops the heading
        // that ends in "Attributes". The second heading line, "SSL,S/MIME,JAR/XPI", has commas,
        // but once trimmed it has no blank left and falls to the first test.
        if (blank == std::string_view::npos ||
            line.substr(blank + 1).find(',') == std::string::npos)
            continue;
        const std::string name(Trim(line.substr(0, blank)));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// A private temporary directory, removed with what it holds.
struct PrivateTemporary {
    PrivateTemporary() {
        // A relative TMPDIR is ignored in favour of /tmp, so the directory does not depend on
        // where the program was started.
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && base[0] == '/' ? base : "/tmp") + "/ormeau-preuve-XXXXXX";
        // mkdtemp replaces the X's in the string itself and creates the directory for its owner
        // alone. On failure path stays empty, which users of the type must test before writing.
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~PrivateTemporary() {
        // The error code selects the overload of remove_all that reports errors instead of
        // throwing them, since an exception must not leave a destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    PrivateTemporary(const PrivateTemporary&) = delete;
    PrivateTemporary& operator=(const PrivateTemporary&) = delete;
    std::string path;
};

// Whether NSS, over the database `directory` and nothing else, takes the
// certificate with its issuer as an SSL server's.
bool NssVerifies(const Tool& tool, const std::string& directory, const std::string& site,
                 const std::string& issuer) {
    PrivateTemporary temporary;
    // False also means that the test could not be carried out, here or when vfychain does not
    // start. Only true says something about the database.
    if (temporary.path.empty()) return false;
    if (tls::WriteFileAtomically(temporary.path, "site.pem", site, 0600) != 0 ||
        tls::WriteFileAtomically(temporary.path, "issuer.pem", issuer, 0600) != 0)
        return false;
    // The issuer is handed over beside the site's certificate, so that the chain can be built
    // without the database holding it.
    const Ran ran = Run({tool.vfychain, "-d", "sql:" + directory, "-u", "1", "-a",
                         temporary.path + "/site.pem", "-a", temporary.path + "/issuer.pem"});
    return ran.problem.empty() && ran.status == 0;
}

// The value of the preference `name` in a prefs.js or user.js text, the
// last one set: user_pref("NAME", VALUE);
std::optional<std::string> PreferenceIn(const std::string& text, std::string_view name) {
    std::optional<std::string> value;
    // The quotes are part of the search, so a preference whose name merely begins or ends with
    // this one does not match.
    const std::string key = "\"" + std::string(name) + "\"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const std::size_t lineStart = text.rfind('\n', at);
        // Takes the text between the start of the line and the name. Only the opening of a call
        // may stand there, so a line commented out with // is skipped.
        const std::string_view before = Trim(std::string_view(text).substr(
            lineStart == std::string::npos ? 0 : lineStart + 1,
            at - (lineStart == std::string::npos ? 0 : lineStart + 1)));
        if (before != "user_pref(" && before != "pref(") continue;
        const std::size_t comma = text.find(',', at + key.size());
        const std::size_t close = text.find(')', at + key.size());
        // From user_pref("network.trr.mode", 2); this takes what lies between the comma and the
        // parenthesis, "2". A comma after the parenthesis belongs to a later statement, so such a
        // match is dropped. A value written as a string keeps its quotes.
        if (comma == std::string::npos || close == std::string::npos || close < comma) continue;
        value = std::string(Trim(std::string_view(text).substr(comma + 1, close - comma - 1)));
    }
    return value;
}

}  // namespace

std::span<const StorePlace> StorePlaces() {
    return kStorePlaces;
}

std::vector<TrustStore> FindTrustStores(const Places& places) {
    bool chromium = false;
    // One executable program out of the list is enough; once it is found, the remaining ones are
    // not tested.
    for (const std::string& program : places.chromiumPrograms)
        chromium = chromium || ::access(program.c_str(), X_OK) == 0;
    std::vector<TrustStore> stores;
    for (const StorePlace& place : kStorePlaces) {
        const std::string dir = places.home + "/" + std::string(place.path);
        // A missing database is listed only if its row asks for it and Chromium was found. The
        // other rows need their directory to exist.
        if (place.profiles)
            AddProfiles(stores, place, dir);
        else
            AddDatabase(stores, place, dir, place.makeWhenInstalled && chromium);
    }
    return stores;
}

bool DatabaseHeldOpen(const std::string& directory) {
    std::error_code ec;
    // The links in /proc show resolved paths, so the directory must be resolved too before
    // comparing. A path through a symbolic link, as in snap/chromium/current, would otherwise
    // never match.
    const fs::path dir = fs::weakly_canonical(directory, ec);
    if (ec) return false;
    const std::string cert = (dir / "cert9.db").string();
    const std::string key = (dir / "key4.db").string();
    const std::string self = std::to_string(::getpid());
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        // Only the entries of /proc made of digits are processes. This program is left out so that
        // a descriptor of its own is not mistaken for a browser's.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        std::error_code fdError;
        // The descriptors of other users' processes usually cannot be listed. The error code then
        // leaves an empty loop, and the search goes on with the next process.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd.path(), linkError).string();
            // A descriptor can be closed between the listing and the reading of its link; that
            // entry is skipped. Either of the two files being open is enough.
            if (!linkError && (target == cert || target == key)) return true;
        }
    }
    return false;
}

StoreState CheckStore(const TrustStore& store, const std::string& certificatePem,
                      const std::string& nickname, const Tool& tool) {
    // Trust takes two proofs: the very same certificate under the nickname, then the flag C on its
    // row. Leaving early keeps trusted false, and problem is filled only when certutil is absent
    // or cannot be run.
    StoreState state;
    state.store = store;
    if (::access(tool.certutil.c_str(), X_OK) != 0) {
        state.problem = "certutil manque : installez le paquet libnss3-tools";
        return state;
    }
    // A missing database is not a problem but simply an untrusted store. AddToStore relies on
    // problem staying empty here to go on and create it.
    if (!HasDatabase(store.directory)) return state;
    const std::string db = "sql:" + store.directory;
    // The exit status is not looked at: for an unknown nickname the output holds no certificate,
    // and the comparison below then finds none.
    const Ran found = Run({tool.certutil, "-L", "-d", db, "-n", nickname, "-a"});
    if (!found.problem.empty()) {
        state.problem = found.problem;
        return state;
    }
    const std::string der = tls::DerOf(certificatePem);
    bool same = false;
    for (const std::string& one : CertificatesIn(found.output)) same = same || (one == der);
    // An earlier certificate under the same nickname ends here, since the bytes are compared and
    // not the names. An empty DER never counts as a match.
    if (!same || der.empty()) return state;
    const Ran listing = Run({tool.certutil, "-L", "-d", db});
    const auto flags = SslTrustOf(listing.output, nickname);
    // Upper case only: "C" and "CT" pass, while "c", an empty field or a missing row do not.
    state.trusted = flags && flags->find('C') != std::string::npos;
    return state;
}

StoreState AddToStore(const TrustStore& store, const std::string& certificatePem,
                      const std::string& nickname, const Tool& tool) {
    // Checking first makes repeated calls harmless: a store that already trusts the authority is
    // not written to, and its added stays false. A problem found by the check is returned as it
    // is.
    StoreState state = CheckStore(store, certificatePem, nickname, tool);
    if (state.trusted || !state.problem.empty()) return state;
    if (!IsDirectory(store.directory)) {
        // A directory that has gone since the stores were listed is not created again unless the
        // store allows it.
        if (!store.makeWhenMissing) return state;
        if (const int err = tls::MakePrivateDirectory(store.directory)) {
            state.problem = store.directory + " : " + std::strerror(err);
            return state;
        }
    }
    const std::string db = "sql:" + store.directory;
    // Creating the database has to come before the certificate is added. The test is separate from
    // the one above because an existing directory may still lack its database.
    if (!HasDatabase(store.directory)) {
        const Ran made = Run({tool.certutil, "-N", "-d", db, "--empty-password"});
        if (made.status != 0) {
            // problem is set only if certutil did not start; otherwise the last line it wrote
            // serves as the reason.
            state.problem = made.problem.empty() ? LastLine(made.output) : made.problem;
            return state;
        }
    }
    // The certificate goes in through standard input, so no file is needed for it. "C,," grants
    // trust for SSL alone and leaves the email and code signing fields empty.
    const Ran added =
        Run({tool.certutil, "-A", "-d", db, "-n", nickname, "-t", "C,,", "-a"}, certificatePem);
    if (added.status != 0) {
        state.problem = added.problem.empty() ? LastLine(added.output) : added.problem;
        return state;
    }
    // Reads the store again rather than believing the exit status: added becomes true only if the
    // certificate and its flag are really found there.
    state = CheckStore(store, certificatePem, nickname, tool);
    state.added = state.trusted;
    // The walk through /proc is made only after a successful addition, the case in which a running
    // browser may not have seen the change.
    state.heldOpen = state.added && DatabaseHeldOpen(store.directory);
    return state;
}

void RemoveOtherAuthorities(const TrustStore& store, const std::string& certificatePem,
                            const std::string& user, const std::string& machine, const Tool& tool,
                            StoreState& state) {
    if (!HasDatabase(store.directory)) return;
    const std::string db = "sql:" + store.directory;
    // The authority in use is recognised by its common name, so it must have been added under that
    // name as its nickname. Under another nickname that fits the user's pattern, it would be
    // removed here as an earlier one.
    const std::string current = tls::CommonNameOf(certificatePem);
    const Ran listing = Run({tool.certutil, "-L", "-d", db});
    for (const std::string& nickname : NicknamesIn(listing.output)) {
        if (nickname == current || !tls::IsAuthorityNameOf(nickname, user, machine)) continue;
        // A nickname may hold more than one certificate: each goes, a
        // bounded number of times.
        for (int i = 0; i < 8; ++i) {
            // The usual way out: once the last certificate of the nickname is gone, certutil fails
            // and the loop ends.
            if (Run({tool.certutil, "-D", "-d", db, "-n", nickname}).status != 0) break;
        }
        const Ran left = Run({tool.certutil, "-L", "-d", db, "-n", nickname, "-a"});
        // What is still listed decides, not the status of the deletions. The flag is only ever
        // raised, and CheckStore and AddToStore return fresh states, so this function has to run
        // after them on the state they gave.
        if (!CertificatesIn(left.output).empty()) state.earlierLeft = true;
    }
}

std::string NameOutside(const tls::NameLimits& limits) {
    for (const char* name :
         {"security.debian.org", "www.debian.org", "deb.debian.org", "ormeau-hors-liste.invalid"}) {
        // Gives the first candidate that the limits refuse. The names after the first serve lists
        // that happen to permit those before them.
        if (!tls::Permits(limits, name)) return name;
    }
    return "ormeau-preuve-" + std::to_string(std::time(nullptr)) + ".org";
}

std::vector<std::string> ProveLimits(const tls::Authority& authority,
                                     std::vector<StoreState>& states, const Tool& tool,
                                     const std::string& systemTrustFile) {
    std::vector<std::string> lines;
    const auto limits = tls::LimitsOf(authority.root);
    // An authority without limits should vouch for anything, so any public name will do for the
    // test.
    const std::string outside = limits ? NameOutside(*limits) : "security.debian.org";
    const std::time_t now = std::time(nullptr);
    // Made here, kept in memory only, its key dropped with it.
    const auto beyond = tls::IssueSite(authority, {outside}, now);
    if (!beyond) return lines;
    const std::string& issuer = authority.issuer.certificate;
    const std::string& rogue = beyond.value->certificate;
    // Comes before the test for vfychain because it does not need that tool: the system's answer
    // is reported even where NSS's tools are absent.
    if (tls::SystemVerifies(rogue, issuer, systemTrustFile, outside)) {
        lines.push_back(
            "Système (" +
            (systemTrustFile.empty() ? std::string("/etc/ssl/certs") : systemTrustFile) +
            ") : l'autorité locale y répond de " + outside +
            ", un nom hors de la liste ; cliquez sur « Lancer Apache... » pour la remplacer par "
            "une autorité limitée aux sites de la liste");
    }
    if (::access(tool.vfychain.c_str(), X_OK) != 0) return lines;
    // A store that takes the certificate of a listed name and the other
    // one too.
    const auto listed =
        tls::IssueSite(authority, {limits ? *limits->permitted.begin() : "localhost"}, now);
    // Without a certificate for a listed name there is nothing to compare with, so the stores are
    // left unmarked and the system's lines are returned.
    if (!listed) return lines;
    for (StoreState& state : states) {
        // A store that does not trust the authority has no reason to accept its certificates, so
        // running the tool over it would tell nothing.
        if (!state.trusted) continue;
        // The name outside the list is tried first, so the second run takes place only if that one
        // was accepted. Both must pass before the store is marked.
        if (NssVerifies(tool, state.store.directory, rogue, issuer) &&
            NssVerifies(tool, state.store.directory, listed.value->certificate, issuer))
            state.beyondLimits = outside;
    }
    return lines;
}

std::vector<std::string> DescribeDnsOverHttps(const Places& places) {
    std::vector<std::string> lines;
    for (const TrustStore& store : FindTrustStores(places)) {
        if (store.browser != "Firefox") continue;
        std::optional<std::string> mode;
        // The order matters: Firefox applies user.js over prefs.js when it starts, so a value
        // found there replaces the first. A file that does not set the preference leaves the
        // earlier value alone.
        for (const char* file : {"prefs.js", "user.js"}) {
            int err = 0;
            if (const auto text = tls::ReadSmallFile(store.directory + "/" + file, err)) {
                if (auto set = PreferenceIn(*text, "network.trr.mode")) mode = set;
            }
        }
        // An unset mode differs from both strings and is skipped here, so the mode read below
        // always holds a value.
        if (mode != "2" && mode != "3") continue;
        lines.push_back(store.label + " : le DNS via HTTPS est actif (network.trr.mode = " + *mode +
                        ") ; Firefox ne lit /etc/hosts qu'à son lancement et peut demander un "
                        "site ajouté depuis à un résolveur public : fermez Firefox puis "
                        "rouvrez-le après chaque « Lancer Apache... », ou mettez « DNS via "
                        "HTTPS » sur « Désactivé » dans ses paramètres (Vie privée et sécurité)");
    }
    return lines;
}

std::vector<std::string> DescribeUntrusted(const std::vector<StoreState>& states) {
    std::vector<std::string> lines;
    for (const StoreState& s : states) {
        const std::string& browser = s.store.browser;
        // The first two cases exclude each other, while the two tests after them stand alone: one
        // store can give up to three lines.
        if (!s.trusted && !s.problem.empty()) {
            lines.push_back(s.store.label + " : le certificat local n'a pu y être ajouté (" +
                            s.problem + ") ; fermez " + browser +
                            " puis cliquez sur « Lancer Apache... »");
        } else if (!s.trusted) {
            lines.push_back(s.store.label + " : le certificat local n'est pas reconnu ; fermez " +
                            browser + " puis cliquez sur « Lancer Apache... »");
        }
        if (s.earlierLeft) {
            lines.push_back(s.store.label +
                            " : une ancienne autorité locale y est encore reconnue ; fermez " +
                            browser + " puis cliquez sur « Lancer Apache... »");
        }
        if (!s.beyondLimits.empty()) {
            lines.push_back(s.store.label + " : l'autorité locale y répond de " + s.beyondLimits +
                            ", un nom hors de la liste ; cliquez sur « Lancer Apache... » pour la "
                            "remplacer par une autorité limitée aux sites de la liste");
        }
    }
    return lines;
}

}  // namespace ormeau::trust
