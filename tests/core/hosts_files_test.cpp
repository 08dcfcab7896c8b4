#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/entry.h"
#include "core/hosts_status.h"
#include "core/list_edits.h"
#include "core/list_file.h"
#include "core/system_hosts.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::FakeSystemDirectory;
using testing::FaultyFileService;
using testing::PathSystemHosts;
using testing::RecordingView;
using testing::TempDir;

class HostsFiles : public ::testing::Test {
protected:
    HostsFiles() : files(dir.path().string()), hosts(files, dir / "system-hosts") {
        state.settings.listFile = "hosts.txt";
        state.systemHostsPath = hosts.path;
    }
    std::vector<std::string> Entries() const { return state.hostList.ToVector(); }
    std::size_t FileCount() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }

    // Members are built in the order declared: files needs the path of dir, hosts needs files,
    // platformOf needs both, and platform refers into platformOf. Moving one above what it depends
    // on would use an object not yet constructed.
    TempDir dir;
    FaultyFileService files;
    PathSystemHosts hosts;
    testing::PlatformOf platformOf{files, hosts};
    Platform& platform = platformOf.platform;
    RecordingView view;
    AppState state;
};

TEST(SystemHostsPath, IsTheSystemDirectoryAndHostsWithCaseKept) {
    struct Case {
        std::string dir, directory, path;
    };
    // A missing final slash is added and one already there is not doubled. An empty directory
    // becomes the root, so the path is still absolute.
    for (const Case& c : std::vector<Case>{{"/etc/", "/etc/", "/etc/hosts"},
                                           {"/etc", "/etc/", "/etc/hosts"},
                                           {"/Some/Dir", "/Some/Dir/", "/Some/Dir/hosts"},
                                           {"", "/", "/hosts"}}) {
        FakeSystemDirectory sysdir(c.dir);
        EXPECT_EQ(SystemHostsDirectory(sysdir), c.directory);
        EXPECT_EQ(SystemHostsPathOf(sysdir), c.path);
    }
}

TEST_F(HostsFiles, LoadListKeepsEveryLineAsReadWhateverItsEnd) {
    // Mixes CR LF, LF and a lone CR. The blank line stays as an empty entry, the end after the
    // last line does not open a sixth one, and the single byte e9, which is not valid UTF-8 there,
    // must pass through unconverted.
    dir.Write("hosts.txt", "127.0.0.1 a\r\n# commentaire\n\n10.0.0.1 b\r10.0.0.2 caf\xe9\r\n");
    LoadList(state, files, view);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"127.0.0.1 a", "# commentaire", "", "10.0.0.1 b",
                                                   "10.0.0.2 caf\xe9"}));
    // One call reports the whole load: position 0 of a list that was empty, and 5 lines.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"EntriesAppended 0 5"}));
}

TEST_F(HostsFiles, LoadListOfHugeFilesAndLines) {
    std::string content;
    for (int i = 0; i < 1000000; ++i) content += "127.0.0.1 s" + std::to_string(i) + "\n";
    // This last line has no line end and is 1,048,576 bytes long, so it checks both an unfinished
    // final line and a line far beyond any small buffer. It is entry 1,000,001, at index
    // 1,000,000.
    content += std::string(1 << 20, 'x');
    dir.Write("hosts.txt", content);
    LoadList(state, files, view);
    // ASSERT and not EXPECT, since the lines below index the list and need it to be full.
    ASSERT_EQ(state.hostList.size(), 1000001u);
    EXPECT_EQ(state.hostList[999999], "127.0.0.1 s999999");
    EXPECT_EQ(state.hostList[1000000].size(), std::size_t{1} << 20);
}

