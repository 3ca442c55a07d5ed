// The editor's event loop and its pointer interaction.
//
// pump runs on the host's main thread inside every tick of the status timer,
// with guiMutex held. It never blocks on the X connection: each event is taken
// only after XPending has reported it. Parameter changes go through setParam
// and gesture, which queue the CLAP gesture events for the host; a drag holds
// one gesture open from press to release, every other change is bracketed on
// its own by setParam.
#include "input.h"

#include "gui.h"
#include "layout.h"
#include "presetrow.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace mvgui {

namespace {

// Knob hit radius: 1.3 times the drawn knob radius, so the scale dots count.
constexpr double KNOB_HIT = 1.3;
// Strip knobs: centre row and hit radius in strip units.
constexpr double STRIP_KNOB_R = 32;
// Panel switches: half width of a switch's column and half height of its lever
// zone about the lever's pivot.
constexpr double SWITCH_HALF_W = 32, SWITCH_HALF_H = 52;
// A strip toggle's zone (TOGGLE_X) runs from 32 units left of its centre to 56
// right (its labels), and from y 26 to 148; y 88 is the middle of the lever plate.
constexpr double TOGGLE_LEFT = 32, TOGGLE_RIGHT = 56, TOGGLE_TOP = 26, TOGGLE_BOTTOM = 148, TOGGLE_MID = 88;
// The input-reference line under the INPUT knob (strip units).
constexpr double LINE_HALF_W = 85, LINE_TOP = 136, LINE_BOTTOM = 154;
// The offline-quality caption under the OVERSAMPLING toggle (strip units).
constexpr double OFFLINE_HALF_W = 52, OFFLINE_TOP = 134;
// The plot's level axis with its labels (plot units: the strip's grid moved
// down by the strip's height).
constexpr double LEVEL_AXIS_RIGHT = 58, LEVEL_AXIS_TOP = 36, LEVEL_AXIS_BOTTOM = 260;
// Parameter of the input reference: 0 automatic (learned peak), 1 fixed 0 dBFS.
constexpr int P_REFERENCE = 22;

// Instrument level range of the INPUT knob, mV.
constexpr double INPUT_MIN_MV = 1, INPUT_MAX_MV = 5000;
// Output level range of the OUTPUT knob, dB.
constexpr double OUTPUT_MIN_DB = -36, OUTPUT_SPAN_DB = 60;

double panelScale(int width) { return width / DESIGN_W; }
double stripScale(int width) { return width / STRIP_W; }

// Integer nearest to x, halves away from zero.
double nearest(double x) { return std::round(x); }

bool within(double dx, double dy, double r) { return dx * dx + dy * dy <= r * r; }

bool isPanelKnob(int k) { return k >= 0 && k < 9; }

// ---- events --------------------------------------------------------------------------

void wheel(Gui &g, const XButtonEvent &e) {
    const int k = g.hitKnob(e.x, e.y);
    const bool up = e.button == Button4;
    if (k >= 0) {
        g.setKnob(k, g.knobVal(k) + (up ? WHEEL_STEP : -WHEEL_STEP));
        return;
    }
    // Wheel up moves a lever up; the panel switches ignore the wheel.
    const int param = toggleAt(g.width, e.x, e.y);
    if (param >= 0) g.moveSwitch(param, up ? -1 : +1);
}

void pressKnob(Gui &g, int k, const XButtonEvent &e) {
    const double t = double(e.time) / 1000;
    // Compared in whole milliseconds, as the server counts, so that 350 ms is
    // never taken for 349.99... A press earlier than the last one (the server's
    // clock wrapped) is no double click.
    const double sinceMs = double(e.time) - std::round(g.lastClickAt * 1000);
    if (k == g.lastClickKnob && sinceMs >= 0 && sinceMs < DOUBLE_CLICK_MS) {
        g.setKnob(k, defaultPosition(k));
    } else {
        g.dragKnob = k;
        g.dragY = e.y;
        g.dragFrom = g.knobVal(k);
        if (g.gesture) g.gesture(knobParam(k), true);
    }
    g.hovering = true;
    g.lastClickAt = t;
    g.lastClickKnob = k;
}

// Left button: the first control under the pointer reacts. False when there is none.
bool leftPress(Gui &g, const XButtonEvent &e) {
    if (onInputLine(g.width, e.x, e.y)) {
        if (g.getParam && g.getParam(P_REFERENCE) > 0.5) {
            if (g.setParam) g.setParam(P_REFERENCE, 0); // back to the automatic reference
        } else if (g.resetPeak) {
            g.resetPeak();
        }
        return true;
    }
    if (onOfflineLine(g.width, e.x, e.y)) {
        if (g.getParam && g.setParam) g.setParam(P_OFFLINE_4X, g.getParam(P_OFFLINE_4X) > 0.5 ? 0 : 1);
        return true;
    }
    if (int k = g.hitKnob(e.x, e.y); k >= 0) {
        pressKnob(g, k, e);
        return true;
    }
    if (int i = switchAt(g.width, e.x, e.y); i >= 0) {
        if (g.getParam && g.setParam) g.setParam(SWP[i], g.getParam(SWP[i]) <= 0.5 ? 1 : 0);
        return true;
    }
    if (onLevelAxis(g.width, e.x, e.y)) {
        g.plotFit = !g.plotFit;
        return true;
    }
    if (int param = toggleAt(g.width, e.x, e.y); param >= 0) {
        // Three-position toggles move towards the half that was clicked.
        const bool threeWay = param == 18 || param == 21 || param == 20;
        const int dir = threeWay ? (stripY(g.width, e.y) < TOGGLE_MID ? -1 : +1) : 0;
        g.moveSwitch(param, dir);
        return true;
    }
    return false;
}

// Returns true when the frame must be repainted.
bool press(Gui &g, const XButtonEvent &e) {
    if (e.button == Button4 || e.button == Button5) {
        if (!presetWheel(g, e.x, e.y, e.button == Button4)) wheel(g, e);
        return true;
    }
    return e.button == Button1 && (presetPress(g, e.x, e.y) || leftPress(g, e));
}

// Hover follows the pointer at (x, y) while no drag runs; true when the hovered
// item changed. A point outside the window hovers nothing.
bool hoverAt(Gui &g, int x, int y) {
    int target = -1;
    if (x >= 0 && y >= 0 && x < g.width && y < g.height) {
        target = g.hitKnob(x, y);
        if (target < 0) {
            const int i = switchAt(g.width, x, y);
            target = i >= 0 ? SWITCH_ITEM + i : -1;
        }
    }
    const bool wasHovering = g.hovering;
    g.hovering = target >= 0;
    if (target == g.hoverItem && g.hovering == wasHovering) return false;
    g.hoverItem = target;
    return true;
}

bool release(Gui &g, const XButtonEvent &e) {
    if (e.button != Button1 || g.dragKnob < 0) return false;
    if (g.gesture) g.gesture(knobParam(g.dragKnob), false);
    g.dragKnob = -1;
    // The pointer may have left the knob during the drag: what is under it now
    // is hovered, without waiting for it to move again.
    hoverAt(g, e.x, e.y);
    return true;
}

bool motion(Gui &g, const XMotionEvent &e) {
    if (g.dragKnob >= 0) {
        // Upwards raises the value; the travel per unit does not depend on the window size.
        const double perPixel = isPanelKnob(g.dragKnob) ? DRAG_PANEL / panelScale(g.width)
                                                        : DRAG_STRIP / stripScale(g.width);
        g.setKnob(g.dragKnob, g.dragFrom + (g.dragY - e.y) * perPixel);
        return true;
    }
    if (g.presets.open) return presetMotion(g, e.x, e.y); // the open list covers the controls
    const bool rowChanged = presetMotion(g, e.x, e.y);
    const bool hoverChanged = hoverAt(g, e.x, e.y);
    return hoverChanged || rowChanged;
}

bool leave(Gui &g) {
    const bool hovered = g.hoverItem >= 0 || presetLeave(g);
    g.hoverItem = -1;
    if (g.dragKnob < 0) g.hovering = false; // a drag keeps its highlight until the release
    return hovered;
}

// One event of the editor's window; true when it changes the frame.
bool handle(Gui &g, const XEvent &ev) {
    switch (ev.type) {
    case ButtonPress: return press(g, ev.xbutton);
    case ButtonRelease: return release(g, ev.xbutton);
    case MotionNotify: return motion(g, ev.xmotion);
    case LeaveNotify: return leave(g);
    case KeyPress: {
        XEvent key = ev;
        return presetKey(g, key);
    }
    case Expose: return true; // the whole frame is repainted
    default: return false;    // the size changes only through set_size
    }
}

// Appends printf output to a fixed buffer while fewer than cap - 1 characters are used.
struct Key {
    static constexpr size_t CAP = 512;
    char buf[CAP] = {};
    size_t n = 0;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (n >= CAP - 1) return;
        va_list ap;
        va_start(ap, fmt);
        const int k = std::vsnprintf(buf + n, CAP - n, fmt, ap);
        va_end(ap);
        if (k > 0) n = std::min(n + size_t(k), CAP - 1);
    }
};

} // namespace

