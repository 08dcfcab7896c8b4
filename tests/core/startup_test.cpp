/*
 * Runs StartUp, Quit and ShutDown on real files in a temporary directory, with fake services and a
 * view that records its calls, then checks the files, the state and the order of those calls. The
 * settings in hosts.ini name the list file and say whether the list is written to the system file,
 * here called hosts, so tests put their files in place before StartUp. Tests of Quit or ShutDown
 * start up first, on the same AppState. The StartUpReadAhead tests begin reading both files
 * earlier and may change the disk before StartUp, to see that the contents on disk win.
 */
#include "core/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/closing.h"
#include "core/hosts_block.h"
#include "core/list_file.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/os_files.h"
#include "platform/system_hosts_file.h"
#include "support/core_fixture.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::FakeDesktop;
using testing::FakeLauncher;
using testing::FakePlatform;
using testing::FakeSystemDirectory;
using testing::FaultyFileService;
using testing::RecordingView;
using testing::TempDir;

// The settings file has to exist before StartUp is called: without it StartUp throws and presents
// nothing, as StartUpWithoutSettingsFileFails shows.
class Lifecycle : public testing::CoreFixture {
protected:
    // Replaces the whole hosts.ini. The extra text continues the [General] section, so it must be
    // made of complete lines, each with its own CRLF. A test may call it again between two
    // start-ups to change the settings.
    void Ini(const std::string& extra) {
        dir.Write("hosts.ini", "[General]\r\nDefaut=127.0.0.1 localhost\r\n" + extra);
    }
};

TEST_F(Lifecycle, StartUpWithAutomaticLoadingPresentsInOrder) {
    // "oui" and "OUI" both count as set, whatever their case.
    Ini("Auto=oui\r\nIconeProxy=proxy.ico\r\nProxyAuto=OUI\r\n");
    dir.Write("hosts.txt", "127.0.0.1 a.local\r\n127.0.0.1 b.local\r\n");
    // These bytes differ from what the list gives, so the status is first shown as Empty and
    // becomes Loaded only once the automatic load has replaced them.
    dir.Write("hosts", "ancien\r\n");
    StartUp(state, platform, view);

    const std::string hosts = dir / "hosts";
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"ShowProxyIcon proxy.ico", "ShowProxyAutoFlag 1",
                                        "ShowSystemHostsPath " + hosts, "ShowHostsStatus Empty",
                                        "EntriesAppended 0 2", "SetListHeight",
                                        "ShowHostsStatus Loaded", "ShowAutoFlag 1"}));
    // Outside block mode the file is replaced whole: the two rows are there and nothing of
    // "ancien" is left.
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a.local\r\n127.0.0.1 b.local\r\n");
    EXPECT_TRUE(IsFlagSet(state.settings.autoLoad));
    EXPECT_TRUE(state.proxyFlag);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    EXPECT_TRUE(desktop.failures.empty());
}

TEST_F(Lifecycle, StartUpWithoutAutomaticLoadingOnlyReadsTheSystemFile) {
    Ini("Auto=Non\r\n");
    dir.Write("hosts.txt", "127.0.0.1 a\r\n");
    dir.Write("hosts", "127.0.0.1 a\r\n");
    StartUp(state, platform, view);
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a\r\n");
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);  // same bytes
    EXPECT_FALSE(IsFlagSet(state.settings.autoLoad));
    // The list would write the very bytes that hosts already holds, so comparing contents cannot
    // tell a rewrite from no write. The recorded calls can. rfind with position 0 looks at the
    // start of the string only, which makes it a prefix test.
    for (const auto& call : files.calls) EXPECT_NE(call.rfind("ReplaceSystemFile", 0), 0u) << call;
}

TEST_F(Lifecycle, FromTheStartUpEveryChangeOfTheSystemFileOnDiskIsRead) {
    Ini("Auto=Non\r\n");
    dir.Write("hosts.txt", "127.0.0.1 a\r\n");
    dir.Write("hosts", "127.0.0.1 a\r\n");
    StartUp(state, platform, view);
    EXPECT_EQ(services.fileWatch.path, dir / "hosts");
    // The callback is called by hand below, and calling an empty std::function would throw, so the
    // test stops here if none was set.
    ASSERT_TRUE(services.fileWatch.changed);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);

    dir.Write("hosts", "127.0.0.1 autre\r\n");  // another program's write
    services.fileWatch.changed();
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    // A file that cannot be read any more changes nothing and says nothing.
    std::filesystem::remove(dir.path() / "hosts");
    // A directory under the file's name makes the read fail whatever the rights of the user
    // running the test, which removing the read permission would not do for root.
    std::filesystem::create_directory(dir.path() / "hosts");
    services.fileWatch.changed();
    EXPECT_TRUE(desktop.failures.empty());
}

