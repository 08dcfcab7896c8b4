// A program for the launcher tests. It writes its argv, each entry followed by
// a NUL, into the file named by ORMEAU_RECORD, and beside it "<record>.proc"
// with one "key=value" line per fact about how it was started. The record
// appears in one step (written aside, then renamed), so a reader never sees
// half of it.
//
// When ORMEAU_GATE names a file, it first writes "<record>.started" with its
// pid and waits (at most 30 s) for that file to exist.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool WriteInOneStep(const std::string& path, const std::string& bytes) {
    const std::string aside = path + ".part";
    {
        std::ofstream out(aside, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    return std::rename(aside.c_str(), path.c_str()) == 0;
}

bool StdinIsDevNull() {
    struct stat in {};
    struct stat null {};
    return ::fstat(STDIN_FILENO, &in) == 0 && ::stat("/dev/null", &null) == 0 &&
           S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev;
}

}  // namespace

int main(int argc, char** argv) {
    const char* record = std::getenv("ORMEAU_RECORD");
    if (record == nullptr) return 2;
    const std::string recordPath = record;

    if (const char* gate = std::getenv("ORMEAU_GATE")) {
        if (!WriteInOneStep(recordPath + ".started", std::to_string(::getpid()))) return 3;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::access(gate, F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string proc;
    proc += "session-leader=" + std::to_string(::getsid(0) == ::getpid()) + "\n";
    proc += "stdin-null=" + std::to_string(StdinIsDevNull()) + "\n";
    if (!WriteInOneStep(recordPath + ".proc", proc)) return 3;

    std::string args;
    for (int i = 0; i < argc; ++i) {
        args += argv[i];
        args += '\0';
    }
    return WriteInOneStep(recordPath, args) ? 0 : 3;
}