TEST_F(HostsFiles, LoadListFailsOnMissingFileOrDirectoryAndAddsNothing) {
    EXPECT_THROW(LoadList(state, files, view), Failure);
    // The same name now exists but is a directory. On POSIX systems opening one for reading can
    // succeed and only the read fails, so both steps have to be checked.
    std::filesystem::create_directory(dir.path() / "hosts.txt");
    EXPECT_THROW(LoadList(state, files, view), Failure);
    EXPECT_TRUE(state.hostList.empty());
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(HostsFiles, DefaultEntryOnlyForAnEmptyListAndAnDefautOfMoreThanBlanks) {
    state.settings.defaultLine = "   ";
    AddDefaultToEmptyList(state, view);
    EXPECT_TRUE(state.hostList.empty());
    state.settings.defaultLine = " 127.0.0.1 localhost ";
    AddDefaultToEmptyList(state, view);
    EXPECT_EQ(Entries(), (std::vector<std::string>{" 127.0.0.1 localhost "}));
    AddDefaultToEmptyList(state, view);
    EXPECT_EQ(state.hostList.size(), 1u);
}

TEST_F(HostsFiles, SaveListKeepsOneGenerationOfBackup) {
    state.hostList.push_back("127.0.0.1 premier");
    SaveList(state, files);  // first save: no list file, no backup yet
    EXPECT_EQ(dir.Read("hosts.txt"), "127.0.0.1 premier\r\n");
    EXPECT_FALSE(dir.Exists("hosts.bak"));

    // The second save backs up a file holding only the first line. The third backs up what the
    // second wrote, so both files end up with the same two lines and the one-line generation is
    // gone.
    state.hostList.push_back("127.0.0.1 second");
    SaveList(state, files);
    SaveList(state, files);
    EXPECT_EQ(dir.Read("hosts.txt"), "127.0.0.1 premier\r\n127.0.0.1 second\r\n");
    EXPECT_EQ(dir.Read("hosts.bak"), "127.0.0.1 premier\r\n127.0.0.1 second\r\n");
    EXPECT_EQ(FileCount(), 2u);
}

TEST_F(HostsFiles, SaveListBacksUpIntoTheWorkingDirectoryWhateverFichierNames) {
    std::filesystem::create_directory(dir.path() / "sub");
    state.settings.listFile = "sub/liste.txt";
    dir.Write("sub/liste.txt", "ancien\r\n");
    state.hostList.push_back("nouveau");
    SaveList(state, files);
    EXPECT_EQ(dir.Read("sub/liste.txt"), "nouveau\r\n");
    EXPECT_EQ(dir.Read("hosts.bak"), "ancien\r\n");
}

TEST_F(HostsFiles, SaveListThatCannotWriteChangesNothingAndSaysSo) {
    dir.Write("hosts.txt", "ancien\r\n");
    dir.Write("hosts.bak", "plus ancien\r\n");
    state.hostList.push_back("nouveau");
    // The fault is keyed by operation name. The backup must survive it as well as the list: losing
    // the older generation to a save that failed would leave the user with less than before.
    files.failWith.emplace("ReplaceFile", MakeFailure(failure::kDiskFull, "hosts.txt"));
    try {
        SaveList(state, files);
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kDiskFull);
    }
    EXPECT_EQ(dir.Read("hosts.txt"), "ancien\r\n");
    EXPECT_EQ(dir.Read("hosts.bak"), "plus ancien\r\n");
}

TEST_F(HostsFiles, SaveListWhoseListIsNoFileChangesNothing) {
    // Opening a FIFO for reading normally blocks until a writer appears, so a save that opened the
    // old list without looking at its type would hang here.
    ASSERT_EQ(::mkfifo((dir / "hosts.txt").c_str(), 0644), 0);
    dir.Write("hosts.bak", "garde\r\n");
    state.hostList.push_back("nouveau");
    EXPECT_THROW(SaveList(state, files), Failure);  // at once: nothing waits on the FIFO
    EXPECT_EQ(dir.Read("hosts.bak"), "garde\r\n");
    EXPECT_EQ(FileCount(), 2u);  // no temporary file left
}

TEST_F(HostsFiles, SaveListWithABackupThatIsADirectoryIsRefused) {
    std::filesystem::create_directory(dir.path() / "hosts.bak");
    // The file inside makes the directory non-empty and serves as a witness that nothing in it was
    // removed to make room for a backup.
    dir.Write("hosts.bak/garde", "x");
    dir.Write("hosts.txt", "ancien\r\n");
    state.hostList.push_back("nouveau");
    try {
        SaveList(state, files);
        FAIL() << "saved with no backup";
    } catch (const Failure& f) {
        // The save is refused rather than done without a backup, and the error number names that
        // reason.
        EXPECT_EQ(f.number(), failure::kNoBackup);
    }
    EXPECT_EQ(dir.Read("hosts.txt"), "ancien\r\n");
    EXPECT_EQ(dir.Read("hosts.bak/garde"), "x");
    EXPECT_EQ(FileCount(), 2u);
}

