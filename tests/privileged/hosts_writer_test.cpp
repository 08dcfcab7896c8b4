#include "privileged/hosts_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <system_error>
#include <thread>

#include "posix/fd.h"
#include "posix/path.h"
#include "privileged/hosts_edit.h"
#include "support/fakes.h"

namespace ormeau::hostsfile {
namespace {

using ormeau::testing::TempDir;

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

std::size_t Entries(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Runs `body` in a child process as the given user; its exit code.
int AsUser(uid_t uid, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class HostsWriter : public ::testing::Test {
protected:
    HostsWriter() : path(dir / "hosts") { dir.Write("hosts", "127.0.0.1 localhost\n"); }
    TempDir dir;
    std::string path;
};

TEST_F(HostsWriter, ReplacesTheFileByANewOneKeepingOwnerModeAndAttributes) {
    ::chmod(path.c_str(), 0640);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    }
    const bool attributes = ::setxattr(path.c_str(), "user.ormeau", "garde", 5, 0) == 0;
    const struct stat before = StatOf(path);

    const std::string content = "10.0.0.1 a.test\r\n" + std::string(300000, '#') + "\r\n";
    ASSERT_EQ(ReplaceHostsFile(path, content), 0);

    EXPECT_EQ(dir.Read("hosts"), content);
    const struct stat after = StatOf(path);
    EXPECT_NE(after.st_ino, before.st_ino);  // renamed over, never torn
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.ormeau", value, sizeof value), 5);
        EXPECT_STREQ(value, "garde");
    }
    EXPECT_EQ(Entries(dir.path()), 1u);

    ASSERT_EQ(ReplaceHostsFile(path, ""), 0);
    EXPECT_EQ(dir.Read("hosts"), "");
    ASSERT_EQ(ReplaceHostsFile(dir / "nouveau", "cree\r\n"), 0);
    EXPECT_EQ(dir.Read("nouveau"), "cree\r\n");
}

TEST_F(HostsWriter, FollowsASymlinkOrRefusesIt) {
    std::filesystem::create_directory(dir.path() / "vrai");
    dir.Write("vrai/hosts", "ancien\n");
    std::filesystem::create_symlink("vrai/hosts", dir.path() / "lien");
    std::filesystem::create_symlink("lien", dir.path() / "lien2");

    ASSERT_EQ(ReplaceHostsFile(dir / "lien2", "neuf\r\n"), 0);
    EXPECT_EQ(dir.Read("vrai/hosts"), "neuf\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "lien2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "lien"));
    EXPECT_EQ(Entries(dir.path() / "vrai"), 1u);  // replaced in the target's own directory

    EXPECT_EQ(ReplaceHostsFile(dir / "lien", "refuse\r\n", {.refuseSymlink = true}), ELOOP);
    EXPECT_EQ(dir.Read("vrai/hosts"), "neuf\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "lien"));

    std::filesystem::create_symlink("boucle", dir.path() / "boucle");
    EXPECT_EQ(ReplaceHostsFile(dir / "boucle", "x"), ELOOP);
}

TEST_F(HostsWriter, OnlyARegularFileIsWrittenAndNothingBlocks) {
    std::filesystem::create_directory(dir.path() / "rep");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    EXPECT_EQ(ReplaceHostsFile(dir / "rep", "x"), EISDIR);
    EXPECT_EQ(ReplaceHostsFile(dir / "fifo", "x"), EINVAL);  // returns at once: no reader needed
    EXPECT_EQ(ReplaceHostsFile("/dev/null", "x"), EINVAL);
    EXPECT_EQ(ReplaceHostsFile(dir / "absent/hosts", "x"), ENOENT);
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "fifo"));
    EXPECT_EQ(Entries(dir.path()), 3u);
}

TEST_F(HostsWriter, TemporariesOfADeadWriterGoAndThoseOfALiveOneStay) {
    const std::string dead = ".hosts.999999999.1a2b.0.tmp";  // no such process
    const std::string alive = ".hosts." + std::to_string(::getppid()) + ".1a2b.0.tmp";
    dir.Write(dead, "reste");
    dir.Write(alive, "en cours");
    dir.Write(".hosts.txt.999999999.1.0.tmp", "another file's");
    ASSERT_EQ(ReplaceHostsFile(path, "neuf\r\n"), 0);
    EXPECT_FALSE(dir.Exists(dead));
    EXPECT_TRUE(dir.Exists(alive));
    EXPECT_TRUE(dir.Exists(".hosts.txt.999999999.1.0.tmp"));
}

TEST_F(HostsWriter, ADirectoryItMayNotWriteGetsTheFileRewrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The file is the user's, its directory is not: no new file can stand
    // beside it, so it is rewritten where it stands.
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const struct stat before = StatOf(path);
    const std::string content(100000, 'n');
    EXPECT_EQ(AsUser(65534, [&] { return ReplaceHostsFile(path, content); }), 0);
    EXPECT_EQ(dir.Read("hosts"), content);
    EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
    EXPECT_EQ(Entries(dir.path()), 1u);

    // Neither the file nor its directory: refused, unchanged.
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    EXPECT_EQ(AsUser(65534, [&] { return ReplaceHostsFile(path, "x"); }), EACCES);
    EXPECT_EQ(dir.Read("hosts"), content);
}

