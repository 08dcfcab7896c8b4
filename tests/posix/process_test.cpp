// The one way to start a program, with real programs: how they end, what
// they read and write, their time limit and what they inherit.
#include "posix/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ormeau::posix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using How = Ended::How;

// Each test runs a real program, mostly a small shell script whose two outputs are captured, and
// compares the Ended it gets back: how the program ended, with what code, and what it wrote. A
// test that needs only the result calls posix::Run; one that needs the pid or a look while the
// program runs goes through Launch, Start, then Finish or Wait on the Child. The tests work on
// state of the whole process (signal dispositions, environment, descriptors, children), so what
// they change is put back before they return. The check that no child is left also depends on the
// earlier tests having reaped theirs.
Program Shell(const std::string& script) {
    Program program;
    program.argv = {"/bin/sh", "-c", script};
    program.output = Sink::Capture;
    program.errors = Sink::Capture;
    return program;
}

// The descriptors this process holds.
std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> fds;
    // The iterator's own descriptor is in the list too. It takes the lowest free number, so two
    // lists taken with the same descriptors open are equal.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        fds.push_back(entry.path().filename());
    // The directory's order is not promised, and the lists are compared element by element. The
    // names sort as text ("10" before "2"), which is enough for that.
    std::sort(fds.begin(), fds.end());
    return fds;
}

// Gives a test an empty scratch directory and removes it afterwards. The pid in its name keeps
// test processes running at the same time apart; the tests of one process use the same path in
// turn.
class ProcessTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("process_test_" + std::to_string(::getpid()));
        // A process that died before TearDown may have left a directory under the same pid.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is a temporary, closed at the end of its statement, and this order matters: a
    // file made read-only first could not be opened for writing, and a script still open for
    // writing cannot be executed (ETXTBSY). The permissions replace the mode whole, so owner_read
    // gives 0400 whatever the umask.
    fs::path Write(const std::string& name, const std::string& text, fs::perms perms) {
        const fs::path path = dir_ / name;
        std::ofstream(path) << text;
        fs::permissions(path, perms);
        return path;
    }

    fs::path dir_;
};

TEST_F(ProcessTest, TellsAnExitStatusFromASignal) {
    struct Case {
        std::string script;
        How how;
        int code;
        int shellCode;
    };
    // The code is the bare status or signal number, and ShellCode adds 128 for a signal, as a
    // shell does: SIGKILL gives 9 and 137. "exit 255" checks that a high status is not mistaken
    // for a signal.
    const std::vector<Case> cases = {
        {"exit 0", How::Exited, 0, 0},
        {"exit 3", How::Exited, 3, 3},
        {"exit 255", How::Exited, 255, 255},
        {"kill -TERM $$", How::Signalled, SIGTERM, 128 + SIGTERM},
        {"kill -KILL $$", How::Signalled, SIGKILL, 128 + SIGKILL},
        // A signal this process ignores is the program's default again.
        {"kill -PIPE $$", How::Signalled, SIGPIPE, 128 + SIGPIPE},
    };
    struct sigaction ignore {
    }, before{};
    // An ignored signal stays ignored across exec, unlike a handled one. Without a reset in the
    // child, "kill -PIPE $$" would do nothing and the shell would exit with 0.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    for (const Case& c : cases) {
        const Ended ended = posix::Run(Shell(c.script));
        EXPECT_EQ(ended.how, c.how) << c.script;
        EXPECT_EQ(ended.code, c.code) << c.script;
        EXPECT_EQ(ended.ShellCode(), c.shellCode) << c.script;
        EXPECT_EQ(ended.Succeeded(), c.shellCode == 0) << c.script;
    }
    ::sigaction(SIGPIPE, &before, nullptr);
}

