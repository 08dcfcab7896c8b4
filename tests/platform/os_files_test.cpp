/*
 * Exercises the file service on real directories: reading, comparing, replacing a file with or
 * without a backup, and replacing the system hosts file. Tests lay out files directly, call the
 * service, then check the contents, the backup and often the number of directory entries, which
 * reveals a temporary left behind. Failures are compared by number, and an operation that might
 * block runs in a child process. The fixture starts with two entries, "rep" and "fichier", which
 * its tests include in their counts. Tests that need root, file flags, another file system or a
 * mount namespace skip themselves when it is absent.
 */
#include "platform/os_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/list_file.h"
#include "core/system_hosts.h"
#include "posix/fd.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::TempDir;

// Returns 0 when nothing was thrown, so 0 stands for success in the tests. Only Failure is caught:
// another exception passes through and fails the test that called.
int FailureNumber(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Failure& f) {
        return f.number();
    }
    return 0;
}

// Counts direct children only, names with a leading dot included, so a hidden temporary changes
// the result. The empty braces make the end iterator.
std::size_t Entries(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

class OsFiles : public ::testing::Test {
protected:
    OsFiles() : files(dir.path().string()) {
        std::filesystem::create_directory(dir.path() / "rep");
        dir.Write("fichier", "contenu");
    }
    // Declared before `files` because members are initialised in this order and the service is
    // built from this directory's path.
    TempDir dir;
    OsFileService files;
};

TEST_F(OsFiles, EachFailureHasItsNumber) {
    // Nobody has this FIFO open for writing, so a plain blocking open for reading would wait
    // forever. These cases run in the test's own process, where such a wait would hang the whole
    // run.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    dir.Write("grand", std::string(1000, 'g'));
    const TextContent a("a");
    struct Case {
        const char* what;
        std::function<void()> operation;
        int number;
    };
    // The limit case asks for 999 bytes of a file of 1000. "fichier/x" uses a regular file as if
    // it were a directory, which counts as a path not found rather than a file not found.
    const std::vector<Case> cases = {
        {"read missing", [&] { files.ReadAll("absent"); }, failure::kFileNotFound},
        {"read directory", [&] { files.ReadAll("rep"); }, failure::kPathAccess},
        {"read FIFO, at once", [&] { files.ReadAll("fifo"); }, failure::kPathAccess},
        {"read a device", [&] { files.ReadAll("/dev/zero"); }, failure::kPathAccess},
        {"read over its limit", [&] { files.ReadAll("grand", 999); }, failure::kOutOfMemory},
        {"read through a file", [&] { files.ReadAll("fichier/x"); }, failure::kPathNotFound},
        {"read empty name", [&] { files.ReadAll(""); }, failure::kFileNotFound},
        {"compare with a FIFO", [&] { files.SameContent("fichier", "fifo"); },
         failure::kPathAccess},
        {"replace into missing dir", [&] { files.ReplaceFile("absent/x", a); },
         failure::kPathNotFound},
        {"replace a directory", [&] { files.ReplaceFile("rep", a, "hosts.bak"); },
         failure::kPathAccess},
        {"replace a FIFO", [&] { files.ReplaceFile("fifo", a, "hosts.bak"); },
         failure::kPathAccess},
        {"system file into missing dir", [&] { files.ReplaceSystemFile("absent/x", a); },
         failure::kPathNotFound},
        {"system file a directory", [&] { files.ReplaceSystemFile("rep", a); },
         failure::kPathAccess},
    };
    for (const auto& c : cases) EXPECT_EQ(FailureNumber(c.operation), c.number) << c.what;
    // The limit is inclusive: 1000 bytes pass with a limit of 1000. The four entries counted below
    // are "fichier", "rep", "fifo" and "grand", so no refused replacement left anything.
    EXPECT_EQ(files.ReadAll("grand", 1000), std::string(1000, 'g'));
    EXPECT_EQ(dir.Read("fichier"), "contenu");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "rep"));
    EXPECT_FALSE(dir.Exists("hosts.bak"));
    EXPECT_EQ(Entries(dir.path()), 4u);
}