// ---- knob laws and hit tests ----------------------------------------------------------

int knobParam(int k) {
    if (isPanelKnob(k)) return KPARAM[k];
    if (k == KNOB_INPUT) return 17;
    if (k == KNOB_OUTPUT) return 19;
    return -1;
}

double positionOf(int k, double v) {
    if (k == KNOB_INPUT)
        return KNOB_MAX * std::log(std::clamp(v, INPUT_MIN_MV, INPUT_MAX_MV)) / std::log(INPUT_MAX_MV);
    if (k == KNOB_OUTPUT) return KNOB_MAX * (v - OUTPUT_MIN_DB) / OUTPUT_SPAN_DB;
    return v;
}

double valueAt(int k, double p) {
    p = std::clamp(p, 0.0, KNOB_MAX);
    // INPUT is logarithmic in millivolts, to the millivolt.
    if (k == KNOB_INPUT) return nearest(std::pow(INPUT_MAX_MV, p / KNOB_MAX));
    // OUTPUT is linear in decibels, to half a decibel.
    if (k == KNOB_OUTPUT) return nearest(2 * (OUTPUT_MIN_DB + p * OUTPUT_SPAN_DB / KNOB_MAX)) / 2;
    return nearest(10 * p) / 10;
}

double defaultPosition(int k) {
    if (k == KNOB_INPUT) return positionOf(k, 100); // 100 mV
    if (k == KNOB_OUTPUT) return positionOf(k, 0);  // 0 dB
    return 5;
}

