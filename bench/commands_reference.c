/* The reference of bench/commands.sh: what a plain C program does with the
 * same list file, with nothing but system calls.
 *
 *   commands_reference read LIST [BYTES]   reads LIST whole, then writes BYTES
 *                                          bytes (LIST's, again and again) on
 *                                          standard output: a command that
 *                                          reads the list and prints as much
 *   commands_reference flush LIST LINE     reads LIST, writes its bytes and
 *                                          LINE to LIST.new, fsync: writing
 *                                          and flushing the list file's bytes
 *   commands_reference add LIST LINE       the same, then renames LIST.new over
 *                                          LIST: a hosts tool's add
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* read_all(const char* path, size_t* size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return NULL;
    char* data = malloc((size_t)st.st_size + 1);
    size_t got = 0;
    for (;;) {
        ssize_t n = read(fd, data + got, (size_t)st.st_size + 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
        if (got == (size_t)st.st_size + 1) break;
    }
    close(fd);
    *size = got;
    return data;
}

static int write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) return -1;
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    size_t size = 0;
    char* list = read_all(argv[2], &size);
    if (list == NULL) return 1;
    if (strcmp(argv[1], "read") == 0) {
        unsigned long long bytes = argc > 3 ? strtoull(argv[3], NULL, 10) : 0;
        while (bytes > 0 && size > 0) {
            size_t piece = bytes < size ? (size_t)bytes : size;
            if (write_all(STDOUT_FILENO, list, piece) != 0) return 1;
            bytes -= piece;
        }
        return 0;
    }
    if (argc < 4) return 2;
    char path[4096];
    snprintf(path, sizeof path, "%s.new", argv[2]);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write_all(fd, list, size) != 0 || write_all(fd, argv[3], strlen(argv[3])) != 0 ||
        fsync(fd) != 0 || close(fd) != 0) {
        return 1;
    }
    if (strcmp(argv[1], "add") == 0) return rename(path, argv[2]) == 0 ? 0 : 1;
    return unlink(path) == 0 ? 0 : 1;
}