TEST_F(OsFiles, ReadsEveryByte) {
    std::string bytes;
    // Every byte value once, NUL, CR and LF included, then 3 MiB of CR: a read in text mode, one
    // that stops at a NUL or one that drops line ends would give another string.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    bytes += std::string(3 << 20, '\r');
    dir.Write("binaire", bytes);
    EXPECT_EQ(files.ReadAll("binaire"), bytes);
    EXPECT_EQ(files.ReadAll(dir / "binaire"), bytes);  // absolute paths stand as they are
}

TEST_F(OsFiles, ALargeFileIsReadWholeInPartsUpToItsLimit) {
    // Large enough to be read in parts at once: every byte in its place,
    // whatever part it falls in, for sizes around the parts' cuts.
    for (const std::size_t size :
         {std::size_t{8} << 20, (std::size_t{9} << 20) + 3, (std::size_t{12} << 20) + 1}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // i * 131 alone repeats every 256 bytes, so parts swapped at such a distance would
            // look right. i / 4099 shifts the pattern by one every 4099 bytes: byte 0 is 0, while
            // byte 1048576 is 255, because 1048576 / 4099 gives 255 and the product adds 0 modulo
            // 256.
            bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
        }
        dir.Write("liste", bytes);
        // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of
        // bytes.
        EXPECT_TRUE(files.ReadAll("liste") == bytes) << size;
        EXPECT_TRUE(files.ReadAll("liste", size) == bytes) << size;
        // One byte under the size is refused, although the exact size was accepted just above.
        EXPECT_EQ(FailureNumber([&] { files.ReadAll("liste", size - 1); }), failure::kOutOfMemory)
            << size;
    }
}

TEST_F(OsFiles, SameContentComparesEveryByteAcrossPieces) {
    // The contents are built around this length: `big` is exactly three pieces, 786432 bytes, so
    // the end of the file falls on a boundary.
    const std::size_t piece = 256 * 1024;
    const std::string big(3 * piece, 'h');
    std::string lastDiffers = big;
    lastDiffers.back() = 'x';
    std::string firstOfSecondPiece = big;
    // Index 262144 is the first byte after the first piece; a comparison that stops after one
    // piece, or skips a byte between two, would miss it.
    firstOfSecondPiece[piece] = 'x';
    struct Case {
        const char* what;
        std::string a, b;
        bool same;
    };
    // "abc" and "abcd" agree as far as the shorter one goes, so equal bytes alone are not enough:
    // the lengths have to match too.
    const std::vector<Case> cases = {
        {"empty", "", "", true},
        {"small equal", "127.0.0.1 a\r\n", "127.0.0.1 a\r\n", true},
        {"same length", "127.0.0.1 a\r\n", "127.0.0.1 b\r\n", false},
        {"other length", "abc", "abcd", false},
        {"exact pieces", big, big, true},
        {"last byte", big, lastDiffers, false},
        {"piece boundary", big, firstOfSecondPiece, false},
    };
    for (const auto& c : cases) {
        dir.Write("a", c.a);
        dir.Write("b", c.b);
        EXPECT_EQ(files.SameContent("a", "b"), c.same) << c.what;
    }
    EXPECT_EQ(FailureNumber([&] { files.SameContent("a", "absent"); }), failure::kFileNotFound);
    EXPECT_EQ(FailureNumber([&] { files.SameContent("rep", "a"); }), failure::kPathAccess);
}

// A list file replaced with its backup, as a save does.
class Replacing : public OsFiles {
protected:
    // The backup's name is relative, so it stands in the service's directory even when `path` is
    // an absolute path elsewhere.
    void Save(const std::string& path, const std::string& content) {
        files.ReplaceFile(path, TextContent(content), "hosts.bak");
    }
    // lstat does not follow a symlink, so the result describes the name itself. When it fails the
    // test is marked as failed and a zeroed structure is returned.
    struct stat StatOf(const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::lstat((dir / name).c_str(), &st), 0) << name;
        return st;
    }
};

TEST_F(Replacing, KeepsOneGenerationOfBackupAndLeavesNothingElse) {
    Save("hosts.txt", "premier\r\n");  // no list yet: no backup either
    EXPECT_FALSE(dir.Exists("hosts.bak"));
    Save("hosts.txt", "second\r\n");
    Save("hosts.txt", "troisieme\r\n");
    EXPECT_EQ(dir.Read("hosts.txt"), "troisieme\r\n");
    // After three saves the backup holds the second content: the first one has been pushed out,
    // and no further generation is kept.
    EXPECT_EQ(dir.Read("hosts.bak"), "second\r\n");
    EXPECT_EQ(Entries(dir.path()), 4u);  // with "fichier" and "rep"
    // Without a backup name the old content is not kept, and the list's backup stays as it was.
    files.ReplaceFile("hosts.ini", TextContent("[General]\r\n"));
    EXPECT_EQ(dir.Read("hosts.ini"), "[General]\r\n");
    EXPECT_EQ(dir.Read("hosts.bak"), "second\r\n");
}

