#include "vhosts/virtual_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "core/failure_policy.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::FakeDesktop;

// One block as the web server expects it, written out line by line.
std::string Block(const std::string& address, const std::string& admin, const std::string& name,
                  const std::string& documentRoot) {
    return "NameVirtualHost " + address + "\r\n" + "<VirtualHost " + address + ">\r\n" +
           "    ServerAdmin " + admin + "\r\n" + "    ServerName " + name + "\r\n" +
           "    DocumentRoot \"" + documentRoot + "\"\r\n" + "</VirtualHost>\r\n" + "\r\n";
}

HostList ListOf(const std::vector<std::string>& entries) {
    HostList list;
    for (const auto& entry : entries) list.push_back(entry);
    return list;
}

std::string DirectivesFor(const std::string& entry, const std::string& email = "webmaster",
                          const std::string& root = "C:\\www\\") {
    return VirtualHostDirectives(ListOf({entry}), email, root);
}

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
    struct Case {
        const char* what;
        std::string entry;
        std::string email;
        std::string root;
        std::string expected;
    };
    const std::string mailbox = "webmaster";
    const std::string root = "C:\\www\\";
    const std::string full = "admin@site.org";
    const std::string longLabel(3000, 'x');
    const std::vector<Case> cases = {
        {"no blank: all address, empty name", "127.0.0.1", mailbox, root,
         Block("127.0.0.1", "webmaster@", "", "C:/www//")},
        {"a tab is no blank", "127.0.0.1\texample.com", mailbox, root,
         Block("127.0.0.1\texample.com", "webmaster@", "", "C:/www//")},
        {"blanks around the name are trimmed", "127.0.0.1   example.com  ", mailbox, root,
         Block("127.0.0.1", "webmaster@example.com", "example.com", "C:/www/example/")},
        {"leading blank: empty address", " example.com", mailbox, root,
         Block("", "webmaster@example.com", "example.com", "C:/www/example/")},
        {"leading blank: the whole rest is the name", " 127.0.0.1 example.com", mailbox, root,
         Block("", "webmaster@127.0.0.1 example.com", "127.0.0.1 example.com",
               "C:/www/127.0.0.1 example.com/")},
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
        // Characters, not bytes, when the label is UTF-8.
        {"UTF-8 w\xC3\xA9 has 2 characters", "127.0.0.1 w\xC3\xA9.example.com", mailbox, root,
         Block("127.0.0.1", "webmaster@example.com", "w\xC3\xA9.example.com", "C:/www/example/")},
        {"UTF-8 w\xC3\xA9\xC3\xA9 has 3 characters in 5 bytes",
         "127.0.0.1 w\xC3\xA9\xC3\xA9.example.com", mailbox, root,
         Block("127.0.0.1", "webmaster@example.com", "w\xC3\xA9\xC3\xA9.example.com",
               "C:/www/example/")},
        {"UTF-8 label of 4 characters", "127.0.0.1 w\xC3\xA9\xC3\xA9\xC3\xA9.example.com", mailbox,
         root,
         Block("127.0.0.1", "w\xC3\xA9\xC3\xA9\xC3\xA9@example.com",
               "w\xC3\xA9\xC3\xA9\xC3\xA9.example.com",
               "C:/www/example/w\xC3\xA9\xC3\xA9\xC3\xA9/")},
        // Bytes when it is not: a label in a single-byte code page.
        {"Latin-1 label of 2 bytes", "127.0.0.1 w\xE9.example.com", mailbox, root,
         Block("127.0.0.1", "webmaster@example.com", "w\xE9.example.com", "C:/www/example/")},
        {"Latin-1 label of 4 bytes", "127.0.0.1 w\xE9\xE9\xE9.example.com", mailbox, root,
         Block("127.0.0.1", "w\xE9\xE9\xE9@example.com", "w\xE9\xE9\xE9.example.com",
               "C:/www/example/w\xE9\xE9\xE9/")},
        {"truncated UTF-8 counts bytes", "127.0.0.1 w\xC3\xA9\xC3.example.com", mailbox, root,
         Block("127.0.0.1", "w\xC3\xA9\xC3@example.com", "w\xC3\xA9\xC3.example.com",
               "C:/www/example/w\xC3\xA9\xC3/")},
        {"overlong UTF-8 counts bytes", "127.0.0.1 w\xC0\xAF\xC0\xAF.example.com", mailbox, root,
         Block("127.0.0.1", "w\xC0\xAF\xC0\xAF@example.com", "w\xC0\xAF\xC0\xAF.example.com",
               "C:/www/example/w\xC0\xAF\xC0\xAF/")},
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
    for (std::size_t addressLength = 1; addressLength <= 18; ++addressLength) {
        for (std::size_t labelLength = 0; labelLength <= 18; ++labelLength) {
            const std::string address(addressLength, '1');
            const std::string label(labelLength, 'a');
            const std::string name = label + ".ex.com";
            SCOPED_TRACE(address + " " + name);
            EXPECT_EQ(DirectivesFor(address + " " + name + "  "),
                      Block(address, label + "@ex.com", name, "C:/www/ex/" + label + "/"));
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

TEST(VirtualHostDirectives, EmptyListGivesEmptyText) {
    EXPECT_EQ(VirtualHostDirectives(HostList{}, "webmaster", "C:\\www\\"), "");
}

TEST(VirtualHostDirectives, HelpersFollowTheirRules) {
    struct DotsCase {
        const char* name;
        int dots;
    };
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

    EXPECT_EQ(SplitAtFirstDot("blog.example.com"),
              (std::pair<std::string, std::string>{"blog", "example.com"}));
    EXPECT_EQ(SplitAtFirstDot(".com"), (std::pair<std::string, std::string>{"", "com"}));
    EXPECT_EQ(SplitAtFirstDot("com."), (std::pair<std::string, std::string>{"com", ""}));
    EXPECT_EQ(SplitAtFirstDot("intranet"), (std::pair<std::string, std::string>{"intranet", ""}));
}

AppState StateWith(const std::vector<std::string>& entries) {
    AppState state;
    state.settings.Email = "webmaster";
    state.settings.Root = "C:\\www\\";
    state.hostList = ListOf(entries);
    return state;
}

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
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"busy", "clipboard", "info", "idle"}));
    EXPECT_TRUE(desktop.busyDuringClipboard);
    EXPECT_TRUE(desktop.busyDuringInfo);
    EXPECT_EQ(desktop.busyDepth, 0);
    EXPECT_EQ(state.hostList.size(), 2u);
}

