/*
 * Checks the Apache VirtualHost text made from a host list, and the action that puts this text on
 * the clipboard. Block writes the expected text of one entry independently of the generator, and
 * DirectivesFor runs the generator on a list of one line, so the first tests compare the two. The
 * later tests of the clipboard action mostly take VirtualHostDirectives itself as their reference.
 * There, StateWith gives the settings and the list, and FakeDesktop logs the calls in order, so
 * busy cursor, clipboard, message and reset can be checked as a sequence. ExactBufferDesktop adds
 * a clipboard buffer with no spare room.
 */
#include "vhosts/virtual_hosts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/failure_reporting.h"
#include "core/list_edits.h"
#include "support/fakes.h"
#include "support/host_lists.h"

namespace ormeau {
namespace {

using testing::FakeDesktop;

// One block as the web server expects it, written out line by line.
std::string Block(const std::string& address, const std::string& admin, const std::string& name,
                  const std::string& documentRoot) {
    // The address goes in twice exactly as given, so a test with an IPv6 entry must pass it with
    // its brackets. The folder must come with forward slashes and its closing slash. The empty
    // line at the end belongs to the block, which is why the expected text of several entries is a
    // plain concatenation of blocks.
    return "NameVirtualHost " + address + "\r\n" + "<VirtualHost " + address + ">\r\n" +
           "    ServerAdmin " + admin + "\r\n" + "    ServerName " + name + "\r\n" +
           "    DocumentRoot \"" + documentRoot + "\"\r\n" + "</VirtualHost>\r\n" + "\r\n";
}

using testing::ListOf;

std::string DirectivesFor(const std::string& entry, const std::string& email = "webmaster",
                          const std::string& root = "C:\\www\\") {
    return VirtualHostDirectives(ListOf({entry}), email, root);
}

// The expected text is a literal here and not a call of Block. It fixes the indents, the CRLF line
// ends and the closing empty line by themselves, so a slip shared by Block and the generator would
// still show.
TEST(VirtualHostDirectives, WritesTheBlockByteForByte) {
    EXPECT_EQ(DirectivesFor("127.0.0.1 example.com"),
              "NameVirtualHost 127.0.0.1\r\n"
              "<VirtualHost 127.0.0.1>\r\n"
              "    ServerAdmin webmaster@example.com\r\n"
              "    ServerName example.com\r\n"
              "    DocumentRoot \"C:/www/example/\"\r\n"
              "</VirtualHost>\r\n"
              "\r\n");
}

// Each shape of site name, with the mailbox "webmaster" and the root C:\www\.
TEST(VirtualHostDirectives, DerivesAdminAndDirectoryFromTheNameShape) {
    struct Case {
        const char* name;
        const char* admin;
        const char* documentRoot;
    };
    const Case cases[] = {
        {"example.com", "webmaster@example.com", "C:/www/example/"},       // one period
        {"www.example.com", "webmaster@example.com", "C:/www/example/"},   // www-like
        {"web.example.com", "webmaster@example.com", "C:/www/example/"},   // 3 letters, w
        {"blog.example.com", "blog@example.com", "C:/www/example/blog/"},  // sub-domain
        {"WWW.example.com", "WWW@example.com", "C:/www/example/WWW/"},     // upper case
        {"localhost", "webmaster@localhost", "C:/www/"},                   // R alone
        {"intranet", "webmaster@intranet", "C:/www/intranet/"},            // no period
        {"a.b.example.com", "webmaster@a.b.example.com", "C:/www/a.b.example.com/"},  // three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DirectivesFor(std::string("127.0.0.1 ") + c.name),
                  Block("127.0.0.1", c.admin, c.name, c.documentRoot));
    }
}

TEST(VirtualHostDirectives, FurtherEdges) {
    // The entry is the raw line, so its blanks and TABs are part of the case. An empty expected
    // text means that the line gives no block at all.
    struct Case {
        const char* what;
        std::string entry;
        std::string email;
        std::string root;
        std::string expected;
    };
    const std::string mailbox = "webmaster";
    const std::string root = "C:\\www\\";
    // An Email holding "@" is used as it stands for every shape of name, so neither the domain nor
    // a sub-domain's first label enters ServerAdmin.
    const std::string full = "admin@site.org";
    // At 3000 bytes this label alone exceeds the 1024-byte buffer the generator uses for usual
    // blocks.
    const std::string longLabel(3000, 'x');
    const std::vector<Case> cases = {
        {"no name: no block", "127.0.0.1", mailbox, root, ""},
        {"a tab separates as a blank does", "127.0.0.1\texample.com", mailbox, root,
         Block("127.0.0.1", "webmaster@example.com", "example.com", "C:/www/example/")},
        {"blanks around the name are trimmed", "127.0.0.1   example.com  ", mailbox, root,
         Block("127.0.0.1", "webmaster@example.com", "example.com", "C:/www/example/")},
        {"leading blank: a name alone is no entry", " example.com", mailbox, root, ""},
        {"leading blanks are skipped", " \t 127.0.0.1 example.com", mailbox, root,
         Block("127.0.0.1", "webmaster@example.com", "example.com", "C:/www/example/")},
        {"full Email, one period", "127.0.0.1 example.com", full, root,
         Block("127.0.0.1", full, "example.com", "C:/www/example/")},
        {"full Email, www-like", "127.0.0.1 www.example.com", full, root,
         Block("127.0.0.1", full, "www.example.com", "C:/www/example/")},
        {"full Email, sub-domain", "127.0.0.1 blog.example.com", full, root,
         Block("127.0.0.1", full, "blog.example.com", "C:/www/example/blog/")},
        {"full Email, no period", "127.0.0.1 localhost", full, root,
         Block("127.0.0.1", full, "localhost", "C:/www/")},
        {"full Email, three periods", "127.0.0.1 a.b.example.com", full, root,
         Block("127.0.0.1", full, "a.b.example.com", "C:/www/a.b.example.com/")},
        {"empty Root", "127.0.0.1 blog.example.com", mailbox, "",
         Block("127.0.0.1", "blog@example.com", "blog.example.com", "/example/blog/")},
        {"empty Root, localhost", "127.0.0.1 localhost", mailbox, "",
         Block("127.0.0.1", "webmaster@localhost", "localhost", "/")},
        {"Root ending in two backslashes", "127.0.0.1 example.com", mailbox, "C:\\www\\\\",
         Block("127.0.0.1", "webmaster@example.com", "example.com", "C:/www//example/")},
        {"Root without a trailing backslash", "127.0.0.1 example.com", mailbox, "C:\\www",
         Block("127.0.0.1", "webmaster@example.com", "example.com", "C:/www/example/")},
        {"Root with blanks around", "127.0.0.1 example.com", mailbox, "  D:\\sites\\  ",
         Block("127.0.0.1", "webmaster@example.com", "example.com", "D:/sites/example/")},
        {"localhost in any case", "127.0.0.1 LocalHost", mailbox, root,
         Block("127.0.0.1", "webmaster@LocalHost", "LocalHost", "C:/www/")},
        {"localhost with a domain has one period", "127.0.0.1 localhost.lan", mailbox, root,
         Block("127.0.0.1", "webmaster@localhost.lan", "localhost.lan", "C:/www/localhost/")},
        {"one-letter w is www-like", "127.0.0.1 w.example.com", mailbox, root,
         Block("127.0.0.1", "webmaster@example.com", "w.example.com", "C:/www/example/")},
        {"four letters are a sub-domain", "127.0.0.1 wwww.example.com", mailbox, root,
         Block("127.0.0.1", "wwww@example.com", "wwww.example.com", "C:/www/example/wwww/")},
        {"upper-case W with lower case after", "127.0.0.1 Www.example.com", mailbox, root,
         Block("127.0.0.1", "Www@example.com", "Www.example.com", "C:/www/example/Www/")},
        {"empty first label is a sub-domain", "127.0.0.1 .example.com", mailbox, root,
         Block("127.0.0.1", "@example.com", ".example.com", "C:/www/example//")},
        {"empty last labels", "127.0.0.1 www..", mailbox, root,
         Block("127.0.0.1", "webmaster@.", "www..", "C:/www//")},
        // A name that is not ASCII makes no block.
        {"UTF-8 label", "127.0.0.1 w\xC3\xA9.example.com", mailbox, root, ""},
        {"Latin-1 label", "127.0.0.1 w\xE9.example.com", mailbox, root, ""},
        {"truncated UTF-8", "127.0.0.1 w\xC3\xA9\xC3.example.com", mailbox, root, ""},
        // A block longer than the usual ones is written the same way.
        {"long name", "127.0.0.1 " + longLabel + ".example.com", mailbox, root,
         Block("127.0.0.1", longLabel + "@example.com", longLabel + ".example.com",
               "C:/www/example/" + longLabel + "/")},
        {"long Root", "127.0.0.1 example.com", mailbox, "D:\\" + longLabel + "\\",
         Block("127.0.0.1", "webmaster@example.com", "example.com",
               "D:/" + longLabel + "/example/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DirectivesFor(c.entry, c.email, c.root), c.expected);
    }
}

// The blank and the periods are found wherever they stand, whatever the
// lengths of the address and of the labels around them.
TEST(VirtualHostDirectives, FindsBlankAndPeriodsAtEveryPosition) {
    // IPv4 addresses of 7 to 15 characters.
    for (std::size_t addressLength = 7; addressLength <= 15; ++addressLength) {
        std::string address;
        // Three of the characters are periods, which leaves 4 to 12 digits for the four parts.
        std::size_t digits = addressLength - 3;
        for (int part = 0; part < 4; ++part) {
            // One digit is kept back for each later part, so that none ends up empty. For a length
            // of 9 there are 6 digits: the first part takes min(3, 6 - 3) = 3, and the others one
            // each, giving 111.1.1.1. The parts are 1, 11 or 111, so each address is valid.
            const std::size_t left = 3 - static_cast<std::size_t>(part);  // parts after this
            const std::size_t n = std::min<std::size_t>(3, digits - left);
            address += (part ? "." : "") + std::string(n, '1');
            digits -= n;
        }
        // Guards the construction above: a wrong length here would leave a position untested
        // without failing any comparison below.
        ASSERT_EQ(address.size(), addressLength) << address;
        for (std::size_t labelLength = 0; labelLength <= 18; ++labelLength) {
            // Labels made of "a" are never www-like, so with two periods each one is a sub-domain,
            // the empty label included.
            const std::string label(labelLength, 'a');
            const std::string name = label + ".ex.com";
            SCOPED_TRACE(address + " " + name);
            // The two blanks after the name must leave no trace in the block.
            EXPECT_EQ(DirectivesFor(address + " " + name + "  "),
                      Block(address, label + "@ex.com", name, "C:/www/ex/" + label + "/"));
            // The same label with a single period goes through the other rule: the mailbox stays
            // webmaster and the label is the only folder. Length 0 gives the name .com and the
            // folder C:/www//.
            EXPECT_EQ(DirectivesFor(address + " " + label + ".com"),
                      Block(address, "webmaster@" + label + ".com", label + ".com",
                            "C:/www/" + label + "/"));
        }
    }
}

TEST(VirtualHostDirectives, OneBlockPerEntryInListOrderEvenForOneAddress) {
    const HostList list =
        ListOf({"127.0.0.1 example.com", "127.0.0.1 blog.example.com", "10.0.0.2 intranet"});
    EXPECT_EQ(
        VirtualHostDirectives(list, "webmaster", "C:\\www\\"),
        Block("127.0.0.1", "webmaster@example.com", "example.com", "C:/www/example/") +
            Block("127.0.0.1", "blog@example.com", "blog.example.com", "C:/www/example/blog/") +
            Block("10.0.0.2", "webmaster@intranet", "intranet", "C:/www/intranet/"));
}

// The block of an entry with aliases: one ServerAlias line after ServerName.
std::string BlockWithAliases(const std::string& address, const std::string& admin,
                             const std::string& name, const std::string& aliases,
                             const std::string& documentRoot) {
    // The aliases must be passed as the generator writes them, with one blank between two names,
    // whatever separated them in the entry.
    std::string block = Block(address, admin, name, documentRoot);
    const std::string serverName = "    ServerName " + name + "\r\n";
    // The searched text includes the line's CRLF, so the alias line lands at the start of the next
    // line. The search cannot fail, since Block has just written this very ServerName line; a
    // failed one would make the sum wrap round to a wrong position.
    block.insert(block.find(serverName) + serverName.size(), "    ServerAlias " + aliases + "\r\n");
    return block;
}

// Lines as users' lists hold them: the resolver's reading, comments and
// mistakes that give no block, IPv6 addresses between brackets, aliases.
TEST(VirtualHostDirectives, ReadsEveryLineAsTheResolverDoes) {
    // Each case is a whole list and its whole text, so a line that gives no block must also add
    // nothing between the blocks of its neighbours.
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"stock Debian hosts",
         {"127.0.0.1\tlocalhost", "127.0.1.1\tdebian", "",
          "# The following lines are desirable for IPv6 capable hosts",
          "::1     localhost ip6-localhost ip6-loopback", "ff02::1 ip6-allnodes",
          "ff02::2 ip6-allrouters"},
         Block("127.0.0.1", "webmaster@localhost", "localhost", "C:/www/") +
             Block("127.0.1.1", "webmaster@debian", "debian", "C:/www/debian/") +
             BlockWithAliases("[::1]", "webmaster@localhost", "localhost",
                              "ip6-localhost ip6-loopback", "C:/www/") +
             Block("[ff02::1]", "webmaster@ip6-allnodes", "ip6-allnodes", "C:/www/ip6-allnodes/") +
             Block("[ff02::2]", "webmaster@ip6-allrouters", "ip6-allrouters",
                   "C:/www/ip6-allrouters/")},
        {"aliases separated by any blanks and TABs, trailing comment",
         {"  10.0.0.2 \t www.a.test\t\ta.test   alias_b.test  # the a site"},
         BlockWithAliases("10.0.0.2", "webmaster@a.test", "www.a.test", "a.test alias_b.test",
                          "C:/www/a/")},
        {"comments and blank lines",
         {"#127.0.0.1 x.test", "   # 127.0.0.1 y.test", " ", "\t", "", "127.0.0.1 #z.test"},
         ""},
        {"typing mistakes",
         {"127.0.0.1 http://www.delta.test/", "127.0.0.1 www.eps.test/", "127.0.0.300 x.test",
          "127.0.0.1", "127.0.0.1 ", " ", "127.0.0.1 <Inconnu>", "localhost", "127.0.0.1 a\"b",
          "127.0.0.1 ok.test www.bad:80", "::1] x.test", "[::1] x.test", "127.1 x.test"},
         ""},
        {"a mistake among good lines leaves them alone",
         {"127.0.0.1 www.gam ma.test", "127.0.0.1 www.eps.test/", "::1 blog.b.test"},
         BlockWithAliases("127.0.0.1", "webmaster@www.gam", "www.gam", "ma.test", "C:/www/www/") +
             Block("[::1]", "blog@b.test", "blog.b.test", "C:/www/b/blog/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VirtualHostDirectives(ListOf(c.entries), "webmaster", "C:\\www\\"), c.expected);
    }
}

// No heading or closing line surrounds the blocks, so without entries there is not a single byte.
TEST(VirtualHostDirectives, EmptyListGivesEmptyText) {
    EXPECT_EQ(VirtualHostDirectives(HostList{}, "webmaster", "C:\\www\\"), "");
}

TEST(VirtualHostDirectives, HelpersFollowTheirRules) {
    struct DotsCase {
        const char* name;
        int dots;
    };
    // Periods count wherever they stand, at the ends or side by side, and blanks around the name
    // change nothing.
    const DotsCase dots[] = {{"", 0},        {"intranet", 0},        {"example.com", 1},
                             {"  a.b  ", 1}, {"a.b.example.com", 3}, {"...", 3},
                             {" . ", 1}};
    for (const DotsCase& c : dots) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountDots(c.name), c.dots);
    }

    struct SlashCase {
        const char* path;
        const char* forward;
    };
    // Blanks are trimmed, then one final backslash is dropped, then the others are turned into
    // slashes. Double separators are not merged, so \\srv\\share keeps its pairs. A final forward
    // slash stays, as in /srv/www/, and a TAB is not trimmed as a blank is.
    const SlashCase slashes[] = {
        {"C:\\www\\", "C:/www"},
        {"C:\\www", "C:/www"},
        {"C:\\www\\\\", "C:/www/"},
        {"\\\\srv\\\\share", "//srv//share"},
        {"  C:\\www\\  ", "C:/www"},
        {"", ""},
        {"\\", ""},
        {"/srv/www/", "/srv/www/"},
        {"\tC:\\www\\", "\tC:/www"},
    };
    for (const SlashCase& c : slashes) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ToForwardSlashes(c.path), c.forward);
    }

    // The period itself goes into neither half. A name without one comes back whole with an empty
    // second half, so "com." and a bare "com" cannot be told apart by the result: a caller that
    // needs to know must count the periods.
    EXPECT_EQ(SplitAtFirstDot("blog.example.com"),
              (std::pair<std::string, std::string>{"blog", "example.com"}));
    EXPECT_EQ(SplitAtFirstDot(".com"), (std::pair<std::string, std::string>{"", "com"}));
    EXPECT_EQ(SplitAtFirstDot("com."), (std::pair<std::string, std::string>{"com", ""}));
    EXPECT_EQ(SplitAtFirstDot("intranet"), (std::pair<std::string, std::string>{"intranet", ""}));
}

