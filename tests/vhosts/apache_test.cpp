// The generated directives, pasted into a real Apache configuration: the
// server accepts them, and each site name is served from the directory the
// generator derived for it. Runs the Debian apache2 binary on the loopback
// interface only; skipped when that binary or its modules are missing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fakes.h"
#include "vhosts/virtual_hosts.h"

extern char** environ;

namespace ormeau {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Starts `args` with its output and errors sent to `logPath`; the pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& logPath) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits at most `limit` for `pid`; its exit status, or nothing when it still runs.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs a short command to its end (killed after 30 s).
RunResult RunToEnd(const std::vector<std::string>& args, const fs::path& logPath) {
    RunResult result;
    const pid_t pid = Spawn(args, logPath);
    if (pid < 0) return result;
    std::optional<int> status = WaitFor(pid, std::chrono::seconds(30));
    if (!status) {
        kill(pid, SIGKILL);
        status = WaitFor(pid, std::chrono::seconds(5));
    }
    result.status = status.value_or(-1);
    result.output = ReadFile(logPath);
    return result;
}

// A port on the loopback interface that nothing listens on right now.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Response {
    std::string statusLine;
    std::string body;
};

// One GET of "/" with the given Host header; an empty status line on failure.
Response Get(int port, const std::string& host) {
    Response response;
    const int fd = ConnectLoopback(port);
    if (fd < 0) return response;
    const std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[4096];
    while (raw.size() < (1u << 20)) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) return response;
    response.statusLine = raw.substr(0, raw.find("\r\n"));
    response.body = raw.substr(headEnd + 4);
    return response;
}

// The server in the foreground as a child of the test, stopped and waited for
// however the test ends.
class RunningServer {
public:
    RunningServer(const std::string& conf, const fs::path& logPath)
        : pid_(Spawn({kApache, "-f", conf, "-DFOREGROUND"}, logPath)) {}
    ~RunningServer() { Stop(); }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    bool started() const { return pid_ > 0; }
    bool Exited() {
        if (pid_ <= 0) return true;
        if (WaitFor(pid_, std::chrono::milliseconds(0))) {
            pid_ = -1;
            return true;
        }
        return false;
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!WaitFor(pid_, std::chrono::seconds(10))) {
            kill(pid_, SIGKILL);
            WaitFor(pid_, std::chrono::seconds(5));
        }
        pid_ = -1;
    }

private:
    pid_t pid_;
};

// Makes `path` readable and, for directories, searchable by every user: the
// server's children run as another user when the test runs as root.
void OpenToAll(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::add);
    if (fs::is_directory(path)) {
        fs::permissions(path,
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
    }
}

std::string UserAndGroupLines() {
    if (geteuid() != 0) return {};
    const passwd* user = getpwnam("www-data");
    if (user == nullptr) user = getpwnam("nobody");
    if (user == nullptr) return {};
    return "User " + std::string(user->pw_name) + "\nGroup #" + std::to_string(user->pw_gid) + "\n";
}

// A private Apache configuration in a temporary directory: a document tree,
// the generated directives included after the server's own lines, the
// server listening on one loopback port.
class ApacheSetup {
public:
    ApacheSetup() : base_(temp_.path()), tree_(base_ / "www") {
        fs::create_directories(tree_);
        for (const fs::path& dir : {base_ / "run", base_ / "logs"}) fs::create_directories(dir);
        port_ = FreeLoopbackPort();
    }

    const fs::path& base() const { return base_; }
    const fs::path& tree() const { return tree_; }
    int port() const { return port_; }

    // Makes `directory` (under the tree) with an index naming it.
    void AddSite(const std::string& directory) {
        const fs::path dir = tree_ / directory;
        fs::create_directories(dir);
        WriteFile(dir / "index.html", "directory:" + directory + "\n");
    }

