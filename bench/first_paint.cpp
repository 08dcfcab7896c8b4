// first_paint WINDOW LEFT TOP WIDTH HEIGHT TIMEOUT_MS: watches a rectangle of
// an X window (in pixels from the top left of the window) until the window
// shows a list's top row there: its light background and darker text, or,
// with the environment's FIRST_PAINT_LIGHT=1, the background alone (an empty
// list). Prints the moment it was seen, in nanoseconds of
// CLOCK_REALTIME (as `date +%s%N`), and exits 0; exits 1 after the timeout.
// It asks the X server for the pixels every half millisecond, so the moment
// is the one the X server has them, as a user's eyes would.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long NowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;  // a window not yet mapped refuses XGetImage: tried again
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: first_paint WINDOW LEFT TOP WIDTH HEIGHT TIMEOUT_MS\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int left = std::atoi(argv[2]), top = std::atoi(argv[3]);
    const unsigned width = static_cast<unsigned>(std::atoi(argv[4]));
    const unsigned height = static_cast<unsigned>(std::atoi(argv[5]));
    const long long deadline = NowNs() + std::atoll(argv[6]) * 1'000'000LL;
    const char* light = std::getenv("FIRST_PAINT_LIGHT");
    const bool wantLight = light != nullptr && light[0] == '1';
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "first_paint: no X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    while (NowNs() < deadline) {
        XImage* image = XGetImage(display, window, left, top, width, height, AllPlanes, ZPixmap);
        if (image != nullptr) {
            // The list's background (white) and, unless it is empty, the
            // text of its top row (any colour well darker than the
            // background): a window not yet painted is one colour.
            bool background = false, text = false;
            for (unsigned y = 0; y < height; ++y) {
                for (unsigned x = 0; x < width; ++x) {
                    const unsigned long p =
                        XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
                    const unsigned sum = ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
                    background = background || sum >= 3 * 240;
                    text = text || sum <= 3 * 160;
                }
            }
            const bool seen = background && (wantLight || text);
            XDestroyImage(image);
            if (seen) {
                std::printf("%lld\n", NowNs());
                XCloseDisplay(display);
                return 0;
            }
        }
        const timespec pause{0, 500'000};
        ::nanosleep(&pause, nullptr);
    }
    XCloseDisplay(display);
    return 1;
}