TEST_F(ProcessTest, ATimeLimitKillsTheWholeGroup) {
    // The program's own child comes back to this process when the program
    // ends, so that its end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The script prints the pid of its background child, then waits for it, so that both are alive
    // when the limit comes. Without the wait the shell would exit at once and the limit would have
    // nothing to end.
    Program program = Shell("sleep 1000 & echo $!; wait");
    program.timeLimit = 100ms;
    const Ended ended = posix::Run(program);
    EXPECT_EQ(ended.how, How::TimedOut);
    EXPECT_EQ(ended.code, SIGKILL);
    EXPECT_EQ(ended.ShellCode(), 128 + SIGKILL);
    // atoi stops at the newline and gives 0 for an empty output. The check below matters because
    // kill with pid 0 would signal this test's own group.
    const pid_t sleeper = std::atoi(ended.output.c_str());
    ASSERT_GT(sleeper, 0) << ended.output;
    // Killed with the group, it ends at once; left alive, it fails the test
    // (after a bound) instead of holding it.
    const int ends = static_cast<int>(::syscall(SYS_pidfd_open, sleeper, 0));
    ASSERT_GE(ends, 0);
    // A pidfd becomes readable when its process ends, so poll returns 1 then and 0 after 10
    // seconds. A process that has ended but is not yet reaped still has its pid, so the number
    // cannot have passed to another one.
    pollfd end{ends, POLLIN, 0};
    EXPECT_EQ(::poll(&end, 1, 10000), 1) << "the program's child outlived its time limit";
    ::close(ends);
    ::kill(sleeper, SIGKILL);
    int status = 0;
    // The poll above is what tells whether the limit reached the child: the kill just before would
    // leave the same SIGKILL status on a survivor. Reaping it here also keeps it out of the later
    // check for leftover children.
    ASSERT_EQ(::waitpid(sleeper, &status, 0), sleeper);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(ProcessTest, FeedsTheInputAndGathersLargeOutputsWithoutDeadlock) {
    struct Case {
        std::string name;
        std::string script;
        std::size_t input;
        std::size_t output;
        std::size_t errors;
    };
    constexpr std::size_t kBig = 8u << 20;  // far more than a pipe holds
    // In the first two cases the program writes while it is still being fed. A caller that wrote
    // all the input before reading would block on a full pipe while the program blocked on the
    // other. The last case closes its input unread and must still succeed, with the two bytes of
    // "x\n".
    const std::vector<Case> cases = {
        {"input echoed while it is fed", "cat; cat /dev/null >&2", kBig, kBig, 0},
        {"input echoed on both", "tee /dev/stderr", kBig, kBig, kBig},
        {"no input", "head -c 1000000 /dev/zero; head -c 2000000 /dev/zero >&2", 0, 1000000,
         2000000},
        {"input not read", "exec 0<&-; echo x", kBig, 2, 0},
    };
    for (const Case& c : cases) {
        Program program = Shell(c.script);
        std::string input(c.input, '\0');
        // As 7 is odd, the pattern goes through all 256 byte values before it repeats, NUL
        // included (i = 37 gives 259, stored as 3), so bytes out of place show in the comparison.
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7);
        program.input = Input::Bytes(input);
        // 64 MiB is above the largest output here, 8 MiB, so nothing is cut.
        program.captureLimit = 64u << 20;
        const Ended ended = posix::Run(program);
        EXPECT_TRUE(ended.Succeeded()) << c.name << ": " << ended.errors;
        EXPECT_EQ(ended.output.size(), c.output) << c.name;
        EXPECT_EQ(ended.errors.size(), c.errors) << c.name;
        // This holds for the two echoing cases only. The strings are compared inside EXPECT_TRUE
        // so that a failure does not print 8 MiB.
        if (c.output == c.input) {
            EXPECT_TRUE(ended.output == input) << c.name;
        }
    }
}

TEST_F(ProcessTest, KeepsACappedBeginningAndDrainsTheRest) {
    Program program = Shell("seq 1 1000000; echo done >&2");
    // The limit holds for each stream by itself: five lines of two bytes fill the 10 of the
    // output, and the 5 bytes of "done\n" are still kept whole.
    program.captureLimit = 10;
    const Ended ended = posix::Run(program);
    EXPECT_TRUE(ended.Succeeded());  // never blocked, never broke its pipe
    EXPECT_EQ(ended.output, "1\n2\n3\n4\n5\n");
    EXPECT_EQ(ended.errors, "done\n");
}

