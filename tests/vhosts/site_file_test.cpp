// The program's own Apache site: the file made from the list, each site's
// folder, and the entries the site job is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/entry.h"
#include "core/line_rules.h"
#include "core/row_diagnosis.h"
#include "support/host_lists.h"
#include "vhosts/virtual_hosts.h"

namespace ormeau {
namespace {

using testing::ListOf;

const std::string kMarkLine = std::string(kSiteFileMark) + "\r\n\r\n";
// Under /var/www, where Debian grants access, each site's folder follows
// only links whose owner owns their target: a block inside the site's own.
std::string DebianFolder(const std::string& folder) {
    return "    <Directory \"" + folder +
           "\">\r\n        Options Indexes SymLinksIfOwnerMatch\r\n"
           "    </Directory>\r\n";
}

TEST(SiteFile, AServedSiteGetsItsHttpsTwinWithItsOwnCertificateAndKey) {
    const HostList list = ListOf({"127.0.0.1 www.alpha.test alpha.test", "::1 blog.beta.test"});
    SiteHttps https;
    https.directory = "/etc/apache2/ormeau-ssl";
    std::vector<std::string> asked;
    https.served = [&](std::string_view name) {
        asked.emplace_back(name);
        return name == "www.alpha.test";
    };
    EXPECT_EQ(SiteFile(list, "webmaster", "/var/www", &https),
              kMarkLine +
                  "<VirtualHost *:80>\r\n"
                  "    ServerAdmin webmaster@alpha.test\r\n"
                  "    ServerName www.alpha.test\r\n"
                  "    ServerAlias alpha.test\r\n"
                  "    DocumentRoot \"/var/www/alpha/\"\r\n" +
                  DebianFolder("/var/www/alpha/") +
                  "</VirtualHost>\r\n\r\n"
                  "<VirtualHost *:443>\r\n"
                  "    ServerAdmin webmaster@alpha.test\r\n"
                  "    ServerName www.alpha.test\r\n"
                  "    ServerAlias alpha.test\r\n"
                  "    DocumentRoot \"/var/www/alpha/\"\r\n" +
                  DebianFolder("/var/www/alpha/") +
                  "    SSLEngine on\r\n"
                  "    SSLCertificateFile \"/etc/apache2/ormeau-ssl/www.alpha.test.pem\"\r\n"
                  "    SSLCertificateKeyFile \"/etc/apache2/ormeau-ssl/www.alpha.test.key\"\r\n"
                  "</VirtualHost>\r\n\r\n"
                  "<VirtualHost *:80>\r\n"
                  "    ServerAdmin blog@beta.test\r\n"
                  "    ServerName blog.beta.test\r\n"
                  "    DocumentRoot \"/var/www/beta/blog/\"\r\n" +
                  DebianFolder("/var/www/beta/blog/") + "</VirtualHost>\r\n\r\n");
    EXPECT_EQ(asked, (std::vector<std::string>{"www.alpha.test", "blog.beta.test"}));
    // Without it, or with no site served, the file is the port-80 one.
    https.served = [](std::string_view) { return false; };
    EXPECT_EQ(SiteFile(list, "webmaster", "/var/www", &https),
              SiteFile(list, "webmaster", "/var/www"));
}

TEST(SiteFile, ListensOnPort80WithoutNameVirtualHostAndOtherwiseAsGenerated) {
    const HostList list = ListOf({"127.0.0.1 www.alpha.test alpha.test", "::1 blog.beta.test"});
    EXPECT_EQ(SiteFile(list, "webmaster", "/var/www"),
              kMarkLine +
                  "<VirtualHost *:80>\r\n"
                  "    ServerAdmin webmaster@alpha.test\r\n"
                  "    ServerName www.alpha.test\r\n"
                  "    ServerAlias alpha.test\r\n"
                  "    DocumentRoot \"/var/www/alpha/\"\r\n" +
                  DebianFolder("/var/www/alpha/") +
                  "</VirtualHost>\r\n\r\n"
                  "<VirtualHost *:80>\r\n"
                  "    ServerAdmin blog@beta.test\r\n"
                  "    ServerName blog.beta.test\r\n"
                  "    DocumentRoot \"/var/www/beta/blog/\"\r\n" +
                  DebianFolder("/var/www/beta/blog/") + "</VirtualHost>\r\n\r\n");
    // Each block is the clipboard's but for its first two lines.
    const std::string clipboard = VirtualHostDirectives(list, "webmaster", "/var/www");
    std::string site = SiteFile(list, "webmaster", "/var/www").substr(kMarkLine.size());
    EXPECT_NE(clipboard.find(site.substr(site.find("    ServerAdmin"), 60)), std::string::npos);
}

// Of the seven rows, two make a site. The others are a comment, an empty row, an address without a
// name, an address out of range and a quote in a name, which would end the quoted DocumentRoot
// early.
TEST(SiteFile, SkipsExactlyTheRowsTheDirectivesSkip) {
    const HostList list = ListOf({"# commentaire", "", "127.0.0.1", "300.0.0.1 mauvais.test",
                                  "127.0.0.1 nom\"guillemet.test", "127.0.0.1 ok.test # note",
                                  "127.0.0.1\tavec-tab.test"});
    const std::string clipboard = VirtualHostDirectives(list, "webmaster", "/var/www");
    const std::string site = SiteFile(list, "webmaster", "/var/www");
    std::vector<std::string> clipboardNames, siteNames;
    // The names ForEachSite reports are the reference that both texts are then searched for.
    ForEachSite(list, "/var/www",
                [&](std::string_view name, std::string_view) { siteNames.emplace_back(name); });
    EXPECT_EQ(siteNames, (std::vector<std::string>{"ok.test", "avec-tab.test"}));
    for (const std::string& name : siteNames) {
        // The line's keyword before the name and the CRLF after it make this a match on the full
        // line, so a longer name that merely contains this one does not count.
        EXPECT_NE(clipboard.find("ServerName " + name + "\r\n"), std::string::npos) << name;
        EXPECT_NE(site.find("ServerName " + name + "\r\n"), std::string::npos) << name;
    }
    // A folder is derived from its site's name, so searching for a fragment would also catch a
    // DocumentRoot left behind by a skipped row.
    EXPECT_EQ(site.find("mauvais"), std::string::npos);
    EXPECT_EQ(site.find("guillemet"), std::string::npos);
}

TEST(SiteFile, GrantsAccessToTheSitesFoldersOutsideDebiansOwnNeverToRoot) {
    const HostList list =
        ListOf({"127.0.0.1 www.alpha.test", "127.0.0.1 alpha.test", "127.0.0.1 blog.beta.test"});
    const std::string directories =
        "<Directory \"/home/dev/sites/\">\r\n    Options SymLinksIfOwnerMatch\r\n"
        "    AllowOverride None\r\n</Directory>\r\n\r\n<VirtualHost *:80>\r\n";
    auto grantedBlock = [](const std::string& folder) {
        return "/\"\r\n    <Directory \"/home/dev/sites/" + folder +
               "/\">\r\n        Options Indexes SymLinksIfOwnerMatch\r\n"
               "        AllowOverride None\r\n        Require all granted\r\n"
               "    </Directory>\r\n</VirtualHost>\r\n";
    };
    for (const auto& [root, granted] :
         std::vector<std::pair<std::string, bool>>{{"/var/www", false},
                                                   {"/var/www/", false},
                                                   {"/var/www/projets", false},
                                                   {"/usr/share/doc", false},
                                                   {"/var/wwwx", true},
                                                   {"/home/dev/sites", true},
                                                   {"\\home\\dev\\sites\\", true}}) {
        const std::string site = SiteFile(list, "webmaster", root);
        // Each site's folder follows only links whose owner owns the target.
        EXPECT_NE(site.find("/alpha/\">\r\n        Options Indexes SymLinksIfOwnerMatch\r\n"),
                  std::string::npos)
            << root;
        EXPECT_EQ(site.find("FollowSymLinks"), std::string::npos) << root;
        if (root.find("dev") != std::string::npos) {
            EXPECT_EQ(site.substr(kMarkLine.size(), directories.size()), directories) << root;
            for (const std::string folder : {"alpha", "alpha.test", "beta/blog"}) {
                EXPECT_NE(site.find(grantedBlock(folder)), std::string::npos) << root << folder;
            }
        }
        // Access is granted on the sites' folders alone: one grant each
        // (alpha.test's folder is its own, apart from www.alpha.test's).
        std::size_t grants = 0;
        for (std::size_t at = site.find("Require all granted"); at != std::string::npos;
             at = site.find("Require all granted", at + 1)) {
            ++grants;
        }
        EXPECT_EQ(grants, granted ? 3u : 0u) << root;
    }
}

// Apache joins the server's own <Directory> blocks to each site's: a block
// per site at the top costs it time and memory with the square of the sites
// (100,000 sites never got through its configuration test). Whatever the
// count, the top holds Root's block alone, and each site's block, HTTPS twin
// included, holds the one of its own folder.
TEST(SiteFile, EachSitesFolderBlockStandsInsideItsOwnSiteBlock) {
    HostList list;
    constexpr int kSites = 300;
    for (int k = 0; k < kSites; ++k)
        list.push_back("127.0.0.1 www.site" + std::to_string(k) + ".test");
    SiteHttps https;
    https.directory = "/etc/apache2/ormeau-ssl";
    https.served = [](std::string_view) { return true; };
    for (const auto& [root, atTop] :
         std::vector<std::pair<std::string, int>>{{"/var/www", 0}, {"/home/dev/sites", 1}}) {
        const std::string site = SiteFile(list, "webmaster", root, &https);
        std::istringstream lines(site);
        int top = 0, blocks = 0, inside = 0, wrong = 0;
        std::string line, documentRoot;
        bool inBlock = false;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("<VirtualHost ", 0) == 0) {
                inBlock = true;
                ++blocks;
            } else if (line == "</VirtualHost>") {
                inBlock = false;
            } else if (line.rfind("<Directory ", 0) == 0) {
                ++top;
            } else if (line.rfind("    DocumentRoot \"", 0) == 0) {
                documentRoot = line.substr(18);
            } else if (inBlock && line.rfind("    <Directory \"", 0) == 0) {
                ++inside;
                if (line.substr(16) != documentRoot + ">") ++wrong;
            }
        }
        EXPECT_EQ(top, atTop) << root;
        EXPECT_EQ(blocks, 2 * kSites) << root;
        EXPECT_EQ(inside, 2 * kSites) << root;
        EXPECT_EQ(wrong, 0) << root;
    }
}

