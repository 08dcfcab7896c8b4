// The route to the system hosts file: the direct write first, then pkexec and
// the helper when permission is refused. A stand-in for pkexec (a shell
// script) records what it was given and answers as the real one does; the
// real pkexec, polkitd and helper are tested in tests/helper.
#include "platform/system_hosts_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "privileged/helper_protocol.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::FakeDesktop;
using testing::TempDir;

// A system hosts file whose direct write fails with a chosen failure.
class RefusingHostsFile : public SystemHostsFile {
public:
    // When set, each Rewrite throws this and records nothing; when empty, the direct write works.
    std::optional<Failure> failWith;
    std::vector<std::string> written;
    std::string Path() override { return "/etc/hosts"; }
    std::string Read() override { return {}; }
    void Rewrite(const HostsWrite& write) override {
        if (failWith) throw *failWith;
        std::string bytes;
        // The content comes in pieces; they are joined so that the tests compare whole contents,
        // however they were cut.
        write.content.Emit([&](std::string_view piece) {
            bytes += piece;
            return true;
        });
        written.push_back(std::move(bytes));
    }
};

class Route : public ::testing::Test {
protected:
    Route() {
        direct.failWith = MakeFailure(failure::kPermissionDenied, "/etc/hosts");
        dir.Write("helper", "#!/bin/sh\n");
        ::chmod((dir / "helper").c_str(), 0755);
    }
    // A stand-in pkexec that keeps its arguments and standard input, writes
    // `errors` on standard error and exits with `code`.
    void Pkexec(const std::string& errors, int code) {
        // The arguments are written one per line before anything else, so the presence of "args"
        // tells whether pkexec was started at all. Then cat reads until the end of the input,
        // which means the writer must close its side for the script to go on. The errors stand
        // between single quotes in the script and so must not contain one.
        dir.Write("pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir / "args" + "'\ncat > '" +
                                dir / "input" + "'\nprintf '%s' '" + errors + "' >&2\nexit " +
                                std::to_string(code) + "\n");
        ::chmod((dir / "pkexec").c_str(), 0755);
    }
    // The failure number a rewrite raises, 0 when none.
    int RewriteFailure(std::string_view content) {
        // A new route for each call, while the desktop and the count of waits are the fixture's
        // and add up over several calls.
        PrivilegedSystemHostsFile hosts(direct, HelperRoute{dir / "pkexec", dir / "helper"},
                                        desktop, [this] { ++waits; });
        try {
            hosts.Rewrite(TextContent(content));
        } catch (const Failure& f) {
            // Whichever way the rewrite fails, the subject must begin with the path of the hosts
            // file, which is 10 characters long.
            EXPECT_EQ(f.subject().substr(0, 10), "/etc/hosts");
            return f.number();
        }
        return 0;
    }

    TempDir dir;
    RefusingHostsFile direct;
    FakeDesktop desktop;
    int waits = 0;
};

TEST_F(Route, TheDirectWriteComesFirstAndAloneWhenItWorks) {
    direct.failWith.reset();
    Pkexec("", 0);
    EXPECT_EQ(RewriteFailure("127.0.0.1 a\r\n"), 0);
    // The bytes arrive unchanged, line ending included, and once only. The missing "args" and the
    // empty list of calls show that neither pkexec nor the busy state was touched.
    EXPECT_EQ(direct.written, std::vector<std::string>{"127.0.0.1 a\r\n"});
    EXPECT_FALSE(dir.Exists("args"));
    EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(Route, AFailureOtherThanPermissionIsRaisedWithoutTheHelper) {
    direct.failWith = MakeFailure(failure::kDiskFull, "/etc/hosts");
    Pkexec("", 0);
    EXPECT_EQ(RewriteFailure("x"), failure::kDiskFull);
    EXPECT_FALSE(dir.Exists("args"));
}

TEST_F(Route, RefusedPermissionSendsTheContentToTheHelperThroughPkexec) {
    Pkexec("", 0);
    // Large enough to fill the socket's buffer many times over.
    std::string content;
    // Each line is 16 characters and its number, which makes 2,088,890 bytes in all.
    for (int i = 0; i < 100000; ++i) content += "127.0.0.1 site" + std::to_string(i) + "\r\n";
    EXPECT_EQ(RewriteFailure(content), 0);
    EXPECT_EQ(dir.Read("args"), "--disable-internal-agent\n" + dir / "helper" + "\n");
    // What the helper is sent: the command, the length in bytes, then the content itself, so here
    // the input starts with "remplacer", then 2088890 on the second line.
    EXPECT_EQ(dir.Read("input"), "remplacer\n" + std::to_string(content.size()) + "\n" + content);
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"busy", "idle"}));
    EXPECT_GT(waits, 0);
}