TEST_F(ProcessTest, EndsWithTheProgramWhileWhatItLeftHoldsItsOutput) {
    // A server started by a tool keeps the tool's output open; the tool's
    // end is what is waited for, and what it wrote is kept.
    for (const Sink sink : {Sink::Capture, Sink::CaptureInMemory}) {
        // The sleep inherits the output, which therefore has no end of file for 1000 seconds. A
        // Finish that waited for one would hang here.
        Program program = Shell("echo started; echo warned >&2; sleep 1000 &");
        program.output = sink;
        // Both streams go to one place, so the captured text keeps the order of writing:
        // "started", then "warned".
        program.errors = Sink::WithOutput;
        program.group = Group::Own;
        const Launch launch(program);
        Child child = launch.Start();
        // In a group of its own the program's pid is also the group's number. The sleep left
        // behind keeps that group in being after the program is reaped, so the kill below reaches
        // it.
        const pid_t group = child.pid();
        const Ended ended = child.Finish();
        EXPECT_TRUE(ended.Succeeded());
        EXPECT_EQ(ended.output, "started\nwarned\n");
        ::kill(-group, SIGKILL);
    }
}

TEST_F(ProcessTest, GivesTheEnvironmentWholeOrChanged) {
    ::setenv("ORMEAU_PROCESS_TEST_GONE", "x", 1);
    ::setenv("ORMEAU_PROCESS_TEST_CHANGED", "before", 1);
    Program whole;
    whole.argv = {"/usr/bin/env"};
    whole.output = Sink::Capture;
    // Without inheritance the program gets these two entries and nothing else, in the order given.
    // Its path is absolute, so no PATH is needed to find it.
    whole.inheritEnvironment = false;
    whole.environment = {"LANG=C", "A=b c"};
    EXPECT_EQ(posix::Run(whole).output, "LANG=C\nA=b c\n");

    Program changed = whole;
    changed.inheritEnvironment = true;
    // An entry without "=" takes the variable out; NAME=value replaces an inherited one or adds a
    // new one.
    changed.environment = {"ORMEAU_PROCESS_TEST_GONE", "ORMEAU_PROCESS_TEST_CHANGED=after",
                           "ORMEAU_PROCESS_TEST_NEW=1"};
    const std::string said = posix::Run(changed).output;
    EXPECT_EQ(said.find("ORMEAU_PROCESS_TEST_GONE"), std::string::npos);
    // The newline in front ties the match to the start of a line, so that a longer name with the
    // same ending does not count.
    EXPECT_NE(said.find("\nORMEAU_PROCESS_TEST_CHANGED=after\n"), std::string::npos);
    EXPECT_EQ(said.find("before"), std::string::npos);
    EXPECT_NE(said.find("ORMEAU_PROCESS_TEST_NEW=1\n"), std::string::npos);
    EXPECT_NE(said.find("\nPATH="), std::string::npos);
    ::unsetenv("ORMEAU_PROCESS_TEST_GONE");
    ::unsetenv("ORMEAU_PROCESS_TEST_CHANGED");
}