// A name whose folder would be Root itself or a place above it gives no
// block, no folder and no input line; the root side refuses such a line.
TEST(SiteFile, NoSitesFolderIsRootNorAboveIt) {
    const HostList list =
        ListOf({"127.0.0.1 www.alpha.test", "127.0.0.1 blog.beta.test", "127.0.0.1 localhost",
                "127.0.0.1 LocalHost", "127.0.0.1 .", "127.0.0.1 ..", "127.0.0.1 a..b",
                "127.0.0.1 .test", "127.0.0.1 intranet", "127.0.0.1 a.b.c.conf"});
    std::vector<std::string> folders;
    ForEachSite(list, "/srv/www", [&](std::string_view, std::string_view directory) {
        folders.emplace_back(directory);
    });
    EXPECT_EQ(folders, (std::vector<std::string>{"/srv/www/alpha", "/srv/www/beta/blog",
                                                 "/srv/www/intranet", "/srv/www/a.b.c.conf"}));
    const std::string site = SiteFile(list, "webmaster", "/srv/www");
    for (const std::string& folder : folders) {
        EXPECT_NE(site.find("DocumentRoot \"" + folder + "/\"\r\n"), std::string::npos) << folder;
    }
    EXPECT_EQ(site.find("DocumentRoot \"/srv/www/\""), std::string::npos);
    EXPECT_EQ(site.find("DocumentRoot \"/srv/www//"), std::string::npos);
    EXPECT_EQ(SiteEntriesOf(list, "/srv/www"),
              (std::vector<std::string>{"127.0.0.1 www.alpha.test", "127.0.0.1 blog.beta.test",
                                        "127.0.0.1 intranet", "127.0.0.1 a.b.c.conf"}));
    for (const char* name : {"localhost", ".", "..", "a..b", ".test"}) {
        EXPECT_FALSE(HasFolderBelowRoot("/srv/www", "127.0.0.1 " + std::string(name))) << name;
    }
    EXPECT_FALSE(FolderBelowRoot("/srv/www", "/srv/www"));
    EXPECT_FALSE(FolderBelowRoot("/srv/www", "/srv/www/"));
    EXPECT_FALSE(FolderBelowRoot("/srv/www", "/srv/wwwx/a"));
    EXPECT_FALSE(FolderBelowRoot("/srv/www", "/srv/www/a/../b"));
    EXPECT_TRUE(FolderBelowRoot("/srv/www/", "/srv/www//a"));
    EXPECT_TRUE(FolderBelowRoot("/srv/www", "/srv/www/b/a"));
}

