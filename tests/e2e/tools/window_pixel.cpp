// window_pixel NAME [X Y]: finds the mapped window called NAME on the X
// server of $DISPLAY and prints the colour of one of its pixels (the centre
// when no point is given) as "R G B" in 0..255. Exit code 0 when printed, 1
// when there is no such mapped window or its pixels cannot be read, 2 on
// wrong arguments.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

Window FindByName(Display* display, Window window, const char* name, int depth) {
    char* title = nullptr;
    if (XFetchName(display, window, &title) && title) {
        const bool match = std::strcmp(title, name) == 0;
        XFree(title);
        if (match) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable) return window;
        }
    }
    if (depth > 8) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = FindByName(display, children[i], name, depth + 1);
    if (children) XFree(children);
    return found;
}

// One channel of a pixel value as 0..255, from the visual's mask.
unsigned Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return unsigned(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s NAME [X Y]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window window = FindByName(display, DefaultRootWindow(display), argv[1], 0);
    if (!window) {
        XCloseDisplay(display);
        return 1;
    }
    XWindowAttributes a;
    XGetWindowAttributes(display, window, &a);
    const int x = argc == 4 ? std::atoi(argv[2]) : a.width / 2;
    const int y = argc == 4 ? std::atoi(argv[3]) : a.height / 2;
    if (x < 0 || y < 0 || x >= a.width || y >= a.height) {
        XCloseDisplay(display);
        return 2;
    }
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        XCloseDisplay(display);
        return 1;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    std::printf("%u %u %u\n", Channel(pixel, a.visual->red_mask), Channel(pixel, a.visual->green_mask),
                Channel(pixel, a.visual->blue_mask));
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
