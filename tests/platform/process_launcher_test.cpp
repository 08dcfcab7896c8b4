// ProcessLauncher with real processes: a small helper program records the
// argv it was started with, from directories whose names a shell would take
// apart.
#include "platform/process_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fakes.h"

namespace ormeau {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Waits, a bounded while, for a file that another process writes in one step.
bool WaitForFile(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> SplitNul(const std::string& bytes) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (auto end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        out.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// True when this process has no child at all, running or zombie.
bool HasNoChild() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Each test runs in a fresh working directory, where a shell that took a path
// apart would leave its "pwned" file.
class ProcessLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(oldCwd_); }

    // A copy of the helper in a new directory `name` of the working directory.
    std::string InstallHelper(const std::string& name) {
        const fs::path target = dir_.path() / name / "record_args";
        fs::create_directories(target.parent_path());
        fs::copy_file(RECORD_ARGS_PATH, target);
        fs::permissions(target, fs::perms::owner_all);
        return target.string();
    }

    // Starts `command` with the helper's record going to `record`, and returns
    // the argv it recorded.
    std::vector<std::string> RunAndRecord(const Command& command) {
        const ScopedEnv env("ORMEAU_RECORD", record_);
        launcher_.RunCommand(command, {});
        EXPECT_TRUE(WaitForFile(record_)) << command.commandLine;
        return SplitNul(dir_.Read("record"));
    }

    bool Pwned() const {
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
            if (entry.path().filename() == "pwned") return true;
        }
        return fs::exists(oldCwd_ / "pwned");
    }

    TempDir dir_;
    fs::path oldCwd_;
    std::string record_ = dir_ / "record";
    ProcessLauncher launcher_;
};

TEST_F(ProcessLauncherTest, PassesPathsAndArgumentsUnchangedWhateverTheyHold) {
    const std::vector<std::string> names = {
        "with blanks",
        "double\"quote and 'single'",
        "semi;colon; touch pwned",
        "$(touch pwned)",
        "amp & touch pwned &",
        "back`touch pwned`tick",
        "pipe | touch pwned > out",
        "star * and ? and ~",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        fs::remove(record_);
        const std::string program = InstallHelper(name);
        const std::vector<std::string> arguments = {
            dir_ / (name + ".conf"),
            "\"$(touch pwned)\" ; touch pwned & 'x' `touch pwned`",
            "",
            "line\nbreak\ttab",
        };
        const Command command{program, arguments, "\"" + program + "\""};
        std::vector<std::string> expected = {program};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(RunAndRecord(command), expected);
    }
    EXPECT_FALSE(Pwned());
    EXPECT_TRUE(HasNoChild());
}

TEST_F(ProcessLauncherTest, LooksUpABareNameInPathAndKeepsItAsArgvZero) {
    const std::string program = InstallHelper("bin dir");
    fs::create_directory(dir_.path() / "empty");
    const ScopedEnv path("PATH", (dir_ / "empty") + ":" + fs::path(program).parent_path().string() +
                                     ":/usr/bin:/bin");
    EXPECT_EQ(RunAndRecord(Command{"record_args", {"a b"}, "\"record_args\" \"a b\""}),
              (std::vector<std::string>{"record_args", "a b"}));
}

TEST_F(ProcessLauncherTest, RunsARelativePathAgainstTheWorkingDirectory) {
    InstallHelper("rel");
    EXPECT_EQ(RunAndRecord(Command{"rel/record_args", {}, "\"rel/record_args\""}),
              (std::vector<std::string>{"rel/record_args"}));
}

TEST_F(ProcessLauncherTest, FailsAtOnceWhenTheProgramCannotStart) {
    dir_.Write("not executable", "#!/bin/sh\nexit 0\n");
    dir_.Write("no format", "just text\n");
    fs::permissions(dir_.path() / "no format", fs::perms::owner_all);
    fs::create_directory(dir_.path() / "a directory");
    fs::create_directory(dir_.path() / "path dir");
    fs::create_directory(dir_.path() / "path dir" / "dir_in_path");
    dir_.Write("path dir/plain_in_path", "#!/bin/sh\nexit 0\n");
    const ScopedEnv path("PATH", dir_ / "path dir");

    struct Case {
        std::string program;
        int number;
    };
    const std::vector<Case> cases = {
        {"", failure::kCannotStart},
        {dir_ / "missing", failure::kFileNotFound},
        {dir_ / "missing dir/program", failure::kFileNotFound},
        {"no_such_program_anywhere", failure::kFileNotFound},
        {dir_ / "a directory", failure::kPermissionDenied},
        {dir_ / "not executable", failure::kPermissionDenied},
        {dir_ / "no format", failure::kCannotStart},
        {"dir_in_path", failure::kFileNotFound},
        {"plain_in_path", failure::kPermissionDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const Command command{c.program, {"arg"}, "\"" + c.program + "\" \"arg\""};
        try {
            launcher_.RunCommand(command, {});
            ADD_FAILURE() << "started";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), c.number);
            EXPECT_EQ(f.subject(), command.commandLine);
        }
        EXPECT_TRUE(HasNoChild());
    }
}

