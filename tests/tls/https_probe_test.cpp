// The HTTPS probe against a real TLS server (openssl s_server) serving a
// site certificate the authority signed.
#include "tls/https_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/fakes.h"
#include "tls/certificates.h"

namespace ormeau::tls {
namespace {

using ormeau::testing::TempDir;
using ::testing::HasSubstr;

// The zeroed address asks for port 0, so the kernel picks an unused port and getsockname reads it
// back. Nothing holds the port once the socket is closed, so a caller should use it straight away.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // The kernel fills in the port in network byte order, while callers work with host order.
    return ntohs(address.sin_port);
}

// Opens a plain TCP connection and drops it without a TLS handshake, which is enough to tell that
// something is listening.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

class HttpsProbe : public ::testing::Test {
protected:
    void SetUp() override {
        const NameLimits limits = LimitsFor({"www.alpha.test"});
        auto ca = MakeAuthority("alice", "poste-7", limits, std::time(nullptr));
        // This authority signs nothing; its root is the trust file that must not vouch for the
        // site.
        auto other = MakeAuthority("mallory", "ailleurs", limits, std::time(nullptr));
        // A failed assertion leaves SetUp with server_ still -1, so TearDown has no process to
        // stop.
        ASSERT_TRUE(ca && other);
        auto site = IssueSite(*ca.value, {"www.alpha.test", "alpha.test"}, std::time(nullptr));
        ASSERT_TRUE(site);
        dir_.Write("ca.pem", ca.value->root);
        dir_.Write("issuer.pem", ca.value->issuer.certificate);
        dir_.Write("other.pem", other.value->root);
        dir_.Write("site.pem", site.value->certificate);
        dir_.Write("site.key", site.value->key);
        // The port is chosen before the fork, so the child that listens on it and the parent that
        // probes it hold the same number.
        port_ = FreePort();
        server_ = ::fork();
        if (server_ == 0) {
            const std::string accept = "127.0.0.1:" + std::to_string(port_);
            // These strings are named so that the pointers given to execl still point at live text
            // during the call.
            const std::string cert = dir_ / "site.pem", key = dir_ / "site.key";
            const std::string chain = dir_ / "issuer.pem";
            ::execl(OPENSSL_PROGRAM, OPENSSL_PROGRAM, "s_server", "-quiet", "-accept",
                    accept.c_str(), "-cert", cert.c_str(), "-key", key.c_str(), "-cert_chain",
                    chain.c_str(), "-www", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The server needs time to start, so the port is tried up to 200 times, 20 ms apart: about
        // 4 seconds of sleep before giving up.
        for (int i = 0; i < 200 && !Accepts(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(Accepts(port_));
    }
    void TearDown() override {
        // A pid of -1 means that no child was started, and kill with -1 would signal every process
        // the user may signal.
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    // The address to connect to stays the loopback while the name to verify varies, so no test
    // name has to resolve.
    ProbeTarget Target(const std::string& name, const std::string& trust) const {
        ProbeTarget target;
        target.address = "127.0.0.1";
        target.name = name;
        target.port = port_;
        target.trustFile = dir_ / trust;
        return target;
    }

    TempDir dir_;
    int port_ = 0;
    pid_t server_ = -1;
};

TEST_F(HttpsProbe, TrustsASiteThatTheAuthoritySignedForThatName) {
    for (const char* name : {"www.alpha.test", "alpha.test"}) {
        const ProbeOutcome out = ProbeHttps(Target(name, "ca.pem"));
        EXPECT_TRUE(out.connected) << name;
        EXPECT_TRUE(out.trusted) << name << ": " << out.problem;
    }
}

TEST_F(HttpsProbe, SaysWhyWhenTheNameTheAuthorityOrTheServerIsWrong) {
    const ProbeOutcome otherName = ProbeHttps(Target("www.beta.test", "ca.pem"));
    EXPECT_TRUE(otherName.connected);
    EXPECT_FALSE(otherName.trusted);
    EXPECT_THAT(otherName.problem, HasSubstr("certificat non reconnu"));

    const ProbeOutcome otherAuthority = ProbeHttps(Target("www.alpha.test", "other.pem"));
    EXPECT_TRUE(otherAuthority.connected);
    EXPECT_FALSE(otherAuthority.trusted);
    EXPECT_THAT(otherAuthority.problem, HasSubstr("certificat non reconnu"));

    ProbeTarget closed = Target("www.alpha.test", "ca.pem");
    // A newly picked port has no listener, so the connection itself fails before any certificate
    // is seen.
    closed.port = FreePort();
    const ProbeOutcome none = ProbeHttps(closed);
    EXPECT_FALSE(none.connected);
    EXPECT_FALSE(none.trusted);
    EXPECT_THAT(none.problem, HasSubstr("connexion impossible"));

    ProbeTarget named = Target("www.alpha.test", "ca.pem");
    named.address = "www.alpha.test";  // never resolved
    EXPECT_THAT(ProbeHttps(named).problem, HasSubstr("adresse illisible"));
}

}  // namespace
}  // namespace ormeau::tls