// The settings match the defaults of DirectivesFor, so the same Block calls describe the expected
// clipboard in both groups of tests.
AppState StateWith(const std::vector<std::string>& entries) {
    AppState state;
    state.settings.serverAdmin = "webmaster";
    state.settings.sitesRoot = "C:\\www\\";
    state.hostList = ListOf(entries);
    return state;
}

// Every message begins with this text; the counts of ignored, doubtful and switched-off lines are
// added after it, each on a line of its own.
const std::string kMessage = "Les directives VirtualHost ont été\ngénérées dans le presse-papier !";

TEST(GenerateVirtualHosts, PutsTheTextOnTheClipboardAndSaysSoUnderTheBusyCursor) {
    AppState state = StateWith({"127.0.0.1 example.com", "127.0.0.1 blog.example.com"});
    FakeDesktop desktop;
    GenerateVirtualHosts(state, desktop);

    EXPECT_EQ(
        desktop.clipboard,
        Block("127.0.0.1", "webmaster@example.com", "example.com", "C:/www/example/") +
            Block("127.0.0.1", "blog@example.com", "blog.example.com", "C:/www/example/blog/"));
    EXPECT_EQ(desktop.infoMessages, std::vector<std::string>{kMessage});
    // The order is the point: the busy cursor comes before the text is made and goes only once the
    // message box has closed.
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"busy", "clipboard", "info", "idle"}));
    EXPECT_TRUE(desktop.busyDuringClipboard);
    EXPECT_TRUE(desktop.busyDuringInfo);
    // The depth counts nested uses of the busy cursor, so 0 shows that each one was ended.
    EXPECT_EQ(desktop.busyDepth, 0);
    EXPECT_EQ(state.hostList.size(), 2u);
}

