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

TEST(ApacheAcceptsTheDirectives, EachNameIsServedFromItsDirectory) {
    // scripts/setup.sh test installs apache2: its absence is a failure.
    ASSERT_EQ(access(kApache, X_OK), 0) << kApache << " is not installed (scripts/setup.sh test)";
    const std::vector<std::string> modules = {"mod_mpm_event.so", "mod_authz_core.so",
                                              "mod_dir.so"};
    for (const auto& module : modules) {
        ASSERT_TRUE(fs::exists(fs::path(kModules) / module))
            << "the Apache module " << module << " is missing from " << kModules;
    }

    testing::TempDir temp;
    const fs::path base = temp.path();
    {
        const RunResult version = RunToEnd({kApache, "-v"}, base / "version.log");
        ASSERT_EQ(version.status, 0) << kApache << " -v does not run: " << version.output;
    }
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0) << "no free loopback port";
    const std::string address = "127.0.0.1:" + std::to_string(port);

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

    const fs::path tree = base / "www";
    fs::create_directories(tree);
    for (const fs::path& dir : {base / "run", base / "logs"}) fs::create_directories(dir);
    for (const Site& site : sites) {
        const fs::path dir = tree / site.directory;
        fs::create_directories(dir);
        ASSERT_NO_FATAL_FAILURE(
            WriteFile(dir / "index.html", "directory:" + site.directory + "\n"));
    }
    OpenToAll(base);
    for (const auto& entry : fs::recursive_directory_iterator(tree)) OpenToAll(entry.path());
    OpenToAll(tree);

    HostList list;
    for (const Site& site : sites) list.push_back(address + " " + site.name);
    // Root written the Windows way, with a trailing backslash.
    const std::string directives = VirtualHostDirectives(list, "webmaster", tree.string() + "\\");

    const std::string b = base.string();
    const std::string conf =
        "ServerRoot \"" + b + "\"\n" + "DefaultRuntimeDir \"" + b + "/run\"\n" + "PidFile \"" + b +
        "/run/apache2.pid\"\n" + "Mutex file:" + b + "/run default\n" + "ErrorLog \"" + b +
        "/logs/error.log\"\n" + "LogLevel warn\n" + "LoadModule mpm_event_module " + kModules +
        "/mod_mpm_event.so\n" + "LoadModule authz_core_module " + kModules +
        "/mod_authz_core.so\n" + "LoadModule dir_module " + kModules + "/mod_dir.so\n" +
        UserAndGroupLines() + "Listen " + address + "\n" + "ServerName localhost\n" +
        "DirectoryIndex index.html\n" + "<Directory />\n    Require all denied\n</Directory>\n" +
        "<Directory \"" + tree.string() + "\">\n    Require all granted\n</Directory>\n" + "\n" +
        directives;
    const fs::path confPath = base / "apache2.conf";
    ASSERT_NO_FATAL_FAILURE(WriteFile(confPath, conf));
    OpenToAll(confPath);

    const RunResult check = RunToEnd({kApache, "-t", "-f", confPath.string()}, base / "check.log");
    ASSERT_EQ(check.status, 0) << check.output << "\n--- configuration ---\n" << conf;
    ASSERT_NE(check.output.find("Syntax OK"), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("does not exist"), std::string::npos) << check.output;

    RunningServer server(confPath.string(), base / "server.log");
    ASSERT_TRUE(server.started()) << "cannot start " << kApache;
    bool listening = false;
    for (int attempt = 0; attempt < 100 && !listening; ++attempt) {
        const int fd = ConnectLoopback(port);
        if (fd >= 0) {
            close(fd);
            listening = true;
        } else if (server.Exited()) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(listening) << "the server did not listen on " << address << "\n"
                           << ReadFile(base / "server.log") << ReadFile(base / "logs/error.log");

    for (const Site& site : sites) {
        SCOPED_TRACE(site.name);
        const Response response = Get(port, site.name);
        EXPECT_NE(response.statusLine.find(" 200 "), std::string::npos)
            << response.statusLine << "\n"
            << ReadFile(base / "logs/error.log");
        EXPECT_EQ(response.body, "directory:" + site.directory + "\n");
    }
}

}  // namespace
}  // namespace ormeau
