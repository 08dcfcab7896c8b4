// Times a key through the X server until a region of a window changes on
// screen: the region is read (XGetImage) before the key, then the key is sent
// by `xdotool key`, and the region is read again until it differs. One figure
// a line, in milliseconds, for each of `count` presses, a tenth of a second
// apart; the start of xdotool counts in each figure, so that they are bounds
// from above.
//
// Usage: x_change_probe <window id> <x> <y> <width> <height> <key> <count>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

static double Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static char* Grab(Display* d, Window w, int x, int y, unsigned width, unsigned height,
                  size_t* size) {
    XImage* image = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return nullptr;
    *size = (size_t)image->bytes_per_line * (size_t)image->height;
    char* copy = static_cast<char*>(std::malloc(*size));
    if (copy != nullptr) memcpy(copy, image->data, *size);
    XDestroyImage(image);
    return copy;
}

int main(int argc, char** argv) {
    if (argc != 8) {
        fprintf(stderr, "usage: %s <window> <x> <y> <width> <height> <key> <count>\n", argv[0]);
        return 2;
    }
    const Window w = (Window)strtoul(argv[1], nullptr, 0);
    const int x = atoi(argv[2]), y = atoi(argv[3]);
    const unsigned width = (unsigned)atoi(argv[4]), height = (unsigned)atoi(argv[5]);
    const int count = atoi(argv[7]);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    for (int i = 0; i < count; ++i) {
        size_t size = 0, now = 0;
        char* before = Grab(d, w, x, y, width, height, &size);
        if (before == nullptr) return 1;
        const double t0 = Now();
        const pid_t child = fork();
        if (child == 0) {
            execlp("xdotool", "xdotool", "key", "--clearmodifiers", argv[6],
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        double elapsed = -1;
        for (;;) {
            char* after = Grab(d, w, x, y, width, height, &now);
            const int changed =
                after != nullptr && (now != size || memcmp(before, after, size) != 0);
            free(after);
            if (changed) {
                elapsed = Now() - t0;
                break;
            }
            if (Now() - t0 > 3000) break;
        }
        waitpid(child, nullptr, 0);
        free(before);
        printf("%.3f\n", elapsed);
        fflush(stdout);
        usleep(100000);
    }
    XCloseDisplay(d);
    return 0;
}