TEST_F(HostsWriter, TwoWritersNeverInterleaveAndAReaderAlwaysSeesAWholeFile) {
    // Each writer writes a content of its own, many times; a reader checks
    // that the file always holds one of them whole.
    std::vector<std::string> contents;
    for (char c : std::string("abcd")) contents.push_back(std::string(200000 + (c - 'a') * 7, c));
    ASSERT_EQ(ReplaceHostsFile(path, contents[0]), 0);
    std::vector<pid_t> writers;
    for (const std::string& content : contents) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < 40; ++i) {
                if (ReplaceHostsFile(path, content) != 0) ::_exit(1);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    int torn = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string seen = dir.Read("hosts");
        if (std::find(contents.begin(), contents.end(), seen) == contents.end()) ++torn;
    }
    for (pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(torn, 0);
    EXPECT_NE(std::find(contents.begin(), contents.end(), dir.Read("hosts")), contents.end());
    EXPECT_EQ(Entries(dir.path()), 1u);
}

// Whether process `pid` waits for the lock on the file of inode `ino`, as
// the kernel lists it ("N: -> FLOCK ADVISORY WRITE PID MAJ:MIN:INODE ...").
bool WaitsForLockOn(pid_t pid, ino_t ino) {
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string who = " " + std::to_string(pid) + " ";
    const std::string what = ":" + std::to_string(ino) + " ";
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos && line.find(who) != std::string::npos &&
            line.find(what) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(HostsWriter, AWriterWaitingForTheLockLocksTheFileThatReplacedTheOneItWaitedFor) {
    // Another writer holds the lock; while a second one waits for it, the
    // first replaces the file, locks the new one and only then lets the old
    // one go. The second must wait for the new file's lock.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    auto say = [](int fd) { return ::write(fd, "x", 1) == 1; };
    auto hear = [](int fd) {
        char c;
        return ::read(fd, &c, 1) == 1;
    };
    const pid_t first = ::fork();
    if (first == 0) {
        const int old = ::open(path.c_str(), O_RDONLY);
        if (old < 0 || ::flock(old, LOCK_EX) != 0 || !say(toParent[1]) || !hear(toChild[0])) {
            ::_exit(1);
        }
        const std::string beside = path + ".autre";
        std::ofstream(beside) << "remplace\n";
        if (::rename(beside.c_str(), path.c_str()) != 0) ::_exit(2);
        const int now = ::open(path.c_str(), O_RDONLY);
        if (now < 0 || ::flock(now, LOCK_EX) != 0) ::_exit(3);
        ::close(old);
        if (!say(toParent[1]) || !hear(toChild[0])) ::_exit(4);
        ::_exit(0);  // the new file's lock goes with it
    }
    ASSERT_TRUE(hear(toParent[0]));
    const ino_t oldInode = StatOf(path).st_ino;
    const pid_t second = ::fork();
    if (second == 0) ::_exit(ReplaceHostsFile(path, std::string("nouveau\n")));

    auto waitsFor = [&](ino_t ino) {
        for (int tenth = 0; tenth < 100; ++tenth) {
            if (WaitsForLockOn(second, ino)) return true;
            if (::waitpid(second, nullptr, WNOHANG) == second) return false;  // did not wait
            ::usleep(50000);
        }
        return false;
    };
    const bool waitedForOld = waitsFor(oldInode);
    EXPECT_TRUE(waitedForOld) << "the second writer did not wait for the lock";
    ASSERT_TRUE(say(toChild[1]));
    ASSERT_TRUE(hear(toParent[0]));
    const ino_t newInode = StatOf(path).st_ino;
    const bool waitedForNew = waitedForOld && waitsFor(newInode);
    EXPECT_TRUE(waitedForNew) << "the second writer wrote while the new file was locked";
    EXPECT_EQ(dir.Read("hosts"), waitedForNew ? "remplace\n" : "nouveau\n");
    ASSERT_TRUE(say(toChild[1]));
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.Read("hosts"), "nouveau\n");
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

TEST(Paths, DirectoryAndNameOfEveryKindOfPath) {
    const struct {
        const char* path;
        const char* directory;
        const char* name;
    } cases[] = {
        {"/etc/hosts", "/etc", "hosts"},       {"/hosts", "/", "hosts"}, {"hosts", ".", "hosts"},
        {"a/b/hosts.ini", "a/b", "hosts.ini"}, {"rep/", "rep", ""},      {"/", "/", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ormeau::DirectoryOf(c.path), c.directory) << c.path;
        EXPECT_EQ(ormeau::BaseNameOf(c.path), c.name) << c.path;
    }
}

// Whole reads stop only at the end; whole writes at an offset leave the
// bytes around them alone; a write that cannot go on says why.
TEST(WholeReadsAndWrites, ReadToTheEndWriteAtAnOffsetAndFailWithTheError) {
    TempDir dir;
    dir.Write("f", "0123456789");
    ormeau::Fd fd(::open((dir / "f").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    ASSERT_EQ(ormeau::WriteFull(fd.get(), "ab", 2, 4), 0);
    char buffer[32];
    std::size_t got = 0;
    ASSERT_EQ(ormeau::ReadFull(fd.get(), buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(buffer, got), "0123ab6789");
    ASSERT_EQ(ormeau::ReadFull(fd.get(), buffer, 3, got, 7), 0);
    EXPECT_EQ(std::string(buffer, got), "789");

    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ormeau::Fd in(pipeEnds[0]), out(pipeEnds[1]);
    ASSERT_EQ(ormeau::WriteFull(out.get(), "abc", 3), 0);
    out.Reset();
    ASSERT_EQ(ormeau::ReadFull(in.get(), buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(buffer, got), "abc");  // the writer's end came first
    EXPECT_EQ(ormeau::ReadFull(-1, buffer, 1, got), EBADF);
    EXPECT_EQ(ormeau::WriteFull(in.get(), "x", 1), EBADF);  // a read end
}

// Three pieces of 100,000 bytes; the third one fails as `failure` says.
class Pieces final : public Content {
public:
    enum class Failure { None, StopsShort, ReadFails, OutOfMemory };
    explicit Pieces(Failure failure = Failure::None) : failure_(failure) {}
    std::uint64_t Size() const override { return 3 * 100000; }
    bool Emit(const Put& put) const override {
        const std::string piece(100000, 'p');
        for (int i = 0; i < 3; ++i) {
            if (i == 2) {
                if (failure_ == Failure::StopsShort) return false;
                if (failure_ == Failure::ReadFails) {
                    throw std::system_error(EIO, std::generic_category());
                }
                if (failure_ == Failure::OutOfMemory) throw std::bad_alloc();
            }
            if (!put(piece)) return false;
        }
        return true;
    }

private:
    Failure failure_;
};

TEST(HostsWriterStreaming, AContentIsWrittenPieceByPiece) {
    TempDir dir;
    ASSERT_EQ(ReplaceHostsFile(dir / "hosts", Pieces()), 0);
    EXPECT_EQ(dir.Read("hosts"), std::string(300000, 'p'));
}

// A content that fails half-way: its error is returned, the new file is
// removed and the old one stands.
TEST(HostsWriterStreaming, AContentThatFailsHalfWayLeavesTheOldFile) {
    const struct {
        Pieces::Failure failure;
        int error;
    } cases[] = {{Pieces::Failure::StopsShort, EIO},
                 {Pieces::Failure::ReadFails, EIO},
                 {Pieces::Failure::OutOfMemory, ENOMEM}};
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("hosts", "127.0.0.1\tlocalhost\n");
        EXPECT_EQ(ReplaceHostsFile(dir / "hosts", Pieces(c.failure)), c.error);
        EXPECT_EQ(dir.Read("hosts"), "127.0.0.1\tlocalhost\n");
        EXPECT_EQ(Entries(dir.path()), 1u);  // no temporary left
    }
}

// These run in a private mount namespace set up by in_namespace.sh.
TEST(HostsWriterSmallDisk, AFullDiskLeavesTheOldContent) {
    const char* small = std::getenv("ORMEAU_SMALL_DISK");
    if (!small) GTEST_SKIP() << "needs in_namespace.sh (a private mount namespace)";
    const std::filesystem::path disk(small);
    const std::string path = (disk / "hosts-writer").string();
    const std::string old(30000, 'o');
    std::ofstream(path, std::ios::binary) << old;
    EXPECT_EQ(ReplaceHostsFile(path, std::string(1 << 20, 'n')), ENOSPC);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    std::filesystem::remove(path);
}

TEST(HostsWriterBindMount, ABindMountIsRewrittenInPlace) {
    const char* mounted = std::getenv("ORMEAU_BIND_MOUNTED");
    if (!mounted) GTEST_SKIP() << "needs in_namespace.sh (a private mount namespace)";
    const struct stat before = StatOf(mounted);
    ASSERT_EQ(ReplaceHostsFile(mounted, "127.0.0.1 conteneur\r\n" + std::string(50000, '#')), 0);
    ASSERT_EQ(ReplaceHostsFile(mounted, "127.0.0.1 court\r\n"), 0);
    std::ifstream in(mounted, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "127.0.0.1 court\r\n");
    EXPECT_EQ(StatOf(mounted).st_ino, before.st_ino);
    EXPECT_EQ(Entries(std::filesystem::path(mounted).parent_path()), 2u);  // no temporary left
}

}  // namespace
// The block is made from the file as it stands once the lock is held: a
// line that another program writes while it holds the lock is kept.
TEST(HostsWriterBlock, TheBlockIsMadeFromTheFileAsItStandsUnderTheLock) {
    TempDir dir;
    const std::string path = dir / "hosts";
    dir.Write("hosts", "127.0.0.1\tlocalhost\n");
    const int other = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const TextContent lines("192.0.2.10 site.test\r\n");
    BlockEdit edit(BlockJob::Splice, lines, 1, {});
    int result = -2;
    std::thread writer([&] { result = ReplaceHostsFile(path, edit); });
    // The writer waits for the lock while the other program adds its line.
    ::usleep(100 * 1000);
    const std::string added = "10.8.0.1\tvpn.interne\n";
    ASSERT_EQ(::write(other, added.data(), added.size()), static_cast<ssize_t>(added.size()));
    ::flock(other, LOCK_UN);
    ::close(other);
    writer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dir.Read("hosts"),
              "127.0.0.1\tlocalhost\n" + added + std::string(ormeau::hostsblock::kStartMark) +
                  "\n192.0.2.10 site.test\n" + std::string(ormeau::hostsblock::kEndMark) + "\n");
}

// Another program that takes no lock (`echo ... >> /etc/hosts`, a container
// runtime, a VPN client) changes the file after the writer read it and
// before its new file takes the name: the change is not lost, the block is
// spliced again from the file as it is then.
namespace {

// The same, in a file in `directory`.
void ExpectAChangeDuringTheWriteIsKept(const std::string& directory) {
    const std::string start(ormeau::hostsblock::kStartMark);
    const std::string end(ormeau::hostsblock::kEndMark);
    const std::string machine = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        std::string kept;  // the machine's lines afterwards
    };
    const std::vector<Case> cases = {
        {"a line appended",
         [](const std::string& path) {
             std::ofstream(path, std::ios::app) << "10.8.0.1\tvpn.interne\n";
         },
         machine + "10.8.0.1\tvpn.interne\n"},
        {"the same size, rewritten where it stands",
         [](const std::string& path) {
             std::fstream f(path, std::ios::in | std::ios::out);
             f.seekp(0);
             f << "127.0.0.2";
         },
         "127.0.0.2\tlocalhost\n::1\tlocalhost\n"},
        {"a new file renamed over it",
         [](const std::string& path) {
             std::ofstream(path + ".new") << "10.0.0.1 seul.test\n";
             std::filesystem::rename(path + ".new", path);
         },
         "10.0.0.1 seul.test\n"},
    };
    for (const Case& c : cases) {
        const std::string path = directory + "/hosts";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << machine;
        // The other program's change comes while the writer holds the bytes
        // it read: between its read and its rename.
        class ChangedAfterRead final : public Edit {
        public:
            ChangedAfterRead(Edit& edit, std::function<void()> change)
                : edit_(edit), change_(std::move(change)) {}
            bool ReadsCurrent() const noexcept override { return true; }
            const Content* Make(std::string_view current, int& error) noexcept override {
                ++made;
                const Content* content = edit_.Make(current, error);
                if (made == 1) change_();
                return content;
            }
            int made = 0;

        private:
            Edit& edit_;
            std::function<void()> change_;
        };
        const TextContent lines("192.0.2.10 site.test\r\n");
        BlockEdit block(BlockJob::Splice, lines, 1, {});
        ChangedAfterRead edit(block, [&] { c.change(path); });
        EXPECT_EQ(ReplaceHostsFile(path, edit), 0) << c.what;
        EXPECT_EQ(edit.made, 2) << c.what;
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  c.kept + start + "\n192.0.2.10 site.test\n" + end + "\n")
            << c.what;
        std::filesystem::remove(path);
    }
}

}  // namespace

