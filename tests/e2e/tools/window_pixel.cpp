// window_pixel NAME [X Y]: finds the mapped window called NAME on the X
// server of $DISPLAY and prints the colour of one of its pixels (the centre
// when no point is given) as "R G B" in 0..255.
// window_pixel --close NAME: asks that window to close, as its close button
// would.
// window_pixel --type NAME TEXT: gives that window the keyboard focus and
// types TEXT (ASCII letters, digits, '.', ' ' and '_') into it, then presses
// Return.
// Exit code 0 when done, 1 when there is no such mapped window or its pixels
// cannot be read, 2 on wrong arguments.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

Window FindByName(Display* display, Window window, const char* name, int depth) {
    // The name's bytes as set, whatever text type it was stored with.
    XTextProperty title{};
    if (XGetWMName(display, window, &title) && title.value) {
        const bool match = title.nitems == std::strlen(name) && std::memcmp(title.value, name, title.nitems) == 0;
        XFree(title.value);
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

// The window manager's close request.
void Close(Display* display, Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
}

// A key pressed and released in the window, as the server would send it;
// with Shift held when the key's plain symbol is another one.
void Stroke(Display* display, Window window, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    int keysyms = 0;
    KeySym* map = XGetKeyboardMapping(display, code, 1, &keysyms);
    const unsigned state = map && keysyms > 0 && map[0] != sym ? ShiftMask : 0;
    if (map) XFree(map);
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = display;
        e.xkey.window = window;
        e.xkey.root = DefaultRootWindow(display);
        e.xkey.subwindow = None;
        e.xkey.time = CurrentTime;
        e.xkey.same_screen = True;
        e.xkey.keycode = code;
        e.xkey.state = state;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        XSync(display, False);
        // Held as a hand holds it: a game reading the keys once a frame sees
        // it down in a frame of its own.
        usleep(60000);
    }
}

// A window may go while keys are still sent to it (its game ends on the
// Return typed into it): the server's BadWindow is then no failure.
int IgnoreGoneWindow(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow) return 0;
    std::fprintf(stderr, "X error %d (request %d)\n", e->error_code, e->request_code);
    std::exit(1);
}

void Type(Display* display, Window window, const char* text) {
    XSetErrorHandler(IgnoreGoneWindow);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    for (const char* p = text; *p; ++p) {
        const char name[2] = {*p, 0};
        const KeySym sym = *p == '.' ? XK_period : *p == ' ' ? XK_space : *p == '_' ? XK_underscore : XStringToKeysym(name);
        Stroke(display, window, sym);
    }
    Stroke(display, window, XK_Return);
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::strcmp(argv[1], "--close") == 0;
    const bool type = argc == 4 && std::strcmp(argv[1], "--type") == 0;
    if (argc != 2 && argc != 4 && !close) {
        std::fprintf(stderr, "usage: %s NAME [X Y] | --close NAME | --type NAME TEXT\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window window = FindByName(display, DefaultRootWindow(display), argv[close || type ? 2 : 1], 0);
    if (!window) {
        XCloseDisplay(display);
        return 1;
    }
    if (close) {
        Close(display, window);
        XCloseDisplay(display);
        return 0;
    }
    if (type) {
        Type(display, window, argv[3]);
        XCloseDisplay(display);
        return 0;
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
