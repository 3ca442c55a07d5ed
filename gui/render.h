// Offscreen rendering of editor frames, without any X server.
#pragma once

#include "gui.h"
#include "layout.h"

#include <cairo.h>

#include <string>

namespace mvgui {

// Everything a frame shows.
struct Snapshot {
    double params[N_PARAMS] = {}; // parameter values by id
    std::string status;       // status line; empty draws none
    double meters[N_METERS] = {};    // meter readings as the editor holds them
    bool metersLive = false;  // meters show values (plugin active, not idle)
    bool running = true;      // the plugin is active (an amp runs at osRunning)
    int osRunning = 1;        // 0, 1, 2: factor of the running amp (1x, 2x, 4x)
    double inputPeakDb = -999; // learned input peak, -999 = none yet
    Curve curveNow, curveRef; // plot curves (levels over 20 Hz..20 kHz in equal ratios) or empty
    Curve curveHi;            // split outputs: the 100 W amp's curve (curveNow the 300 W amp's)
    std::string preset;        // preset name in the preset row; empty for none
    bool presetEdited = false; // the setting differs from the preset
    bool plotFit = false;     // level axis fitted to the curves instead of fixed
};

// Editor height for a width, as the window is sized: width x 935 / 1800, rounded.
int heightFor(int width);

// Fills an editor object's data from a snapshot: its callables then read the
// snapshot's values (the snapshot must outlive their use).
void bindSnapshot(Gui &g, const Snapshot &snap);

// Draws one frame of the given width into a new RGB24 image surface of
// width x heightFor(width) pixels; the caller destroys it. Null on failure.
cairo_surface_t *renderImage(const Snapshot &snap, int width);

// Renders a frame and writes it as a PNG file; false when that fails.
bool renderPng(const Snapshot &snap, int width, const std::string &path);

} // namespace mvgui
