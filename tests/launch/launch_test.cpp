/*
 * Checks what the launch operations start, in which order, and what the user is told, with fakes
 * for the launcher, the desktop, the notifications, the certificates and the site pages.
 * LaunchTest covers the editor and the server started as a command; SiteLaunchTest covers
 * Site=Oui, where a job serves the sites in place of that command. Launcher starts, paints,
 * minimising and failure boxes go into one sequence, desktop.calls, so tests can compare their
 * order. A failure leaves the operation as an exception, and RunReported turns it into a box; a
 * program that fails later reports through the handler given to the launcher. The last test calls
 * SitePagesOf directly to see which sites are asked for their page.
 */
#include "launch/launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/failure_reporting.h"
#include "core/list_edits.h"
#include "core/row_diagnosis.h"
#include "support/fake_https.h"
#include "support/fake_site_pages.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::FakeDesktop;
using testing::FakeLauncher;
using testing::FakePlatform;
using testing::FaultyFileService;
using testing::TempDir;

// The members lean on one another in declaration order: services takes the path of dir, and the
// references below it are bound to parts of services. Moving one above what it uses would read an
// object not yet built.
class LaunchTest : public ::testing::Test {
protected:
    // The paths contain blanks so that a missing quotation mark shows in the expected command
    // lines. Nothing is really run: the launcher is a fake.
    LaunchTest() {
        state.settings.editor = "C:\\Program Files\\Mon Editeur\\edit.exe";
        state.settings.serverProgram = "C:\\Program Files\\Apache Group\\Apache\\apache.exe";
        state.settings.serverConfig = "C:\\Program Files\\Apache Group\\Apache\\conf\\httpd.conf";
        state.settings.proxyProgram = "C:\\Proxy\\proxy.exe";
        state.systemHostsPath = "C:\\WINDOWS\\HOSTS";
        // Each start is written among the desktop's calls too, so that starts,
        // event processing and minimising can be told apart in one sequence.
        launcher.onRun = [this](const Command& command) {
            // Runs even for a start that is then made to fail, so desktop.calls shows the attempt
            // while launcher.calls holds only the programs that started.
            desktop.calls.push_back("run " + command.commandLine);
        };
    }

    TempDir dir;
    FakePlatform<FaultyFileService> services{dir.path().string(), {.systemDirectory = "/etc/"}};
    FaultyFileService& files = services.files;
    FakeDesktop& desktop = services.desktop;
    FakeLauncher& launcher = services.launcher;
    Platform& platform = services.platform;
    AppState state;
};

TEST(LaunchQuotedTest, WrapsTheTextInDoubleQuotesAndEscapesNothing) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"edit.exe", "\"edit.exe\""},
        {"C:\\Program Files\\edit.exe", "\"C:\\Program Files\\edit.exe\""},
        {" lead and trail ", "\" lead and trail \""},
        {"say \"hi\"", "\"say \"hi\"\""},
        {"\"", "\"\"\""},
        {"a\\", "\"a\\\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quoted(c.text), c.quoted) << c.text;
    }
}