TEST(GenerateVirtualHosts, DropsTheUsersInputWhileItWritesButNotDuringTheMessage) {
    AppState state = StateWith({"127.0.0.1 example.com", "127.0.0.1 blog.example.com"});
    FakeDesktop desktop;
    // -1 marks a hook that never ran, so that case cannot be confused with a depth of 0, where
    // input was not being dropped.
    int depthAtClipboard = -1;
    // The depth has to be read inside the clipboard call, since it is back to 0 by the time
    // GenerateVirtualHosts returns.
    desktop.onClipboard = [&] { depthAtClipboard = desktop.droppingDepth; };
    GenerateVirtualHosts(state, desktop);
    EXPECT_EQ(depthAtClipboard, 1);
    EXPECT_EQ(desktop.droppingWaits, 1);
    EXPECT_FALSE(desktop.droppingDuringInfo) << "the message box takes clicks";
    EXPECT_EQ(desktop.droppingDepth, 0);
}

// The clipboard's buffer is exactly as long as the bound the generator asks
// for, so a text longer than its bound is caught (by the sanitizers at the
// first byte too many, and by the size check).
class ExactBufferDesktop : public FakeDesktop {
public:
    // Keeps the contract of the real call: the writer gets room for as many bytes as it announced
    // and returns how many it used, which may be fewer but not more.
    void SetClipboardTextWrittenBy(std::size_t bound,
                                   const std::function<std::size_t(char*)>& write) override {
        if (onBound) onBound(bound);
        // With a bound of 0 one byte is still allocated, so the writer gets a pointer to real
        // storage; the check below nevertheless requires that it wrote nothing.
        const auto buffer = std::make_unique<char[]>(bound == 0 ? 1 : bound);
        const std::size_t written = write(buffer.get());
        EXPECT_LE(written, bound);
        // EXPECT_LE does not stop the function, so the length is capped to keep this copy inside
        // the buffer when the check has failed.
        SetClipboardText(std::string(buffer.get(), std::min(written, bound)));
    }
    // Optional hook that receives the announced bound before anything is written. It is tested
    // before the call because calling an empty std::function throws.
    std::function<void(std::size_t)> onBound;
};

