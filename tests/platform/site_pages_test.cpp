// The sites' pages asked for as a browser asks them, against a small HTTP
// server of the test's that answers each name as a broken Apache would, over
// real folders: each site that does not answer with its own page is named
// with why and what to do.
#include "platform/site_pages.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "core/host_list.h"
#include "support/fakes.h"
#include "vhosts/virtual_hosts.h"

namespace ormeau {
namespace {

using testing::TempDir;

// Answers each request by its Host header from a table: a status and a
// body, or nothing at all (the connection closed); writes a line naming the
// client's port into the error log, as Apache writes one for a refused
// request.
class PageServer {
public:
    // What the server does for one host name. With silent set, status and body are ignored and the
    // connection is closed without a byte; a non-empty logLine is written whether or not a reply
    // follows.
    struct Answer {
        int status = 200;
        std::string body;
        bool silent = false;
        std::string logLine;  // written as "[client 127.0.0.1:PORT] " + logLine
    };

    // `held` connections, after the first `answeredFirst`, are taken and
    // never answered, as a server still reading its configuration after a
    // reload takes them.
    PageServer(std::map<std::string, Answer> answers, std::string log, int held = 0,
               int answeredFirst = 0)
        : answers_(std::move(answers)),
          log_(std::move(log)),
          held_(held),
          answeredFirst_(answeredFirst) {
        // The port in the address is left at 0, so the kernel picks a free one at bind and
        // getsockname reads it back for port(). The socket already listens when the constructor
        // returns, so a client may connect before Serve has reached its first accept.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
            ADD_FAILURE() << "no listening socket";
        }
        port_ = ntohs(at.sin_port);
        // Started last, once the socket and the port are set. From here on the held counters and
        // the held clients belong to the serving thread alone, until the destructor has joined it.
        thread_ = std::thread([this] { Serve(); });
    }
    ~PageServer() {
        // The order matters: the flag is set, then the shutdown wakes a thread blocked in accept,
        // which fails and ends Serve. Only after the join are the held clients and the listening
        // socket closed, so the thread never works on a descriptor already closed.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        for (const int client : heldClients_) ::close(client);
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    // Takes one connection at a time, on one thread. Connections are counted in the order they are
    // accepted: the first answeredFirst_ get their answer, the next held_ are kept open without
    // one, and those after are answered again.
    void Serve() {
        while (!stop_) {
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const int client = ::accept(fd_, reinterpret_cast<sockaddr*>(&peer), &size);
            if (client < 0) return;
            if (answeredFirst_ > 0) {
                --answeredFirst_;
            } else if (held_ > 0) {
                // Kept open, unanswered, until the server ends.
                --held_;
                heldClients_.push_back(client);
                continue;
            }
            // A request may come in several reads, so they are joined until the blank line that
            // ends the headers. A client that closes early ends the loop too, and what came is
            // used as it is.
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::size_t host = request.find("Host: ");
            // The name ends at the port or at the end of the line, whichever is first: "Host:
            // ok.test:4321\r\n" gives "ok.test". The 6 is the length of "Host: ". Without that
            // header the name is empty.
            const std::string name =
                host == std::string::npos
                    ? std::string()
                    : request.substr(host + 6, request.find_first_of(":\r", host + 6) - host - 6);
            const auto found = answers_.find(name);
            // A name the table does not hold gets an empty 404, so a request for some other host
            // is still answered and does not stall its client.
            const Answer answer =
                found == answers_.end() ? Answer{404, "", false, ""} : found->second;
            // Written before the reply, through a temporary stream that is closed at the end of
            // the statement: the line is already in the file when the client sees its answer. The
            // peer's port is what ties the line to this one connection.
            if (!answer.logLine.empty()) {
                std::ofstream(log_, std::ios::app)
                    << "[Mon Jan 04 10:00:00 2027] [core:error] [pid 1] [client 127.0.0.1:"
                    << ntohs(peer.sin_port) << "] " << answer.logLine << "\n";
            }
            if (!answer.silent) {
                // No Content-Length is sent: the body ends where the connection is closed, just
                // below.
                const std::string reply = "HTTP/1.1 " + std::to_string(answer.status) +
                                          " X\r\nContent-Type: text/html\r\n\r\n" + answer.body;
                (void)!::write(client, reply.data(), reply.size());
            }
            ::close(client);
        }
    }

    std::map<std::string, Answer> answers_;
    std::string log_;
    int held_ = 0;
    int answeredFirst_ = 0;
    std::vector<int> heldClients_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it from the test's thread while Serve reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The mode is set by chmod, which the umask does not touch, and on the last folder only: parents
// made on the way keep the default mode.
void MakeFolder(const std::string& path, mode_t mode = 0755) {
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// An access ACL as the kernel keeps it: a version, then entries of a tag,
// permissions and an id, little-endian.
bool SetAcl(const std::string& path, const std::vector<std::array<std::uint32_t, 3>>& entries) {
    // Version 2 takes four bytes, then each entry takes eight: two for the tag, two for the
    // permissions, four for the id. {1, 7, 0xffffffff} becomes 01 00 07 00 ff ff ff ff, and five
    // entries make 44 bytes in all.
    std::vector<unsigned char> bytes = {2, 0, 0, 0};
    for (const auto& [tag, perm, id] : entries) {
        for (const std::uint32_t value : {tag, perm}) {
            bytes.push_back(value & 0xff);
            bytes.push_back(value >> 8 & 0xff);
        }
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(id >> shift & 0xff);
    }
    return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

TEST(SitePages, EachSiteThatDoesNotAnswerWithItsOwnPageIsNamedWithWhyAndWhatToDo) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The temporary folder above was opened to 0755 so that another user can cross it: in the
    // closed.test case the folder found shut must be root/closed, not one higher up.
    const std::string root = dir / "sites";
    MakeFolder(root);
    const std::string log = dir / "error.log";
    // A line older than the requests, with a client port of its own. It must not be quoted for a
    // site whose answer logs nothing, which the check for "Apache : [" at the end of the loop
    // would catch.
    WriteFile(log, "[old] [client 127.0.0.1:1] before the probe\n");
    const std::string defaultPage = dir / "default.html";
    WriteFile(defaultPage, "<h1>Apache2 Debian Default Page</h1>");

    // Each site's folder, and what the server answers it.
    struct Case {
        std::string name;
        // Puts on disk what stands at the site's folder: a folder with or without a page, a plain
        // file in its place, or, for gone.test, nothing at all.
        std::function<void(const std::string& folder)> make;
        PageServer::Answer answer;
        std::string said;  // in the site's line; empty: the site answered with its page
    };
    const std::string closed = root + "/closed";
    // The same status leads to different advice according to what is on disk: 404 is said in three
    // ways, for a plain file, an empty folder and a missing one. The last three sites all answer
    // 200 with a wrong body, which matches ok.test's page, the default page, or neither. A page in
    // PHP cannot be compared with its source, so php.test passes although its body is not the text
    // of index.php.
    const std::vector<Case> cases = {
        {"ok.test",
         [](const std::string& f) { MakeFolder(f), WriteFile(f + "/index.html", "ok"); },
         {200, "ok", false, ""},
         ""},
        {"php.test",
         [](const std::string& f) { MakeFolder(f), WriteFile(f + "/index.php", "x"); },
         {200, "du PHP", false, ""},
         ""},
        {"closed.test",
         [&](const std::string& f) {
             // The page itself is readable; it is the parent folder, shut to 0700 on the next
             // line, that stops Apache's user. It is shut last, after the site's folder and page
             // have been made inside it.
             MakeFolder(f), WriteFile(f + "/index.html", "fermé");
             ::chmod(closed.c_str(), 0700);
         },
         {403, "", false, "AH00035: access to / denied"},
         "403 Interdit : Apache (nobody) n'a pas le droit de traverser le dossier " + closed +
             " ; donnez-le-lui : chmod o+x " + closed +
             " (ou, pour Apache seul, setfacl -m u:nobody:x " + closed + " du paquet acl)"},
        {"noindex.test",
         [](const std::string& f) { MakeFolder(f); },
         {403, "", false, "AH01276: Cannot serve directory"},
         "403 Interdit : " + root + "/noindex n'a pas de page d'accueil (index.html)"},
        {"unread.test",
         [](const std::string& f) { MakeFolder(f), WriteFile(f + "/index.html", "x"); },
         {403, "", false, ""},
         "ne peut pas lire " + root + "/unread"},
        {"file.test",
         [](const std::string& f) { WriteFile(f, "un fichier"); },
         {404, "", false, ""},
         root + "/file est un fichier, pas un dossier ; renommez ou déplacez ce fichier"},
        {"empty.test",
         [](const std::string& f) { MakeFolder(f); },
         {404, "", false, ""},
         "404 Introuvable : ajoutez une page d'accueil (index.html) dans " + root + "/empty"},
        {"gone.test",
         [](const std::string&) {},
         {404, "", false, ""},
         root + "/gone n'existe pas ; cliquez sur « Lancer Apache... »"},
        {"broken.test",
         [](const std::string& f) { MakeFolder(f); },
         {500, "", false, "AH00529: .htaccess pcfg_openfile"},
         "500 Erreur du serveur"},
        {"silent.test",
         [](const std::string& f) { MakeFolder(f); },
         {200, "", true, ""},
         "pas de réponse (la connexion a été fermée sans réponse) ; vérifiez qu'Apache tourne"},
        {"twin.test",
         [](const std::string& f) { MakeFolder(f), WriteFile(f + "/index.html", "twin"); },
         {200, "ok", false, ""},
         "la page du site ok.test répond à sa place"},
        {"lost.test",
         [](const std::string& f) { MakeFolder(f), WriteFile(f + "/index.html", "lost"); },
         {200, "<h1>Apache2 Debian Default Page</h1>", false, ""},
         "la page par défaut d'Apache (" + defaultPage + ") répond à sa place"},
        {"stranger.test",
         [](const std::string& f) { MakeFolder(f), WriteFile(f + "/index.html", "mine"); },
         {200, "someone else's", false, ""},
         "une autre page que " + root + "/stranger/index.html répond à sa place"},
    };
    std::map<std::string, PageServer::Answer> answers;
    std::vector<SitePage> pages;
    for (const Case& c : cases) {
        // The folder is the name up to its first dot, as root/noindex for noindex.test. Only
        // closed.test sits one level deeper, so that the folder to blame is a parent of the site's
        // and not the site's own.
        const std::string folder = c.name == "closed.test"
                                       ? closed + "/site"
                                       : root + "/" + c.name.substr(0, c.name.find('.'));
        c.make(folder);
        answers[c.name] = c.answer;
        pages.push_back({"127.0.0.1", c.name, folder, false, true});
    }
    // unread.test's page is the user's alone: Apache may not read it.
    ::chmod((root + "/unread/index.html").c_str(), 0600);
    PageServer server(answers, log);
    SitePagesPlaces places;
    places.errorLog = log;
    places.defaultPage = defaultPage;
    // The messages name this user, and the modes 0700 and 0600 set above shut it out, as it does
    // not own these folders.
    places.apacheUser = "nobody";
    places.httpPort = server.port();
    places.attempts = 1;
    LocalSitePages probe(places);
    // All the sites go in one call, since a page answering in another's place can only be
    // recognised by knowing the other sites' pages.
    const std::vector<std::string> lines = probe.Unanswered(pages);

    // Counts the sites that must have a line: 11 of the 13 cases. Compared with the number of
    // lines at the end, it shows that nothing else was said, such as a note about the log.
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = "http://" + c.name + ":" + std::to_string(server.port()) + "/ : ";
        // A search from the end limited to position 0 is a test of the start of the line: each
        // line opens with its site's address, so the sites are found whatever the order of the
        // lines.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.rfind(url, 0) == 0; });
        if (c.said.empty()) {
            // The line streamed here is read only when the check fails, that is when there is a
            // line; the end iterator is not dereferenced.
            EXPECT_EQ(line, lines.end()) << *line;
            continue;
        }
        ++expected;
        // An ASSERT, because the checks below dereference the iterator.
        ASSERT_NE(line, lines.end());
        EXPECT_NE(line->find(c.said), std::string::npos) << *line;
        // Apache's own line of that request, and none of another's.
        if (!c.answer.logLine.empty()) {
            EXPECT_NE(line->find("\n    Apache : [Mon Jan 04 10:00:00 2027] [core:error] [pid 1] "
                                 "[client 127.0.0.1:"),
                      std::string::npos)
                << *line;
            EXPECT_NE(line->find(c.answer.logLine), std::string::npos) << *line;
        } else {
            // With nothing logged for this request no log line may be quoted, neither the old one
            // nor one belonging to another site.
            EXPECT_EQ(line->find("Apache : ["), std::string::npos) << *line;
        }
    }
    EXPECT_EQ(lines.size(), expected);
}

// After a reload of many sites Apache takes connections and answers none
// until it has read its configuration again: the sites are asked once it
// answers, and none is said silent for it.
TEST(SitePages, AServerThatAnswersNothingYetIsWaitedForBeforeTheSitesAreAsked) {
    TempDir dir;
    const std::string root = dir / "www";
    std::map<std::string, PageServer::Answer> answers;
    std::vector<SitePage> pages;
    for (const std::string name : {"a", "b", "c"}) {
        MakeFolder(root + "/" + name);
        WriteFile(root + "/" + name + "/index.html", "page " + name);
        // Each body is the same text as the site's index.html, so once the server answers, every
        // site shows its own page and has nothing to be said about it.
        answers[name + ".test"] = {200, "page " + name, false, ""};
        pages.push_back({"127.0.0.1", name + ".test", root + "/" + name, false, true});
    }
    // Silent from the first connection, or from the second: the old
    // children answered the first site before the reload began.
    for (const int answeredFirst : {0, 1}) {
        SCOPED_TRACE(answeredFirst);
        PageServer server(answers, dir / "error.log", 3, answeredFirst);
        SitePagesPlaces places;
        places.errorLog = dir / "error.log";
        places.apacheUser = "nobody";
        places.httpPort = server.port();
        // Held connections stay open for the server's whole life, so only the client's own time
        // limit ends the wait on them. It is kept short because up to three may have to run out.
        places.timeoutMilliseconds = 200;
        places.attempts = 1;
        places.threads = 1;
        LocalSitePages probe(places);
        // Wholly empty: no site is called silent, and although nothing here creates error.log, its
        // absence is not mentioned either when every site answers.
        EXPECT_EQ(probe.Unanswered(pages), std::vector<std::string>{});
    }
}

TEST(SitePages, AnUnreadableLogIsSaidOnceAndARefusedPortIsNoAnswer) {
    TempDir dir;
    MakeFolder(dir / "a");
    SitePagesPlaces places;
    // The folder "missing" is never made, so the log cannot be opened.
    places.errorLog = dir / "missing/error.log";
    places.httpPort = 9;  // discard: nobody listens on the loopback interface
    places.attempts = 0;
    LocalSitePages probe(places);
    // Both sites have the same folder and the same refused port and differ, apart from the name,
    // in the last field only. The site with false there gets no line, so two lines come back:
    // a.test's and the one about the log.
    const auto lines = probe.Unanswered({{"127.0.0.1", "a.test", dir / "a", false, true},
                                         {"127.0.0.1", "b.test", dir / "a", false, false}});
    ASSERT_EQ(lines.size(), 2u);
    // Only the start of the line is compared; what may follow the reason is left open.
    EXPECT_EQ(lines[0].rfind("http://a.test:9/ : connexion impossible (Connection refused)", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "Le journal d'Apache (" + places.errorLog +
                            ") n'est lisible que par root et le groupe adm : sudo tail " +
                            places.errorLog + " montre ses lignes");
}

TEST(SitePages, AFolderIsCrossedByItsOwnerItsGroupAnAclOrTheOthers) {
    // Giving a folder to another owner or group takes root, so the test is skipped for other
    // users.
    if (::geteuid() != 0) GTEST_SKIP() << "folders of another owner need root";
    TempDir dir;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const unsigned uid = nobody->pw_uid, gid = nobody->pw_gid;
    // Only top changes from case to case. The folder above it and the site below it are 0755, so
    // the answer is either top or empty.
    const std::string top = dir / "top", site = top + "/site";
    MakeFolder(site);
    ::chmod(dir.path().c_str(), 0755);
    struct Case {
        const char* what;
        mode_t mode;
        int owner, group;  // -1: root's
        bool acl;
        bool crossed;
    };
    // Permissions are taken from the first class that fits, not added up. In the fifth case
    // nobody's group owns the folder, so the group's bits of 0701, which are 0, decide, and the x
    // of the others does not help.
    const std::vector<Case> cases = {
        {"the others' x", 0701, -1, -1, false, true},
        {"no x for anyone but root", 0700, -1, -1, false, false},
        {"the owner's x", 0700, static_cast<int>(uid), -1, false, true},
        {"the group's x", 0710, -1, static_cast<int>(gid), false, true},
        {"the group without x, the others' x", 0701, -1, static_cast<int>(gid), false, false},
        {"an ACL entry for the user", 0700, -1, -1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::chown(top.c_str(), c.owner < 0 ? 0 : c.owner, c.group < 0 ? 0 : c.group);
        ::chmod(top.c_str(), c.mode);
        // Set after the chmod, because on a folder with an ACL chmod rewrites the mask: 0700 would
        // make it empty and cut off the user's entry. As set here, the entry's 1 within the mask's
        // 1 leaves x for nobody, and nothing for the group and the others.
        if (c.acl) {
            // user::rwx, user:nobody:--x, group::---, mask::--x, other::---
            if (!SetAcl(top, {{1, 7, 0xffffffff},
                              {2, 1, uid},
                              {4, 0, 0xffffffff},
                              {0x10, 1, 0xffffffff},
                              {0x20, 0, 0xffffffff}})) {
                GTEST_SKIP() << "no ACL on this file system";
            }
        }
        // The ACL is taken off right after the check, so that none is carried into a later case.
        // Where there was none the removal fails, and its result is not looked at.
        EXPECT_EQ(FolderNotSearchable(site, uid, gid), c.crossed ? "" : top);
        ::removexattr(top.c_str(), "system.posix_acl_access");
    }
}

// The search right given to Apache's user alone, as setfacl -m u:UID:x
// gives it: the others still may not cross, an ACL already there keeps its
// entries.
TEST(SitePages, AFolderIsOpenedToOneUserByAnAclEntry) {
    TempDir dir;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string home = dir / "home", site = home + "/sites/a";
    MakeFolder(site);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(home.c_str(), 0700);
    // Shows first that home, and no folder above it, is what stops the user; otherwise the empty
    // answer after the grant would prove nothing.
    ASSERT_EQ(FolderNotSearchable(site, nobody->pw_uid, nobody->pw_gid), home);
    // The result is 0 or an errno value. A file system without ACLs is a reason to skip the test,
    // not to fail it.
    const int granted = GrantSearch(home, nobody->pw_uid);
    if (granted == ENOTSUP || granted == EOPNOTSUPP) GTEST_SKIP() << "no ACL on this file system";
    ASSERT_EQ(granted, 0);
    EXPECT_EQ(FolderNotSearchable(site, nobody->pw_uid, nobody->pw_gid), "");
    struct stat st {};
    ASSERT_EQ(::stat(home.c_str(), &st), 0);
    // Only the others' and the owner's bits are checked. Once a folder has an ACL with a mask, the
    // group's bits in its mode show that mask, so they may hold x without the group having gained
    // it.
    EXPECT_EQ(st.st_mode & 07, 0u) << "the others still may not cross";
    EXPECT_EQ(st.st_mode & 0700, 0700u);
    // Once more, and for another user beside: both entries hold.
    EXPECT_EQ(GrantSearch(home, nobody->pw_uid), 0);
    // A second user's entry must be added beside the first: the two checks that follow would show
    // it if either had replaced the other.
    EXPECT_EQ(GrantSearch(home, nobody->pw_uid + 1), 0);
    EXPECT_EQ(FolderNotSearchable(site, nobody->pw_uid, nobody->pw_gid), "");
    EXPECT_EQ(FolderNotSearchable(site, nobody->pw_uid + 1, nobody->pw_gid), "");
    EXPECT_EQ(GrantSearch(dir / "missing", nobody->pw_uid), ENOENT);
}

TEST(SitePages, TheSitesOfTheSiteFileAreItsNamesAndFolders) {
    HostList hosts;
    for (const char* line : {"127.0.0.1 www.alpha.test alpha.test", "# a note",
                             "::1 api.projet.test", "127.0.0.1 beta.localhost"})
        hosts.push_back(line);
    SiteHttps https{"/etc/apache2/ormeau-ssl", [](std::string_view) { return true; }};
    // Goes round in a circle: SiteFile writes the configuration, SitesOfSiteFile reads the sites
    // back from its text, and ForEachSite gives the expected list straight from the hosts. The
    // space in the folder's path must survive the trip, and the note among the hosts must give no
    // site that the other side lacks.
    const std::string file = SiteFile(hosts, "webmaster", "/home/u/mes sites", &https);
    std::vector<ServedSite> expected;
    ForEachSite(hosts, "/home/u/mes sites", [&](std::string_view name, std::string_view folder) {
        // The views are copied into strings, so the list does not depend on how long the text
        // behind them lives.
        expected.push_back({std::string(name), std::string(folder)});
    });
    const std::vector<ServedSite> found = SitesOfSiteFile(file);
    // Must hold before the loop, which uses one index for both lists and so checks the order as
    // well.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].name, expected[i].name);
        EXPECT_EQ(found[i].directory, expected[i].directory);
    }
}

TEST(SitePages, TheUsersWorkIsAnythingButTheSiteJobsOwnPage) {
    TempDir dir;
    LocalSitePages probe{SitePagesPlaces{}};
    MakeFolder(dir / "made");
    // This sentence is what marks the page as the job's own. "made" holds that page alone and is
    // no work, while the same page in "more" counts as work because of the file beside it, even an
    // empty one.
    WriteFile(dir / "made/index.html", "<p>Le site a.test est servi par Apache.</p>");
    MakeFolder(dir / "edited");
    WriteFile(dir / "edited/index.html", "<p>mon travail</p>");
    MakeFolder(dir / "more");
    WriteFile(dir / "more/index.html", "<p>Le site a.test est servi par Apache.</p>");
    WriteFile(dir / "more/style.css", "");
    MakeFolder(dir / "empty");
    EXPECT_FALSE(probe.HoldsWork(dir / "made"));
    EXPECT_TRUE(probe.HoldsWork(dir / "edited"));
    EXPECT_TRUE(probe.HoldsWork(dir / "more"));
    EXPECT_FALSE(probe.HoldsWork(dir / "empty"));
    // A folder that does not exist holds no work, and asking about it is not an error.
    EXPECT_FALSE(probe.HoldsWork(dir / "missing"));
}

TEST(SitePages, ApachesLineOfARequestIsFoundByItsClientPort) {
    // Ports that begin alike, and lines that almost fit: the second has port 40001 but another
    // address, the third has the address and port without "[client " before them. Only the fourth
    // is right for 40001.
    const std::string log =
        "[a] [client 127.0.0.1:4000] first\n"
        "[b] [client ::1:40001] second\n"
        "[c] no client here 127.0.0.1:40001]\n"
        "[d] [client 127.0.0.1:40001] third\n";
    EXPECT_EQ(ErrorLineOfRequest(log, 40001), "[d] [client 127.0.0.1:40001] third");
    EXPECT_EQ(ErrorLineOfRequest(log, 4000), "[a] [client 127.0.0.1:4000] first");
    // 400 is the start of both 4000 and 40001, so the whole number up to the bracket must match.
    // When no line fits, the result is empty.
    EXPECT_EQ(ErrorLineOfRequest(log, 400), "");
}

}  // namespace
}  // namespace ormeau
