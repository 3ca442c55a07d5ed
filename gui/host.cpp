// The "clap.gui" extension: an X11 child window inside a window of the host.
//
// Everything here runs on the host's main thread. The plugin record owns the
// editor object and the display connection; the connection is opened by the
// first create and kept until the plugin is destroyed, so that closing and
// reopening the editor does not reconnect to the X server.
#include "host.h"

#include "gui.h"
#include "layout.h"
#include "xguard.h"

#include "plugin/entry.h"
#include "plugin/events.h"
#include "plugin/instance.h"
#include "plugin/plot.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The editor's aspect ratio, its default width and the widths adjust_size
// offers, in pixels at scale 1; every one of them grows with the scale.
constexpr uint32_t RATIO_W = 1800, RATIO_H = 935;
constexpr double DEFAULT_W = 1400, MIN_W = 700, MAX_W = 2600;
constexpr uint32_t TIMER_MS = 33;
// Scales taken from the host or the X server; anything outside is refused (a
// host passing 100 for 100 %) or, from the X server, limited.
constexpr double MIN_SCALE = 0.5, MAX_SCALE = 4;
// The X server's resolution that means scale 1.
constexpr double BASE_DPI = 96;
// Room the screen keeps for the host's title bar and a desktop panel when an
// editor too large for the screen is shrunk to fit.
constexpr int SCREEN_RESERVE_H = 80;

constexpr long EVENT_MASK =
    ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask | ExposureMask | StructureNotifyMask |
    KeyPressMask; // typing a preset name

const clap_host_timer_support_t *hostTimers(Plugin *P) {
    return static_cast<const clap_host_timer_support_t *>(hostExtension(P, CLAP_EXT_TIMER_SUPPORT));
}