TEST(GenerateVirtualHosts, SaysHowManyLinesGaveNoBlock) {
    struct Case {
        std::vector<std::string> entries;
        std::string message;
    };
    const std::string ignored = " : commentaires ou entrées invalides";
    // The first count covers every line without a block, and the entries among them are counted
    // again with their reason. In the third case four lines give nothing: an empty one, a comment,
    // and the two faulty entries, of which the first is quoted. In the last case the four are two
    // bad addresses, the address with a zone and the switched-off row, so 3 entries are invalid
    // and 1 is switched off. Doubtful entries still get their block and are not among the ignored
    // lines.
    const std::vector<Case> cases = {
        {{"127.0.0.1 a.test", "10.0.0.1 b.test"}, kMessage},
        {{"# comment", "127.0.0.1 a.test"}, kMessage + "\n1 ligne ignorée" + ignored},
        // Then how many entries were left out and are doubtful, and the
        // first of each.
        {{"", "# comment", "127.0.0.1", "127.0.0.1 a.test", "1.2.3.4 x/y"},
         kMessage + "\n4 lignes ignorées" + ignored +
             "\n2 entrées ignorées, dont « 127.0.0.1 » : nom de site manquant"},
        {{"127.0.0.300 www.x.test", "127.0.0.1 a_b.test", "127.0.0.1 ok.test", "1.2.3.256 y.test",
          "127.0.0.1 OK.test", "# 10.0.0.1 off.test", "fe80::1%eth0 z.test"},
         kMessage + "\n4 lignes ignorées" + ignored +
             "\n3 entrées ignorées, dont « 127.0.0.300 www.x.test » : adresse invalide"
             "\n2 entrées douteuses, dont « 127.0.0.1 a_b.test » : Nom douteux : « a_b.test » "
             "contient « _ », que des navigateurs refusent"
             "\n1 entrée désactivée"},
    };
    for (const Case& c : cases) {
        AppState state = StateWith(c.entries);
        ExactBufferDesktop desktop;
        GenerateVirtualHosts(state, desktop);
        EXPECT_EQ(desktop.infoMessages, std::vector<std::string>{c.message});
        // The counting must not change the text: it is the one made without any message.
        EXPECT_EQ(desktop.clipboard,
                  VirtualHostDirectives(state.hostList, "webmaster", "C:\\www\\"));
    }
}