    // Writes the configuration that includes `directives` from a file of its
    // own, as a pasted site file is; returns its text.
    std::string Write(const std::string& directives) {
        OpenToAll(base_);
        for (const auto& entry : fs::recursive_directory_iterator(tree_)) OpenToAll(entry.path());
        OpenToAll(tree_);
        const fs::path sitePath = base_ / "sites.conf";
        WriteFile(sitePath, directives);
        OpenToAll(sitePath);
        const std::string b = base_.string();
        const std::string conf =
            "ServerRoot \"" + b + "\"\n" + "DefaultRuntimeDir \"" + b + "/run\"\n" + "PidFile \"" +
            b + "/run/apache2.pid\"\n" + "Mutex file:" + b + "/run default\n" + "ErrorLog \"" + b +
            "/logs/error.log\"\n" + "LogLevel warn\n" + "LoadModule mpm_event_module " + kModules +
            "/mod_mpm_event.so\n" + "LoadModule authz_core_module " + kModules +
            "/mod_authz_core.so\n" + "LoadModule dir_module " + kModules + "/mod_dir.so\n" +
            UserAndGroupLines() + "Listen 127.0.0.1:" + std::to_string(port_) + "\n" +
            "ServerName localhost\n" + "DirectoryIndex index.html\n" +
            "<Directory />\n    Require all denied\n</Directory>\n" + "<Directory \"" +
            tree_.string() + "\">\n    Require all granted\n</Directory>\n" + "\n" + "Include \"" +
            sitePath.string() + "\"\n";
        confPath_ = base_ / "apache2.conf";
        WriteFile(confPath_, conf);
        OpenToAll(confPath_);
        return conf;
    }
    const fs::path& confPath() const { return confPath_; }

    RunResult Check() const {
        return RunToEnd({kApache, "-t", "-f", confPath_.string()}, base_ / "check.log");
    }

    std::string ErrorLog() const { return ReadFile(base_ / "logs/error.log"); }

private:
    testing::TempDir temp_;
    fs::path base_;
    fs::path tree_;
    fs::path confPath_;
    int port_ = -1;
};