TEST_F(ProcessLauncherTest, ReturnsWhileTheProgramRunsAndLeavesNoChild) {
    const std::string program = InstallHelper("gated");
    const std::string gate = dir_ / "gate";
    {
        const ScopedEnv env("ORMEAU_GATE", gate);
        const ScopedEnv recordEnv("ORMEAU_RECORD", record_);
        launcher_.RunCommand(Command{program, {"x"}, "\"" + program + "\" \"x\""}, {});
    }
    // The program waits for the gate, which does not exist yet: RunCommand
    // came back while it runs, and it is no child of this process.
    ASSERT_TRUE(WaitForFile(record_ + ".started"));
    const pid_t pid = std::stoi(dir_.Read("record.started"));
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_FALSE(dir_.Exists("record"));
    EXPECT_TRUE(HasNoChild());

    dir_.Write("gate", "");
    ASSERT_TRUE(WaitForFile(record_));
    EXPECT_EQ(SplitNul(dir_.Read("record")), (std::vector<std::string>{program, "x"}));
    ASSERT_TRUE(WaitForFile(record_ + ".proc"));
    const std::string proc = dir_.Read("record.proc");
    EXPECT_NE(proc.find("session-leader=1\n"), std::string::npos) << proc;
    EXPECT_NE(proc.find("stdin-null=1\n"), std::string::npos) << proc;
    EXPECT_TRUE(HasNoChild());
}

// The event loop's part, played by the test: it waits on the descriptor the
// launcher hands over and then calls back, as the window's loop would.
class PolledWaiter final : public ReadWaiter {
public:
    void WhenReadable(int fd, std::function<void()> ready) override {
        pending_.push_back({fd, std::move(ready)});
    }
    // Runs every callback whose descriptor becomes readable within 10 s;
    // false when one never did.
    bool RunAll() {
        bool all = true;
        for (auto& [fd, ready] : pending_) {
            struct pollfd p {
                fd, POLLIN, 0
            };
            if (::poll(&p, 1, 10000) == 1) {
                ready();
            } else {
                all = false;
            }
        }
        pending_.clear();
        return all;
    }

private:
    std::vector<std::pair<int, std::function<void()>>> pending_;
};

// What this process writes on its standard error, captured in a file while
// the object lives.
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path) : saved_(::dup(STDERR_FILENO)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStderr() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

private:
    int saved_;
};

Command Shell(const std::string& script) {
    return Command{"/bin/sh", {"-c", script}, "\"/bin/sh\" -c"};
}

TEST_F(ProcessLauncherTest, ReportsAProgramThatEndsBadlyWhileWatched) {
    struct Case {
        std::string script;
        bool reported;
        bool signalled;
        int status;
        std::string lastLine;
    };
    const std::vector<Case> cases = {
        {"echo premier >&2; echo 'xdg-open: no method available' >&2; exit 1", true, false, 1,
         "xdg-open: no method available"},
        {"printf 'ligne\\r\\nsans fin de ligne' >&2; exit 4", true, false, 4, "sans fin de ligne"},
        {"echo dernière >&2; echo >&2; exit 2", true, false, 2, "dernière"},
        {"exit 78", true, false, 78, ""},
        {"kill -9 $$", true, true, 9, ""},
        {"echo 'arrêté' >&2; kill -TERM $$", true, true, 15, "arrêté"},
        {"echo 'tout va bien' >&2; exit 0", false, false, 0, ""},
        // Its child keeps the standard error open: the end is still seen.
        {"sleep 2 & echo fini >&2; exit 3", true, false, 3, "fini"},
    };
    PolledWaiter waiter;
    ProcessLauncher launcher(waiter, std::chrono::milliseconds(1500));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<ProgramEnd> ends;
        const auto started = std::chrono::steady_clock::now();
        {
            CapturedStderr capture(dir_ / "stderr");
            launcher.RunCommand(Shell(c.script),
                                [&](const ProgramEnd& end) { ends.push_back(end); });
            EXPECT_TRUE(ends.empty()) << "called from within RunCommand";
            EXPECT_TRUE(HasNoChild());
            EXPECT_TRUE(waiter.RunAll());
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400))
            << "the end is reported when it comes, not when the watch is over";
        ASSERT_EQ(ends.size(), c.reported ? 1U : 0U);
        if (c.reported) {
            EXPECT_EQ(ends[0].signalled, c.signalled);
            EXPECT_EQ(ends[0].status, c.status);
            EXPECT_EQ(ends[0].lastErrorLine, c.lastLine);
        }
        // The program's standard error went on to this process's.
        if (!c.lastLine.empty()) {
            EXPECT_NE(dir_.Read("stderr").find(c.lastLine), std::string::npos);
        }
        EXPECT_TRUE(HasNoChild());
    }
}