TEST_F(LaunchTest, EditorCommandsOpenTheirFileAndLeaveTheWindowAsItIs) {
    struct Case {
        const char* name;
        void (*operation)(AppState&, Platform&);
        std::string file;
        std::string commandLine;
    };
    const std::vector<Case> cases = {
        {"ViewSystemHosts", ViewSystemHosts, "C:\\WINDOWS\\HOSTS",
         "\"C:\\Program Files\\Mon Editeur\\edit.exe\" \"C:\\WINDOWS\\HOSTS\""},
        {"ViewServerConfig", ViewServerConfig,
         "C:\\Program Files\\Apache Group\\Apache\\conf\\httpd.conf",
         "\"C:\\Program Files\\Mon Editeur\\edit.exe\" "
         "\"C:\\Program Files\\Apache Group\\Apache\\conf\\httpd.conf\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes keep adding to their records, so each case empties them to be able to look at
        // index 0.
        launcher.calls.clear();
        desktop.calls.clear();
        c.operation(state, platform);
        ASSERT_EQ(launcher.calls.size(), 1u);
        const auto& call = launcher.calls[0];
        EXPECT_EQ(call.command.program, state.settings.editor);
        // The file goes to the program as one unquoted argument; only the command line carries
        // quotation marks.
        EXPECT_EQ(call.command.arguments, std::vector<std::string>{c.file});
        EXPECT_EQ(call.command.commandLine, c.commandLine);
        // The window is left as it is.
        EXPECT_EQ(desktop.calls, std::vector<std::string>{"run " + c.commandLine});
    }
}

TEST_F(LaunchTest, EditorCommandsWithNoEditorFailAndTheWindowReportsIt) {
    state.settings.editor = "";
    // The fake launcher refuses the programs listed here, so the empty string stands for a start
    // with no editor set.
    launcher.failing = {""};
    struct Case {
        const char* name;
        void (*operation)(AppState&, Platform&);
        std::string commandLine;
    };
    const std::vector<Case> cases = {
        {"ViewSystemHosts", ViewSystemHosts, "\"\" \"C:\\WINDOWS\\HOSTS\""},
        {"ViewServerConfig", ViewServerConfig,
         "\"\" \"C:\\Program Files\\Apache Group\\Apache\\conf\\httpd.conf\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.calls.clear();
        desktop.failures.clear();
        // The operation is run twice: directly, to look at the exception itself, then through
        // RunReported, to see that the box gets the same subject.
        try {
            c.operation(state, platform);
            ADD_FAILURE() << "no failure raised";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), failure::kCannotStart);
            EXPECT_EQ(f.subject().substr(0, 2), "\"\"");
            // Then where the editor is set.
            EXPECT_EQ(f.subject(), c.commandLine + "\n" + std::string(kEditorAdvice));
        }
        RunReported(desktop, [&] { c.operation(state, platform); });
        ASSERT_EQ(desktop.failures.size(), 1u);
        EXPECT_EQ(desktop.failures[0].subject(), c.commandLine + "\n" + std::string(kEditorAdvice));
    }
    // A refused start leaves no record in the launcher, after two attempts for each of the two
    // commands.
    EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(LaunchTest, LaunchServerStartsTheServerThenTheProxyWhenSetThenMinimises) {
    const std::string server = "\"C:\\Program Files\\Apache Group\\Apache\\apache.exe\"";
    const std::string proxy = "\"C:\\Proxy\\proxy.exe\"";
    struct Case {
        bool proxyFlag;
        std::vector<std::string> programs;
        std::vector<std::string> calls;
    };
    // Without the proxy there are still two paints in a row: pending events are processed after
    // the proxy's step whether or not it starts anything. The window is minimised last, once the
    // starts are done.
    const std::vector<Case> cases = {
        {true,
         {state.settings.serverProgram, state.settings.proxyProgram},
         {"run " + server, "paint", "run " + proxy, "paint", "minimise"}},
        {false, {state.settings.serverProgram}, {"run " + server, "paint", "paint", "minimise"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxyFlag ? "proxy set" : "proxy clear");
        launcher.calls.clear();
        desktop.calls.clear();
        state.proxyFlag = c.proxyFlag;
        LaunchServer(state, platform);
        EXPECT_EQ(desktop.calls, c.calls);
        ASSERT_EQ(launcher.calls.size(), c.programs.size());
        for (std::size_t i = 0; i < c.programs.size(); ++i) {
            // The order counts: index 0 is the server, and index 1 the proxy when its flag is set.
            const auto& call = launcher.calls[i];
            EXPECT_EQ(call.command.program, c.programs[i]);
            EXPECT_TRUE(call.command.arguments.empty());
            EXPECT_EQ(call.command.commandLine, Quoted(c.programs[i]));
        }
    }
}

TEST_F(LaunchTest, LaunchServerStopsAtTheFirstProgramThatCannotStart) {
    const std::string server = "\"C:\\Program Files\\Apache Group\\Apache\\apache.exe\"";
    const std::string proxy = "\"C:\\Proxy\\proxy.exe\"";
    state.proxyFlag = true;
    struct Case {
        const char* name;
        std::string failing;
        std::string subject;
        // Starts that succeeded: 1 when the proxy fails after the server, 0 when the server fails,
        // since the proxy is then not even tried.
        std::size_t started;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        // The server started: the failure comes after it, before the minimise.
        {"proxy fails",
         state.settings.proxyProgram,
         proxy,
         1,
         {"run " + server, "paint", "run " + proxy}},
        {"server fails", state.settings.serverProgram, server, 0, {"run " + server}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher.calls.clear();
        // Replaces the set of the case before, so that only one program fails at a time.
        launcher.failing = {c.failing};
        desktop.calls.clear();
        desktop.failures.clear();
        RunReported(desktop, [&] { LaunchServer(state, platform); });
        ASSERT_EQ(desktop.failures.size(), 1u);
        EXPECT_EQ(desktop.failures[0].number(), failure::kCannotStart);
        EXPECT_EQ(desktop.failures[0].subject(), c.subject);
        // The box comes after the steps already taken, and the sequence ends there: no later paint
        // and no minimise. The 80 is kCannotStart as the fake desktop writes it.
        auto expected = c.calls;
        expected.push_back("failure 80 " + c.subject);
        EXPECT_EQ(desktop.calls, expected);
        ASSERT_EQ(launcher.calls.size(), c.started);
        if (c.started == 1) {
            EXPECT_EQ(launcher.calls[0].command.program, state.settings.serverProgram);
        }
    }
}

TEST_F(LaunchTest, AProgramThatFailsWhileWatchedIsShownInTheFailureBox) {
    struct Case {
        void (*operation)(AppState&, Platform&);
        std::size_t call;  // which start's handler is called
        ProgramEnd end;
        int number;
        std::string subjectEnd;
    };
    // These are computed before the table because the expected subjects start with the same quoted
    // command lines.
    const std::string server = Quoted(state.settings.serverProgram);
    const std::string proxy = Quoted(state.settings.proxyProgram);
    const std::string editor = Quoted(state.settings.editor) + " " + Quoted("C:\\WINDOWS\\HOSTS");
    // The number depends on three things: which program ended, how, and with what status. The
    // server exiting with 78 is a refused configuration, but the same 78 as a signal, or from the
    // proxy, is a plain program failure. The program's own output comes last in the subject, after
    // the editor's advice when there is one.
    const std::vector<Case> cases = {
        {LaunchServer,
         0,
         {false, 78, "AH00526: Syntax error on line 1 of x.conf: Invalid"},
         failure::kServerConfigurationRefused,
         server + " : code de sortie 78\nAH00526: Syntax error on line 1 of x.conf: Invalid"},
        {LaunchServer,
         0,
         {false, 1, "Action 'start' failed."},
         failure::kProgramFailed,
         server + " : code de sortie 1\nAction 'start' failed."},
        {LaunchServer,
         0,
         {true, 78, ""},
         failure::kProgramFailed,
         server + " : arrêté par le signal 78"},
        // 78 means a refused configuration from the server's command only.
        {LaunchServer, 1, {false, 78, ""}, failure::kProgramFailed, proxy + " : code de sortie 78"},
        {LaunchServer,
         1,
         {true, 9, ""},
         failure::kProgramFailed,
         proxy + " : arrêté par le signal 9"},
        {ViewSystemHosts,
         0,
         {false, 4, "xdg-open: no method available"},
         failure::kProgramFailed,
         editor + " : code de sortie 4\n" + std::string(kEditorAdvice) +
             "\nxdg-open: no method available"},
        {ViewServerConfig,
         0,
         {true, 11, ""},
         failure::kProgramFailed,
         Quoted(state.settings.editor) + " " + Quoted(state.settings.serverConfig) +
             " : arrêté par le signal 11\n" + std::string(kEditorAdvice)},
    };
    // Without the flag the proxy would not start and there would be no handler at index 1.
    state.proxyFlag = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subjectEnd);
        launcher.calls.clear();
        desktop.failures.clear();
        c.operation(state, platform);
        // The index comes from the table, so the number of starts is checked before it is used.
        ASSERT_GT(launcher.calls.size(), c.call);
        EXPECT_TRUE(desktop.failures.empty()) << "nothing is said before the program ends";
        ASSERT_TRUE(launcher.calls[c.call].onFailedEnd);
        // The program's end is played by calling the handler by hand: the operation itself
        // returned long before, without a failure.
        launcher.calls[c.call].onFailedEnd(c.end);
        ASSERT_EQ(desktop.failures.size(), 1U);
        EXPECT_EQ(desktop.failures[0].number(), c.number);
        EXPECT_EQ(desktop.failures[0].subject(), c.subjectEnd);
    }
}

TEST_F(LaunchTest, HowTheServerStartWentIsToldByANotificationAndAFailureBringsTheWindowBack) {
    using Urgency = Notifications::Urgency;
    const std::string server = Quoted(state.settings.serverProgram);
    const std::string refused = "AH00526: Syntax error on line 3 of /etc/apache2/x.conf";
    auto& notices = services.notifications.notices;
    // The box comes after the window is back.
    services.notifications.onNotify = [this] { desktop.calls.push_back("notify"); };

    // The server's command is watched to its end; the proxy's is not.
    state.proxyFlag = true;
    // Only the two starts happen here. Both handlers stay with the launcher, and the test plays
    // the later events one by one through them.
    LaunchServer(state, platform);
    ASSERT_EQ(launcher.calls.size(), 2U);
    // The server is told as started only once its command has ended well, so it has to be watched
    // that far.
    EXPECT_TRUE(launcher.calls[0].command.watchToItsEnd);
    EXPECT_FALSE(launcher.calls[1].command.watchToItsEnd);
    EXPECT_TRUE(notices.empty()) << "nothing is told before the command's end";

    // It started well.
    ASSERT_TRUE(launcher.calls[0].onStarted);
    launcher.calls[0].onStarted();
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0].summary, "Apache est lancé");
    EXPECT_EQ(notices[0].body, server + " a démarré ou rechargé le serveur web.");
    EXPECT_EQ(notices[0].urgency, Urgency::Normal);
    EXPECT_TRUE(desktop.failures.empty());

    // It failed: the notification, the window back, then the box.
    desktop.calls.clear();
    // The window was minimised by the launch, so it must be brought back before the box, or the
    // box would belong to a window the user cannot see.
    launcher.calls[0].onFailedEnd(ProgramEnd{false, kConfigurationRefusedStatus, refused});
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[1].summary, "Apache n'a pas pu être lancé");
    // The body is the whole failure: its number and meaning, the command with its exit status,
    // then what the program wrote.
    EXPECT_EQ(notices[1].body, "Erreur 1302 : La configuration d'Apache est refusée\n" + server +
                                   " : code de sortie 78\n" + refused);
    EXPECT_EQ(notices[1].urgency, Urgency::Critical);
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{
                                 "notify", "bring back",
                                 "failure 1302 " + server + " : code de sortie 78\n" + refused}));

    // A proxy that fails later is no news of the server.
    launcher.calls[1].onFailedEnd(ProgramEnd{false, 1, ""});
    // Still the two notices of the server: the proxy's end adds none.
    EXPECT_EQ(notices.size(), 2U);

    // A server's command that cannot start at all: told too, and raised.
    launcher.calls.clear();
    launcher.failing = {state.settings.serverProgram};
    // Nothing ends later when the command does not start, so the notice is sent during the call
    // itself, and the exception still goes on to the caller.
    EXPECT_THROW(LaunchServer(state, platform), Failure);
    ASSERT_EQ(notices.size(), 3U);
    EXPECT_EQ(notices[2].body, "Erreur 80 : Impossible de lancer le programme\n" + server);
    EXPECT_EQ(notices[2].urgency, Urgency::Critical);
}