// Long names, many aliases, IPv6 addresses: the text written straight into
// the clipboard's buffer fits the bound and is the whole text.
TEST(GenerateVirtualHosts, WritesLongEntriesWithinTheBound) {
    std::vector<std::string> entries;
    std::string expected;
    // The length 1 gives the label "w", which is www-like and is dropped from the folder. The
    // longer ones are sub-domains, whose label is written again in the mailbox and in the folder.
    for (std::size_t length : {1, 41, 63, 200, 3000}) {
        const std::string label(length, 'w');
        std::string aliases;
        for (int i = 0; i < 40; ++i) aliases += (i ? " " : "") + label + std::to_string(i) + ".t";
        // The same long names and aliases go in once with TABs and an IPv6 address, which gains
        // two brackets each time it is written, and once with blanks and a short IPv4 one.
        entries.push_back("fe80::1234:5678:9abc:def0\t" + label + ".x.test\t" + aliases);
        entries.push_back("1.2.3.4 " + label + ".x.test " + aliases);
        entries.push_back("::1 a " + aliases);
        entries.push_back("::1\t" + label + "\t" + label + "\t" + label + "\t" + label);
        // A sub-domain's name stands three times in its block.
        entries.push_back("::1 " + label + ".b.test");
    }
    // Each entry alone, so that no other entry's room hides a shortfall, and
    // all of them together.
    std::vector<std::vector<std::string>> lists;
    // One list per entry: in a long list, room left over by one entry could cover what another
    // lacks.
    for (const std::string& entry : entries) lists.push_back({entry});
    lists.push_back(entries);
    for (const auto& entriesOfList : lists) {
        AppState state = StateWith(entriesOfList);
        // With a one-letter Email and an empty Root, nearly all of the text comes from the entry
        // itself, so the bound gets little slack from the settings.
        state.settings.serverAdmin = "e";
        state.settings.sitesRoot = "";
        ExactBufferDesktop desktop;
        GenerateVirtualHosts(state, desktop);
        // Only the first 60 bytes are shown on failure, since an entry with its forty aliases can
        // run to more than 100,000.
        ASSERT_EQ(desktop.clipboard, VirtualHostDirectives(state.hostList, "e", ""))
            << entriesOfList.front().substr(0, 60);
    }
    const std::string all = VirtualHostDirectives(ListOf(entries), "e", "");
    // Comparing two results of the same generator would also pass if both lacked the aliases or
    // the brackets, so their presence is checked directly.
    EXPECT_NE(all.find("ServerAlias " + std::string(3000, 'w') + "0.t "), std::string::npos);
    EXPECT_NE(all.find("<VirtualHost [fe80::1234:5678:9abc:def0]>"), std::string::npos);

    // Short entries, where the brackets and the ServerAlias line weigh most
    // against the entry's own bytes.
    AppState shortOnes = StateWith(std::vector<std::string>(500, "::1 a b"));
    // The 7 bytes of "::1 a b" become a block of 144, about twenty times as many, and the 500
    // entries make 72,000 bytes. A bound that merely scaled with the entry's length would fall
    // short here first.
    shortOnes.settings.serverAdmin = "e@x";
    shortOnes.settings.sitesRoot = "";
    ExactBufferDesktop shortDesktop;
    GenerateVirtualHosts(shortOnes, shortDesktop);
    EXPECT_EQ(shortDesktop.clipboard, VirtualHostDirectives(shortOnes.hostList, "e@x", ""));
}