TEST_F(ProcessLauncherTest, AStartedWellIsToldOnceAndACommandWatchedToItsEndIsWatchedLonger) {
    struct Case {
        std::string script;
        bool toItsEnd;
        int started;  // calls of the started handler
        int failed;   // calls of the failure handler
    };
    // The short watch is 300 ms, the long one 3 s.
    const std::vector<Case> cases = {
        {"exit 0", false, 1, 0},          {"exit 3", false, 0, 1},
        {"sleep 1; exit 0", false, 1, 0},  // still runs when the watch ends
        {"sleep 1; exit 4", false, 1, 0},  // its late failure goes unseen
        {"sleep 1; exit 4", true, 0, 1},   // watched on: seen
        {"sleep 1; exit 0", true, 1, 0},
    };
    PolledWaiter waiter;
    ProcessLauncher launcher(waiter, std::chrono::milliseconds(300), std::chrono::seconds(3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script + (c.toItsEnd ? " (to its end)" : ""));
        int started = 0;
        int failed = 0;
        Command command = Shell(c.script);
        command.watchToItsEnd = c.toItsEnd;
        {
            CapturedStderr capture(dir_ / "stderr");
            launcher.RunCommand(
                command, [&](const ProgramEnd&) { ++failed; }, [&] { ++started; });
            EXPECT_EQ(started + failed, 0) << "called from within RunCommand";
            EXPECT_TRUE(waiter.RunAll());
        }
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(failed, c.failed);
        EXPECT_TRUE(HasNoChild());
    }
}

TEST_F(ProcessLauncherTest, LeavesAProgramThatStillRunsWhenTheWatchEnds) {
    PolledWaiter waiter;
    ProcessLauncher launcher(waiter, std::chrono::milliseconds(300));
    std::vector<ProgramEnd> ends;
    // After the watch the program writes far more than a pipe holds on its
    // standard error, then fails: nothing blocks it, nothing is reported.
    const std::string script =
        "echo $$ > pid; sleep 1; head -c 1000000 /dev/zero | tr '\\0' x >&2; "
        "echo >&2; touch done; exit 5";
    {
        CapturedStderr capture(dir_ / "stderr");
        launcher.RunCommand(Shell(script), [&](const ProgramEnd& end) { ends.push_back(end); });
        EXPECT_TRUE(waiter.RunAll());
        EXPECT_TRUE(ends.empty());
        ASSERT_TRUE(WaitForFile(dir_ / "pid"));
        const pid_t pid = std::stoi(dir_.Read("pid"));
        EXPECT_EQ(::kill(pid, 0), 0) << "the program still runs after the watch";
        EXPECT_TRUE(HasNoChild());
        ASSERT_TRUE(WaitForFile(dir_ / "done"));
        // The program has ended, and no process waits for it in vain.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(::kill(pid, 0), 0) << "the program is reaped once it ends";
    }
    EXPECT_TRUE(ends.empty());
    // Its late standard error was passed through whole.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::file_size(dir_ / "stderr") < 1000001 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(fs::file_size(dir_ / "stderr"), 1000001U);
}

TEST_F(ProcessLauncherTest, AProgramThatCannotStartFailsAtOnceAndIsNotWatched) {
    PolledWaiter waiter;
    ProcessLauncher launcher(waiter);
    bool called = false;
    const std::string missing = dir_ / "missing";
    try {
        launcher.RunCommand(Command{missing, {}, "\"" + missing + "\""},
                            [&](const ProgramEnd&) { called = true; });
        ADD_FAILURE() << "started";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kFileNotFound);
    }
    EXPECT_TRUE(waiter.RunAll());
    EXPECT_FALSE(called);
    EXPECT_TRUE(HasNoChild());
}

}  // namespace
}  // namespace ormeau