TEST_F(LaunchTest, AnEmptyProgramSettingSaysWhichLineOfTheSettingsToFill) {
    struct Case {
        const char* name;
        std::string apache, proxy;
        // With no server set nothing starts, not even the proxy that is set. With no proxy set the
        // server is already running when the failure comes.
        std::size_t started;
        std::string subject;
    };
    const std::vector<Case> cases = {
        {"no server", "", "C:\\Proxy\\proxy.exe", 0,
         "\"\" : le serveur web n'est pas réglé : indiquez son programme à la ligne Apache= de la "
         "section [Serveur] de hosts.ini."},
        {"no proxy", "/usr/sbin/apache2", "", 1,
         "\"\" : le proxy n'est pas réglé : indiquez son programme à la ligne Proxy= de la section "
         "[Proxy] de hosts.ini, ou décochez « Lancer Proxy »."},
    };
    state.proxyFlag = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher.calls.clear();
        desktop.calls.clear();
        // The launcher is not told to refuse anything here: the empty setting is what makes the
        // operation fail, with the same number as a program that cannot start.
        state.settings.serverProgram = c.apache;
        state.settings.proxyProgram = c.proxy;
        try {
            LaunchServer(state, platform);
            ADD_FAILURE() << "no failure raised";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), failure::kCannotStart);
            EXPECT_EQ(f.subject(), c.subject);
        }
        EXPECT_EQ(launcher.calls.size(), c.started);
        // In both cases the window stays up, even in the second, where the server did start.
        EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "minimise"), 0);
    }
}