TEST_F(HostsFiles, SaveListToADirectoryFailsAndLeavesItAlone) {
    std::filesystem::create_directory(dir.path() / "hosts.txt");
    dir.Write("hosts.txt/garde", "x");
    state.hostList.push_back("nouveau");
    EXPECT_THROW(SaveList(state, files), Failure);
    EXPECT_EQ(dir.Read("hosts.txt/garde"), "x");
    EXPECT_FALSE(dir.Exists("hosts.bak"));
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(HostsFiles, ActivateHostsReplacesTheFileKeepingItsMode) {
    // 10,000 bytes against the 26 that will be written (two lines of 11 characters plus CR LF), so
    // any old tail left in place would show.
    dir.Write("system-hosts", std::string(10000, '#'));
    ::chmod(state.systemHostsPath.c_str(), 0640);
    struct stat before {};
    ::stat(state.systemHostsPath.c_str(), &before);
    // The lines come in with LF and go out with CR LF: the ends are chosen at writing and not kept
    // from the input.
    state.hostList.AppendLines("127.0.0.1 a\n127.0.0.1 b\n");
    LoadSystemHosts(state, platform, view);
    EXPECT_EQ(dir.Read("system-hosts"), "127.0.0.1 a\r\n127.0.0.1 b\r\n");
    struct stat after {};
    ::stat(state.systemHostsPath.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over it: never torn
    // A file created anew gets its mode from the creating call and the umask, so 0640 survives
    // only if it is carried over on purpose.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(FileCount(), 2u);  // and the kept copy of its first content, nothing else
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"ShowHostsStatus Loaded"}));
}

TEST_F(HostsFiles, ActivateAnEmptyListGivesAnEmptyFileAndLoaded) {
    dir.Write("system-hosts", "old\r\n");
    LoadSystemHosts(state, platform, view);
    // No entries give zero bytes, not a lone CR LF. An empty default line, by contrast, is still
    // written with its end.
    EXPECT_EQ(dir.Read("system-hosts"), "");
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
}

TEST_F(HostsFiles, DeactivateHostsWritesTheDefaultLineAlone) {
    for (const std::string defaut : {"127.0.0.1 localhost", ""}) {
        state.settings.defaultLine = defaut;
        state.hostsStatus = HostsStatus::Loaded;
        EmptySystemHosts(state, platform, view);
        EXPECT_EQ(dir.Read("system-hosts"), defaut + "\r\n");
        EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    }
}