TEST_F(Route, TheWindowIsGivenItsEventsAllTheWhileTheDialogIsUp) {
    // pkexec waits a third of a second for the user, say.
    dir.Write("pkexec", "#!/bin/sh\ncat > /dev/null\nsleep 0.3\nexit 0\n");
    ::chmod((dir / "pkexec").c_str(), 0755);
    // Counts the waits that came while the desktop was busy. Equal to the count of all waits, it
    // shows that the busy state covers the whole time of waiting.
    int busyWhileWaiting = 0;
    PrivilegedSystemHostsFile hosts(direct, HelperRoute{dir / "pkexec", dir / "helper"}, desktop,
                                    [&] {
                                        ++waits;
                                        busyWhileWaiting += desktop.busyDepth > 0 ? 1 : 0;
                                    });
    hosts.Rewrite(TextContent("127.0.0.1 a\r\n"));
    // Every 15 ms or so: 20 times in 0.3 s; far fewer would show a freeze.
    EXPECT_GE(waits, 10);
    EXPECT_EQ(busyWhileWaiting, waits);
    EXPECT_EQ(desktop.busyDepth, 0);
}

TEST_F(Route, EachEndOfPkexecOrTheHelperIsItsOwnFailure) {
    struct Case {
        const char* what;
        std::string errors;
        int code;
        int number;
    };
    // Exit code 127 stands for five different ends here, told apart by the text on standard error;
    // "No such file" appears in two of them, so that phrase alone decides nothing. For
    // kWriteFailed it is the number after "errno" that counts: 28 is a full disk, 40 and 22 are
    // not a regular file, 30 is refused permission, and no number gives the general failure.
    const std::vector<Case> cases = {
        {"dialog dismissed", "Error executing command as another user: Request dismissed", 126,
         failure::kAuthorisationDismissed},
        {"rule says no", "Error executing command as another user: Not authorized", 127,
         failure::kNotAuthorised},
        {"no agent", "Error executing command as another user: No authentication agent found.", 127,
         failure::kNoAuthenticationAgent},
        {"no system bus",
         "Error getting authority: Error initializing authority: Could not connect: No such file",
         127, failure::kNoSystemBus},
        {"pkexec cannot run the helper", "Cannot run program /x: No such file or directory", 127,
         failure::kHelperMissing},
        {"another refusal of pkexec", "pkexec must be setuid root", 127, failure::kNotAuthorised},
        {"full disk", "ormeau-hosts-helper : /etc/hosts : errno 28 (No space left on device)",
         helper::kWriteFailed, failure::kDiskFull},
        {"a symlink", "ormeau-hosts-helper : /etc/hosts : errno 40 (Too many levels)",
         helper::kWriteFailed, failure::kNotRegularFile},
        {"a FIFO", "ormeau-hosts-helper : /etc/hosts : errno 22 (Invalid argument)",
         helper::kWriteFailed, failure::kNotRegularFile},
        {"read-only", "ormeau-hosts-helper : /etc/hosts : errno 30 (Read-only file system)",
         helper::kWriteFailed, failure::kPermissionDenied},
        {"no errno named", "?", helper::kWriteFailed, failure::kHelperFailed},
        {"input refused", "ormeau-hosts-helper : entrée incomplète", helper::kBadInput,
         failure::kHelperFailed},
        {"not root", "ormeau-hosts-helper : réservé au superutilisateur", helper::kNotRoot,
         failure::kHelperFailed},
    };
    for (const Case& c : cases) {
        Pkexec(c.errors, c.code);
        EXPECT_EQ(RewriteFailure("127.0.0.1 a\r\n"), c.number) << c.what;
    }
    // After all these failures the busy state has been undone as often as it was set.
    EXPECT_EQ(desktop.busyDepth, 0);
}