TEST(HostsWriterBlock, AChangeByAProgramThatTakesNoLockDuringTheWriteIsKept) {
    const TempDir dir;
    ExpectAChangeDuringTheWriteIsKept(dir.path().string());
}

// --- What the writer knows of the file: the block read around ---------------

namespace {

const std::string kStart(hostsblock::kStartMark);
const std::string kEnd(hostsblock::kEndMark);

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// As the status does: the file watched, read, its block found.
void LearnFile(KnownBlock& known, const std::string& path) {
    known.Watch(path);
    const std::string content = ReadFile(path);
    known.Learn(hostsblock::FindBlock(content), content.size());
}

// Waits for the clock that stamps files to pass the file's last change: the
// next change of the file then gives it other times.
void WaitForTheNextTick(const std::string& path) {
    const struct stat st = StatOf(path);
    const auto after = [&](const struct timespec& now) {
        return now.tv_sec > st.st_mtim.tv_sec ||
               (now.tv_sec == st.st_mtim.tv_sec && now.tv_nsec > st.st_mtim.tv_nsec);
    };
    for (struct timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now), !after(now);) {
        std::this_thread::yield();
    }
}

// The file's bytes mapped for writing, as another program holds them: the
// file's descriptor is closed at once (its close comes only with the
// mapping's end), and the first write through the mapping changes the file's
// times once the clock has moved on.
class SharedMapping {
public:
    explicit SharedMapping(const std::string& path) : size_(StatOf(path).st_size) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        map_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        EXPECT_NE(map_, MAP_FAILED) << path;
        ::close(fd);
        WaitForTheNextTick(path);
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    ~SharedMapping() {
        if (map_ != MAP_FAILED) ::munmap(map_, size_);
    }
    char* bytes() const { return static_cast<char*>(map_); }

private:
    std::size_t size_;
    void* map_ = MAP_FAILED;
};