TEST_F(HostsFiles, AFailedSystemWriteKeepsTheStatus) {
    // The parent directory is never created, so the new file has nowhere to go and both operations
    // must throw.
    hosts.path = dir / "missing-dir/hosts";
    state.hostsStatus = HostsStatus::Empty;
    EXPECT_THROW(LoadSystemHosts(state, platform, view), Failure);
    state.hostsStatus = HostsStatus::Loaded;
    EXPECT_THROW(EmptySystemHosts(state, platform, view), Failure);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(HostsFiles, TheFirstOverwriteKeepsTheMachinesLinesAndNoLaterOneReplacesThem) {
    const std::string machine = "127.0.0.1\tlocalhost\n127.0.1.1\tmachine\n::1\tip6-localhost\n";
    dir.Write("system-hosts", machine);
    state.hostList.push_back("127.0.0.1 a");
    state.settings.defaultLine = "127.0.0.1 localhost";
    LoadSystemHosts(state, platform, view);
    EXPECT_EQ(dir.Read(kOriginalHostsCopy), machine);
    EXPECT_EQ(dir.Read("system-hosts"), "127.0.0.1 a\r\n");
    EmptySystemHosts(state, platform, view);
    LoadSystemHosts(state, platform, view);
    EXPECT_EQ(dir.Read(kOriginalHostsCopy), machine);
    EXPECT_EQ(FileCount(), 2u);  // no temporary left behind
}

TEST_F(HostsFiles, AnExistingCopyIsNeverReplaced) {
    dir.Write(kOriginalHostsCopy, "kept by hand\n");
    dir.Write("system-hosts", "127.0.1.1 machine\n");
    // That the name is taken by a file is enough: its content differs from the system file and is
    // still left alone.
    EmptySystemHosts(state, platform, view);
    EXPECT_EQ(dir.Read(kOriginalHostsCopy), "kept by hand\n");
}

TEST_F(HostsFiles, AMissingSystemFileIsKeptAsAnEmptyCopy) {
    state.hostList.push_back("127.0.0.1 a");
    LoadSystemHosts(state, platform, view);
    EXPECT_EQ(dir.Read("system-hosts"), "127.0.0.1 a\r\n");
    EXPECT_TRUE(dir.Exists(kOriginalHostsCopy));
    // The empty copy records that there was nothing to keep. As an existing copy it also stops a
    // later overwrite from saving this program's lines as the original.
    EXPECT_EQ(dir.Read(kOriginalHostsCopy), "");
}

TEST_F(HostsFiles, ACopyThatCannotBeMadeStopsTheOverwrite) {
    dir.Write("system-hosts", "127.0.1.1 machine\n");
    state.hostList.push_back("127.0.0.1 a");
    for (const char* op : {"CreateNew"}) {
        files.failWith.clear();
        files.failWith.emplace(op, MakeFailure(failure::kPermissionDenied, "hosts-origine"));
        EXPECT_THROW(LoadSystemHosts(state, platform, view), Failure) << op;
        // Both ways of overwriting depend on the copy, so both must stop when it fails.
        EXPECT_THROW(EmptySystemHosts(state, platform, view), Failure) << op;
        EXPECT_EQ(dir.Read("system-hosts"), "127.0.1.1 machine\n") << op;
        EXPECT_FALSE(dir.Exists(kOriginalHostsCopy)) << op;
        EXPECT_EQ(FileCount(), 1u) << op;
    }
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(HostsFiles, ACopyNameTakenByAnythingButAFileStopsTheOverwrite) {
    const std::string copy = dir / kOriginalHostsCopy;
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // The first two links make an existence check that follows links say no although the name is
    // taken. The other three exist but cannot hold a copy. None may be taken for "no copy yet" or
    // for "copy already made".
    const std::vector<Case> cases = {
        {"a symlink leading nowhere", [&] { std::filesystem::create_symlink("disparu", copy); }},
        {"a symlink looping", [&] { std::filesystem::create_symlink(kOriginalHostsCopy, copy); }},
        {"a directory", [&] { std::filesystem::create_directory(copy); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(copy.c_str(), 0644), 0); }},
        {"a symlink to a directory",
         [&] {
             std::filesystem::create_directory(dir / "rep");
             std::filesystem::create_symlink("rep", copy);
         }},
    };
    state.hostList.push_back("127.0.0.1 a");
    for (const Case& c : cases) {
        dir.Write("system-hosts", "127.0.1.1 machine\n");
        c.make();
        for (bool load : {true, false}) {
            try {
                load ? LoadSystemHosts(state, platform, view)
                     : EmptySystemHosts(state, platform, view);
                // ADD_FAILURE notes the failure and goes on, so the remaining cases still run;
                // FAIL would leave the test at the first one.
                ADD_FAILURE() << c.what << ": overwritten with no copy";
            } catch (const Failure& f) {
                EXPECT_EQ(f.number(), failure::kOriginalCopyNotRegular) << c.what;
                EXPECT_EQ(f.subject(), kOriginalHostsCopy) << c.what;
                // The message must tell the user that the system file was not modified.
                EXPECT_NE(f.text().find("n'a pas été modifié"), std::string::npos) << f.text();
            }
            EXPECT_EQ(dir.Read("system-hosts"), "127.0.1.1 machine\n") << c.what;
        }
        // remove takes away a link and not its target, so the linked directory needs its own
        // removal; remove_all on a path that does not exist is no error, which lets the other
        // cases share this line.
        std::filesystem::remove(copy);
        std::filesystem::remove_all(dir / "rep");
    }
    EXPECT_TRUE(view.calls.empty());
    // A symlink to a copy kept elsewhere is a copy.
    dir.Write("ailleurs", "127.0.1.1 machine\n");
    std::filesystem::create_symlink("ailleurs", copy);
    LoadSystemHosts(state, platform, view);
    EXPECT_EQ(dir.Read("system-hosts"), "127.0.0.1 a\r\n");
    EXPECT_EQ(dir.Read("ailleurs"), "127.0.1.1 machine\n");
}

TEST_F(HostsFiles, ASystemFileThatCannotBeReadIsNeitherCopiedEmptyNorOverwritten) {
    dir.Write("system-hosts", "127.0.1.1 machine\n");
    state.hostList.push_back("127.0.0.1 a");
    for (const int number : {failure::kPermissionDenied, failure::kDeviceIo}) {
        // The service has already logged the call when the hook runs, so the last logged line
        // tells which path is read and only reads of the system file fail. The lambda holds number
        // by reference, which is why it is cleared once the loop is over.
        files.onCall = [&](const std::string& op) {
            if (op == "ReadAll" && files.calls.back() == "ReadAll " + hosts.path) {
                throw MakeFailure(number, hosts.path);
            }
        };
        try {
            LoadSystemHosts(state, platform, view);
            ADD_FAILURE() << number << ": overwritten";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), number);
        }
        // An unreadable file must not pass for a missing one, for which an empty copy is made:
        // that copy would then stand for good and the machine's lines would be lost.
        EXPECT_FALSE(dir.Exists(kOriginalHostsCopy)) << number;
        EXPECT_EQ(dir.Read("system-hosts"), "127.0.1.1 machine\n") << number;
    }
    // Readable again: the copy holds the machine's lines.
    files.onCall = nullptr;
    LoadSystemHosts(state, platform, view);
    EXPECT_EQ(dir.Read(kOriginalHostsCopy), "127.0.1.1 machine\n");
}

