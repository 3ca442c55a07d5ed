/*
 * Draws editor frames offscreen from a Snapshot. bindSnapshot points a Gui's callables at the
 * snapshot and copies its plain fields. renderImage sizes a Gui to the width, loads its panel and
 * draws it into a new image surface. renderPng writes that surface to a file and frees it. The
 * lambdas hold the snapshot by reference, so it must outlive every draw that uses the Gui.
 */
#include "render.h"

#include "layout.h"

#include <cmath>

namespace mvgui {

int heightFor(int width) { return int(std::lround(width * DESIGN_H / DESIGN_W)); }

void bindSnapshot(Gui &g, const Snapshot &snap) {
    // Ids outside 0..N_PARAMS-1 read as 0 instead of indexing past the array.
    g.getParam = [&snap](int id) { return id >= 0 && id < N_PARAMS ? snap.params[id] : 0.0; };
    g.status = [&snap] { return snap.status; };
    Gui *gp = &g;
    // Fetching the curves also sets the Gui's curveHi, so that field is filled only when the Gui
    // asks for curves.
    g.curves = [&snap, gp](Curve &now, Curve &ref) {
        now = snap.curveNow;
        ref = snap.curveRef;
        gp->curveHi = snap.curveHi;
    };
    // Meters and the fields below are copied now, so later changes to the snapshot do not reach
    // them.
    for (int i = 0; i < N_METERS; ++i) g.meterHold[i] = snap.meters[i];
    g.metersLive = snap.metersLive;
    g.running = snap.running;
    g.osRunning = snap.osRunning;
    g.inputPeakDb = snap.inputPeakDb;
    g.presets.name = [&snap] { return snap.preset; };
    g.presets.edited = [&snap] { return snap.presetEdited; };
    g.plotFit = snap.plotFit;
}

cairo_surface_t *renderImage(const Snapshot &snap, int width) {
    if (width <= 0) return nullptr;
    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, heightFor(width));
    // On failure cairo returns an error surface rather than null, and that surface must still be
    // destroyed.
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return nullptr;
    }
    Gui g;
    g.width = width;
    g.height = heightFor(width);
    bindSnapshot(g, snap);
    g.loadPanel();
    cairo_t *cr = cairo_create(img);
    g.drawTo(cr);
    cairo_destroy(cr);
    // Flushing completes pending drawing before the caller reads or writes the pixels.
    cairo_surface_flush(img);
    return img;
}

bool renderPng(const Snapshot &snap, int width, const std::string &path) {
    cairo_surface_t *img = renderImage(snap, width);
    if (!img) return false;
    bool ok = cairo_surface_write_to_png(img, path.c_str()) == CAIRO_STATUS_SUCCESS;
    // The surface is destroyed whether or not the PNG write succeeded.
    cairo_surface_destroy(img);
    return ok;
}

} // namespace mvgui