// With Site=Oui the server's command is not run: the site job is, with the
// list's valid entries, then the proxy and the window as before; in block
// mode the block goes first in the same job when the file does not hold the
// list.
class SiteLaunchTest : public ::testing::Test {
protected:
    // One valid entry and one note: the job must receive the first and not the second. The system
    // file holds only the machine's line, so an entry found in it later was written by the launch.
    SiteLaunchTest() {
        state.settings.serverProgram = "/usr/libexec/ormeau/ormeau-apache";
        state.settings.sitesRoot = "/var/www";
        state.settings.serverAdmin = "webmaster";
        state.settings.siteMode = "Oui";
        state.settings.defaultLine = "127.0.0.1 localhost";
        state.hostList.push_back("127.0.0.1 www.alpha.test");
        state.hostList.push_back("# une note");
        dir.Write("hosts", "127.0.0.1\tlocalhost\n");
    }

    TempDir dir;
    FakePlatform<> services{dir.path().string()};
    Platform& platform = services.platform;
    testing::FakeWebSite& site = services.webSite;
    AppState state;
    testing::RecordingView view;
};

TEST_F(SiteLaunchTest, TheSiteJobTakesThePlaceOfTheServersCommand) {
    struct Case {
        std::string bloc;
        HostsStatus status;
        // Empty means that the job must leave the system file alone; otherwise it says how the job
        // is to write it.
        std::optional<HostsWrite::Mode> hostsWrite;
    };
    // Only block mode together with a file that does not hold the list asks for the write. That
    // case comes last because it changes the hosts file of the directory all three share.
    const std::vector<Case> cases = {
        {"", HostsStatus::Empty, std::nullopt},
        {"Oui", HostsStatus::Loaded, std::nullopt},
        {"Oui", HostsStatus::Empty, HostsWrite::Mode::SpliceBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Bloc=" + c.bloc);
        site.served.clear();
        services.desktop.calls.clear();
        state.settings.blockMode = c.bloc;
        // Set by hand rather than read from the file, so each case chooses the status the launch
        // sees.
        state.hostsStatus = c.status;
        LaunchServer(state, platform, view);
        // The launcher stays unused: the server is served by the job, and the proxy flag is clear.
        EXPECT_TRUE(services.launcher.calls.empty());
        ASSERT_EQ(site.served.size(), 1u);
        EXPECT_EQ(site.served[0].site,
                  WriteSiteSettings({"/var/www", "webmaster", {"127.0.0.1 www.alpha.test"}}));
        EXPECT_EQ(site.served[0].hostsMode, c.hostsWrite);
        EXPECT_EQ(services.desktop.calls, (std::vector<std::string>{"paint", "paint", "minimise"}));
        if (c.hostsWrite) {
            // Once the job has written the block, the status follows without the file being loaded
            // separately.
            EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
            EXPECT_NE(dir.Read("hosts").find("127.0.0.1 www.alpha.test"), std::string::npos);
        }
    }
}

TEST_F(SiteLaunchTest, AFailedJobOrUnsuitedSettingsStopBeforeTheProxyAndTheWindow) {
    state.proxyFlag = true;
    site.failWith = MakeFailure(failure::kServerConfigurationRefused, "AH00526");
    EXPECT_THROW(LaunchServer(state, platform, view), Failure);
    EXPECT_TRUE(services.launcher.calls.empty());
    // Not even a paint: the failed job ends the launch before the proxy, the event processing and
    // the window.
    EXPECT_TRUE(services.desktop.calls.empty());

    // The fake records a job even when it fails, so the one above has to be dropped before
    // checking that no other was asked for.
    site.served.clear();
    // A path that is not a Unix one, a path that climbs with "..", and an administrator's address
    // with a blank: each alone is enough to be refused.
    for (const auto& [root, email] : std::vector<std::pair<std::string, std::string>>{
             {"C:\\www\\", "webmaster"}, {"/var/www/..", "webmaster"}, {"/var/www", "a b"}}) {
        state.settings.sitesRoot = root;
        state.settings.serverAdmin = email;
        try {
            LaunchServer(state, platform, view);
            ADD_FAILURE() << root << " " << email;
        } catch (const Failure& f) {
            // The job is still set to fail with another number. Getting this one shows that the
            // settings are checked before the job is reached.
            EXPECT_EQ(f.number(), failure::kSiteSettingsRefused) << root << " " << email;
        }
    }
    EXPECT_TRUE(site.served.empty());
}

// A Root where Apache would serve the system, itself or through a link of
// the user's, is refused before any password: the box names the setting,
// its file and what to put there.
TEST_F(SiteLaunchTest, ARootThatWouldServeTheSystemIsRefusedBeforeAnyPassword) {
    // Making a link does not touch its target, so the test needs no rights on the system
    // directories and works even if /etc/apache2 does not exist.
    std::filesystem::create_directory_symlink("/etc/apache2", dir.path() / "lien");
    std::filesystem::create_directory_symlink("/", dir.path() / "racine");
    // The last two look like folders of the user's until the links are followed:
    // "racine/usr/nouveau" is /usr/nouveau, which need not exist to be refused.
    for (const std::string& root :
         {std::string("/"), std::string("/etc"), std::string("/var/lib/x"),
          (dir.path() / "lien").string(), (dir.path() / "racine").string() + "/usr/nouveau"}) {
        state.settings.sitesRoot = root;
        try {
            LaunchServer(state, platform, view);
            ADD_FAILURE() << root;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), failure::kSiteSettingsRefused) << root;
            EXPECT_NE(f.Describe().find("Dans hosts.ini, mettez dans Root"), std::string::npos)
                << f.Describe();
        }
    }
    EXPECT_TRUE(site.served.empty());
    // An ordinary folder is accepted and served, so the refusals above come from the paths and not
    // from another setting.
    state.settings.sitesRoot = dir.path().string();
    LaunchServer(state, platform, view);
    EXPECT_EQ(site.served.size(), 1u);
}

