// A stand-in for the hosts helper's reading, for the tests of the route
// through pkexec: it waits, as the helper does, for a read lock on the file
// on its standard input (the program holds a write lock until the content is
// whole), checks that the program sealed it by then, and copies that file
// from its start to the file named by its argument.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(STDIN_FILENO, F_SETLKW, &whole) != 0) {
        if (errno != EINTR) return 3;
    }
    constexpr int kWhole = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;
    const int seals = ::fcntl(STDIN_FILENO, F_GET_SEALS);
    if (seals < 0 || (seals & kWhole) != kWhole) return 8;
    const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return 4;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(STDIN_FILENO, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 5;
        if (n == 0) break;
        if (::write(out, buffer, static_cast<std::size_t>(n)) != n) return 6;
        at += n;
    }
    return ::close(out) == 0 ? 0 : 7;
}
