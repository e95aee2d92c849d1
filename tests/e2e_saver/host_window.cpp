// A window that another program draws into, as XScreenSaver makes one for a
// hack: a top-level window of the given size and colour on the display of
// $DISPLAY. Prints its id (decimal) once it is mapped, then keeps it until
// killed. Usage: host_window WIDTH HEIGHT RRGGBB
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: host_window WIDTH HEIGHT RRGGBB\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 3;
    const unsigned width = static_cast<unsigned>(std::atoi(argv[1]));
    const unsigned height = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned long colour = std::strtoul(argv[3], nullptr, 16);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    // Placed where it is asked to be, with no frame: no window manager runs.
    attributes.override_redirect = True;
    attributes.event_mask = StructureNotifyMask;
    const Window window = XCreateWindow(
        display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XStoreName(display, window, "host");
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            std::printf("%lu\n", window);
            std::fflush(stdout);
        }
    }
}
