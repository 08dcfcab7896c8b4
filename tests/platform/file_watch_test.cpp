// The watch on the system hosts file, over a real directory: every way a
// program changes the file is seen, and a change of another file is not.
#include "platform/file_watch.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::TempDir;

class Watch : public ::testing::Test {
protected:
    Watch() : path(dir / "hosts") {
        dir.Write("hosts", "127.0.0.1 localhost\n");
        watch.Watch(path, [this] { ++calls; });
    }
    // Runs the event loop until `changed` was called once more, or for at most
    // a second; true when it was.
    bool SeenWithinASecond() {
        const int before = calls;
        QElapsedTimer timer;
        timer.start();
        while (calls == before && timer.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // A burst gives one call: none follows it.
        const int after = calls;
        for (QElapsedTimer quiet; !quiet.isValid() || quiet.elapsed() < 100;) {
            if (!quiet.isValid()) quiet.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_EQ(calls, after) << "one call for one burst";
        return calls > before;
    }
    static void WriteInPlace(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

    TempDir dir;
    std::string path;
    InotifyFileWatch watch;
    int calls = 0;
};

TEST_F(Watch, SeesEveryWayTheFileChanges) {
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"written in place", [&] { WriteInPlace(path, "10.0.0.1 a\n"); }},
        {"replaced by a rename",
         [&] {
             dir.Write(".hosts.new", "10.0.0.2 b\n");
             std::filesystem::rename(dir / ".hosts.new", path);
         }},
        // The new file has a watch of its own.
        {"written in place after the rename", [&] { WriteInPlace(path, "10.0.0.3 c\n"); }},
        {"removed", [&] { std::filesystem::remove(path); }},
        {"created again", [&] { WriteInPlace(path, "10.0.0.4 d\n"); }},
        {"appended to after it came back",
         [&] { std::ofstream(path, std::ios::binary | std::ios::app) << "10.0.0.5 e\n"; }},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_TRUE(SeenWithinASecond()) << step.what;
    }
}

TEST_F(Watch, AnotherFileOfTheDirectoryIsNotTheFile) {
    dir.Write("hosts.allow", "ALL: LOCAL\n");
    dir.Write("hosts~", "x\n");
    std::filesystem::rename(dir / "hosts~", dir / "hosts.old");
    EXPECT_FALSE(SeenWithinASecond());
}

// A file bind-mounted over the name while the window runs (a container
// runtime, or `mount --bind` by hand), then taken off: no file or directory
// that inotify watches changes, yet the file under the name did. Run inside
// a private mount namespace (in_namespace.sh).
TEST_F(Watch, SeesAFileMountedOverTheNameAndTakenOff) {
    if (std::getenv("ORMEAU_BIND_MOUNTED") == nullptr) GTEST_SKIP() << "no mount namespace";
    const std::string other = dir / "other-hosts";
    dir.Write("other-hosts", "10.0.0.9 monte.test\n");
    ASSERT_EQ(::mount(other.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    EXPECT_TRUE(SeenWithinASecond()) << "mounted over";
    // The mounted file is the one watched from now on.
    WriteInPlace(path, "10.0.0.10 ecrit.test\n");
    EXPECT_TRUE(SeenWithinASecond()) << "the mounted file written";
    ASSERT_EQ(::umount(path.c_str()), 0) << std::strerror(errno);
    EXPECT_TRUE(SeenWithinASecond()) << "taken off";
    WriteInPlace(path, "10.0.0.11 dessous.test\n");
    EXPECT_TRUE(SeenWithinASecond()) << "the file under it written";
}

}  // namespace
}  // namespace ormeau

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