TEST_F(ProcessTest, AProgramThatCannotStartSaysWhy) {
    const fs::path text = Write("notes", "just words\n", fs::perms::owner_all);
    // Without the execute bit exec fails with EACCES, even though the file begins as a script.
    const fs::path locked = Write("locked", "#!/bin/sh\n", fs::perms::owner_read);
    fs::create_directories(dir_ / "folder");
    struct Case {
        std::vector<std::string> argv;
        bool search;
        int err;
    };
    const std::vector<Case> cases = {
        {{}, false, ENOENT},
        {{(dir_ / "missing").string()}, false, ENOENT},
        {{"ormeau-no-such-program-anywhere"}, true, ENOENT},
        {{(dir_ / "folder").string()}, false, EACCES},
        {{locked.string()}, false, EACCES},
        // Not a program: not handed to a shell either.
        {{text.string()}, false, ENOEXEC},
    };
    for (const Case& c : cases) {
        Program program;
        program.argv = c.argv;
        program.searchPath = c.search;
        const Ended ended = posix::Run(program);
        const std::string shown = c.argv.empty() ? "(none)" : c.argv[0];
        EXPECT_EQ(ended.how, How::NotStarted) << shown;
        EXPECT_EQ(ended.code, c.err) << shown;
        // atExec tells a failure to execute the program from one in the steps before it. The
        // missing directory below gives the same ENOENT, and only this flag tells the two apart.
        EXPECT_TRUE(ended.atExec) << shown;
        EXPECT_EQ(ended.ShellCode(), -1) << shown;
    }
    Program elsewhere = Shell("true");
    elsewhere.directory = (dir_ / "missing").string();
    const Ended ended = posix::Run(elsewhere);
    EXPECT_EQ(ended.how, How::NotStarted);
    EXPECT_EQ(ended.code, ENOENT);
    EXPECT_FALSE(ended.atExec);
}