TEST_F(Replacing, KeepsOwnerGroupAndModeOfTheListAndItsBackup) {
    dir.Write("hosts.txt", "ancien\r\n");
    dir.Write("hosts.ini", "[General]\r\n");
    for (const char* name : {"hosts.txt", "hosts.ini"}) {
        ASSERT_EQ(::chmod((dir / name).c_str(), 0600), 0);
        if (::geteuid() == 0) {
            // Only root may give a file away. Otherwise the files belong to the user running the
            // test, and the owner checks below compare that user with itself.
            ASSERT_EQ(::chown((dir / name).c_str(), 4321, 4322), 0);  // the user's, saved by root
        }
    }
    // The list's values serve for all three names, because the loop gave both files the same mode
    // and owner. hosts.bak does not exist yet: it has to take them from the list it preserves.
    const struct stat before = StatOf("hosts.txt");
    Save("hosts.txt", "nouveau\r\n");
    files.ReplaceFile("hosts.ini", TextContent("[Proxy]\r\n"));
    for (const char* name : {"hosts.txt", "hosts.bak", "hosts.ini"}) {
        const struct stat after = StatOf(name);
        EXPECT_EQ(after.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(after.st_uid, before.st_uid) << name;
        EXPECT_EQ(after.st_gid, before.st_gid) << name;
    }
    EXPECT_EQ(dir.Read("hosts.txt"), "nouveau\r\n");
    EXPECT_EQ(dir.Read("hosts.bak"), "ancien\r\n");
}

TEST_F(Replacing, WritesThroughSymlinksToTheFilesTheyName) {
    std::filesystem::create_directories(dir.path() / "depot/sous");
    dir.Write("depot/sous/liste", "ancien\r\n");
    dir.Write("depot/reglages", "[General]\r\n");
    dir.Write("depot/copie", "plus ancien\r\n");
    // The three links cover a relative target, an absolute one, and a backup that is itself a
    // link. A relative target is resolved from the directory that holds the link.
    std::filesystem::create_symlink("depot/sous/liste", dir.path() / "hosts.txt");
    std::filesystem::create_symlink(dir / "depot/reglages", dir.path() / "hosts.ini");
    std::filesystem::create_symlink("depot/copie", dir.path() / "hosts.bak");

    Save("hosts.txt", "nouveau\r\n");
    files.ReplaceFile("hosts.ini", TextContent("[Proxy]\r\n"));
    // A rename over the link's own name would have put a regular file in its place and left the
    // target with its old content.
    for (const char* name : {"hosts.txt", "hosts.ini", "hosts.bak"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / name)) << name;
    }
    EXPECT_EQ(dir.Read("depot/sous/liste"), "nouveau\r\n");
    EXPECT_EQ(dir.Read("depot/reglages"), "[Proxy]\r\n");
    EXPECT_EQ(dir.Read("depot/copie"), "ancien\r\n");
    EXPECT_EQ(Entries(dir.path() / "depot/sous"), 1u);  // written in the target's own directory
    // "sous", "reglages" and "copie": the backup was written through its link as well, with no
    // temporary left beside its target.
    EXPECT_EQ(Entries(dir.path() / "depot"), 3u);
}