TEST_F(HostsFiles, RunAsRootTheCopyIsTheWorkingDirectorysOwners) {
    // Giving a directory to another user takes root's privileges, so other runs skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(::chown(dir.path().c_str(), 4321, 4322), 0);
    dir.Write("system-hosts", "127.0.1.1 machine\n");
    EmptySystemHosts(state, platform, view);
    struct stat st {};
    ASSERT_EQ(::stat((dir / kOriginalHostsCopy).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
}

TEST_F(HostsFiles, RefreshStatusComparesTheListInMemoryWithTheFile) {
    struct Case {
        const char* what;
        std::string system, list;
        HostsStatus expected;
    };
    // The second case has equal lengths, so comparing sizes alone would wrongly answer Loaded. Two
    // empty sides count as equal.
    const std::vector<Case> cases = {
        {"same bytes", "127.0.0.1 a\r\n", "127.0.0.1 a\r\n", HostsStatus::Loaded},
        {"same length, one byte changed", "127.0.0.1 a\r\n", "127.0.0.1 b\r\n", HostsStatus::Empty},
        {"other length", "127.0.0.1 a\r\n", "127.0.0.1 ab\r\n", HostsStatus::Empty},
        {"both empty", "", "", HostsStatus::Loaded},
    };
    for (const auto& c : cases) {
        dir.Write("system-hosts", c.system);
        dir.Write("hosts.txt", "127.0.0.1 a\r\n");  // the list file plays no part
        state.hostList.clear();
        state.hostList.AppendLines(c.list);
        RefreshStatus(state, platform, view);
        EXPECT_EQ(state.hostsStatus, c.expected) << c.what;
    }
}

TEST_F(HostsFiles, RefreshStatusWithAMissingFileKeepsTheStatus) {
    state.hostsStatus = HostsStatus::Loaded;
    RefreshStatus(state, platform, view);
    // A missing file gives RefreshStatus nothing to compare, so the earlier status stands.
    // SystemHostsChanged treats a removed file differently and sets Empty.
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    EXPECT_TRUE(view.calls.empty());
}

}  // namespace
}  // namespace ormeau