bool isX11(const char *api) { return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

// The callables through which the editor reaches this instance.
void bindCallbacks(mvgui::Gui &g, Plugin *P) {
    g.getParam = [P](int id) { return guiValue(P, id); };
    g.setParam = [P](int id, double v) { guiSetValue(P, id, v); };
    // Called only while guiMutex is held, which guards statusText.
    g.status = [P] { return P->statusText; };
    g.gesture = [P](int id, bool begin) {
        if (id < 0 || id >= N_PARAMS) return;
        if (begin)
            guiBeginGesture(P, id);
        else
            guiEndGesture(P, id);
    };
    g.resetPeak = [P] { guiResetPeak(P); };
    // Both curves stay empty until the plot job has settled a core for the
    // host rate; the status timer then clears plotKey so the next frame asks again.
    // With split outputs the 100 W amp's curve goes to curveHi.
    mvgui::Gui *gp = &g;
    g.curves = [P, gp](mvgui::Curve &now, mvgui::Curve &ref) { curves(P, now, ref, &gp->curveHi); };
    bindPresetRow(g.presets, P);
}

double heightOf(double width) { return width * RATIO_H / RATIO_W; }

// The scale the X server asks for: its Xft.dpi resource over 96 dpi, 1 without one.
double serverScale(Display *d) {
    const char *resources = XResourceManagerString(d);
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

// The largest width of the editor's aspect ratio that fits the screen, or 0
// without a connection.
double screenWidth(Display *d) {
    if (!d) return 0;
    const int scr = DefaultScreen(d);
    const double w = DisplayWidth(d, scr), h = std::max(1, DisplayHeight(d, scr) - SCREEN_RESERVE_H);
    return std::floor(std::min(w, h * RATIO_W / RATIO_H));
}

// The widths the editor takes at the current scale: from the scaled minimum
// (or less when the screen holds no more) to the scaled maximum.
std::pair<double, double> widthRange(const Plugin *P) {
    const double scale = P->editorScale, fit = screenWidth(P->display);
    const double lo = fit > 0 ? std::min(MIN_W * scale, fit) : MIN_W * scale;
    return {std::round(lo), std::round(MAX_W * scale)};
}

// The size the editor opens at: the width the user chose, else the default,
// times the scale, and no larger than the screen.
void openingSize(Plugin *P) {
    const double chosen = P->editorChosenWidth > 0 ? P->editorChosenWidth : DEFAULT_W;
    double w = std::round(chosen * P->editorScale);
    if (const double fit = screenWidth(P->display); fit > 0) w = std::min(w, fit);
    const auto [lo, hi] = widthRange(P);
    P->editorWidth = std::clamp(w, lo, hi);
    P->editorHeight = heightOf(P->editorWidth);
}

// Resizes an existing window to width x height and draws it again.
void resizeWindow(mvgui::Gui *g, uint32_t width, uint32_t height) {
    if (!g || g->window == 0) return;
    g->width = int32_t(width);
    g->height = int32_t(height);
    if (g->surface) {
        XResizeWindow(g->display, g->window, width, height);
        cairo_xlib_surface_set_size(g->surface, int(width), int(height));
        g->repaint();
    }
}

} // namespace

bool g_supported(const clap_plugin_t *, const char *api, bool is_floating) { return isX11(api) && !is_floating; }

bool g_preferred(const clap_plugin_t *, const char **api, bool *is_floating) {
    if (api) *api = CLAP_WINDOW_API_X11;
    if (is_floating) *is_floating = false;
    return true;
}

bool g_create(const clap_plugin_t *plugin, const char *api, bool is_floating) {
    qvx::Guard guard;
    if (!isX11(api) || is_floating) return false;
    Plugin *P = toPlugin(plugin);
    {
        std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
        if (!P->display) {
            Display *d;
            {
                qvx::Guard nested;
                d = XOpenDisplay(nullptr);
            }
            if (!d) return false;
            qvx::regAdd(d);
            P->display = d;
        }
        if (!P->gui) {
            try {
                auto g = std::make_unique<mvgui::Gui>();
                bindCallbacks(*g, P);
                P->gui = g.release();
            } catch (...) {
                return false; // out of memory: no editor, the host hears false
            }
        }
        // Without a scale from the host (which may still come), the X server's.
        if (!P->editorScaleSet) P->editorScale = serverScale(P->display);
        openingSize(P);
    }
    const clap_host_timer_support_t *timers = hostTimers(P);
    if (timers && timers->register_timer && P->timerId == CLAP_INVALID_ID) {
        // A refused registration leaves no id behind to unregister later.
        clap_id id = CLAP_INVALID_ID;
        if (timers->register_timer(P->host, TIMER_MS, &id)) P->timerId = id;
    }
    return true;
}

void g_destroy(const clap_plugin_t *plugin) {
    qvx::Guard guard;
    Plugin *P = toPlugin(plugin);
    // A drag cut short by the editor's closing still ends its gesture.
    guiCloseGesture(P);
    const clap_host_timer_support_t *timers = hostTimers(P);
    if (timers && timers->unregister_timer && P->timerId != CLAP_INVALID_ID) {
        timers->unregister_timer(P->host, P->timerId);
        P->timerId = CLAP_INVALID_ID;
    }
    std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
    if (P->gui) {
        P->gui->closeWindow();
        delete P->gui;
        P->gui = nullptr;
    }
    if (P->display) XSync(P->display, False);
}

bool g_set_scale(const clap_plugin_t *plugin, double scale) {
    if (!std::isfinite(scale) || scale < MIN_SCALE || scale > MAX_SCALE) return false;
    qvx::Guard guard;
    Plugin *P = toPlugin(plugin);
    std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
    const double before = P->editorScale;
    P->editorScale = scale;
    P->editorScaleSet = true;
    if (!P->gui || scale == before) return true;
    openingSize(P);
    // A scale that changes while the window is open (the window moved to another
    // screen): the host is asked for the new size; when it agrees, the editor
    // resizes itself, otherwise the window keeps its size until the host sets one.
    mvgui::Gui *g = P->gui;
    if (g->window == 0) return true;
    const uint32_t w = uint32_t(std::lround(P->editorWidth)), h = uint32_t(std::lround(P->editorHeight));
    auto hostGui = static_cast<const clap_host_gui_t *>(hostExtension(P, CLAP_EXT_GUI));
    if (hostGui && hostGui->request_resize && hostGui->request_resize(P->host, w, h)) {
        resizeWindow(g, w, h);
    } else {
        P->editorWidth = g->width;
        P->editorHeight = g->height;
    }
    return true;
}

bool g_get_size(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height) {
    Plugin *P = toPlugin(plugin);
    if (width) *width = uint32_t(std::lround(P->editorWidth));
    if (height) *height = uint32_t(std::lround(P->editorHeight));
    return true;
}

bool g_can_resize(const clap_plugin_t *) { return true; }

bool g_resize_hints(const clap_plugin_t *, clap_gui_resize_hints_t *hints) {
    if (!hints) return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = true;
    hints->aspect_ratio_width = RATIO_W;
    hints->aspect_ratio_height = RATIO_H;
    return true;
}

bool g_adjust_size(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height) {
    if (!width || !height) return false;
    const auto [lo, hi] = widthRange(toPlugin(plugin));
    const double w = std::clamp(double(*width), lo, hi);
    *width = uint32_t(w);
    *height = uint32_t(std::lround(heightOf(w)));
    return true;
}

bool g_set_size(const clap_plugin_t *plugin, uint32_t width, uint32_t height) {
    qvx::Guard guard;
    Plugin *P = toPlugin(plugin);
    std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
    P->editorWidth = width;
    P->editorHeight = height;
    // The size the user chose, in pixels at scale 1, for the state and the next opening.
    if (width > 0) P->editorChosenWidth = width / P->editorScale;
    resizeWindow(P->gui, width, height);
    return true;
}

bool g_set_parent(const clap_plugin_t *plugin, const clap_window_t *window) {
    qvx::Guard guard;
    Plugin *P = toPlugin(plugin);
    std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
    mvgui::Gui *g = P->gui;
    if (!g || !window) return false;
    if (g->window != 0) g->closeWindow(); // a second set_parent moves the editor
    if (!P->display) return false;

    const int w = int(std::lround(P->editorWidth)), h = int(std::lround(P->editorHeight));
    g->width = w;
    g->height = h;
    g->display = P->display;
    g->parent = window->x11;
    Display *d = P->display;
    const Window parent = g->parent != 0 ? Window(g->parent) : RootWindow(d, DefaultScreen(d));

    XSetWindowAttributes attr{};
    attr.background_pixmap = None; // the server never clears it: every frame paints it whole
    attr.event_mask = EVENT_MASK;
    g->window = XCreateWindow(d, parent, 0, 0, unsigned(std::max(w, 1)), unsigned(std::max(h, 1)), 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attr);
    g->surface = cairo_xlib_surface_create(d, g->window, DefaultVisual(d, DefaultScreen(d)), w, h);
    g->loadPanel();
    return true;
}

bool g_set_transient(const clap_plugin_t *, const clap_window_t *) { return false; }

void g_suggest_title(const clap_plugin_t *, const char *) {}

bool g_show(const clap_plugin_t *plugin) {
    qvx::Guard guard;
    Plugin *P = toPlugin(plugin);
    std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
    mvgui::Gui *g = P->gui;
    if (!g) return false;
    if (g->window != 0 && g->surface) {
        XMapWindow(g->display, g->window);
        XFlush(g->display);
    }
    if (g->surface) g->repaint();
    return true;
}

bool g_hide(const clap_plugin_t *plugin) {
    qvx::Guard guard;
    Plugin *P = toPlugin(plugin);
    std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
    mvgui::Gui *g = P->gui;
    if (!g) return false;
    if (g->window != 0) {
        XUnmapWindow(g->display, g->window);
        XFlush(g->display);
    }
    return true;
}

const clap_plugin_gui_t EXT_GUI = {
    g_supported, g_preferred,   g_create,   g_destroy,      g_set_scale,     g_get_size, g_can_resize, g_resize_hints,
    g_adjust_size, g_set_size, g_set_parent, g_set_transient, g_suggest_title, g_show,     g_hide,
};

void g_teardown(Plugin *P) {
    qvx::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
    if (P->gui) {
        P->gui->closeWindow();
        delete P->gui;
        P->gui = nullptr;
    }
    if (P->display) {
        qvx::Guard nested;
        XSync(P->display, False);
        qvx::regRemove(P->display);
        XCloseDisplay(P->display);
        P->display = nullptr;
    }
}
