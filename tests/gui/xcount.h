// Counts of the X and cairo resources the editor makes, taken by wrapping the
// library calls at link time (-Wl,--wrap=...). The test's own connection and
// windows use the __real_ functions and are not counted.
#pragma once

#include <X11/Xlib.h>
#include <cairo.h>

#include <cstddef>

extern "C" {
Display *__real_XOpenDisplay(const char *name);
int __real_XCloseDisplay(Display *d);
Window __real_XCreateWindow(Display *d, Window parent, int x, int y, unsigned w, unsigned h, unsigned border,
                            int depth, unsigned cls, Visual *visual, unsigned long mask,
                            XSetWindowAttributes *attr);
}

namespace xcount {

struct Counts {
    int opened = 0;       // successful XOpenDisplay calls
    int openFailed = 0;   // XOpenDisplay calls that found no server
    int closed = 0;       // XCloseDisplay calls
    int windows = 0;      // XCreateWindow calls
    int windowsGone = 0;  // XDestroyWindow calls
    int panelDecodes = 0; // 1800 x 260 image surfaces made (the decoded picture)
};

Counts &counts();
void reset();
// cairo surfaces the editor created that are not yet freed.
std::size_t liveSurfaces();

} // namespace xcount