// What is read ahead (while the window is made) is the start-up's only while
// each file is as it was read; otherwise the start-up reads the file as it
// is. Either way the rows, the status and what a save compares with are the
// files' as they are at start-up. Each case starts in a working directory of
// its own.
TEST(StartUpReadAhead, IsTakenOnlyWhileEachFileIsAsItWasRead) {
    // Three kinds of row: one that works, a note, and one whose address is out of range. All three
    // stay in the list, but the last is not written to the system file.
    const std::string read = "127.0.0.1 a.test\r\n# note\r\n999.0.0.1 faux.test\r\n";
    // As long as the text above, 18 + 8 + 21 = 47 bytes, so a comparison of sizes alone would miss
    // the change.
    const std::string other = "127.0.0.1 c.test\r\n# note\r\n999.0.0.1 zzzz.test\r\n";
    const std::vector<std::string> readRows = {"127.0.0.1 a.test", "# note", "999.0.0.1 faux.test"};
    const std::vector<std::string> otherRows = {"127.0.0.1 c.test", "# note",
                                                "999.0.0.1 zzzz.test"};
    struct Case {
        const char* what;
        bool missingAhead;                     // no list file while it is read ahead
        std::function<void(TempDir&)> change;  // once it is read ahead
        const char* list;                      // the list the settings name at start-up
        std::vector<std::string> rows;
        // Has a default so that the cases about the list file can leave it out; only "the system
        // file rewritten" sets it.
        bool systemChanged = false;  // the system file written once it is read ahead
    };
    const std::vector<Case> cases = {
        {"unchanged", false, [](TempDir&) {}, "hosts.txt", readRows},
        {"the system file rewritten", false, [](TempDir&) {}, "hosts.txt", readRows, true},
        {"replaced by another file", false,
         [&](TempDir& d) {
             d.Write("nouveau", other);
             // The rename puts another file under the same name, with the same size, whereas the
             // next case keeps the file and changes its bytes.
             std::filesystem::rename(d.path() / "nouveau", d.path() / "hosts.txt");
         },
         "hosts.txt", otherRows},
        {"rewritten in place, same size", false, [&](TempDir& d) { d.Write("hosts.txt", other); },
         "hosts.txt", otherRows},
        {"grown",
         false,
         [](TempDir& d) {
             // The temporary stream is closed at the end of the statement, so the added row is on
             // disk before StartUp looks.
             std::ofstream(d.path() / "hosts.txt", std::ios::app) << "10.0.0.9 z\r\n";
         },
         "hosts.txt",
         {"127.0.0.1 a.test", "# note", "999.0.0.1 faux.test", "10.0.0.9 z"}},
        {"removed",
         false,
         [](TempDir& d) { std::filesystem::remove(d.path() / "hosts.txt"); },
         "hosts.txt",
         {"127.0.0.1 localhost"}},
        {"made after the read ahead", true, [&](TempDir& d) { d.Write("hosts.txt", other); },
         "hosts.txt", otherRows},
        {"another list named", false, [&](TempDir& d) { d.Write("autre.txt", other); }, "autre.txt",
         otherRows},
    };
    // Each case gets its own directory, services and state, so that no recorded call or row passes
    // from one to the next.
    for (const Case& c : cases) {
        TempDir dir;
        FakePlatform<FaultyFileService> services{dir.path().string()};
        RecordingView view;
        AppState state;
        dir.Write("hosts.ini", std::string("[General]\r\nFichier=") + c.list +
                                   "\r\nDefaut=127.0.0.1 localhost\r\n");
        if (!c.missingAhead) dir.Write("hosts.txt", read);
        // The system hosts file holds what the rows write there (the row
        // that cannot work left out): "chargé".
        std::string written;
        for (const std::string& row : c.rows) {
            if (row.rfind("999.", 0) != 0) written += row + "\r\n";
        }
        // When the system file is to change, the read ahead sees a line that does not match the
        // list. A start-up that trusted it would not find the status Loaded.
        dir.Write("hosts", c.systemChanged ? "127.0.0.1 ancien\r\n" : written);
        {
            // The read ahead has a file service of its own, so its reads are not among
            // services.files.calls, and readAgain below sees only what StartUp itself read.
            OsFileService aheadFiles(dir.path().string());
            FakeSystemDirectory aheadDirectory(dir.path().string());
            DirectSystemHostsFile aheadHosts(aheadFiles, aheadDirectory);
            Settings settings;
            // Stays hosts.txt even when hosts.ini names autre.txt: in that case the list read
            // ahead is not the one wanted, and StartUp must read the other.
            settings.listFile = "hosts.txt";
            StartUpReadAhead ahead(aheadFiles, &aheadHosts, settings);
            ::usleep(200 * 1000);  // the read ahead is over by then, as a rule
            c.change(dir);
            // Written after the read ahead and before StartUp; in any other order the case would
            // not test a stale read.
            if (c.systemChanged) dir.Write("hosts", written);
            StartUp(state, services.platform, view, &ahead);
        }
        EXPECT_EQ(state.hostList.ToVector(), c.rows) << c.what;
        EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded) << c.what;
        EXPECT_NE(std::find(view.calls.begin(), view.calls.end(),
                            "EntriesAppended 0 " + std::to_string(c.rows.size())),
                  view.calls.end())
            << c.what;
        // A save compares the disk with what was noted at loading. That note must describe the
        // file as StartUp found it, or a later save would take the program's own list for one
        // changed by someone else.
        EXPECT_FALSE(ListFileChangedOnDisk(state, services.files)) << c.what;
        // A list just loaded counts as saved, whether its rows were read ahead or read again.
        EXPECT_FALSE(state.listRevision != state.savedRevision) << c.what;
        EXPECT_TRUE(services.desktop.failures.empty()) << c.what;
        const auto readAgain = [&](const std::string& path) {
            // The call is recorded with the path as it was given: relative for the list, absolute
            // for the system file.
            return std::find(services.files.calls.begin(), services.files.calls.end(),
                             "ReadAll " + path) != services.files.calls.end();
        };
        // Only here must both files be spared a second read. The comparison goes through
        // std::string because == on two const char pointers compares addresses.
        if (std::string(c.what) == "unchanged") {
            EXPECT_FALSE(readAgain("hosts.txt"));
            EXPECT_FALSE(readAgain(dir / "hosts"));
        }
    }
}

