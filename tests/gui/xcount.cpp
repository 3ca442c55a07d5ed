/*
 * Counts X connections, windows and cairo surfaces through link-time wrappers, each of which bumps
 * a shared counter and then calls the matching __real_ function. A set of surface pointers gains
 * each surface when it is created and loses it when its last reference is destroyed, so
 * liveSurfaces reports surfaces not yet freed. The counters and the set are function-local
 * statics, created on first use.
 */
#include "xcount.h"

#include <cairo-xlib.h>

#include <set>

namespace xcount {

namespace {
std::set<cairo_surface_t *> &live() {
    static std::set<cairo_surface_t *> s;
    return s;
}
} // namespace

Counts &counts() {
    static Counts c;
    return c;
}

// Only the counters go back to zero; surfaces still in the live set keep counting.
void reset() { counts() = Counts{}; }

std::size_t liveSurfaces() { return live().size(); }

} // namespace xcount

// Wrappers keep default visibility: the linker resolves the wrapped names in
// shared libraries too, and a hidden definition cannot serve those.
#define WRAP extern "C" __attribute__((visibility("default")))

extern "C" {
cairo_surface_t *__real_cairo_image_surface_create(cairo_format_t format, int width, int height);
cairo_surface_t *__real_cairo_xlib_surface_create(Display *d, Drawable w, Visual *v, int width, int height);
void __real_cairo_surface_destroy(cairo_surface_t *s);
int __real_XDestroyWindow(Display *d, Window w);
}

WRAP Display *__wrap_XOpenDisplay(const char *name) {
    Display *d = __real_XOpenDisplay(name);
    // The ternary picks the counter: a connection increments opened, a null result increments
    // openFailed.
    ++(d ? xcount::counts().opened : xcount::counts().openFailed);
    return d;
}

WRAP int __wrap_XCloseDisplay(Display *d) {
    // The call is counted before the real close, whatever display is passed.
    ++xcount::counts().closed;
    return __real_XCloseDisplay(d);
}

WRAP Window __wrap_XCreateWindow(Display *d, Window parent, int x, int y, unsigned w, unsigned h, unsigned border,
                            int depth, unsigned cls, Visual *visual, unsigned long mask,
                            XSetWindowAttributes *attr) {
    ++xcount::counts().windows;
    return __real_XCreateWindow(d, parent, x, y, w, h, border, depth, cls, visual, mask, attr);
}

WRAP int __wrap_XDestroyWindow(Display *d, Window w) {
    ++xcount::counts().windowsGone;
    return __real_XDestroyWindow(d, w);
}

WRAP cairo_surface_t *__wrap_cairo_image_surface_create(cairo_format_t format, int width, int height) {
    cairo_surface_t *s = __real_cairo_image_surface_create(format, width, height);
    xcount::live().insert(s);
    // Only image surfaces of exactly 1800 x 260 count as panel decodes; every other size is only
    // tracked as live.
    if (width == 1800 && height == 260) ++xcount::counts().panelDecodes;
    return s;
}

WRAP cairo_surface_t *__wrap_cairo_xlib_surface_create(Display *d, Drawable w, Visual *v, int width, int height) {
    cairo_surface_t *s = __real_cairo_xlib_surface_create(d, w, v, width, height);
    xcount::live().insert(s);
    return s;
}

WRAP void __wrap_cairo_surface_destroy(cairo_surface_t *s) {
    // The editor holds one reference to each surface it made: its last destroy frees it.
    if (s && cairo_surface_get_reference_count(s) == 1) xcount::live().erase(s);
    // The set entry is erased before the real destroy, because once the last reference is dropped
    // the surface is freed and its reference count can no longer be read.
    __real_cairo_surface_destroy(s);
}