// The one check of Root that the window makes before any password and the
// root side again: the same table, tests/support/system_roots.txt, runs
// through the helper in tests/helper/site_job_test.sh.
TEST(RootInSystemPlace, RefusesRootWhereApacheWouldServeTheSystem) {
    const std::string path = std::string(ORMEAU_SOURCE_DIR) + "/tests/support/system_roots.txt";
    std::ifstream table(path);
    ASSERT_TRUE(table) << path;
    std::size_t rows = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        // ROOT TAB RESOLVED TAB WHAT: RESOLVED "-" when Root is no link,
        // WHAT what the refusal names, "-" when Root is accepted.
        std::istringstream fields(line);
        std::string root, resolved, place;
        std::getline(fields, root, '\t');
        std::getline(fields, resolved, '\t');
        std::getline(fields, place);
        if (resolved == "-") resolved.clear();
        ++rows;
        const std::string why = RootInSystemPlace(root, resolved);
        if (place == "-") {
            EXPECT_EQ(why, "") << root;
            continue;
        }
        EXPECT_NE(why.find(place), std::string::npos) << root << ": " << why;
        // It names the setting, its file and what to put there.
        EXPECT_EQ(why.rfind("Root=", 0), 0u) << why;
        EXPECT_NE(why.find("Dans hosts.ini, mettez dans Root"), std::string::npos) << why;
        EXPECT_NE(why.find("Root=/var/www"), std::string::npos) << why;
    }
    EXPECT_GT(rows, 0u);
}