TEST_F(SiteLaunchTest, WithHttpsEachCertifiableSiteGetsItsCertificateThenTheBrowsersTheAuthority) {
    testing::FakeHttpsTrust https;
    platform.https = &https;
    state.settings.httpsMode = "Oui";
    state.hostList.push_back("::1 www.alpha.test");  // its first name again
    state.hostList.push_back("127.0.0.1 b.test www.b.test");
    // A label of a host name holds at most 63 characters, and this one has 64, so the entry gets
    // no certificate while the others still do.
    state.hostList.push_back("127.0.0.1 " + std::string(64, 'x') + ".test");  // no certificate
    LaunchServer(state, platform, view);
    EXPECT_EQ(https.sites, (std::vector<std::vector<std::string>>{{"www.alpha.test"},
                                                                  {"b.test", "www.b.test"}}));
    ASSERT_EQ(site.served.size(), 1u);
    EXPECT_EQ(site.served[0].https, "HTTPS INPUT");
    // The order matters: the job receives the certificates, then the browsers' stores are filled,
    // and only then is a site tried, since trying it earlier would find the authority unknown.
    EXPECT_EQ(https.calls, (std::vector<std::string>{"input", "fill", "probe"}));
    EXPECT_EQ(https.probed.at(0).names, std::vector<std::string>{"www.alpha.test"});
    EXPECT_TRUE(services.desktop.failures.empty());

    // A place that does not trust it: named, the server served all the same.
    https.calls.clear();
    https.afterFill = {"Chromium : le certificat local n'est pas reconnu"};
    try {
        LaunchServer(state, platform, view);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kHttpsNotTrusted);
        EXPECT_EQ(f.subject(), "Chromium : le certificat local n'est pas reconnu");
    }
    // The second job did run: the lack of trust is raised after the serving and does not undo it.
    EXPECT_EQ(site.served.size(), 2u);
    // The one minimise is that of the first launch, as the calls were not cleared in between; this
    // time the window stays for the box.
    EXPECT_EQ(std::count(services.desktop.calls.begin(), services.desktop.calls.end(), "minimise"),
              1);

    // Https=Non: the job takes HTTPS away, and no browser is touched.
    https.calls.clear();
    state.settings.httpsMode = "Non";
    LaunchServer(state, platform, view);
    EXPECT_TRUE(https.turnedOff);
    EXPECT_EQ(site.served.back().https, "HTTPS OFF");
    // The stores are neither filled nor probed: only the input for the job is made, and it says to
    // turn HTTPS off.
    EXPECT_EQ(https.calls, (std::vector<std::string>{"input"}));
}