// Waits until the server listens on `port`; false when it ended first.
bool WaitUntilListening(RunningServer& server, int port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ConnectLoopback(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (server.Exited()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void ExpectApacheInstalled() {
    // scripts/setup.sh test installs apache2: its absence is a failure.
    ASSERT_EQ(access(kApache, X_OK), 0) << kApache << " is not installed (scripts/setup.sh test)";
    const std::vector<std::string> modules = {"mod_mpm_event.so", "mod_authz_core.so",
                                              "mod_dir.so"};
    for (const auto& module : modules) {
        ASSERT_TRUE(fs::exists(fs::path(kModules) / module))
            << "the Apache module " << module << " is missing from " << kModules;
    }
}

TEST(ApacheAcceptsTheDirectives, EachNameIsServedFromItsDirectory) {
    ASSERT_NO_FATAL_FAILURE(ExpectApacheInstalled());
    ApacheSetup setup;
    const fs::path& base = setup.base();
    {
        const RunResult version = RunToEnd({kApache, "-v"}, base / "version.log");
        ASSERT_EQ(version.status, 0) << kApache << " -v does not run: " << version.output;
    }
    const int port = setup.port();
    ASSERT_GT(port, 0) << "no free loopback port";

    // The site names, one of each shape, and the directory (under the root)
    // each one should be served from.
    struct Site {
        std::string name;
        std::string directory;
    };
    const std::vector<Site> sites = {
        {"example.com", "example"},              // one period
        {"www.example.com", "example"},          // www-like
        {"blog.example.com", "example/blog"},    // sub-domain
        {"intranet", "intranet"},                // no period
        {"localhost", ""},                       // the root itself
        {"a.b.example.com", "a.b.example.com"},  // three periods
    };
    for (const Site& site : sites) ASSERT_NO_FATAL_FAILURE(setup.AddSite(site.directory));

    HostList list;
    for (const Site& site : sites) list.push_back("127.0.0.1 " + site.name);
    // Root written the Windows way, with a trailing backslash.
    const std::string directives =
        VirtualHostDirectives(list, "webmaster", setup.tree().string() + "\\");
    const std::string conf = setup.Write(directives);

    const RunResult check = setup.Check();
    ASSERT_EQ(check.status, 0) << check.output << "\n--- configuration ---\n" << conf << directives;
    ASSERT_NE(check.output.find("Syntax OK"), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("does not exist"), std::string::npos) << check.output;

    RunningServer server(setup.confPath().string(), base / "server.log");
    ASSERT_TRUE(server.started()) << "cannot start " << kApache;
    ASSERT_TRUE(WaitUntilListening(server, port))
        << "the server did not listen on " << port << "\n"
        << ReadFile(base / "server.log") << setup.ErrorLog();

    for (const Site& site : sites) {
        SCOPED_TRACE(site.name);
        const Response response = Get(port, site.name);
        EXPECT_NE(response.statusLine.find(" 200 "), std::string::npos)
            << response.statusLine << "\n"
            << setup.ErrorLog();
        EXPECT_EQ(response.body, "directory:" + site.directory + "\n");
    }
}

// The body that curl gets for http://NAME:PORT/ with NAME resolved to the
// loopback address; empty when the request fails.
std::string CurlBody(const fs::path& base, const std::string& name, int port) {
    const std::string p = std::to_string(port);
    const RunResult r = RunToEnd(
        {"/usr/bin/curl", "--silent", "--show-error", "--fail", "--max-time", "10", "--noproxy",
         "*", "--resolve", name + ":" + p + ":127.0.0.1", "http://" + name + ":" + p + "/"},
        base / "curl.log");
    return r.status == 0 ? r.output : "curl " + std::to_string(r.status) + ": " + r.output;
}

// Lists as users have them, the directives pasted into a file the server
// includes: the server accepts them, and each name of a valid entry on the
// loopback address is served by name from its directory.
TEST(ApacheAcceptsTheDirectives, AnyListTheProgramCanHold) {
    ASSERT_NO_FATAL_FAILURE(ExpectApacheInstalled());
    ASSERT_EQ(access("/usr/bin/curl", X_OK), 0) << "curl is not installed (scripts/setup.sh test)";

    // Random bytes, the same on every run: every byte but the line ends, and
    // lines built of the characters entries are made of.
    std::vector<std::string> randomLines;
    unsigned seed = 16;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const std::string pieces = "0123456789abcdef.:-_ \t#/\"<>[]%@w";
    for (int line = 0; line < 300; ++line) {
        std::string text;
        const unsigned length = next() % 40;
        for (unsigned i = 0; i < length; ++i) {
            char c = line % 2 ? static_cast<char>(next() % 256) : pieces[next() % pieces.size()];
            if (c == '\r' || c == '\n') c = ' ';
            text.push_back(c);
        }
        if (line % 3 == 0) text = "127.0.0.1 " + text;
        if (line % 3 == 1) text = "::1\t" + text;
        randomLines.push_back(text);
    }

    struct Served {
        std::string name;
        std::string directory;
    };
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::vector<Served> served;
    };
    const std::vector<Case> cases = {
        {"stock Debian 12 hosts",
         {"127.0.0.1\tlocalhost", "127.0.1.1\tdebian", "",
          "# The following lines are desirable for IPv6 capable hosts",
          "::1     localhost ip6-localhost ip6-loopback", "ff02::1 ip6-allnodes",
          "ff02::2 ip6-allrouters"},
         {{"localhost", ""}}},
        {"TABs, comments, aliases, IPv6",
         {"# sites", "127.0.0.1\twww.alpha.test\talpha.test  # the alpha site",
          "  127.0.0.1 \t blog.beta.test", "\t# 127.0.0.1 old.test", "::1\twww.alpha.test",
          "fe80::1 link.test", "127.0.0.1 my_site.test a-b.test"},
         {{"www.alpha.test", "alpha"},
          {"alpha.test", "alpha"},
          {"blog.beta.test", "beta/blog"},
          {"my_site.test", "my_site"},
          {"a-b.test", "my_site"}}},
        {"typing mistakes",
         {"127.0.0.1 www.gam ma.test", "127.0.0.1 http://www.delta.test/",
          "127.0.0.1 www.eps.test/", "127.0.0.300 x.test", "127.0.0.1", " ",
          "127.0.0.1 www.zeta.test", "127.0.0.1 www.zeta.test", "127.0.0.1 <Inconnu>",
          "127.0.0.1 \"q\".test", "127.0.0.1 site.test:8080"},
         {{"www.gam", "www"}, {"ma.test", "www"}, {"www.zeta.test", "zeta"}}},
        {"random bytes", randomLines, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApacheSetup setup;
        ASSERT_GT(setup.port(), 0) << "no free loopback port";
        for (const Served& s : c.served) ASSERT_NO_FATAL_FAILURE(setup.AddSite(s.directory));
        HostList list;
        for (const std::string& entry : c.entries) list.push_back(entry);
        const std::string directives =
            VirtualHostDirectives(list, "webmaster", setup.tree().string());
        setup.Write(directives);

        const RunResult check = setup.Check();
        ASSERT_EQ(check.status, 0) << check.output << "\n--- directives ---\n" << directives;
        ASSERT_NE(check.output.find("Syntax OK"), std::string::npos) << check.output;
        if (c.served.empty()) continue;

        RunningServer server(setup.confPath().string(), setup.base() / "server.log");
        ASSERT_TRUE(server.started()) << "cannot start " << kApache;
        ASSERT_TRUE(WaitUntilListening(server, setup.port()))
            << ReadFile(setup.base() / "server.log") << setup.ErrorLog();
        for (const Served& s : c.served) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(CurlBody(setup.base(), s.name, setup.port()),
                      "directory:" + s.directory + "\n")
                << setup.ErrorLog() << "\n--- directives ---\n"
                << directives;
        }
    }
}

}  // namespace
}  // namespace ormeau
