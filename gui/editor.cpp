// The editor behind its shell interface: the X connection, the editor object and its
// window, and the callables that tie the editor object to the instance's EditorPort.
#include "editor.h"

#include "gui.h"
#include "xguard.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mvgui {

namespace {

// The X server's resolution that means scale 1.
constexpr double BASE_DPI = 96;
// Room the screen keeps for the host's title bar and a desktop panel when an
// editor too large for the screen is shrunk to fit.
constexpr int SCREEN_RESERVE_H = 80;
// A meter's displayed peak falls by 15 % per tick.
constexpr double METER_FALL = 0.85;

constexpr long EVENT_MASK =
    ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask | ExposureMask | StructureNotifyMask |
    KeyPressMask; // typing a preset name

// The preset row's callables: what the editor's preset row asks of the instance.
void bindPresetRow(PresetRow &row, EditorPort *p) {
    row.name = [p] { return p->presetName(); };
    row.edited = [p] { return p->presetEdited(); };
    row.slot = [p] { return p->compareSlot(); };
    row.list = [p] {
        std::vector<PresetItem> items;
        for (const EditorPort::Preset &e : p->presetList()) items.push_back({e.name, e.user});
        return items;
    };
    row.pick = [p](int i) { return p->pickPreset(i); };
    row.step = [p](int dir) { return p->stepPreset(dir); };
    row.save = [p](const std::string &name) { return p->savePreset(name); };
    row.compare = [p] { p->compareSwitch(); };
}

// The callables through which the editor reaches the instance.
void bindCallbacks(Gui &g, EditorPort *p) {
    g.getParam = [p](int id) { return p->value(id); };
    g.setParam = [p](int id, double v) { p->setValue(id, v); };
    g.status = [p] { return p->status(); };
    g.gesture = [p](int id, bool begin) { p->gesture(id, begin); };
    g.resetPeak = [p] { p->resetPeak(); };
    // Both curves stay empty until the plot job has settled a core for the
    // host rate; a tick with a new plot core then clears plotKey so the next
    // frame asks again. With split outputs the 100 W amp's curve goes to curveHi.
    Gui *gp = &g;
    g.curves = [p, gp](Curve &now, Curve &ref) { p->curves(now, ref, &gp->curveHi); };
    bindPresetRow(g.presets, p);
}

} // namespace

std::unique_ptr<Editor> Editor::connect() {
    qvx::Guard guard;
    std::unique_ptr<Editor> e(new Editor());
    {
        qvx::Guard nested;
        e->display_ = XOpenDisplay(nullptr);
    }
    if (!e->display_) return nullptr;
    qvx::regAdd(e->display_);
    return e;
}

Editor::~Editor() {
    qvx::Guard guard;
    close();
    if (display_) {
        qvx::Guard nested;
        XSync(display_, False);
        qvx::regRemove(display_);
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

bool Editor::open(std::unique_ptr<EditorPort> port) {
    if (gui_) return true;
    try {
        auto g = std::make_unique<Gui>();
        bindCallbacks(*g, port.get());
        port_ = std::move(port);
        gui_ = g.release();
    } catch (...) {
        return false; // out of memory: no editor
    }
    return true;
}

void Editor::close() {
    qvx::Guard guard;
    if (gui_) {
        gui_->closeWindow();
        delete gui_;
        gui_ = nullptr;
    }
    port_.reset();
    if (display_) XSync(display_, False);
}

double Editor::serverScale() const {
    const char *resources = XResourceManagerString(display_);
    if (!resources) return 1;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) return 1;
    double scale = 1;
    char *type = nullptr;
    XrmValue value{};
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double dpi = std::strtod(value.addr, nullptr);
        if (std::isfinite(dpi) && dpi > 0) scale = std::clamp(dpi / BASE_DPI, MIN_SCALE, MAX_SCALE);
    }
    XrmDestroyDatabase(db);
    return scale;
}

double Editor::screenWidth() const {
    const int scr = DefaultScreen(display_);
    const double w = DisplayWidth(display_, scr), h = std::max(1, DisplayHeight(display_, scr) - SCREEN_RESERVE_H);
    return std::floor(std::min(w, h * RATIO_W / RATIO_H));
}

bool Editor::attach(unsigned long parent, int w, int h) {
    qvx::Guard guard;
    Gui *g = gui_;
    if (!g) return false;
    if (g->window != 0) g->closeWindow(); // a second set_parent moves the editor
    g->width = w;
    g->height = h;
    g->display = display_;
    g->parent = parent;
    Display *d = display_;
    const Window parentWindow = g->parent != 0 ? Window(g->parent) : RootWindow(d, DefaultScreen(d));

    XSetWindowAttributes attr{};
    attr.background_pixmap = None; // the server never clears it: every frame paints it whole
    attr.event_mask = EVENT_MASK;
    g->window = XCreateWindow(d, parentWindow, 0, 0, unsigned(std::max(w, 1)), unsigned(std::max(h, 1)), 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attr);
    g->surface = cairo_xlib_surface_create(d, g->window, DefaultVisual(d, DefaultScreen(d)), w, h);
    g->loadPanel();
    return true;
}

void Editor::resize(uint32_t width, uint32_t height) {
    qvx::Guard guard;
    Gui *g = gui_;
    if (!g || g->window == 0) return;
    g->width = int32_t(width);
    g->height = int32_t(height);
    if (g->surface) {
        XResizeWindow(g->display, g->window, width, height);
        cairo_xlib_surface_set_size(g->surface, int(width), int(height));
        g->repaint();
    }
}

bool Editor::hasWindow() const { return gui_ && gui_->window != 0; }

int32_t Editor::width() const { return gui_ ? gui_->width : 0; }

int32_t Editor::height() const { return gui_ ? gui_->height : 0; }

bool Editor::show() {
    qvx::Guard guard;
    Gui *g = gui_;
    if (!g) return false;
    if (g->window != 0 && g->surface) {
        XMapWindow(g->display, g->window);
        XFlush(g->display);
    }
    if (g->surface) g->repaint();
    return true;
}

bool Editor::hide() {
    qvx::Guard guard;
    Gui *g = gui_;
    if (!g) return false;
    if (g->window != 0) {
        XUnmapWindow(g->display, g->window);
        XFlush(g->display);
    }
    return true;
}

void Editor::tick(const Readings &r) {
    qvx::Guard guard;
    Gui *g = gui_;
    if (!g) return;
    g->inputPeakDb = r.inputPeak > 0 ? 20 * std::log10(r.inputPeak) : -999;
    // A new plot core: the next frame asks for fresh curves.
    if (r.newPlotCore) g->plotKey.clear();
    g->running = r.running;
    g->metersLive = r.running && !r.idle;
    g->osRunning = r.osRunning;
    for (int k = 0; k < N_METERS; ++k) g->meterHold[k] = std::max(g->meterHold[k] * METER_FALL, r.meters[k]);
    // Editor callbacks triggered by the events (values, gestures, peak reset)
    // run inside this call.
    g->pump();
}

} // namespace mvgui