TEST_F(Replacing, AListOnAnotherFileSystemIsBackedUpByCopy) {
    // /dev/shm is a file system of its own: no link reaches the backup.
    std::error_code ec;
    // Takes the temporary directory's own name, so that the folder in /dev/shm is as distinct as
    // that one. If it cannot be created, or is there already, the test is skipped.
    const auto other = std::filesystem::path("/dev/shm") / dir.path().filename();
    if (!std::filesystem::create_directory(other, ec)) GTEST_SKIP() << "no /dev/shm here";
    // Removes the folder however the test ends, because TempDir cleans up only its own directory.
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove_all(p); }
    } remove{other};
    const std::string list = (other / "hosts.txt").string();
    std::ofstream(list, std::ios::binary) << "ancien\r\n";
    dir.Write("hosts.bak", "plus ancien\r\n");
    Save(list, "nouveau\r\n");
    EXPECT_EQ(files.ReadAll(list), "nouveau\r\n");
    EXPECT_EQ(dir.Read("hosts.bak"), "ancien\r\n");
    // The second save finds the backup that the first one copied, and must replace it just as
    // well.
    Save(list, "encore\r\n");
    EXPECT_EQ(dir.Read("hosts.bak"), "nouveau\r\n");
    EXPECT_EQ(Entries(other), 1u);
    EXPECT_EQ(Entries(dir.path()), 3u);
}

TEST_F(Replacing, ABackupThatCannotBeKeptRefusesTheSaveAndChangesNothing) {
    std::filesystem::create_directory(dir.path() / "hosts.bak");
    // The file inside makes the directory non-empty, so neither a rename nor a plain rmdir can
    // clear the backup's name.
    dir.Write("hosts.bak/garde", "x");
    dir.Write("hosts.txt", "ancien\r\n");
    try {
        Save("hosts.txt", "nouveau\r\n");
        // Without this the test would pass when nothing is thrown, since the checks on the failure
        // stand in the catch block.
        FAIL() << "saved without a backup";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kNoBackup);
        // The failure names the backup, which is what stood in the way, not the list that was to
        // be saved.
        EXPECT_EQ(f.subject(), "hosts.bak");
        EXPECT_NE(f.text().find("rien n'a été enregistré"), std::string::npos) << f.text();
    }
    EXPECT_EQ(dir.Read("hosts.txt"), "ancien\r\n");
    EXPECT_EQ(dir.Read("hosts.bak/garde"), "x");
    EXPECT_EQ(Entries(dir.path()), 4u);  // no temporary left
}

// Runs `operation` in a child process: its failure number, or -1 when it did
// not end within a few seconds (it blocked).
int FailureNumberWithin(const std::function<void()>& operation) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -3;
    const pid_t child = ::fork();
    if (child == 0) {
        const int number = FailureNumber(operation);
        (void)!::write(pipeFds[1], &number, sizeof number);
        // Ends the child without running destructors: it holds a copy of the parent's TempDir,
        // whose cleanup belongs to the parent.
        std::_Exit(0);
    }
    ::close(pipeFds[1]);
    int number = -1;
    // 100 tries, 0.1 s apart, give the child about ten seconds. WNOHANG makes each try return at
    // once, so a blocked child cannot block the parent as well.
    for (int tenth = 0; tenth < 100; ++tenth) {
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            if (::read(pipeFds[0], &number, sizeof number) != sizeof number) number = -2;
            ::close(pipeFds[0]);
            return number;
        }
        ::usleep(100000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipeFds[0]);
    return -1;
}