TEST_F(SiteLaunchTest, TheCertificatesShowTheirProgressAndAnnulerLeavesEverythingAsItWas) {
    testing::FakeHttpsTrust https;
    platform.https = &https;
    state.settings.httpsMode = "Oui";
    state.hostList.push_back("127.0.0.1 b.test");
    state.hostList.push_back("127.0.0.1 c.test");
    auto& desktop = services.desktop;

    // Annuler at the second site: nothing served, nothing kept, nothing said.
    desktop.cancelAt = 1;
    // The count starts at 0, so cancelling at 1 means that one certificate of three is made and
    // the second is about to be. LaunchServer returns normally: giving up is no failure.
    LaunchServer(state, platform, view);
    EXPECT_TRUE(site.served.empty());
    EXPECT_EQ(https.kept, 0);
    EXPECT_TRUE(https.calls.empty());
    // The progress is closed on this way out too, not only after a complete run.
    EXPECT_EQ(desktop.progressEnded, 1);
    EXPECT_TRUE(services.notifications.notices.empty());
    EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "minimise"), 0);

    // A job that fails keeps nothing either.
    desktop.cancelAt = SIZE_MAX;
    desktop.progress.clear();
    site.failWith = MakeFailure(failure::kProgramFailed, "refusé");
    EXPECT_THROW(LaunchServer(state, platform, view), Failure);
    // The job was reached, unlike after the cancelling, but the new certificates are kept only
    // when it succeeds.
    EXPECT_EQ(site.served.size(), 1u);
    EXPECT_EQ(https.kept, 0);

    // Served: kept, the bar having said each count of the three.
    desktop.progress.clear();
    site.failWith.reset();
    LaunchServer(state, platform, view);
    EXPECT_EQ(https.kept, 1);
    // Three sites give four reports, from 0 of 3 before the first certificate to 3 of 3 after the
    // last.
    EXPECT_EQ(desktop.progress,
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    // One end for each of the three launches: cancelled, failed and served.
    EXPECT_EQ(desktop.progressEnded, 3);
}

TEST_F(SiteLaunchTest, HowTheSiteJobWentIsToldByANotification) {
    using Urgency = Notifications::Urgency;
    auto& notices = services.notifications.notices;
    LaunchServer(state, platform, view);
    ASSERT_EQ(site.served.size(), 1U);
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0].summary, kServerStarted);
    // There is no command whose name could be given here, so the body is the fixed text for sites
    // served.
    EXPECT_EQ(notices[0].body, kSiteServed);
    EXPECT_EQ(notices[0].urgency, Urgency::Normal);

    site.failWith = MakeFailure(failure::kServerConfigurationRefused, "AH00526");
    // The failure is told in the notice and also raised, so the caller can still show its box.
    EXPECT_THROW(LaunchServer(state, platform, view), Failure);
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[1].summary, kServerNotStarted);
    EXPECT_EQ(notices[1].body, "Erreur 1302 : La configuration d'Apache est refusée\nAH00526");
    EXPECT_EQ(notices[1].urgency, Urgency::Critical);
}

// Without a notification service the window stays up and says it in a box;
// rows left out are named after "Lancer Apache..." as after "Charger".
TEST_F(SiteLaunchTest, WithoutANotificationServiceTheWindowStaysAndSaysIt) {
    auto& desktop = services.desktop;
    services.notifications.available = false;
    LaunchServer(state, platform, view);
    ASSERT_EQ(desktop.infoMessages.size(), 1u);
    EXPECT_EQ(desktop.infoMessages[0], std::string(kServerStarted) + "\n" + kSiteServed);
    // The window stays because the box is the only sign of success left.
    EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "minimise"), 0);

    // With the service, the rows left out still come in a box, and the
    // window then goes.
    services.notifications.available = true;
    desktop.infoMessages.clear();
    // 300 is above 255, so the row is no valid address: it is left out of the job and counted in
    // the message.
    state.hostList.push_back("127.0.0.300 x.test");
    LaunchServer(state, platform, view);
    ASSERT_EQ(desktop.infoMessages.size(), 1u);
    EXPECT_EQ(desktop.infoMessages[0], std::string(kServerStarted) + "\n" + kSiteServed + "\n" +
                                           OutcomeText(OutcomeOf(state.hostList)));
    EXPECT_NE(desktop.infoMessages[0].find("1 entrée ignorée, dont « 127.0.0.300 x.test »"),
              std::string::npos);
    // The box holds the summary, a line feed, then the body. Skipping the length of the summary
    // and one character leaves exactly what the notification says.
    EXPECT_EQ(services.notifications.notices.back().body,
              desktop.infoMessages[0].substr(std::string(kServerStarted).size() + 1));
    // The calls were not cleared, so this one minimise is the second launch's.
    EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "minimise"), 1);
}

