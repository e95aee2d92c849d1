// Prints "hidden" when the pointer's current image is wholly transparent and
// "shown" otherwise, on the display of $DISPLAY.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) return 3;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return 4;
    bool shown = false;
    for (int i = 0; i < image->width * image->height; ++i) {
        if ((image->pixels[i] >> 24) & 0xFF) shown = true;
    }
    std::puts(shown ? "shown" : "hidden");
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