// Where the backup and the list are one file, writing the list would destroy the only copy of the
// old content. With the FIFO, a blocking open for writing would wait for a reader, hence the run
// in a child process.
TEST_F(Replacing, ABackupThatCannotHoldTheOldListIsRefusedAtOnce) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> setUp;
        const char* list;  // the name the save is given
    };
    const auto fs = [](const TempDir& d, const char* name) { return d.path() / name; };
    const std::vector<Case> cases = {
        {"a FIFO", [&](const TempDir& d) { ::mkfifo(fs(d, "hosts.bak").c_str(), 0644); },
         "hosts.txt"},
        {"a symlink to the list",
         [&](const TempDir& d) {
             std::filesystem::create_symlink("hosts.txt", fs(d, "hosts.bak"));
         },
         "hosts.txt"},
        {"a symlink through a symlink to the list",
         [&](const TempDir& d) {
             // The chain is hosts.bak, then rep/lien, then hosts.txt. The second link starts with
             // "../" because it is resolved from "rep"; following a single link would not show
             // that it ends at the list.
             std::filesystem::create_symlink("rep/lien", fs(d, "hosts.bak"));
             std::filesystem::create_symlink("../hosts.txt", fs(d, "rep/lien"));
         },
         "hosts.txt"},
        {"a hard link to the list",
         [&](const TempDir& d) {
             // Both names are equally real here and no link can be followed: only the device and
             // inode numbers show that they are one file.
             std::filesystem::create_hard_link(fs(d, "hosts.txt"), fs(d, "hosts.bak"));
         },
         "hosts.txt"},
        {"the list itself", [](const TempDir&) {}, "hosts.bak"},
        {"the list named through a symlink",
         [&](const TempDir& d) { std::filesystem::create_symlink("hosts.bak", fs(d, "liste")); },
         "liste"},
    };
    for (const Case& c : cases) {
        TempDir d;
        OsFileService service(d.path().string());
        std::filesystem::create_directory(d.path() / "rep");
        // The name under which the content is stored, which is not always the name given to the
        // save: for "liste" the link leads to hosts.bak, so the old content is put there and read
        // back from there.
        const std::string list = c.list == std::string("hosts.txt") ? "hosts.txt" : "hosts.bak";
        d.Write(list, "ancien\r\n");
        c.setUp(d);
        // Counted after setUp, because the cases add different numbers of entries.
        const std::size_t before = Entries(d.path());
        EXPECT_EQ(FailureNumberWithin([&] {
                      service.ReplaceFile(c.list, TextContent("nouveau\r\n"), "hosts.bak");
                  }),
                  failure::kNoBackup)
            << c.what;
        EXPECT_EQ(d.Read(list), "ancien\r\n") << c.what;
        EXPECT_EQ(Entries(d.path()), before) << c.what;  // no temporary left
    }
    // A list yet to be made under the backup's name has no backup either.
    TempDir d;
    OsFileService service(d.path().string());
    EXPECT_EQ(FailureNumber([&] {
                  service.ReplaceFile("hosts.bak", TextContent("nouveau\r\n"), "hosts.bak");
              }),
              failure::kNoBackup);
    // The refusal comes before anything is created, so the directory is still empty.
    EXPECT_EQ(Entries(d.path()), 0u);
}
// Sets or clears the immutable and append-only flags ("chattr").
bool SetFileFlags(const std::string& path, int flags) {
    // Opened for reading only: an immutable file cannot be opened for writing, and the flags could
    // then never be cleared. The call sets the whole set of flags, so 0 removes whichever was set.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.get() >= 0 && ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

TEST_F(Replacing, AListThatCannotBeReplacedLeavesTheBackupAsItWas) {
    // Either flag stops another file from being renamed over the list. The order of the work is
    // what counts: a backup replaced before the list proved unwritable would have lost "plus
    // ancien".
    for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        dir.Write("hosts.txt", "ancien\r\n");
        dir.Write("hosts.bak", "plus ancien\r\n");
        if (!SetFileFlags(dir / "hosts.txt", flag)) GTEST_SKIP() << "no chattr here (root, ext4)";
        const int number = FailureNumber([&] { Save("hosts.txt", "nouveau\r\n"); });
        // Cleared before the checks, and with the failure number already taken, so that the next
        // round can write the file again and the directory can be removed whatever the checks
        // find.
        SetFileFlags(dir / "hosts.txt", 0);
        EXPECT_EQ(number, failure::kPermissionDenied) << flag;
        EXPECT_EQ(dir.Read("hosts.txt"), "ancien\r\n") << flag;
        EXPECT_EQ(dir.Read("hosts.bak"), "plus ancien\r\n") << flag;
        EXPECT_EQ(Entries(dir.path()), 4u) << flag;  // no temporary left
    }
}