TEST(GenerateVirtualHosts, EmptyListEmptiesTheClipboardAndStillShowsTheMessage) {
    AppState state = StateWith({});
    FakeDesktop desktop;
    // The earlier content shows that the empty text is really written: skipping the clipboard for
    // an empty list would leave it in place.
    desktop.clipboard = "earlier content";
    GenerateVirtualHosts(state, desktop);

    EXPECT_EQ(desktop.clipboard, "");
    EXPECT_EQ(desktop.infoMessages, std::vector<std::string>{kMessage});
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"busy", "clipboard", "info", "idle"}));
}

TEST(GenerateVirtualHosts, ClipboardFailureResetsTheCursorAndIsRaisedOn) {
    AppState state = StateWith({"127.0.0.1 example.com"});
    FakeDesktop desktop;
    // The hook throws from within the clipboard call, so the failure arises while the busy cursor
    // is shown.
    desktop.onClipboard = [] { throw MakeFailure(failure::kDeviceIo, "presse-papier"); };

    try {
        GenerateVirtualHosts(state, desktop);
        // Reached only if nothing was thrown. Without this line a swallowed failure would let the
        // try block end quietly.
        ADD_FAILURE() << "the clipboard failure was swallowed";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kDeviceIo);
    }
    // No "info" stands between the clipboard and the reset: the message announcing success must
    // not appear when the text was not delivered.
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"busy", "clipboard", "idle"}));
    EXPECT_TRUE(desktop.infoMessages.empty());
    EXPECT_EQ(desktop.busyDepth, 0);
}

