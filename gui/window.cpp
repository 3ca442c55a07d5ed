// The editor's window: painting a frame onto it and taking it down.
#include "gui.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>

namespace mvgui {

void Gui::repaint() {
    if (!surface) return;
    // Compose the frame in a group and copy it in one paint, so that the
    // window never shows a half-drawn frame.
    cairo_t *cr = cairo_create(surface);
    cairo_push_group(cr);
    drawTo(cr);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (display) XFlush(display);
}

void Gui::closeWindow() {
    if (surface) {
        cairo_surface_destroy(surface);
        surface = nullptr;
    }
    if (panelCache) {
        cairo_surface_destroy(panelCache);
        panelCache = nullptr;
        panelCacheScale = 0;
    }
    if (window != 0) {
        if (display) XDestroyWindow(display, window);
        window = 0;
    }
}

} // namespace mvgui