TEST_F(Replacing, AListThatIsADirectoryFailsAndTheBackupStays) {
    std::filesystem::create_directory(dir.path() / "hosts.txt");
    dir.Write("hosts.bak", "garde\r\n");
    // The refusal has to come before the backup is touched, since a directory has no old list to
    // put there.
    EXPECT_EQ(FailureNumber([&] { Save("hosts.txt", "nouveau\r\n"); }), failure::kPathAccess);
    EXPECT_EQ(dir.Read("hosts.bak"), "garde\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "hosts.txt"));
    EXPECT_EQ(Entries(dir.path()), 4u);
}

TEST_F(Replacing, TemporariesOfAKilledSaveGoAtTheNextSaveOrStart) {
    dir.Write("hosts.txt", "ancien\r\n");
    // One name for each file a save may write: a leading dot, the target's name, then parts that
    // tell one save from another.
    const std::vector<std::string> left = {".hosts.txt.999999999.5eed.0.tmp",
                                           ".hosts.bak.999999999.5eed.1.tmp",
                                           ".hosts.ini.999999999.5eed.2.tmp"};
    for (const std::string& name : left) dir.Write(name, std::string(100000, 'x'));
    Save("hosts.txt", "nouveau\r\n");
    EXPECT_FALSE(dir.Exists(left[0]));
    EXPECT_FALSE(dir.Exists(left[1]));
    // A save clears the leftovers of the two files it handles, the list and its backup. The one of
    // hosts.ini waits for a call that names that file.
    EXPECT_TRUE(dir.Exists(left[2]));
    files.RemoveLeftovers("hosts.ini");
    EXPECT_FALSE(dir.Exists(left[2]));
    EXPECT_EQ(Entries(dir.path()), 4u);
}

TEST_F(Replacing, ADirectoryThatCannotBeWrittenGetsTheWritableFilesRewrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The directory is root's; the list, its backup and the settings are the
    // user's: nothing new can stand in the directory.
    dir.Write("hosts.txt", "ancien\r\n");
    dir.Write("hosts.bak", "plus ancien\r\n");
    dir.Write("hosts.ini", "[General]\r\n");
    for (const char* name : {"hosts.txt", "hosts.bak", "hosts.ini"}) {
        ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
    }
    ::chmod(dir.path().c_str(), 0755);
    const struct stat before = StatOf("hosts.txt");
    // Runs `body` in a child, because a process that has given up root cannot take it back and the
    // rest of the test needs it.
    auto asUser = [&](const std::function<void()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group goes first: once the user has changed, the process may no longer change
            // its group. 99 marks a child that could not switch.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
            ::_exit(FailureNumber(body) % 256);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An exit status holds 8 bits, so the child reduces its number modulo 256 and the expected
        // number below is reduced the same way. -1 means that the child was killed by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(asUser([&] {
                  // The new content is much longer than the old, so rewriting in place also has to
                  // make the file grow.
                  Save("hosts.txt", "nouveau\r\n" + std::string(50000, 'n'));
                  files.ReplaceFile("hosts.ini", TextContent("[Proxy]\r\n"));
              }),
              0);
    EXPECT_EQ(dir.Read("hosts.txt"), "nouveau\r\n" + std::string(50000, 'n'));
    EXPECT_EQ(dir.Read("hosts.bak"), "ancien\r\n");
    EXPECT_EQ(dir.Read("hosts.ini"), "[Proxy]\r\n");
    // The same inode shows that the file was rewritten and not replaced by a new one.
    EXPECT_EQ(StatOf("hosts.txt").st_ino, before.st_ino);

    // Without a backup file to rewrite, no backup can be kept: refused.
    std::filesystem::remove(dir.path() / "hosts.bak");
    // The user cannot create hosts.bak in root's directory, so the save is refused before the list
    // is touched, although the list itself could be written.
    EXPECT_EQ(asUser([&] { Save("hosts.txt", "refuse\r\n"); }), failure::kNoBackup % 256);
    EXPECT_EQ(dir.Read("hosts.txt"), "nouveau\r\n" + std::string(50000, 'n'));
    EXPECT_EQ(Entries(dir.path()), 4u);
}

TEST_F(OsFiles, TheSystemFileIsReplacedByANewFileKeepingOwnerAndMode) {
    const std::string path = dir / "hosts";
    // Far longer than the new content, so an old tail left behind would show in the comparison
    // below.
    dir.Write("hosts", std::string(10000, '#'));
    ::chmod(path.c_str(), 0640);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    }
    struct stat before {};
    ::stat(path.c_str(), &before);
    files.ReplaceSystemFile(path, TextContent("127.0.0.1 a\r\n"));
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a\r\n");
    EXPECT_NE(after.st_ino, before.st_ino);  // never torn: renamed over
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // "fichier", "rep" and "hosts": the system file gets no backup, and the temporary that was
    // renamed is gone.
    EXPECT_EQ(Entries(dir.path()), 3u);
}