TEST(GenerateVirtualHosts, MessageBoxFailureResetsTheCursorBeforeTheReport) {
    class FailingInfoDesktop : public FakeDesktop {
    public:
        void ShowInfoMessage(const std::string& text) override {
            // The base class runs first so that "info" is logged before the throw, which lets the
            // order of the calls be checked.
            FakeDesktop::ShowInfoMessage(text);
            throw MakeFailure(failure::kOutOfMemory);
        }
    };
    AppState state = StateWith({"127.0.0.1 example.com"});
    FailingInfoDesktop desktop;

    // RunReported catches the failure and reports it on the same desktop, so the report appears in
    // the same log as the cursor's reset.
    RunReported(desktop, [&] { GenerateVirtualHosts(state, desktop); });

    // An assertion, because the lines below index the log and a shorter one would be read past its
    // end.
    ASSERT_EQ(desktop.calls.size(), 5u);
    EXPECT_EQ(desktop.calls[0], "busy");
    EXPECT_EQ(desktop.calls[1], "clipboard");
    EXPECT_EQ(desktop.calls[2], "info");
    // The reset must precede the report, otherwise the user would read the failure under the busy
    // cursor.
    EXPECT_EQ(desktop.calls[3], "idle");
    EXPECT_EQ(desktop.calls[4].rfind("failure 7", 0), 0u) << desktop.calls[4];
    EXPECT_EQ(desktop.busyDepth, 0);
}

// Blocks of every length around the small buffer's size (1024 bytes), for
// each shape of name, written whole: a block longer than the buffer must
// never be built in it.
TEST(VirtualHostDirectives, LongNamesAroundTheBufferSizeAreWrittenWhole) {
    // The members are plain function pointers, so the lambdas given for them, mailbox included,
    // must capture nothing.
    struct Shape {
        const char* what;
        std::string (*name)(std::size_t length);
        std::string (*admin)(const std::string& name, const std::string& email);
        std::string (*documentRoot)(const std::string& name);
    };
    // Serves the shapes where the usual mailbox is followed by the whole name; a sub-domain needs
    // its own rule, since its first label replaces the mailbox.
    const auto mailbox = [](const std::string& name, const std::string& email) {
        return email.find('@') == std::string::npos ? email + "@" + name : email;
    };
    // Each shape gives a name of any wanted length and states independently which mailbox and
    // folder follow from it. Cutting three characters removes ".fr". The sub-domain's label is
    // made of "s", so it is never taken for www, even at one to three letters.
    const std::vector<Shape> shapes = {
        {"no period", [](std::size_t n) { return std::string(n, 'n'); }, mailbox,
         [](const std::string& name) { return "C:/www/" + name + "/"; }},
        {"one period", [](std::size_t n) { return std::string(n, 'u') + ".fr"; }, mailbox,
         [](const std::string& name) { return "C:/www/" + name.substr(0, name.size() - 3) + "/"; }},
        {"three periods", [](std::size_t n) { return "a.b." + std::string(n, 't') + ".fr"; },
         mailbox, [](const std::string& name) { return "C:/www/" + name + "/"; }},
        {"a sub-domain", [](std::size_t n) { return std::string(n, 's') + ".ex.fr"; },
         [](const std::string& name, const std::string& email) {
             const std::string first = name.substr(0, name.find('.'));
             return email.find('@') == std::string::npos ? first + "@ex.fr" : email;
         },
         [](const std::string& name) {
             return "C:/www/ex/" + name.substr(0, name.find('.')) + "/";
         }},
    };
    // The shortest address, and the longest one a block holds (between brackets).
    const std::string longest = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";
    // Each pair holds the address as typed in the entry and as the block shows it; only the IPv6
    // one differs, by its brackets.
    for (const auto& [address, written] :
         {std::pair{std::string("0.0.0.0"), std::string("0.0.0.0")},
          std::pair{longest, "[" + longest + "]"}}) {
        // The second Email holds "@", so the name is missing from ServerAdmin and the block grows
        // by fewer bytes per letter, which meets the buffer's end at other lengths.
        for (const std::string& email : {std::string("webmaster"), std::string("w@ex.fr")}) {
            for (const Shape& shape : shapes) {
                for (std::size_t length = 1; length <= 420; ++length) {
                    const std::string name = shape.name(length);
                    ASSERT_EQ(
                        DirectivesFor(address + " " + name, email),
                        Block(written, shape.admin(name, email), name, shape.documentRoot(name)))
                        << shape.what << ", " << length << " bytes, address " << address.size()
                        << " bytes, Email " << email;
                }
            }
        }
    }
}

