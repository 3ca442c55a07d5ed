// The editor's window: painting a frame onto it and taking it down.
#include "gui.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>

namespace mvgui {

void Gui::repaint() {
    if (!surface || width <= 0 || height <= 0) return;
    // The frame is composed in an image of the window's size and copied to the
    // window in one paint, so the window never shows a half-drawn frame. Text
    // is thereby rasterised in the process: drawn on the window itself it would
    // go through glyph caches that cairo keeps for the X connection and never
    // frees when the connection closes.
    cairo_surface_t *frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t *fc = cairo_create(frame);
    drawTo(fc);
    cairo_destroy(fc);

    cairo_t *cr = cairo_create(surface);
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(frame);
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