// These run in a private mount namespace set up by in_namespace.sh: a small
// file system that fills up, and a file bind-mounted as in a container.
TEST(SmallDisk, AFullDiskNeverCostsTheOldFiles) {
    const char* small = std::getenv("ORMEAU_SMALL_DISK");
    if (!small) GTEST_SKIP() << "needs in_namespace.sh (a private mount namespace)";
    const std::filesystem::path disk(small);
    OsFileService files(disk.string());
    const std::string old(20000, 'o');
    {
        // The inner braces close the streams, so the old contents and the filler are on the disk
        // before the service is called.
        std::ofstream(disk / "hosts.txt", std::ios::binary) << old;
        std::ofstream(disk / "hosts.bak", std::ios::binary) << "bak";
        std::ofstream(disk / "system-hosts", std::ios::binary) << old;
        // Whatever space is left, taken.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Writes until the disk refuses a block, or 1000 blocks, about 4 MB, have gone in; the
        // disk has to be smaller than that for the test to mean anything.
        for (int i = 0; i < 1000 && filler.write(block.data(), block.size()); ++i) {
        }
    }
    AppState state;
    state.settings.listFile = "hosts.txt";
    state.systemHostsPath = (disk / "system-hosts").string();
    for (int i = 0; i < 20000; ++i) state.hostList.push_back("127.0.0.1 site" + std::to_string(i));
    View view;

    EXPECT_EQ(FailureNumber([&] { SaveList(state, files); }), failure::kDiskFull);
    testing::PathSystemHosts hosts(files, state.systemHostsPath);
    testing::PlatformOf platform(files, hosts);
    EXPECT_EQ(FailureNumber([&] { LoadSystemHosts(state, platform.platform, view); }),
              failure::kDiskFull);
    // There is no settings file on this disk yet, so a failed write must not leave an empty or
    // partial one either.
    EXPECT_EQ(FailureNumber([&] { WriteSettings(state.settings, files); }), failure::kDiskFull);

    // Reads with a plain stream instead of the service under test.
    auto read = [&](const char* name) {
        std::ifstream in(disk / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("hosts.txt"), old);
    EXPECT_EQ(read("hosts.bak"), "bak");
    EXPECT_EQ(read("system-hosts"), old);
    // The load failed, so the status must not claim that the list is in the system file.
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    // "hosts.txt", "hosts.bak", "system-hosts" and "filler".
    EXPECT_EQ(Entries(disk), 4u);  // nothing half-written left behind
}

TEST(BindMount, BindMountedFilesAreRewrittenWhereRenamingCannot) {
    const char* mounted = std::getenv("ORMEAU_BIND_MOUNTED");
    if (!mounted) GTEST_SKIP() << "needs in_namespace.sh (a private mount namespace)";
    const std::filesystem::path file(mounted);
    OsFileService files(file.parent_path().string());
    struct stat before {};
    ::stat(mounted, &before);

    // The system hosts file, as in a container.
    files.ReplaceSystemFile(mounted,
                            TextContent("127.0.0.1 conteneur\r\n" + std::string(9000, '#')));
    // The second content is 21 bytes and the first 9021: rewriting in place without cutting the
    // file would leave the old tail after the new line.
    files.ReplaceSystemFile(mounted, TextContent("127.0.0.1 conteneur\r\n"));
    EXPECT_EQ(files.ReadAll(mounted), "127.0.0.1 conteneur\r\n");

    // A list or settings file mounted into the container: its old content
    // goes to the backup by copy, then it is rewritten in place.
    files.ReplaceFile(file.filename(), TextContent("nouveau\r\n"), "hosts.bak");
    EXPECT_EQ(files.ReadAll(mounted), "nouveau\r\n");
    // A mount point can be neither renamed nor hard-linked out of its mount, so copying is the way
    // to get its old content into the directory beside it.
    EXPECT_EQ(files.ReadAll("hosts.bak"), "127.0.0.1 conteneur\r\n");
    files.ReplaceFile(mounted, TextContent("[General]\r\n"));
    EXPECT_EQ(files.ReadAll(mounted), "[General]\r\n");
    struct stat after {};
    ::stat(mounted, &after);
    // The inode has survived all four replacements. Renaming over a mount point fails, so the
    // content has to go into the file that is mounted there.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The backup made above is removed first, so that the count shows only what the service might
    // have left.
    std::filesystem::remove(file.parent_path() / "hosts.bak");
    EXPECT_EQ(Entries(file.parent_path()), 2u);  // the source and the mount point alone
}

}  // namespace
}  // namespace ormeau
