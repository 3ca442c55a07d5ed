#include "desk.h"

#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <ostream>

namespace {
int g_paints = 0;
std::vector<desk::Drawn> g_drawing, g_shown; // texts of the frame being drawn, of the last one shown
} // namespace

// The wrapper keeps default visibility so that the linker can resolve the
// wrapped name wherever it is referenced.
extern "C" {
void __real_cairo_paint(cairo_t *cr);
// A paint whose target is an Xlib surface puts a frame on the window; the
// frame's own drawing paints only into images.
__attribute__((visibility("default"))) void __wrap_cairo_paint(cairo_t *cr) {
    if (cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_XLIB) {
        ++g_paints;
        g_shown = std::move(g_drawing);
        g_drawing.clear();
    }
    __real_cairo_paint(cr);
}

void __real_cairo_show_text(cairo_t *cr, const char *utf8);
// Every text of a frame, with the colour it is drawn in.
__attribute__((visibility("default"))) void __wrap_cairo_show_text(cairo_t *cr, const char *utf8) {
    desk::Drawn d{utf8 ? utf8 : "", 0, 0, 0, 1};
    cairo_pattern_get_rgba(cairo_get_source(cr), &d.r, &d.g, &d.b, &d.a);
    g_drawing.push_back(d);
    __real_cairo_show_text(cr, utf8);
}
}

namespace desk {

int paints() { return g_paints; }
void resetPaints() { g_paints = 0; }

const std::vector<Drawn> &shownTexts() { return g_shown; }

const Drawn *shown(const std::string &text) {
    for (const Drawn &d : g_shown)
        if (d.text == text) return &d;
    return nullptr;
}

bool shownContaining(const std::string &part) {
    for (const Drawn &d : g_shown)
        if (d.text.find(part) != std::string::npos) return true;
    return false;
}

Sent begin(clap_id p) { return {CLAP_EVENT_PARAM_GESTURE_BEGIN, p, 0}; }
Sent value(clap_id p, double v) { return {CLAP_EVENT_PARAM_VALUE, p, v}; }
Sent end(clap_id p) { return {CLAP_EVENT_PARAM_GESTURE_END, p, 0}; }
std::vector<Sent> bracket(clap_id p, double v) { return {begin(p), value(p, v), end(p)}; }

void PrintTo(const Sent &s, std::ostream *os) {
    const char *kind = s.type == CLAP_EVENT_PARAM_VALUE           ? "value"
                       : s.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin"
                       : s.type == CLAP_EVENT_PARAM_GESTURE_END   ? "end"
                                                                  : "other";
    *os << kind << "(" << s.param;
    if (s.type == CLAP_EVENT_PARAM_VALUE) *os << ", " << s.value;
    *os << ")";
}

void Desk::SetUp() {
    // A connection made right after another one closed is sometimes turned away
    // by the server (seen with Xvfb); a short wait and a retry get through.
    for (int attempt = 0; attempt < 20 && !x; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        x = XOpenDisplay(nullptr);
    }
    ASSERT_NE(x, nullptr) << "these tests need an X server (DISPLAY)";
    int ev, err, major, minor;
    ASSERT_TRUE(XTestQueryExtension(x, &ev, &err, &major, &minor)) << "the X server lacks XTest";
    // The pointer starts away from where the window will be.
    XTestFakeMotionEvent(x, DefaultScreen(x), 5, 5, CurrentTime);

    // No window manager: an override-redirect window sits exactly where it is put.
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(x, DefaultScreen(x));
    a.override_redirect = True;
    top = XCreateWindow(x, DefaultRootWindow(x), ORIGIN_X, ORIGIN_Y, WIDTH, HEIGHT, 0, CopyFromParent, InputOutput,
                        CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XMapRaised(x, top);
    XSync(x, False);

    lib = mvhost::Library::fromEntry(&clap_entry);
    ASSERT_TRUE(lib);
    inst = std::make_unique<mvhost::Instance>(*lib);
    ASSERT_TRUE(inst->ok());
    plugin = inst->plugin();
    P = toPlugin(plugin);
    gui = inst->gui();
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    // These tests count frames. A live plot would add frames at times of its own
    // (when its plot job ends, and while a curve request waits for the rate
    // limit), so the desk's editor has no curve provider; the live plot has tests
    // of its own (editor_host_test.cpp, plot_request_test.cpp).
    guiOf(P)->curves = nullptr;
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = top;
    ASSERT_TRUE(gui->set_parent(plugin, &w));
    ASSERT_TRUE(gui->show(plugin));
    ASSERT_EQ(guiOf(P)->width, WIDTH);
    // The first ticks paint the exposed window; then the editor is quiet.
    tick();
    tick();
    resetPaints();
    flushed();
}

void Desk::TearDown() {
    inst.reset();
    lib.reset();
    if (x) {
        if (top) XDestroyWindow(x, top);
        XCloseDisplay(x);
    }
}

void Desk::moveTo(double wx, double wy) {
    XTestFakeMotionEvent(x, DefaultScreen(x), ORIGIN_X + int(std::lround(wx)), ORIGIN_Y + int(std::lround(wy)),
                         CurrentTime);
    XSync(x, False);
}

void Desk::button(unsigned b, bool down) {
    XTestFakeButtonEvent(x, b, down, CurrentTime);
    XSync(x, False);
}

void Desk::click(double wx, double wy, unsigned b) {
    moveTo(wx, wy);
    button(b, true);
    button(b, false);
}

void Desk::sendButton(double wx, double wy, unsigned b, bool down, unsigned long timeMs) {
    XEvent e{};
    XButtonEvent &be = e.xbutton;
    be.type = down ? ButtonPress : ButtonRelease;
    be.display = x;
    be.window = guiOf(P)->window;
    be.root = DefaultRootWindow(x);
    be.time = timeMs;
    be.x = int(std::lround(wx));
    be.y = int(std::lround(wy));
    be.x_root = ORIGIN_X + be.x;
    be.y_root = ORIGIN_Y + be.y;
    be.button = b;
    be.same_screen = True;
    XSendEvent(x, be.window, False, down ? ButtonPressMask : ButtonReleaseMask, &e);
    XSync(x, False);
}

void Desk::tick() {
    XSync(x, False);
    // A round trip on the editor's connection queues every event the server has
    // generated for it so far.
    if (displayOf(P)) XSync(displayOf(P), False);
    inst->host().fireTimers();
}

std::vector<Sent> Desk::flushed() {
    mvhost::OutputEvents out;
    inst->flush(nullptr, &out);
    std::vector<Sent> got;
    for (const auto &e : out.events) got.push_back({e.type(), e.param, e.value});
    return got;
}

void Desk::hostSets(clap_id id, double v) { inst->setParam(id, v); }

} // namespace desk