TEST(GenerateVirtualHosts, DropsTheUsersInputWhileItWritesButNotDuringTheMessage) {
    AppState state = StateWith({"127.0.0.1 example.com", "127.0.0.1 blog.example.com"});
    FakeDesktop desktop;
    int depthAtClipboard = -1;
    desktop.onClipboard = [&] { depthAtClipboard = desktop.droppingDepth; };
    GenerateVirtualHosts(state, desktop);
    EXPECT_EQ(depthAtClipboard, 1);
    EXPECT_EQ(desktop.droppingWaits, 1);
    EXPECT_FALSE(desktop.droppingDuringInfo) << "the message box takes clicks";
    EXPECT_EQ(desktop.droppingDepth, 0);
}

TEST(GenerateVirtualHosts, EmptyListEmptiesTheClipboardAndStillShowsTheMessage) {
    AppState state = StateWith({});
    FakeDesktop desktop;
    desktop.clipboard = "earlier content";
    GenerateVirtualHosts(state, desktop);

    EXPECT_EQ(desktop.clipboard, "");
    EXPECT_EQ(desktop.infoMessages, std::vector<std::string>{kMessage});
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"busy", "clipboard", "info", "idle"}));
}

TEST(GenerateVirtualHosts, ClipboardFailureResetsTheCursorAndIsRaisedOn) {
    AppState state = StateWith({"127.0.0.1 example.com"});
    FakeDesktop desktop;
    desktop.onClipboard = [] { throw MakeFailure(failure::kDeviceIo, "presse-papier"); };

    try {
        GenerateVirtualHosts(state, desktop);
        ADD_FAILURE() << "the clipboard failure was swallowed";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kDeviceIo);
    }
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"busy", "clipboard", "idle"}));
    EXPECT_TRUE(desktop.infoMessages.empty());
    EXPECT_EQ(desktop.busyDepth, 0);
}

TEST(GenerateVirtualHosts, MessageBoxFailureResetsTheCursorBeforeTheReport) {
    class FailingInfoDesktop : public FakeDesktop {
    public:
        void ShowInfoMessage(const std::string& text) override {
            FakeDesktop::ShowInfoMessage(text);
            throw MakeFailure(failure::kOutOfMemory);
        }
    };
    AppState state = StateWith({"127.0.0.1 example.com"});
    FailingInfoDesktop desktop;

    RunReported(desktop, [&] { GenerateVirtualHosts(state, desktop); });

    ASSERT_EQ(desktop.calls.size(), 5u);
    EXPECT_EQ(desktop.calls[0], "busy");
    EXPECT_EQ(desktop.calls[1], "clipboard");
    EXPECT_EQ(desktop.calls[2], "info");
    EXPECT_EQ(desktop.calls[3], "idle");
    EXPECT_EQ(desktop.calls[4].rfind("failure 7", 0), 0u) << desktop.calls[4];
    EXPECT_EQ(desktop.busyDepth, 0);
}

}  // namespace
}  // namespace ormeau