TEST_F(SiteLaunchTest, AnEntryTakenIntoTheFieldsGoesBackFirst) {
    // Takes row 0 out of the list, which leaves only the note. If the launch did not put the entry
    // back first, the job would have no site to serve.
    TakeEntryForEdit(state, view, 0);
    ASSERT_EQ(state.hostList.size(), 1u);
    LaunchServer(state, platform, view);
    ASSERT_EQ(site.served.size(), 1u);
    EXPECT_EQ(site.served[0].site,
              WriteSiteSettings({"/var/www", "webmaster", {"127.0.0.1 www.alpha.test"}}));
    EXPECT_EQ(state.hostList.size(), 2u);
    // The edit is over once the row is back; otherwise a later action could put the same entry in
    // again.
    EXPECT_FALSE(state.taken);
}

// After the job each site is asked for its page: one that does not answer is
// named in the box and the notification, which then does not say that all
// is in place; the window stays.
TEST_F(SiteLaunchTest, ASiteThatDoesNotAnswerWithItsPageIsNamedAndTheWindowStays) {
    testing::FakeSitePages pages;
    // The pages are set on the platform by the tests that need them.
    platform.pages = &pages;
    LaunchServer(state, platform, view);
    ASSERT_EQ(pages.asked.size(), 1u);
    ASSERT_EQ(pages.asked[0].size(), 1u);
    EXPECT_EQ(pages.asked[0][0].address, "127.0.0.1");
    EXPECT_EQ(pages.asked[0][0].name, "www.alpha.test");
    EXPECT_EQ(pages.asked[0][0].directory, "/var/www/alpha");
    EXPECT_TRUE(pages.asked[0][0].ask);
    EXPECT_EQ(services.notifications.notices.back().summary, kServerStarted);

    services.desktop.calls.clear();
    state.proxyFlag = true;
    state.settings.proxyProgram = "/usr/bin/proxy";
    pages.unanswered = {"http://www.alpha.test/ : 403 Interdit : …"};
    // The exception comes at the very end, after the proxy has started. The missing minimise is
    // the only step it holds back.
    try {
        LaunchServer(state, platform, view);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kSitesNotAnswering);
        EXPECT_EQ(f.subject(), "http://www.alpha.test/ : 403 Interdit : …");
    }
    const auto& notice = services.notifications.notices.back();
    EXPECT_EQ(notice.summary, kSitesNotAnswering);
    EXPECT_EQ(notice.body, "http://www.alpha.test/ : 403 Interdit : …");
    EXPECT_EQ(services.launcher.calls.size(), 1u) << "the proxy starts all the same";
    EXPECT_EQ(std::count(services.desktop.calls.begin(), services.desktop.calls.end(), "minimise"),
              0);
}

// A folder of the user's that Apache may not cross is offered to be opened
// to Apache alone, asking first; the sites are then asked again.
TEST_F(SiteLaunchTest, AFolderApacheMayNotCrossIsOpenedToItWhenTheUserSaysSo) {
    testing::FakeSitePages pages;
    platform.pages = &pages;
    auto& desktop = services.desktop;
    pages.unanswered = {"http://www.alpha.test/ : 403 Interdit : …"};
    pages.toOpen = {"/home/moi"};
    // An answer is the index of the button: 1 is Non and 0 is Oui.
    desktop.answers = {1};
    // After Non the site still does not answer, so the launch ends in the same failure as without
    // the offer.
    EXPECT_THROW(LaunchServer(state, platform, view), Failure);
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0],
              "Apache n'a pas le droit de traverser ce dossier :\n/home/moi\nLe lui donner, à lui "
              "seul, comme le fait setfacl -m u:www-data:x ? (Le dossier reste fermé aux autres "
              "utilisateurs.)");
    EXPECT_TRUE(pages.opened.empty()) << "Non opens nothing";
    EXPECT_EQ(pages.asked.size(), 1u);

    desktop.answers = {0};
    desktop.questions.clear();
    LaunchServer(state, platform, view);
    EXPECT_EQ(pages.opened, std::vector<std::string>{"/home/moi"});
    // One asking in the first launch, then two in the second: before the folder is opened and
    // after. Without the last, the user would be told of a refusal already put right.
    EXPECT_EQ(pages.asked.size(), 3u) << "asked again once opened";
    EXPECT_EQ(services.notifications.notices.back().summary, kServerStarted);
}