int knobAt(int width, double x, double y) {
    if (width <= 0) return -1;
    const double s = panelScale(width), t = stripScale(width);
    const double px = x / s, py = y / s;
    for (int k = 0; k < 9; ++k)
        if (within(px - MVKNOB[k].x, py - MVKNOB[k].y, KNOB_HIT * MVKNOB[k].r)) return k;
    const double sx = x / t, sy = stripY(width, y);
    if (within(sx - KN_X[0], sy - KN_Y, STRIP_KNOB_R)) return KNOB_INPUT;
    if (within(sx - KN_X[1], sy - KN_Y, STRIP_KNOB_R)) return KNOB_OUTPUT;
    return -1;
}

int switchAt(int width, double x, double y) {
    if (width <= 0) return -1;
    const double s = panelScale(width);
    const double px = x / s, py = y / s;
    for (int i = 0; i < 6; ++i)
        if (std::fabs(px - MVSW[i].x) <= SWITCH_HALF_W) return std::fabs(py - MVSW[i].y) <= SWITCH_HALF_H ? i : -1;
    return -1;
}

int toggleAt(int width, double x, double y) {
    if (width <= 0) return -1;
    const double sx = x / stripScale(width), sy = stripY(width, y);
    if (sy < TOGGLE_TOP || sy > TOGGLE_BOTTOM) return -1;
    for (int i = 0; i < 5; ++i)
        if (sx >= TOGGLE_X[i] - TOGGLE_LEFT && sx <= TOGGLE_X[i] + TOGGLE_RIGHT) return TOGGLE_PARAM[i];
    return -1;
}

bool onInputLine(int width, double x, double y) {
    if (width <= 0) return false;
    const double sx = x / stripScale(width), sy = stripY(width, y);
    return std::fabs(sx - KN_X[0]) < LINE_HALF_W && sy > LINE_TOP && sy < LINE_BOTTOM;
}

bool onOfflineLine(int width, double x, double y) {
    if (width <= 0) return false;
    const double sx = x / stripScale(width), sy = stripY(width, y);
    return std::fabs(sx - TOGGLE_X[1]) < OFFLINE_HALF_W && sy > OFFLINE_TOP && sy < LINE_BOTTOM;
}

