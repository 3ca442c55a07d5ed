// The editor object: one per plugin instance while the editor exists.
//
// It knows the plugin only through the callables bound at creation. Drawing
// (drawTo) needs nothing but those callables and the fields below, so a frame
// can be rendered into any cairo context, an offscreen image included.
#pragma once

#include "presetrow.h"

#include "plugin/editor_port.h"  // N_METERS

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace mvgui {

// A plot curve: levels in dB at frequencies in equal ratios from 20 Hz to 20 kHz
// (as many as it holds), or empty while none is known.
using Curve = std::vector<double>;

struct Gui {
    Display *display = nullptr;         // the instance's X connection, borrowed
    unsigned long window = 0;           // editor child window, 0 while there is none
    unsigned long parent = 0;           // host window given to set_parent
    cairo_surface_t *surface = nullptr; // Xlib surface of window
    cairo_surface_t *panel = nullptr;   // decoded front-panel picture, 1800 x 260 RGB24
    int32_t width = 0;                  // window size in pixels
    int32_t height = 0;

    std::function<double(int)> getParam;
    std::function<void(int, double)> setParam;
    std::function<std::string()> status;
    std::function<void(int, bool)> gesture;
    double inputPeakDb = -999; // learned input peak in dBFS, -999 = none yet
    std::function<void()> resetPeak;
    double meterHold[N_METERS] = {}; // meters as shown, with a falling hold
    bool metersLive = false;               // plugin active and not idle
    bool running = false;                  // plugin active: an amp runs at osRunning
    int32_t osRunning = 0;                 // 0, 1, 2 for 1x, 2x, 4x of the running amp
    std::function<void(Curve &, Curve &)> curves; // fills curveNow, curveRef (and may fill curveHi)
    Curve curveNow; // current setting, dB re 1 kHz, at frequencies in equal ratios over 20 Hz..20 kHz, or empty
    Curve curveRef; // reference setting, likewise
    Curve curveHi;  // split outputs: the 100 W amp's curve (curveNow is then the 300 W amp's); else empty
    std::string plotKey;       // response-relevant parameters of the last curve request
    double plotAskedAt = 0;    // steady-clock seconds of the last request
    bool plotPending = false;  // a request waits for the rate limit
    bool plotFit = false;      // level axis fitted to the curves instead of the fixed range (a click on it)

    int32_t dragKnob = -1;
    double dragY = 0;
    double dragFrom = 0;
    int32_t hoverItem = -1;
    bool hovering = false;
    double lastClickAt = 0;
    int32_t lastClickKnob = -2;

    cairo_surface_t *panelCache = nullptr; // panel pre-scaled to the window width
    double panelCacheScale = 0;
    std::string lastSig;

    PresetRow presets; // the preset row and A/B compare (presetrow.cpp)

    Gui() = default;
    Gui(const Gui &) = delete;
    Gui &operator=(const Gui &) = delete;
    ~Gui(); // frees the surfaces (not the X window: closeWindow does that)

    // One complete frame into cr (origin = window top left, unit = pixel).
    void drawTo(cairo_t *cr);
    // Decodes the embedded picture into panel unless it is there already.
    // False when it cannot be decoded; frames are then drawn without it.
    bool loadPanel();
    // Draws a frame on the window's surface through one group.
    void repaint();
    // Frees the window's surfaces and destroys the window.
    void closeWindow();

    // Interaction (input.cpp). pump drains the window's X events, turns pointer
    // actions into parameter changes and repaints when the frame changed or the
    // curves of a new plot core are due; it runs on every tick of the status timer.
    void pump();
    int hitKnob(double x, double y) const;   // knob 0..10 under a window point, or -1
    double knobVal(int k) const;             // knob position 0..10 of the current value
    void setKnob(int k, double position);    // writes the value of a position
    void moveSwitch(int param, int dir);     // strip toggle: click (0), up (-1), down (+1)
    std::string signature() const;           // redraw key: everything a frame shows

    // The two plot steps at the end of every frame (v = parameter snapshot).
    void requestPlot(const double *v);
    void drawPlot(cairo_t *cr, const double *v) const;
};

// Steady-clock time in seconds.
double steadySeconds();

// The front-panel JPEG embedded in the library.
extern const unsigned char MVPANEL_JPG[];
extern const std::size_t MVPANEL_JPG_LEN;

} // namespace mvgui