TEST(GenerateVirtualHosts, TheButtonPutsTheTakenEntryBackFirst) {
    AppState state = StateWith({"127.0.0.1 a.test", "127.0.0.1 b.test", "127.0.0.1 c.test"});
    View view;
    // Row 1, counted from 0, is b.test; it is now being edited, and the change of name below
    // stands for what the user typed without confirming it.
    TakeEntryForEdit(state, view, 1);
    state.nameText = "b2.test";
    ExactBufferDesktop desktop;
    testing::TempDir dir;
    testing::FakePlatform<> services(dir.path().string(), {.desktop = &desktop});
    // This overload also takes the view, and it ends the edit before making the text. Without
    // that, the clipboard would miss the site being edited.
    GenerateVirtualHosts(state, services.platform, view);
    // The entry returns to its former place between its neighbours, not to the end, and takes the
    // new name.
    EXPECT_EQ(
        state.hostList.ToVector(),
        (std::vector<std::string>{"127.0.0.1 a.test", "127.0.0.1 b2.test", "127.0.0.1 c.test"}));
    EXPECT_EQ(desktop.clipboard, VirtualHostDirectives(state.hostList, "webmaster", "C:\\www\\"));
    EXPECT_NE(desktop.clipboard.find("ServerName b2.test"), std::string::npos);
    EXPECT_EQ(state.nameText, "");
}

// The text made in parts at once is the serial one, byte for byte, however
// the list is cut: lists of every odd shape (empty, one entry, comments,
// rows switched off, invalid rows, IPv6, several names, TABs, long names,
// marks of the program's block), cut into more parts than rows too; and the
// clipboard's buffer is exactly the text's size.
TEST(PutDirectivesOnClipboard, MakesTheSerialTextWhicheverWayTheListIsCut) {
    const std::vector<std::string> odd = {
        "127.0.0.1 localhost",
        "# a comment",
        "",
        "   ",
        "# 127.0.0.1 off.test",
        "::1\tlocalhost ip6-localhost ip6-loopback",
        "fe80::1234:5678:9abc:def0 www.six.test six.test",
        "10.0.0.1 blog.example.com  www.blog.example.com\t# trailing comment",
        "127.0.0.300 bad.address.test",
        "127.0.0.1",
        "1.2.3.4 x/y",
        "127.0.0.1 a_b.test",
        "# ORMEAU : fin",
        "\t192.168.1.10\tintranet",
        "127.0.0.1 WWW.example.com",
        "127.0.0.1 " + std::string(3000, 'w') + ".long.test alias." + std::string(900, 'a'),
        "::ffff:10.9.9.9 mapped.test",
        "0.0.0.0 a.b.c.d.test",
    };
    // The small lists are the limits of the cutting: nothing to share out, one row that gives a
    // block, and one that gives none.
    std::vector<std::vector<std::string>> lists = {{}, {odd[0]}, {odd[1]}, odd};
    // A longer list of the same lines in a scrambled order.
    std::vector<std::string> many;
    for (std::size_t i = 0; i < 5000; ++i) {
        // Divided by the 18 lines of the table, 7919 leaves 17, so the rows run 0, 17, 16 and so
        // on, and each line turns up once in 18 rows.
        many.push_back(odd[(i * 7919) % odd.size()]);
        // Every fifth row gets a name of its own, 1000 in all. Among rows that only repeat, two
        // parts put back in the wrong order could give the same text; the numbers make that
        // visible.
        if (i % 5 == 0) many.back() = "127.0.0.1 site" + std::to_string(i) + ".test";
    }
    lists.push_back(many);
    // The literal after \xe9 is split on purpose: a hex escape takes every hex digit that follows,
    // and the "b" of "bmaster" is one. This Email and its Root hold bytes outside ASCII, which
    // must pass unchanged through every way of cutting.
    for (const auto& [email, root] : {std::pair<std::string, std::string>{"webmaster", "C:\\www\\"},
                                      {"admin@example.com", ""},
                                      {"w\xe9"
                                       "bmaster",
                                       "/srv/caf\xc3\xa9\\\\"}}) {
        for (const auto& entries : lists) {
            const HostList list = ListOf(entries);
            const std::string serial = VirtualHostDirectives(list, email, root);
            std::size_t serialIgnored = 0;
            for (const std::string& entry : entries) {
                // A line counts as ignored when a list of it alone gives an empty text. The
                // comparison adds 0 or 1, and the sum is what the parts must report together.
                serialIgnored += VirtualHostDirectives(ListOf({entry}), email, root).empty();
            }
            // 19 is one more than the 18 odd rows and 64 is far more, so some parts get no row;
            // with the short lists this happens from 2 on.
            for (std::size_t threads : {0, 1, 2, 3, 4, 7, 19, 64}) {
                SCOPED_TRACE(std::to_string(entries.size()) + " rows, " + std::to_string(threads) +
                             " threads, Email " + email);
                ExactBufferDesktop desktop;
                std::size_t bound = 0;
                // The announced bound is kept to be compared with the text's size below: equality
                // is stricter than the check in ExactBufferDesktop, which allows room to spare.
                desktop.onBound = [&](std::size_t b) { bound = b; };
                // The return value is the number of lines without a block, added up over all
                // parts.
                const std::size_t ignored =
                    PutDirectivesOnClipboard(list, email, root, desktop, threads);
                ASSERT_EQ(desktop.clipboard, serial);
                EXPECT_EQ(bound, serial.size());
                EXPECT_EQ(ignored, serialIgnored);
            }
        }
    }
}

}  // namespace
}  // namespace ormeau