// A site served before whose folder would change is asked about first: Non
// does nothing, not even the job; Oui serves.
TEST_F(SiteLaunchTest, AServedSiteMovesOnlyWhenAsked) {
    testing::FakeSitePages pages;
    platform.pages = &pages;
    // Compared with the list: the first site would move to /var/www/alpha, and the other two are
    // no longer in the list.
    pages.served = {{"www.alpha.test", "/srv/old/alpha"},
                    {"www.gone.test", "/srv/old/gone"},
                    {"www.made.test", "/srv/old/made"}};
    pages.work = {"/srv/old/gone"};
    services.desktop.answers = {1};
    LaunchServer(state, platform, view);
    ASSERT_EQ(services.desktop.questions.size(), 1u);
    EXPECT_EQ(services.desktop.questions[0],
              "« Lancer Apache... » changerait le dossier de sites déjà servis :\n"
              "www.alpha.test : /srv/old/alpha → /var/www/alpha\n"
              "www.gone.test : /srv/old/gone ne sera plus servi (le dossier reste)\n"
              "Ce que contient l'ancien dossier y reste, mais Apache ne le servira plus. "
              "Continuer ?");
    // The question comes before the job, and Non returns without a failure or a notice, so nothing
    // needs undoing.
    EXPECT_TRUE(site.served.empty());
    EXPECT_TRUE(pages.asked.empty());
    EXPECT_TRUE(services.notifications.notices.empty());

    services.desktop.answers = {0};
    LaunchServer(state, platform, view);
    EXPECT_EQ(site.served.size(), 1u);

    // Nothing moves: nothing is asked.
    pages.served = {{"www.alpha.test", "/var/www/alpha"}};
    services.desktop.questions.clear();
    LaunchServer(state, platform, view);
    EXPECT_TRUE(services.desktop.questions.empty());
    EXPECT_EQ(site.served.size(), 2u);
}

TEST_F(SiteLaunchTest, AMissingRootIsNamedBeforeAnythingIsAsked) {
    testing::FakeSitePages pages;
    platform.pages = &pages;
    state.settings.sitesRoot = dir / "mes sites";
    try {
        LaunchServer(state, platform, view);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kRootMissing);
        // rfind at position 0 checks only how the subject begins, leaving the rest of the advice
        // free. The folder's blank comes through unchanged.
        EXPECT_EQ(f.subject().rfind("Root=" + state.settings.sitesRoot +
                                        " (section [Serveur] de hosts.ini) : créez ce dossier",
                                    0),
                  0u)
            << f.subject();
    }
    EXPECT_TRUE(site.served.empty());
    EXPECT_TRUE(services.desktop.questions.empty());
}

// Every site up to kSitesAskedAll; above, every new or moved one and an
// even sample of the others, to that many again.
TEST(SitePagesOf, EverySiteUpToTheLimitThenTheNewAndMovedOnesAndASample) {
    const auto inputOf = [](std::size_t count) {
        SiteSettings input{"/var/www", "webmaster", {}};
        for (std::size_t k = 0; k < count; ++k)
            input.entries.push_back("127.0.0.1 www.site" + std::to_string(k) + ".test");
        return input;
    };
    const auto askedOf = [](const std::vector<SitePage>& pages) {
        std::vector<std::size_t> asked;
        for (std::size_t k = 0; k < pages.size(); ++k)
            if (pages[k].ask) asked.push_back(k);
        return asked;
    };
    // One site, the last count where all are asked, the first where they are not, and a count well
    // above it.
    for (const std::size_t count :
         {std::size_t{1}, kSitesAskedAll, kSitesAskedAll + 1, std::size_t{1000}}) {
        SCOPED_TRACE(count);
        const SiteSettings input = inputOf(count);
        // A first pass with nothing served gives the folders SitePagesOf would choose. Served
        // again from there they count as unmoved, so only the changes made below stand out.
        std::vector<ServedSite> served;
        for (const SitePage& page : SitePagesOf(input, {}, {}))
            served.push_back({page.name, page.directory});
        ASSERT_EQ(served.size(), count);
        // Two sites moved, one new (not served before).
        served[count / 2].directory = "/ailleurs";
        served[count - 1].directory = "/ailleurs";
        const std::string newOne = served[0].name;
        // Removed last, because the two lines above use indices that still match those of the
        // pages. Site 0 is then unknown to the served list, which makes it new.
        served.erase(served.begin());
        const std::vector<SitePage> pages = SitePagesOf(input, {"www.site0.test"}, served);
        const std::vector<std::size_t> asked = askedOf(pages);
        EXPECT_TRUE(pages[0].https);
        // The size is tested first because the run with a single site has no page at index 1.
        EXPECT_EQ(pages.size() > 1 && pages[1].https, false);
        if (count <= kSitesAskedAll) {
            EXPECT_EQ(asked.size(), count);
            continue;
        }
        // The new and moved sites are part of the limit, not added to it: the sample fills what
        // they leave.
        EXPECT_EQ(asked.size(), kSitesAskedAll);
        for (const std::size_t must : {std::size_t{0}, count / 2, count - 1})
            EXPECT_TRUE(pages[must].ask) << must;
        // Spread: no run of unasked sites much longer than the stride.
        std::size_t longest = 0, run = 0;
        for (const SitePage& page : pages) {
            // Counts the pages not asked since the last one that was; an asked page sets the run
            // back to 0.
            run = page.ask ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        // One site above the limit gives a division of 1, so at most 2 unasked pages may follow
        // each other. A sample taken from the front alone would leave a far longer run with 1000
        // sites.
        EXPECT_LE(longest, count / kSitesAskedAll + 1);
    }
    // A first name twice: its first block serves it, asked once.
    const auto twice =
        SitePagesOf({"/var/www", "webmaster", {"127.0.0.1 a.test", "::1 a.test"}}, {}, {});
    ASSERT_EQ(twice.size(), 1u);
    // The address of the first entry wins; the "::1" row adds neither a page nor an address.
    EXPECT_EQ(twice[0].address, "127.0.0.1");
}

}  // namespace
}  // namespace ormeau
