// A running nscd is told after a write of the system hosts file: a stand-in
// nscd (a script recording its arguments) and its socket in a temporary
// directory.
#include "privileged/name_cache.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/fakes.h"

namespace ormeau::hostsfile {
namespace {

using testing::TempDir;

TEST(NameCache, ARunningNscdIsToldToReadTheHostsFileAgain) {
    TempDir dir;
    NameCache cache{dir / "nscd", dir / "socket"};
    dir.Write("nscd",
              "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/told\"\nexit ${NSCD_EXIT:-0}\n");
    ::chmod(cache.program.c_str(), 0755);

    // No socket: nscd does not run, and is not started.
    EXPECT_FALSE(TellNameCache(cache));
    EXPECT_FALSE(dir.Exists("told"));

    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    ASSERT_LT(cache.socket.size(), sizeof at.sun_path);
    std::memcpy(at.sun_path, cache.socket.c_str(), cache.socket.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_TRUE(TellNameCache(cache));
    EXPECT_EQ(dir.Read("told"), "-i hosts\n");

    // An nscd that refuses (not root, say) is no failure: false, once run.
    dir.Write("nscd", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/told\"\nexit 1\n");
    EXPECT_FALSE(TellNameCache(cache));
    EXPECT_EQ(dir.Read("told"), "-i hosts\n-i hosts\n");
    // A missing program: nothing run.
    EXPECT_FALSE(TellNameCache({dir / "absent", cache.socket}));
    ::close(listening);
}

}  // namespace
}  // namespace ormeau::hostsfile