// The list's lines (each CR LF ended) spliced in, or the block removed.
int SpliceInto(const std::string& path, const std::string& lines, KnownBlock* known) {
    const TextContent content(lines);
    BlockEdit edit(BlockJob::Splice, content,
                   static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n')), {});
    ReplaceOptions options;
    options.known = known;
    return ReplaceHostsFile(path, edit, options);
}
int RemoveFrom(const std::string& path, KnownBlock* known) {
    static const TextContent kNone("");
    BlockEdit edit(BlockJob::Remove, kNone, 0, "127.0.0.1 localhost");
    ReplaceOptions options;
    options.known = known;
    return ReplaceHostsFile(path, edit, options);
}

// Whether two stamps of a file are the same: its size and times.
bool SameStampOf(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Changed by another program between the read around the block and the
// rename (in a file in `directory`): the write starts again, splices the
// block into the whole file as it stands then, and keeps the change. A
// change of the same size within the tick of the clock that stamps files
// leaves the file's stamp as it was: only the watch tells. Which of the
// changes left the stamp so.
std::vector<std::string> ChangesAfterTheReadAroundTheBlockAreKept(const std::string& directory) {
    const std::string machine = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
    const std::string after = "ff02::1 ip6-allnodes\n";
    const std::string file = machine + kStart + "\n10.0.0.9 vieux.test\n" + kEnd + "\n" + after;
    const std::string written = kStart + "\n192.0.2.10 site.test\n" + kEnd + "\n";
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        std::string result;  // the file afterwards
    };
    const std::vector<Case> cases = {
        {"a line appended",
         [](const std::string& path) {
             std::ofstream(path, std::ios::app) << "10.8.0.1\tvpn.interne\n";
         },
         machine + written + after + "10.8.0.1\tvpn.interne\n"},
        {"the same size, rewritten where it stands",
         [](const std::string& path) {
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(0);
             f << "127.0.0.2";
         },
         "127.0.0.2\tlocalhost\n::1\tlocalhost\n" + written + after},
    };
    class ChangedAfterRead final : public Edit {
    public:
        ChangedAfterRead(BlockEdit& edit, const Case& c, std::string path)
            : edit_(edit), case_(c), path_(std::move(path)) {}
        bool ReadsCurrent() const noexcept override { return true; }
        Condense* Condenser() noexcept override { return edit_.Condenser(); }
        const Content* Make(std::string_view current, int& error) noexcept override {
            const Content* content = edit_.Make(current, error);
            if (++made == 1) {
                const struct stat before = StatOf(path_);
                case_.change(path_);
                sameStamp = SameStampOf(before, StatOf(path_));
            }
            return content;
        }
        bool MadeBlock(hostsblock::Place& place, std::uint64_t& size) const noexcept override {
            return edit_.MadeBlock(place, size);
        }
        int made = 0;
        bool sameStamp = false;

    private:
        BlockEdit& edit_;
        const Case& case_;
        std::string path_;
    };
    std::vector<std::string> unseen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = directory + "/hosts";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
        KnownBlock block;
        LearnFile(block, path);
        const TextContent lines("192.0.2.10 site.test\r\n");
        BlockEdit splice(BlockJob::Splice, lines, 1, {});
        ChangedAfterRead edit(splice, c, path);
        ReplaceOptions options;
        options.known = &block;
        EXPECT_EQ(ReplaceHostsFile(path, edit, options), 0);
        EXPECT_EQ(edit.made, 2);
        EXPECT_EQ(ReadFile(path), c.result);
        EXPECT_EQ(block.spared(), 0u);
        if (edit.sameStamp) unseen.push_back(c.what);
        std::filesystem::remove(path);
    }
    return unseen;
}

}  // namespace