int outputPosition(double direct, double split) { return direct > 0.5 ? 2 : split > 0.5 ? 1 : 0; }

bool onLevelAxis(int width, double x, double y) {
    if (width <= 0) return false;
    const double sx = x / stripScale(width), py = stripY(width, y) - STRIP_H;
    return sx >= 0 && sx < LEVEL_AXIS_RIGHT && py >= LEVEL_AXIS_TOP && py <= LEVEL_AXIS_BOTTOM;
}

double stripY(int width, double y) { return (y - PANEL_H * panelScale(width)) / stripScale(width); }

double toggleMoved(int param, double v, int dir) {
    switch (param) {
    case 18: // oversampling 1x, 2x, 4x
    case 21: // pot taper log 15 %, log 10 %, linear
    case 20: // output position (outputPosition): summed, split, direct
        return std::clamp(nearest(v) + (dir == 0 ? 1 : dir), 0.0, 2.0);
    case 15: // power amps: clip (1) on top, linear (0) below
    case 16: // speaker: on (1) on top, off (0) below
        return dir == 0 ? (v > 0.5 ? 0 : 1) : (dir < 0 ? 1 : 0);
    default: return v;
    }
}

// ---- the editor's members ------------------------------------------------------------------

int Gui::hitKnob(double x, double y) const { return knobAt(width, x, y); }

double Gui::knobVal(int k) const { return positionOf(k, getParam ? getParam(knobParam(k)) : 0); }

void Gui::setKnob(int k, double position) {
    const int id = knobParam(k);
    if (id >= 0 && setParam) setParam(id, valueAt(k, position));
}

void Gui::moveSwitch(int param, int dir) {
    if (!getParam || !setParam) return;
    if (param != 20) {
        setParam(param, toggleMoved(param, getParam(param), dir));
        return;
    }
    // OUTPUT: summed, split, direct from top to bottom; the split choice is kept while
    // the direct output is selected.
    const int from = outputPosition(getParam(20), getParam(P_SPLIT_OUT));
    const int to = int(toggleMoved(20, from, dir));
    if (to == from) return;
    if (to < 2) setParam(P_SPLIT_OUT, to);
    setParam(20, to == 2 ? 1 : 0);
}

std::string Gui::signature() const {
    Key key;
    for (int id = 0; id < N_PARAMS; ++id) key.add("%.4g|", getParam ? getParam(id) : 0.0);
    key.add("%.1f|", inputPeakDb);
    // Meters enter in steps of 1/60 decade of 1 + m, so tiny changes draw nothing.
    for (double m : meterHold) key.add("%d|", int(nearest(60 * std::log10(std::clamp(1 + m, 1.0, 1000.0)))));
    // While a curve request is held back the key changes every tenth of a second.
    const long long tick = plotPending ? static_cast<long long>(std::floor(steadySeconds() * 10)) : 0;
    key.add("%d|%d|%d|%d|%d|%d|%d|%d|%lld", int(plotFit), int(metersLive), int(running), int(osRunning), int(dragKnob), int(hoverItem),
            int(hovering), int(width), tick);
    key.add("%s|", presetSignature(*this).c_str());
    if (status) key.add("%s", status().c_str());
    return std::string(key.buf, key.n);
}

void Gui::pump() {
    if (!display) return;
    bool dirty = false;
    while (XPending(display) > 0) {
        XEvent ev;
        XNextEvent(display, &ev);
        if (window == 0) continue;
        if (ev.type == DestroyNotify && ev.xdestroywindow.window == window) {
            // The host destroyed our parent and the window with it.
            if (surface) cairo_surface_destroy(surface);
            surface = nullptr;
            window = 0;
            continue;
        }
        if (ev.xany.window != window) continue;
        if (handle(*this, ev)) dirty = true;
    }
    if (window == 0) return;
    // An emptied plotKey means a new plot core is ready (on_timer): a frame is due
    // so that its plot request fetches the curves, though nothing else changed.
    // A request held back by the rate limit is paced by the signature's tick instead.
    const bool curvesDue = curves && plotKey.empty() && !plotPending;
    std::string sig = signature();
    if (!dirty && !curvesDue && sig == lastSig) return;
    lastSig = std::move(sig);
    repaint();
}

} // namespace mvgui