TEST_F(ProcessTest, PassesHostileArgumentsAsTheyAre) {
    const std::vector<std::string> hostile = {"a b",
                                              "$(touch pwned)",
                                              "; touch pwned",
                                              "`touch pwned`",
                                              "'\"",
                                              "",
                                              "*",
                                              "\n",
                                              "-n",
                                              "--",
                                              "&& touch pwned",
                                              "|",
                                              "\\",
                                              "é ü 中",
                                              "${HOME}",
                                              "~"};
    Program program;
    // printf gets the four characters %s\0 and uses them again for each argument, so each comes
    // back followed by a NUL. An argument can hold a newline but no NUL, so the split is exact,
    // and the empty argument comes back as a lone NUL.
    program.argv = {"/usr/bin/printf", "%s\\0"};
    program.argv.insert(program.argv.end(), hostile.begin(), hostile.end());
    program.output = Sink::Capture;
    // A "touch pwned" that some shell did run would leave its file here, where the last check
    // looks.
    program.directory = dir_.string();
    const Ended ended = posix::Run(program);
    ASSERT_TRUE(ended.Succeeded());
    std::vector<std::string> got;
    for (std::size_t at = 0; at < ended.output.size();) {
        const std::size_t end = ended.output.find('\0', at);
        // For "a b" at 0 the NUL is at 3, so the piece is 3 bytes long and the next one starts at
        // 4.
        got.push_back(ended.output.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(got, hostile);
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(ProcessTest, LooksUpABareNameInPathSkippingWhatCannotRun) {
    // Earlier in PATH: a file of that name without execute permission, and a
    // directory of that name; the program itself comes last.
    fs::create_directories(dir_ / "plain");
    // Directories carry execute bits too, so the permission alone does not make this a program.
    fs::create_directories(dir_ / "directory" / "ormeau-tool");
    fs::create_directories(dir_ / "last");
    Write("plain/ormeau-tool", "#!/bin/sh\necho plain\n", fs::perms::owner_read);
    Write("last/ormeau-tool", "#!/bin/sh\necho \"last $0\"\n", fs::perms::owner_all);
    Program program;
    program.argv = {"ormeau-tool"};
    program.searchPath = true;
    program.output = Sink::Capture;
    // A copy is taken, because the pointer from getenv need not outlive the setenv below.
    const std::string old = std::getenv("PATH");
    const std::string path = (dir_ / "plain").string() + ":" + (dir_ / "directory").string() + ":" +
                             (dir_ / "last").string();
    ::setenv("PATH", path.c_str(), 1);
    // PATH is changed in this process, not in program.environment: the lookup goes by the caller's
    // PATH. The script prints its $0, which shows the full path it was started by.
    const Ended ended = posix::Run(program);
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(ended.output, "last " + (dir_ / "last" / "ormeau-tool").string() + "\n");
}

TEST_F(ProcessTest, InheritsOnlyTheDescriptorsItIsGiven) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);  // not close-on-exec: left inheritable
    const std::string fd = std::to_string(ends[1]);
    struct Case {
        bool keep;
        std::string expected;
    };
    // Both cases use one pipe. The first read takes all five bytes of "kept\n", so the second case
    // starts with the pipe empty.
    for (const Case& c : {Case{true, "kept\n"}, Case{false, ""}}) {
        Program program = Shell("echo kept >&" + fd + " 2>/dev/null");
        if (c.keep) program.keep = {ends[1]};
        posix::Run(program);
        char buffer[16] = {};
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        // This process still holds the writing end, so a blocking read of the empty pipe would
        // never return. Non-blocking, it gives -1, which must not be turned into a size below.
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), c.expected);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(ProcessTest, ReadsFromADescriptorAndRunsInItsDirectory) {
    const fs::path input = Write("input", "from the file\n", fs::perms::owner_all);
    // Close-on-exec closes this number in the program, which must still get the file as its
    // standard input.
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    Program program = Shell("cat; pwd");
    program.input = Input::Descriptor(fd);
    program.directory = dir_.string();
    // pwd prints the resolved path, while the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(posix::Run(program).output, "from the file\n" + fs::canonical(dir_).string() + "\n");
    ::close(fd);
}

TEST_F(ProcessTest, LeavesNoChildAndNoDescriptorBehind) {
    const std::vector<std::string> before = OpenDescriptors();
    for (const Sink sink : {Sink::Inherit, Sink::Null, Sink::Capture, Sink::CaptureInMemory}) {
        Program program = Shell("echo out; echo err >&2");
        program.input = Input::Bytes("x");
        program.output = sink;
        program.errors = sink;
        // The limit is far longer than the script takes, so the run goes through the handling of a
        // time limit without reaching it.
        program.timeLimit = 60s;
        posix::Run(program);
        Program missing;
        // A start that fails leaves by another path than a run that ends, and must give back its
        // descriptors and child too.
        missing.argv = {(dir_ / "missing").string()};
        missing.output = sink;
        posix::Run(missing);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // With WNOHANG, waitpid gives 0 for a child still running and a pid for one not reaped. Only
    // -1 with ECHILD means that there is no child, and errno has to be read before another call
    // changes it.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessTest, AWaitLeavesTheProgramRunningAtItsDeadlineAndAChildGivenUpIsKilled) {
    // The local name hides the base class, hence the qualified posix::Receiver. Take ignores which
    // descriptor the bytes came from: the output goes to Sink::Null here, so what arrives is from
    // the errors.
    struct Receiver final : posix::Receiver {
        std::string got;
        void Take(int, const char* bytes, std::size_t size) noexcept override {
            got.append(bytes, size);
        }
    } receiver;
    // exec puts sleep in the shell's place under the same pid, so killing the child leaves no
    // grandchild behind.
    Program program = Shell("echo early >&2; exec sleep 1000");
    program.output = Sink::Null;
    const Launch launch(program);
    {
        Child child = launch.Start();
        ASSERT_TRUE(child.Started());
        // The deadline only ends the wait. The program is killed when child goes out of scope at
        // the end of the block, which is why the waitpid stands after it.
        const Ended ended = child.Wait(receiver, 50ms);
        EXPECT_EQ(ended.how, How::Running);
        EXPECT_EQ(receiver.got, "early\n");
        EXPECT_GE(child.errors(), 0);  // still open: the program holds it
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // killed and reaped
}

TEST_F(ProcessTest, RunsTheWaitersTaskWhileTheProgramRuns) {
    int calls = 0;
    Program program = Shell("read line; echo \"$line\"");
    program.input = Input::Bytes("typed\n");
    const Launch launch(program);
    Child child = launch.Start();
    // The task is a plain function with a void pointer, so the counter is passed by address and
    // the lambda captures nothing. How often it runs depends on timing, so only one call is
    // required below.
    const Ended ended = child.Finish([](void* count) { ++*static_cast<int*>(count); }, &calls, 1ms);
    EXPECT_EQ(ended.output, "typed\n");
    EXPECT_GE(calls, 1);
}

}  // namespace
}  // namespace ormeau::posix