// Over random files (marks in odd places, damaged blocks, every line end, a
// last line without its end) and lists: a block write that reads only the
// lines around a block it knows, learnt from a read or from its own last
// write, writes the same bytes (or the same refusal) as one that reads the
// whole file, and does read around whenever the file held a whole block.
TEST(KnownBlock, ReadAroundTheBlockAWriteGivesTheBytesOfAWholeReadOverRandomFiles) {
    const std::vector<std::string> outside = {"127.0.0.1\tlocalhost",
                                              "",
                                              "# commentaire",
                                              "# ORMEAU",
                                              " " + kEnd,
                                              kStart + " ",
                                              kEnd + "x",
                                              "10.8.0.1 vpn.interne",
                                              "::1 localhost ip6-localhost"};
    const std::vector<std::string> inside = {"10.0.0.9 vieux.test", "", "# ORMEAU : début",
                                             "  " + kEnd, "\t# 10.0.0.1 ancien"};
    const std::vector<std::string> lists = {"192.0.2.10 site-un.test\r\n", "",
                                            "127.0.0.1 a.test b.test\r\n# note\r\n",
                                            "10.0.0.1\tx.test\r\n\r\n"};
    std::mt19937 random(2024);
    auto count = [&](int most) { return std::uniform_int_distribution<int>(0, most)(random); };
    auto pick = [&](const std::vector<std::string>& from) {
        return from[static_cast<std::size_t>(count(static_cast<int>(from.size()) - 1))];
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::string end = count(4) == 0 ? "\r" : count(1) ? "\n" : "\r\n";
        auto lines = [&](const std::vector<std::string>& from, int most) {
            std::string text;
            for (int i = count(most); i > 0; --i) text += pick(from) + end;
            return text;
        };
        std::string file = lines(outside, 5);
        for (int blocks = count(3) == 0 ? 2 : count(4) ? 1 : 0; blocks > 0; --blocks) {
            // A mark line may end in CR LF in a file of LF lines.
            file += kStart + (count(5) == 0 ? "\r\n" : end) + lines(inside, 4) + kEnd +
                    (count(5) == 0 ? "\r\n" : end) + lines(outside, 3);
        }
        if (count(6) == 0) file += kEnd + end;                // an end alone
        if (!file.empty() && count(2) == 0) file.pop_back();  // the last line unended
        const bool whole = hostsblock::FindBlock(file).state == hostsblock::Place::State::Whole;

        TempDir dir;
        const std::string known = dir / "known";
        const std::string read = dir / "read";
        dir.Write("known", file);
        dir.Write("read", file);
        KnownBlock block;
        LearnFile(block, known);
        const std::string list = pick(lists);
        const int spliced = SpliceInto(known, list, &block);
        EXPECT_EQ(spliced, SpliceInto(read, list, nullptr));
        EXPECT_EQ(ReadFile(known), ReadFile(read));
        EXPECT_EQ(block.spared(), whole ? 1u : 0u);
        if (spliced != 0) continue;
        // Then from what the writer knows of its own write.
        const std::string again = pick(lists);
        EXPECT_EQ(SpliceInto(known, again, &block), 0);
        EXPECT_EQ(SpliceInto(read, again, nullptr), 0);
        EXPECT_EQ(ReadFile(known), ReadFile(read));
        EXPECT_EQ(RemoveFrom(known, &block), 0);
        EXPECT_EQ(RemoveFrom(read, nullptr), 0);
        EXPECT_EQ(ReadFile(known), ReadFile(read));
        EXPECT_EQ(block.spared(), whole ? 3u : 2u);
        // No block left to know: the next write reads the file whole.
        EXPECT_EQ(SpliceInto(known, again, &block), 0);
        EXPECT_EQ(block.spared(), whole ? 3u : 2u);
    }
}