// The row diagnosis tells shared folders by the directives' own rule.
TEST(SiteFile, TheRowsFolderRuleIsTheDirectivesOwn) {
    HostList hosts;
    const std::vector<std::string> names = {
        "app.test",      "app.localhost",  "www.blog.test",   "wp.blog.test", "web.blog.test",
        "Www.blog.test", "wxyz.blog.test", "api.projet.test", "projet.test",  "a.b.c.test",
        "intranet",      "localhost",      "LocalHost",       "x.y",          "w.x.y"};
    for (const std::string& name : names) hosts.push_back("127.0.0.1 " + name);
    const std::string directives = VirtualHostDirectives(hosts, "webmaster", "/srv/r");
    std::size_t at = 0;
    for (const std::string& name : names) {
        at = directives.find("DocumentRoot \"", at);
        ASSERT_NE(at, std::string::npos) << name;
        at += 14;
        const std::string path = SiteFolderPath(name);
        EXPECT_EQ(directives.substr(at, directives.find('"', at) - at),
                  path.empty() ? "/srv/r/" : "/srv/r/" + path + "/")
            << name;
    }
}

// The site file gives every site a folder of its own, where the directives'
// rule gave two sites one folder (or one inside the other's), and a site it
// served before keeps its folder.
TEST(SiteFile, EverySiteGetsAFolderOfItsOwnAndAServedSiteKeepsItsOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<ServedSite> served;
        std::vector<std::string> folders;  // each site's, under /srv/r
    };
    const std::vector<Case> cases = {
        {"one name, two endings",
         {"127.0.0.1 app.test", "127.0.0.1 app.localhost"},
         {},
         {"app", "app.localhost"}},
        {"a short first label read as www",
         {"127.0.0.1 www.blog.test", "127.0.0.1 wp.blog.test"},
         {},
         {"blog", "wp.blog.test"}},
        {"a sub-domain, then its domain",
         {"127.0.0.1 api.projet.test", "127.0.0.1 projet.test"},
         {},
         {"projet/api", "projet.test"}},
        {"a domain, then its sub-domain",
         {"127.0.0.1 projet.test", "127.0.0.1 api.projet.test"},
         {},
         {"projet", "api.projet.test"}},
        {"one site for two addresses", {"127.0.0.1 app.test", "::1 app.test"}, {}, {"app", "app"}},
        {"sites apart keep the directives' folders, localhost has none",
         {"127.0.0.1 www.alpha.test", "127.0.0.1 beta.test", "127.0.0.1 localhost"},
         {},
         {"alpha", "beta"}},
        {"a served site keeps its folder, the new one takes another",
         {"127.0.0.1 app.test", "127.0.0.1 app.localhost"},
         {{"app.localhost", "/srv/r/app"}},
         {"app.test", "app"}},
        {"a served folder outside Root, or one the file cannot hold, is not kept",
         {"127.0.0.1 a.test", "127.0.0.1 b.test"},
         {{"a.test", "/ailleurs/a"}, {"b.test", "/srv/r/../b"}},
         {"a", "b"}},
        {"a served site no longer listed holds no folder",
         {"127.0.0.1 app.test"},
         {{"gone.test", "/srv/r/app"}},
         {"app"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostList hosts;
        for (const std::string& line : c.lines) hosts.push_back(line);
        std::vector<std::string> folders;
        ForEachSite(
            hosts, "/srv/r",
            [&](std::string_view, std::string_view directory) { folders.emplace_back(directory); },
            &c.served);
        std::vector<std::string> expected;
        for (const std::string& f : c.folders)
            expected.push_back(f.empty() ? "/srv/r/" : "/srv/r/" + f);
        EXPECT_EQ(folders, expected);
        // The site file serves them from there, and reads back as it says.
        const std::string file = SiteFile(hosts, "webmaster", "/srv/r", nullptr, &c.served);
        const std::vector<ServedSite> back = SitesOfSiteFile(file);
        ASSERT_EQ(back.size(), expected.size());
        for (std::size_t i = 0; i < back.size(); ++i) {
            const std::string& e = expected[i];
            EXPECT_EQ(back[i].directory, e.back() == '/' ? e.substr(0, e.size() - 1) : e);
        }
    }
}

// The first name of a line that is an entry.
std::string_view NextWordOf(std::string_view line) {
    std::string_view names = SplitEntryLine(line).names;
    return NextWord(names);
}

// The rows switched off and those that cannot work stay out of the site file,
// the doubtful ones go in: the one filter of what goes out (EntryGoesOut).
TEST(SiteFile, HoldsTheEntriesThatGoOutAndNoOther) {
    const std::vector<std::string> lines = {
        "127.0.0.300 www.x.test", "127.0.0.1 http://www.slash.test/",
        "# 127.0.0.1 off.test",   "127.0.0.1 www.under_score.test",
        "127.0.0.1 dup.test",     "127.0.0.1 DUP.test",
        "fe80::1%eth0 zone.test", "127.0.0.1 imprimante.local"};
    const HostList list = ListOf(lines);
    std::vector<std::string> names;
    ForEachSite(list, "/var/www",
                [&](std::string_view name, std::string_view) { names.emplace_back(name); });
    // dup.test and DUP.test are the same name to a resolver, but both stay in, in list order and
    // with their own spelling.
    EXPECT_EQ(names, (std::vector<std::string>{"www.under_score.test", "dup.test", "DUP.test",
                                               "imprimante.local"}));
    const std::string site = SiteFile(list, "webmaster", "/var/www");
    for (const char* out : {"www.x.test", "slash", "off.test", "zone.test"}) {
        EXPECT_EQ(site.find(out), std::string::npos) << out;
    }
    for (const std::string& line : lines) {
        const bool named =
            std::find(names.begin(), names.end(), std::string(NextWordOf(line))) != names.end();
        // This holds both ways: a row that goes out must be among the names and one that does not
        // must be absent, so a change to either filter alone shows up here.
        EXPECT_EQ(named, EntryGoesOut(line)) << line;
    }
}

}  // namespace
}  // namespace ormeau