// Read ahead through the system hosts file that the window then writes (as
// the program does), the block found there spares the start-up's automatic
// load a read of the whole file; so does the start-up's own read when the
// file changed after the read ahead.
TEST(StartUpReadAhead, TellsTheWindowsWriterWhereTheBlockStands) {
    const std::string kStart(hostsblock::kStartMark);
    const std::string kEnd(hostsblock::kEndMark);
    // Lines end in LF here while the list uses CRLF; the block is expected in LF, like the lines
    // around it.
    const std::string machine = "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n";
    const std::string block = kStart + "\n10.0.0.9 vieux.test\n" + kEnd + "\n";
    const std::string after = "10.8.0.1\tvpn.interne\n";
    struct Case {
        const char* what;
        std::string added;  // a line another program puts first once read ahead
    };
    for (const Case& c : std::vector<Case>{
             {"taken as read ahead", ""},
             {"changed after the read ahead, read again", "10.8.0.2\tautre.interne\n"}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        FakePlatform<FaultyFileService> services{dir.path().string()};
        RecordingView view;
        AppState state;
        dir.Write("hosts.ini",
                  "[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nBloc=Oui\r\n"
                  "[Serveur]\r\nAuto=Oui\r\n");
        dir.Write("hosts.txt", "192.0.2.10 site.test\r\n");
        dir.Write("hosts", machine + block + after);
        dir.Write("hosts-origine", machine);  // kept by an earlier run
        Settings settings;
        settings.listFile = "hosts.txt";
        // Repeats what hosts.ini says, as the read ahead is given its settings here and does not
        // wait for StartUp to read them.
        settings.blockMode = "Oui";
        StartUpReadAhead ahead(services.files, &services.systemHosts, settings);
        ASSERT_NE(ahead.Held(), nullptr);  // the read ahead is over
        // The read ahead goes through the same recording service as StartUp, so its calls are
        // dropped once it is over. What is left belongs to StartUp.
        services.files.calls.clear();
        // The added line is 23 bytes long, so a block position kept from the read ahead would now
        // point 23 bytes too early, into the machine's own lines.
        if (!c.added.empty()) dir.Write("hosts", c.added + machine + block + after);
        StartUp(state, services.platform, view, &ahead);
        const auto& calls = services.files.calls;
        // The whole file is read again exactly when a line was added: both sides are booleans, so
        // a needless read fails the test as much as a missing one.
        EXPECT_EQ(
            std::find(calls.begin(), calls.end(), "ReadAll " + (dir / "hosts")) != calls.end(),
            !c.added.empty());
        // Only the text between the two marks is replaced. The lines before and after it, with the
        // one another program added, keep their bytes and their order.
        EXPECT_EQ(dir.Read("hosts"),
                  c.added + machine + kStart + "\n192.0.2.10 site.test\n" + kEnd + "\n" + after);
        EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
        // One whole read is spared in both cases: the position comes from the read ahead in the
        // first and from StartUp's own read in the second.
        EXPECT_EQ(services.systemHosts.known().spared(), 1u);
        EXPECT_TRUE(services.desktop.failures.empty());
    }
}

TEST_F(Lifecycle, StartUpRemovesWhatAKilledWriteLeftBehind) {
    // The list has a name of its own, so its leftover can be recognised only from the setting. The
    // list itself does not exist, which must not prevent the removal.
    Ini("Fichier=liste.txt\r\n");
    const std::vector<std::string> left = {".liste.txt.999999999.5eed.0.tmp",
                                           ".hosts.bak.999999999.5eed.1.tmp",
                                           ".hosts.ini.999999999.5eed.2.tmp"};
    for (const std::string& name : left) dir.Write(name, "reste");
    StartUp(state, platform, view);
    for (const std::string& name : left) EXPECT_FALSE(dir.Exists(name)) << name;
}

TEST_F(Lifecycle, AListThatIsNoFileIsReportedAtStartUpAndAMissingOneIsNot) {
    Ini("Fichier=rep\r\n");
    std::filesystem::create_directory(dir.path() / "rep");
    StartUp(state, platform, view);
    ASSERT_EQ(desktop.failures.size(), 1u);
    EXPECT_EQ(desktop.failures[0].number(), failure::kPathAccess);
    // The subject is the name as the settings give it, not the full path.
    EXPECT_EQ(desktop.failures[0].subject(), "rep");
    EXPECT_EQ(state.hostList.size(), 1u);  // the default line

    // A second start-up needs a fresh state, or the default row and the settings of the first
    // would still be in it.
    AppState other;
    desktop.failures.clear();
    Ini("Fichier=absent\r\n");
    StartUp(other, platform, view);
    EXPECT_TRUE(desktop.failures.empty());
}

TEST_F(Lifecycle, ProxyFlagFollowsAnyCaseOfOui) {
    // The whole value has to match: "oui!" starts like a set flag and is not one, and an empty
    // value is clear.
    for (const auto& [text, set] : std::vector<std::pair<std::string, bool>>{
             {"oUI", true}, {"Oui", true}, {"Non", false}, {"", false}, {"oui!", false}}) {
        AppState fresh;
        RecordingView v;
        Ini("ProxyAuto=" + text + "\r\n");
        StartUp(fresh, platform, v);
        EXPECT_EQ(fresh.proxyFlag, set) << text;
        EXPECT_EQ(fresh.settings.proxyWithServer, text);  // kept as read until the user clicks
    }
}

TEST_F(Lifecycle, StartUpWithoutSettingsFileFails) {
    // The failure leaves StartUp as an exception, before the first call to the view, so the caller
    // is the one to report it.
    EXPECT_THROW(StartUp(state, platform, view), Failure);
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(Lifecycle, MissingListGivesTheDefaultEntryAndAMissingIconIsSkipped) {
    Ini("IconeProxy=absent.ico\r\n");
    // The view's icon call fails. Reaching "ShowAutoFlag 0", the last call, shows that the
    // start-up went on to its end.
    view.failProxyIcon = true;
    StartUp(state, platform, view);
    EXPECT_EQ(state.hostList.ToVector(), (std::vector<std::string>{"127.0.0.1 localhost"}));
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    EXPECT_EQ(view.calls.back(), "ShowAutoFlag 0");
}

TEST_F(Lifecycle, InBlockModeAnEmptyListStaysEmpty) {
    // The machine's own lines stay outside the block: the default line is
    // already there, and loading the list must not write it a second time.
    Ini("Bloc=Oui\r\nAuto=Oui\r\n");
    // The file exists and is empty, unlike a missing list, which would give the default line.
    dir.Write("hosts.txt", "");
    const std::string machine = "127.0.0.1\tlocalhost\n127.0.1.1\tdebian\n";
    dir.Write("hosts", machine);
    StartUp(state, platform, view);
    EXPECT_TRUE(state.hostList.empty());
    const std::string hosts = dir.Read("hosts");
    EXPECT_EQ(hosts.rfind(machine, 0), 0u) << hosts;
    // Searched with a space between address and name. The machine's own line has a tab there, so
    // it cannot match.
    EXPECT_EQ(hosts.find("127.0.0.1 localhost"), std::string::npos) << hosts;
}

TEST_F(Lifecycle, AFailedAutomaticLoadingIsReportedOnceAndStartUpCarriesOn) {
    Ini("Auto=Oui\r\n");
    dir.Write("hosts.txt", "127.0.0.1 a\r\n");
    std::filesystem::create_directory(dir.path() / "hosts");  // cannot be written
    StartUp(state, platform, view);
    ASSERT_EQ(desktop.failures.size(), 1u);
    EXPECT_EQ(desktop.failures[0].subject(), dir / "hosts");
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    // A failed load does not clear the setting: the next start tries again.
    EXPECT_TRUE(IsFlagSet(state.settings.autoLoad));
    EXPECT_EQ(state.hostList.size(), 1u);
    EXPECT_EQ(view.calls.back(), "ShowAutoFlag 1");
}

TEST_F(Lifecycle, QuitWithAutomaticLoadingEmptiesTheSystemFileBeforeWritingSettings) {
    Ini("Auto=Oui\r\n");
    dir.Write("hosts.txt", "127.0.0.1 a\r\n");
    StartUp(state, platform, view);
    // Drops the calls of the start-up, which wrote the system file as well, so that the order
    // checked below is Quit's alone.
    files.calls.clear();
    Quit(state, platform, view);
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 localhost\r\n");
    // The system file is written (after the check for its kept copy), then
    // the settings, last.
    ASSERT_GE(files.calls.size(), 2u);
    // The operator / binds tighter than +, so the full path is built first and then joined to the
    // name of the call.
    const auto rewrite =
        std::find(files.calls.begin(), files.calls.end(), "ReplaceSystemFile " + dir / "hosts");
    EXPECT_NE(rewrite, files.calls.end());
    // Counts the calls before the rewrite that are not reads, and wants none: nothing else may be
    // written before the system file.
    EXPECT_EQ(std::count_if(files.calls.begin(), rewrite,
                            [](const std::string& c) { return c.rfind("ReadAll", 0) != 0; }),
              0);
    EXPECT_EQ(files.calls.back(), "ReplaceFile hosts.ini");
    EXPECT_NE(dir.Read("hosts.ini").find("Auto=Oui\r\n"), std::string::npos);
}

TEST_F(Lifecycle, QuitWhoseEmptyingFailsReportsItAndStillWritesSettings) {
    Ini("Auto=Oui\r\nEmail=moi\r\n");
    StartUp(state, platform, view);
    desktop.failures.clear();
    // Set after StartUp, so that only the write made by Quit fails.
    files.failWith.emplace("ReplaceSystemFile", MakeFailure(failure::kPermissionDenied, "hosts"));
    // The settings file changes while the program runs. Quit then puts in only the key changed
    // since the start: Auto and Email, read earlier, do not come back.
    dir.Write("hosts.ini", "[Proxy]\r\n");
    UpdateProxyAuto(state, true);
    Quit(state, platform, view);
    EXPECT_EQ(desktop.failures.size(), 1u);
    EXPECT_EQ(dir.Read("hosts.ini"), "[Proxy]\r\nProxyAuto=Oui\r\n");
}

TEST_F(Lifecycle, ClosingTheWindowWritesSettingsAndLeavesTheSystemFile) {
    Ini("Auto=Oui\r\nFichier=autre.txt\r\n");
    dir.Write("autre.txt", "127.0.0.1 a\r\n");
    StartUp(state, platform, view);
    ShutDown(state, platform);
    // Unlike Quit, ShutDown does not put the default line back: the list loaded at the start stays
    // in the system file.
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a\r\n");
    EXPECT_NE(dir.Read("hosts.ini").find("Fichier=autre.txt\r\n"), std::string::npos);
}

TEST_F(Lifecycle, FlagClicksGoBackToTheFileAsOuiOrNon) {
    // "peut-etre" is neither of the two words. A click replaces it with "Oui", and "oui" becomes
    // "Non", so only the two standard spellings are written.
    Ini("Auto=oui\r\nProxyAuto=peut-etre\r\n");
    StartUp(state, platform, view);
    UpdateAuto(state, false);
    UpdateProxyAuto(state, true);
    ShutDown(state, platform);
    const std::string ini = dir.Read("hosts.ini");
    EXPECT_NE(ini.find("Auto=Non\r\n"), std::string::npos);
    EXPECT_NE(ini.find("ProxyAuto=Oui"), std::string::npos);
    EXPECT_FALSE(IsFlagSet(state.settings.autoLoad));
    EXPECT_TRUE(state.proxyFlag);
}

}  // namespace
}  // namespace ormeau