// A place learnt wrongly (the file's bytes were not those it was found in), or
// bytes of another size than the file's, from a read or from the write's own
// content: the block's marks are not where the write would read around them,
// and the write reads the file whole and gives what a whole read gives; and it
// then knows the block where it wrote it.
TEST(KnownBlock, APlaceOrASizeLearntWronglyHasTheFileReadWhole) {
    const std::string machine = "127.0.0.1\tlocalhost\n127.0.1.1\tdebian\n";
    const std::string inside = "10.0.0.9 vieux.test\n10.0.0.8 autre.test\n";
    const std::string after = "10.8.0.1\tvpn.interne\nff02::1 ip6-allnodes\n";
    const std::string file = machine + kStart + "\n" + inside + kEnd + "\n" + after;
    const hostsblock::Place real = hostsblock::FindBlock(file);
    ASSERT_EQ(real.state, hostsblock::Place::State::Whole);
    const auto at = [](std::size_t begin, std::size_t inner, std::size_t innerEnd,
                       std::size_t end) {
        hostsblock::Place place;
        place.state = hostsblock::Place::State::Whole;
        place.begin = begin;
        place.inner = inner;
        place.innerEnd = innerEnd;
        place.end = end;
        return place;
    };
    // The same lengths from another start.
    const auto from = [&](std::size_t begin) {
        return at(begin, begin + (real.inner - real.begin), begin + (real.innerEnd - real.begin),
                  begin + (real.end - real.begin));
    };
    const std::size_t machineLine = machine.find('\n') + 1;
    const std::size_t afterLine = after.find('\n') + 1;
    const std::size_t insideLine = inside.find('\n') + 1;
    struct Case {
        const char* what;
        hostsblock::Place place;
        std::uint64_t size;
    };
    const std::vector<Case> cases = {
        {"the lines between its marks inside the block",
         at(real.begin, real.inner + insideLine, real.innerEnd, real.end), file.size()},
        {"the lines between its marks ending inside the block",
         at(real.begin, real.inner, real.innerEnd - (inside.size() - insideLine), real.end),
         file.size()},
        {"a block made of the lines before it", at(0, machineLine, real.begin, real.begin),
         file.size()},
        {"a block made of the lines after it",
         at(real.end, real.end, real.end + afterLine, real.end + afterLine), file.size()},
        {"a byte later", from(real.begin + 1), file.size()},
        {"a line earlier", from(real.begin - (machine.size() - machineLine)), file.size()},
        {"its start a byte later", at(real.begin + 1, real.inner, real.innerEnd, real.end),
         file.size()},
        {"its end mark longer", at(real.begin, real.inner, real.innerEnd, real.end + 4),
         file.size()},
        {"past the file's end", from(file.size() - 10), file.size()},
        // Read around, the lines after the block would start past the end.
        {"the lines between its marks running past the file's end",
         at(real.begin, real.inner, file.size() + 1, file.size() + 1 + (real.end - real.innerEnd)),
         file.size()},
        {"from bytes a byte longer", real, file.size() + 1},
        {"from bytes a byte shorter", real, file.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("known", file);
        dir.Write("read", file);
        KnownBlock block;
        block.Watch(dir / "known");
        block.Learn(c.place, c.size);
        EXPECT_EQ(SpliceInto(dir / "known", "192.0.2.10 site.test\r\n", &block), 0);
        EXPECT_EQ(SpliceInto(dir / "read", "192.0.2.10 site.test\r\n", nullptr), 0);
        EXPECT_EQ(ReadFile(dir / "known"), ReadFile(dir / "read"));
        EXPECT_EQ(block.spared(), 0u);
        EXPECT_EQ(RemoveFrom(dir / "known", &block), 0);
        EXPECT_EQ(RemoveFrom(dir / "read", nullptr), 0);
        EXPECT_EQ(ReadFile(dir / "known"), ReadFile(dir / "read"));
        EXPECT_EQ(block.spared(), 1u);
    }
    // The same told of the write's own content: the size or place its edit
    // gives is not that of the file it wrote.
    class Misreported final : public Edit {
    public:
        Misreported(BlockEdit& edit, std::function<void(hostsblock::Place&, std::uint64_t&)> lie)
            : edit_(edit), lie_(std::move(lie)) {}
        bool ReadsCurrent() const noexcept override { return true; }
        Condense* Condenser() noexcept override { return edit_.Condenser(); }
        const Content* Make(std::string_view current, int& error) noexcept override {
            return edit_.Make(current, error);
        }
        bool MadeBlock(hostsblock::Place& place, std::uint64_t& size) const noexcept override {
            if (!edit_.MadeBlock(place, size)) return false;
            lie_(place, size);
            return true;
        }

    private:
        BlockEdit& edit_;
        std::function<void(hostsblock::Place&, std::uint64_t&)> lie_;
    };
    const std::vector<
        std::pair<const char*, std::function<void(hostsblock::Place&, std::uint64_t&)>>>
        lies = {{"a byte longer", [](hostsblock::Place&, std::uint64_t& size) { ++size; }},
                {"a byte shorter", [](hostsblock::Place&, std::uint64_t& size) { --size; }},
                {"its block a line earlier", [&](hostsblock::Place& place, std::uint64_t&) {
                     place = from(place.begin - (machine.size() - machineLine));
                 }}};
    for (const auto& [what, lie] : lies) {
        SCOPED_TRACE(what);
        TempDir dir;
        dir.Write("known", file);
        dir.Write("read", file);
        KnownBlock block;
        LearnFile(block, dir / "known");
        const TextContent lines("192.0.2.10 site.test\r\n");
        BlockEdit splice(BlockJob::Splice, lines, 1, {});
        Misreported edit(splice, lie);
        ReplaceOptions options;
        options.known = &block;
        EXPECT_EQ(ReplaceHostsFile(dir / "known", edit, options), 0);
        EXPECT_EQ(SpliceInto(dir / "read", "192.0.2.10 site.test\r\n", nullptr), 0);
        EXPECT_EQ(block.spared(), 1u);
        EXPECT_EQ(RemoveFrom(dir / "known", &block), 0);
        EXPECT_EQ(RemoveFrom(dir / "read", nullptr), 0);
        EXPECT_EQ(ReadFile(dir / "known"), ReadFile(dir / "read"));
        EXPECT_EQ(block.spared(), 1u);
    }
}

// Whatever another program did to the file since the block was learnt (in
// the same tick of the clock, at the same size, through a new file renamed
// over it, its mode), the write reads it whole and keeps the change; and a
// mark put inside the block, which a read around it could not see, is seen.
namespace {

// The same, in a file in `directory`.
void ExpectAnyChangeSinceTheBlockWasLearntIsSeen(const std::string& directory) {
    const std::string machine = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
    const std::string after = "ff02::1 ip6-allnodes\n";
    const std::string file = machine + kStart + "\n10.0.0.9 vieux.test\n" + kEnd + "\n" + after;
    const std::string written = kStart + "\n192.0.2.10 site.test\n" + kEnd + "\n";
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        std::string result;  // the file afterwards
        int error = 0;
    };
    const auto inPlace = [](const std::string& path, off_t at, const std::string& bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    std::vector<std::unique_ptr<SharedMapping>> mappings;  // held until the write is done
    bool unstamped = false;  // the file system gave a write through a mapping no times
    const std::vector<Case> cases = {
        {"a line appended",
         [](const std::string& path) {
             std::ofstream(path, std::ios::app) << "10.8.0.1\tvpn.interne\n";
         },
         machine + written + after + "10.8.0.1\tvpn.interne\n"},
        {"the same size, rewritten where it stands at once",
         [&](const std::string& path) { inPlace(path, 0, "127.0.0.2"); },
         "127.0.0.2\tlocalhost\n::1\tlocalhost\n" + written + after},
        {"an end mark put inside the block, the same size",
         [&](const std::string& path) {
             inPlace(path, static_cast<off_t>(machine.size() + kStart.size() + 1),
                     kEnd + "\n#abc\n");
         },
         machine + kStart + "\n" + kEnd + "\n#abc\n" + kEnd + "\n" + after, kBlockDamaged},
        {"a new file renamed over it",
         [&](const std::string& path) {
             std::ofstream(path + ".new") << "10.0.0.1 seul.test\n" + file;
             std::filesystem::rename(path + ".new", path);
         },
         "10.0.0.1 seul.test\n" + machine + written + after},
        {"its mode changed", [](const std::string& path) { ::chmod(path.c_str(), 0600); },
         machine + written + after},
        // The watch sees no write through a mapping, even once it is made:
        // only the file's times tell (where the file system gives them).
        {"an end mark put inside the block through a shared mapping, the marks where they were",
         [&](const std::string& path) {
             mappings.push_back(std::make_unique<SharedMapping>(path));
             const struct stat before = StatOf(path);
             std::memcpy(mappings.back()->bytes() + machine.size() + kStart.size() + 1,
                         (kEnd + "\n#abc\n").data(), kEnd.size() + 6);
             unstamped = before.st_mtim.tv_sec == StatOf(path).st_mtim.tv_sec &&
                         before.st_mtim.tv_nsec == StatOf(path).st_mtim.tv_nsec;
         },
         machine + kStart + "\n" + kEnd + "\n#abc\n" + kEnd + "\n" + after, kBlockDamaged},
    };
    for (const Case& c : cases) {
        const std::string path = directory + "/hosts";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
        KnownBlock block;
        LearnFile(block, path);
        c.change(path);
        if (unstamped) {
            std::printf("Not tried here (no times for a write through a mapping): %s\n", c.what);
        } else {
            EXPECT_EQ(SpliceInto(path, "192.0.2.10 site.test\r\n", &block), c.error) << c.what;
            EXPECT_EQ(ReadFile(path), c.result) << c.what;
            EXPECT_EQ(block.spared(), 0u) << c.what;
        }
        unstamped = false;
        mappings.clear();
        std::filesystem::remove(path);
    }
}

}  // namespace

TEST(KnownBlock, AnyChangeSinceTheBlockWasLearntHasTheFileReadWholeAndTheChangeKept) {
    const TempDir dir;
    ExpectAnyChangeSinceTheBlockWasLearntIsSeen(dir.path().string());
    // And between the read around the block and the rename.
    ChangesAfterTheReadAroundTheBlockAreKept(dir.path().string());
}

// In a private mount namespace (in_namespace.sh), on a file system whose
// files' times change only with the tick of the clock (as every file system's
// did before Linux 6.13): a change within the tick of the file's last one
// leaves the file's stamp as it was. Before the write, between its read and
// its rename, read whole or around the block, the change is seen all the
// same (by the bytes compared again, the file under the name, the watch).
TEST(CoarseStamps, AChangeWithinATickIsSeenBeforeOrDuringTheWrite) {
    const char* coarse = std::getenv("ORMEAU_COARSE_STAMPS");
    if (!coarse) GTEST_SKIP() << "needs in_namespace.sh (a private mount namespace)";
    ExpectAChangeDuringTheWriteIsKept(coarse);
    ExpectAnyChangeSinceTheBlockWasLearntIsSeen(coarse);
    // Until a round whose change of the same size after the read around the
    // block fell into the tick of the file's last write.
    for (int round = 0; round < 1000; ++round) {
        const std::vector<std::string> unseen = ChangesAfterTheReadAroundTheBlockAreKept(coarse);
        if (HasFailure()) return;
        if (unseen == std::vector<std::string>{"the same size, rewritten where it stands"}) return;
    }
    GTEST_SKIP() << "this file system's times told every change";
}

// In a private mount namespace (in_namespace.sh): a file bound over the one
// learnt is another file, read whole, and its lines kept.
TEST(KnownBlockBindMount, AFileBoundOverTheOneLearntIsReadWhole) {
    if (!std::getenv("ORMEAU_BIND_MOUNTED")) {
        GTEST_SKIP() << "needs in_namespace.sh (a private mount namespace)";
    }
    TempDir dir;
    const std::string path = dir / "hosts";
    const std::string block = kStart + "\n10.0.0.9 vieux.test\n" + kEnd + "\n";
    dir.Write("hosts", "127.0.0.1\tlocalhost\n" + block);
    dir.Write("container", "127.0.0.1\tconteneur\n" + block);
    KnownBlock known;
    LearnFile(known, path);
    ASSERT_EQ(::mount((dir / "container").c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0);
    EXPECT_EQ(SpliceInto(path, "192.0.2.10 site.test\r\n", &known), 0);
    EXPECT_EQ(ReadFile(path),
              "127.0.0.1\tconteneur\n" + kStart + "\n192.0.2.10 site.test\n" + kEnd + "\n");
    EXPECT_EQ(known.spared(), 0u);
    ASSERT_EQ(::umount(path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), "127.0.0.1\tlocalhost\n" + block);
}

}  // namespace ormeau::hostsfile