TEST_F(Route, AHelperThatIsNotInstalledIsReportedWithoutStartingPkexec) {
    Pkexec("", 0);
    ::unlink((dir / "helper").c_str());
    // This is the failure that exit code 127 with "Cannot run program" also gives, but here it is
    // known beforehand: without "args", pkexec was not started and the user saw no dialog.
    EXPECT_EQ(RewriteFailure("x"), failure::kHelperMissing);
    EXPECT_FALSE(dir.Exists("args"));
}

TEST_F(Route, APkexecThatEndsBeforeReadingLeavesTheProgramRunning) {
    // Refused at once, with the content never read: no SIGPIPE here.
    dir.Write("pkexec", "#!/bin/sh\necho 'Not authorized' >&2\nexit 127\n");
    ::chmod((dir / "pkexec").c_str(), 0755);
    // 8 MiB is far more than a socket's buffer holds, so the content cannot all be handed over
    // before the script ends, and the rest meets a closed end. The failure reported must be the
    // one pkexec gave, not that of the broken write.
    EXPECT_EQ(RewriteFailure(std::string(8 << 20, 'x')), failure::kNotAuthorised);
}

TEST_F(Route, AMissingPkexecCannotStart) {
    // The helper is there but no pkexec was written, so the failure is that of starting it, not of
    // a missing helper.
    EXPECT_EQ(RewriteFailure("x"), failure::kCannotStart);
}

TEST(HelperFailure, AKilledHelperIsAFailureOfItsOwn) {
    // The first argument is a status as wait gives it, not an exit code: a bare signal number
    // means ended by that signal.
    EXPECT_EQ(HelperFailure(SIGKILL, "", "/etc/hosts").number(), failure::kHelperFailed);
}

}  // namespace
}  // namespace ormeau

namespace ormeau {
namespace {

// A refused configuration names the file and line of Apache's error, not the
// site file, and says that the sites served before are served still.
TEST(HelperFailure, ARefusedConfigurationNamesTheFileAndLineOfApachesError) {
    struct Case {
        std::string apache;
        std::string file;
        long line;
    };
    const std::vector<Case> cases = {
        {"AH00526: Syntax error on line 3 of /etc/apache2/sites-enabled/zz-casse.conf: Invalid "
         "command 'Foo', perhaps misspelled",
         "/etc/apache2/sites-enabled/zz-casse.conf", 3},
        {"(2)No such file or directory: AH02291: Cannot access directory '/nulle-part/' for error "
         "log of vhost defined at /etc/apache2/sites-enabled/zz-casse.conf:1",
         "/etc/apache2/sites-enabled/zz-casse.conf", 1},
        {"AH00526: Syntax error on line 12 of /etc/apache2/sites-enabled/ormeau.conf:",
         "/etc/apache2/sites-enabled/ormeau.conf", 12},
        {"Action 'configtest' failed.", "", 0},
        {"on line x of nothing", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apache);
        const ConfigurationPlace place = ApacheErrorPlace(c.apache);
        EXPECT_EQ(place.file, c.file);
        EXPECT_EQ(place.line, c.line);
        // An exit code sits in the high byte of a wait status, hence the shift by 8. The "x" line
        // before Apache's error must not appear in the subject, nor must the site file's path
        // given here.
        const Failure f = HelperFailure(helper::kServerRefused << 8, "x\n" + c.apache + "\n",
                                        "/etc/apache2/sites-available/ormeau.conf");
        EXPECT_EQ(f.number(), failure::kServerConfigurationRefused);
        // For the first case this is "/etc/apache2/sites-enabled/zz-casse.conf, ligne 3 :" on a
        // line of its own. Without a place there is no such line, and the subject starts with
        // Apache's text.
        const std::string head =
            c.file.empty() ? "" : c.file + ", ligne " + std::to_string(c.line) + " :\n";
        EXPECT_EQ(f.subject(), head + c.apache + "\n" + kSitesStillServed);
    }
}

}  // namespace
}  // namespace ormeau
