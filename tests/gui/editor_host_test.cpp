// The editor through "clap.gui" as a host drives it: the project's host
// (mvhost) creates the plugin, makes a parent window on its own X connection
// and embeds the editor there. Needs an X server (DISPLAY).
// gtest comes first: Xlib's macros (None, Bool, ...) would break its headers.
#include <gtest/gtest.h>

#include "xcount.h"

#include "gui.h"
#include "xguard.h"

#include "plugin/entry.h"
#include "plugin/instance.h"
#include "editor_of.h"
#include "plugin/plot.h"
#include "mv/plot.h"
#include "tools/host/mvhost.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

// An X error handler that only counts; installed by the "host" before the editor runs.
int hostErrors = 0;
int countErrors(Display *, XErrorEvent *) {
    ++hostErrors;
    return 0;
}

struct Rgb {
    int r, g, b;
};

class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        xcount::reset();
        hostErrors = 0;
        // A connection made right after another one closed is sometimes turned
        // away by the server (seen with Xvfb); a short wait and a retry get through.
        for (int attempt = 0; attempt < 20 && !x; ++attempt) {
            if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            x = __real_XOpenDisplay(nullptr);
        }
        ASSERT_NE(x, nullptr) << "these tests need an X server (DISPLAY)";
        XSetWindowAttributes a{};
        a.background_pixel = BlackPixel(x, DefaultScreen(x));
        parent = __real_XCreateWindow(x, DefaultRootWindow(x), 0, 0, 1500, 800, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel, &a);
        XMapWindow(x, parent);
        XSync(x, False);
        previous = XSetErrorHandler(countErrors);
        lib = mvhost::Library::fromEntry(&clap_entry);
        ASSERT_TRUE(lib);
        inst = std::make_unique<mvhost::Instance>(*lib);
        ASSERT_TRUE(inst->ok());
        gui = inst->gui();
        ASSERT_NE(gui, nullptr);
        plugin = inst->plugin();
        P = toPlugin(plugin);
    }

    void TearDown() override {
        inst.reset();
        lib.reset();
        if (x) {
            XSetErrorHandler(previous);
            XDestroyWindow(x, parent);
            __real_XCloseDisplay(x);
        }
    }

    bool create() { return gui->create(plugin, CLAP_WINDOW_API_X11, false); }
    bool setParent(Window w) {
        clap_window_t win{};
        win.api = CLAP_WINDOW_API_X11;
        win.x11 = w;
        return gui->set_parent(plugin, &win);
    }
    std::pair<uint32_t, uint32_t> size() {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(plugin, &w, &h));
        return {w, h};
    }

    // Children of the host's parent window, seen from the host's connection.
    std::vector<Window> children() {
        XSync(x, False);
        Window root, par, *kids = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(x, parent, &root, &par, &kids, &n)) {
            out.assign(kids, kids + n);
            if (kids) XFree(kids);
        }
        return out;
    }
    XWindowAttributes attributes(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(x, w, &a);
        return a;
    }
    // A rectangle of the editor window as the X server holds it, row by row.
    std::vector<Rgb> windowPixels(Window w, int px, int py, int width, int height) {
        if (displayOf(P)) XSync(displayOf(P), False); // the editor's drawing has reached the server
        XImage *img = XGetImage(x, w, px, py, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!img) return {};
        auto channel = [](unsigned long v, unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) mask >>= 1, ++shift;
            return int((v >> shift) & mask);
        };
        std::vector<Rgb> out;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const unsigned long v = XGetPixel(img, i, j);
                out.push_back({channel(v, img->red_mask), channel(v, img->green_mask), channel(v, img->blue_mask)});
            }
        XDestroyImage(img);
        return out;
    }
    Rgb windowPixel(Window w, int px, int py) {
        std::vector<Rgb> one = windowPixels(w, px, py, 1, 1);
        return one.empty() ? Rgb{-1, -1, -1} : one[0];
    }
    static int dist(Rgb a, Rgb b) {
        return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
    size_t registered() {
        std::lock_guard<std::mutex> lock(qvx::reg().m);
        return qvx::reg().displays.size();
    }

    Display *x = nullptr;
    Window parent = 0;
    XErrorHandler previous = nullptr;
    std::unique_ptr<mvhost::Library> lib;
    std::unique_ptr<mvhost::Instance> inst;
    const clap_plugin_gui_t *gui = nullptr;
    const clap_plugin_t *plugin = nullptr;
    Plugin *P = nullptr;
};

const Rgb BOOST_ON{255, 59, 42};
// The plot's two curves: the current setting and the reference setting.
const Rgb NOW_CURVE{77, 163, 255};
const Rgb REF_CURVE{141, 145, 154};

} // namespace

// ---- queries that need no window ----------------------------------------------------

TEST_F(Editor, OffersEmbeddedX11Only) {
    EXPECT_TRUE(gui->is_api_supported(plugin, "x11", false));
    EXPECT_FALSE(gui->is_api_supported(plugin, "x11", true));
    for (const char *api : {"wayland", "win32", "cocoa", "X11", ""})
        EXPECT_FALSE(gui->is_api_supported(plugin, api, false)) << api;
    EXPECT_FALSE(gui->is_api_supported(plugin, nullptr, false));

    const char *api = nullptr;
    bool floating = true;
    EXPECT_TRUE(gui->get_preferred_api(plugin, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);

    EXPECT_FALSE(gui->create(plugin, "x11", true));
    EXPECT_FALSE(gui->create(plugin, "wayland", false));
    EXPECT_EQ(guiOf(P), nullptr);
    EXPECT_EQ(inst->host().timersRegistered, 0);
}

TEST_F(Editor, SizesKeepTheAspectRatio) {
    EXPECT_EQ(size(), std::make_pair(1400u, 0u)); // before the editor exists
    ASSERT_TRUE(create());
    EXPECT_EQ(size(), std::make_pair(1400u, 727u)); // 1400 x 935 / 1800 = 727.2

    EXPECT_TRUE(gui->can_resize(plugin));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(plugin, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally);
    EXPECT_TRUE(hints.can_resize_vertically);
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1800u);
    EXPECT_EQ(hints.aspect_ratio_height, 935u);

    struct Case {
        uint32_t w, h, wantW, wantH;
    };
    const Case cases[] = {{500, 9, 700, 364},     {1400, 1, 1400, 727}, {3000, 0, 2600, 1351},
                          {1000, 1, 1000, 519},   {10, 10, 700, 364},   {1800, 2000, 1800, 935},
                          {0, 0, 700, 364},       {UINT32_MAX, 5, 2600, 1351}};
    for (const Case &c : cases) {
        uint32_t w = c.w, h = c.h;
        EXPECT_TRUE(gui->adjust_size(plugin, &w, &h));
        EXPECT_EQ(w, c.wantW) << c.w;
        EXPECT_EQ(h, c.wantH) << c.w;
    }

    clap_window_t other{};
    EXPECT_FALSE(gui->set_transient(plugin, &other));
    gui->suggest_title(plugin, "ignored");
}

// ---- scale and screen size --------------------------------------------------------------

namespace {

// Expected sizes for one screen. The editor shrinks to fit a screen too small
// for it, keeping 80 pixels of height for the host's title bar and a panel, so
// what a scale gives depends on the screen the test runs on: CI's Xvfb is
// 1920 x 1080; tools/gui_screens.sh runs these tests on 1366 x 768 and 3840 x 2160.
struct ScreenCase {
    int screenW, screenH;
    double scale;
    uint32_t openW, openH; // get_size after create
    uint32_t minW, maxW;   // what adjust_size makes of 0 and of a huge width
};
const ScreenCase SCREEN_CASES[] = {
    {1920, 1080, 1, 1400, 727, 700, 2600},  {1920, 1080, 1.5, 1920, 997, 1050, 3900},
    {1920, 1080, 2, 1920, 997, 1400, 5200}, {1366, 768, 1, 1324, 688, 700, 2600},
    {1366, 768, 1.5, 1324, 688, 1050, 3900}, {1366, 768, 2, 1324, 688, 1324, 5200},
    {3840, 2160, 1, 1400, 727, 700, 2600},  {3840, 2160, 1.5, 2100, 1091, 1050, 3900},
    {3840, 2160, 2, 2800, 1454, 1400, 5200},
};

// Sets or removes the X server's resource database (the property xrdb writes).
void setResources(Display *x, const char *text) {
    const Window root = DefaultRootWindow(x);
    if (text)
        XChangeProperty(x, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(text), int(std::strlen(text)));
    else
        XDeleteProperty(x, root, XA_RESOURCE_MANAGER);
    XSync(x, False);
}

} // namespace

class Scale : public Editor {
  protected:
    // The server's resources are put back as they were (an X session's own, when
    // the tests run on a desktop).
    void SetUp() override {
        Editor::SetUp();
        if (!x) return;
        const char *was = XResourceManagerString(x);
        if (was) saved = was;
        hadResources = was != nullptr;
    }
    void TearDown() override {
        if (x) setResources(x, hadResources ? saved.c_str() : nullptr);
        Editor::TearDown();
    }
    std::string saved;
    bool hadResources = false;
    // The cases for the screen the test runs on; fails when there are none.
    std::vector<ScreenCase> screenCases() {
        std::vector<ScreenCase> out;
        const int w = DisplayWidth(x, DefaultScreen(x)), h = DisplayHeight(x, DefaultScreen(x));
        for (const ScreenCase &c : SCREEN_CASES)
            if (c.screenW == w && c.screenH == h) out.push_back(c);
        if (out.empty()) ADD_FAILURE() << "no expected sizes for a " << w << " x " << h << " screen";
        return out;
    }
    // The widest editor the screen holds (the width a 2x editor gets on the smaller screens).
    uint32_t fitWidth() {
        uint32_t fit = UINT32_MAX;
        for (const ScreenCase &c : screenCases())
            if (c.scale == 2 && c.openW < 2800) fit = c.openW;
        return fit;
    }
    // get_size of a new editor at a scale on this screen.
    std::pair<uint32_t, uint32_t> openAt(double scale) {
        for (const ScreenCase &c : screenCases())
            if (c.scale == scale) return {c.openW, c.openH};
        return {0, 0};
    }
    uint32_t adjusted(uint32_t w) {
        uint32_t h = 0;
        EXPECT_TRUE(gui->adjust_size(plugin, &w, &h));
        return w;
    }
    // A fresh instance, as a host makes one for each editor it opens.
    void renew() {
        inst = std::make_unique<mvhost::Instance>(*lib);
        ASSERT_TRUE(inst->ok());
        gui = inst->gui();
        plugin = inst->plugin();
        P = toPlugin(plugin);
    }
};

TEST_F(Scale, HostScaleSizesTheEditorWithinTheScreen) {
    // The host's order: create, set_scale, get_size, set_parent, show.
    for (const ScreenCase &c : screenCases()) {
        SCOPED_TRACE(c.scale);
        renew();
        ASSERT_TRUE(create());
        ASSERT_TRUE(gui->set_scale(plugin, c.scale));
        EXPECT_EQ(size(), std::make_pair(c.openW, c.openH));
        EXPECT_EQ(adjusted(0), c.minW);
        EXPECT_EQ(adjusted(UINT32_MAX), c.maxW);
        ASSERT_TRUE(setParent(parent));
        ASSERT_TRUE(gui->show(plugin));
        const XWindowAttributes a = attributes(children().at(0));
        EXPECT_EQ(uint32_t(a.width), c.openW);
        EXPECT_EQ(uint32_t(a.height), c.openH);
        EXPECT_EQ(guiOf(P)->width, int(c.openW)); // the frame is drawn for that width
        gui->destroy(plugin);
    }
    // Scales no host means: refused, and the size stays.
    renew();
    ASSERT_TRUE(create());
    const auto before = size();
    for (double bad : {0.0, -1.0, 0.25, 100.0, std::nan(""), double(INFINITY)}) EXPECT_FALSE(gui->set_scale(plugin, bad)) << bad;
    EXPECT_EQ(size(), before);
}

TEST_F(Scale, WithoutAHostScaleTheServersDpiCounts) {
    struct Case {
        const char *resources;
        double scale;
    };
    const Case cases[] = {
        {nullptr, 1}, {"Xft.dpi:\t96\n", 1}, {"Xft.dpi:\t144\n", 1.5}, {"Xcursor.size: 48\nXft.dpi: 192\n", 2},
        {"Xft.dpi:\tlots\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resources ? c.resources : "none");
        setResources(x, c.resources);
        renew(); // the editor's connection reads the resources when it opens
        ASSERT_TRUE(create());
        EXPECT_EQ(P->editorScale, c.scale);
        EXPECT_EQ(size(), openAt(c.scale));
        // A scale from the host overrides the server's.
        ASSERT_TRUE(gui->set_scale(plugin, 1));
        EXPECT_EQ(size(), openAt(1));
    }
}

TEST_F(Scale, ChosenSizeIsSavedAndRestored) {
    ASSERT_TRUE(create());
    const std::optional<std::string> plain = inst->saveText();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->find("990="), std::string::npos); // no size chosen, no line

    // The user drags the editor to 1500 x 779 on a 1.5x screen: 1000 at scale 1.
    ASSERT_TRUE(gui->set_scale(plugin, 1.5));
    uint32_t w = 1500, h = 0;
    ASSERT_TRUE(gui->adjust_size(plugin, &w, &h));
    ASSERT_EQ(std::make_pair(w, h), std::make_pair(1500u, 779u));
    ASSERT_TRUE(gui->set_size(plugin, w, h));
    gui->destroy(plugin);
    const std::optional<std::string> chosen = inst->saveText();
    ASSERT_TRUE(chosen);
    EXPECT_NE(chosen->find("990=1000\n"), std::string::npos) << *chosen;

    // Reopened in another session, at scale 1 and at 2, within the screen.
    const uint32_t fit = fitWidth();
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        renew();
        ASSERT_TRUE(inst->loadText(*chosen));
        ASSERT_TRUE(create());
        ASSERT_TRUE(gui->set_scale(plugin, scale));
        const uint32_t want = std::min(uint32_t(1000 * scale), fit);
        EXPECT_EQ(size(), std::make_pair(want, uint32_t(std::lround(want * 935 / 1800.0))));
    }
    // A state from before the line existed keeps the default size.
    renew();
    ASSERT_TRUE(inst->loadText(*plain));
    ASSERT_TRUE(create());
    EXPECT_EQ(size(), openAt(1));
}

TEST_F(Scale, ALaterScaleAsksTheHostForTheNewSize) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(gui->set_scale(plugin, 1));
    ASSERT_TRUE(gui->set_size(plugin, 1000, 519));
    ASSERT_TRUE(setParent(parent));
    ASSERT_TRUE(gui->show(plugin));
    mvhost::Host &host = inst->host();
    // The window moves to a screen of scale 1.2: the chosen size grows with it.
    host.acceptResize = false;
    ASSERT_TRUE(gui->set_scale(plugin, 1.2));
    ASSERT_EQ(host.resizeRequests.size(), 1u);
    EXPECT_EQ(host.resizeRequests[0], std::make_pair(1200u, 623u));
    EXPECT_EQ(attributes(children().at(0)).width, 1000); // refused: the host keeps its size
    EXPECT_EQ(size(), std::make_pair(1000u, 519u));
    host.acceptResize = true;
    ASSERT_TRUE(gui->set_scale(plugin, 1.3));
    ASSERT_EQ(host.resizeRequests.size(), 2u);
    EXPECT_EQ(host.resizeRequests[1], std::make_pair(1300u, 675u));
    XWindowAttributes a = attributes(children().at(0));
    EXPECT_EQ(a.width, 1300); // accepted: the editor resized itself
    EXPECT_EQ(a.height, 675);
    EXPECT_EQ(guiOf(P)->width, 1300);
    gui->destroy(plugin);
}

TEST_F(Editor, WindowCallsBeforeCreateDoNothing) {
    EXPECT_FALSE(setParent(parent));
    EXPECT_FALSE(gui->show(plugin));
    EXPECT_FALSE(gui->hide(plugin));
    gui->destroy(plugin); // harmless
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(xcount::counts().opened, 0);
}

// ---- the window inside the host's parent -----------------------------------------------

TEST_F(Editor, FullCycleInsideTheHostsWindow) {
    ASSERT_TRUE(create());
    EXPECT_EQ(xcount::counts().opened, 1);
    ASSERT_EQ(inst->host().timers.size(), 1u);
    EXPECT_EQ(inst->host().timers[0].periodMs, 33u);
    EXPECT_TRUE(children().empty()); // no window before set_parent

    ASSERT_TRUE(setParent(parent));
    std::vector<Window> kids = children();
    ASSERT_EQ(kids.size(), 1u);
    const Window editor = kids[0];
    XWindowAttributes a = attributes(editor);
    EXPECT_EQ(a.width, 1400);
    EXPECT_EQ(a.height, 727);
    EXPECT_EQ(a.map_state, IsUnmapped); // set_parent does not show it
    const long mask = ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask | ExposureMask |
                      StructureNotifyMask;
    EXPECT_EQ(a.all_event_masks & mask, mask);

    ASSERT_TRUE(gui->show(plugin));
    EXPECT_EQ(attributes(editor).map_state, IsViewable);
    // The frame is on the window: the boost LED (on by default) at 1150, 48 of 1800.
    const double s = 1400 / 1800.0;
    EXPECT_LE(dist(windowPixel(editor, int(1150 * s), int(48 * s)), BOOST_ON), 10);

    ASSERT_TRUE(gui->set_size(plugin, 1000, 519));
    a = attributes(editor);
    EXPECT_EQ(a.width, 1000);
    EXPECT_EQ(a.height, 519);
    EXPECT_EQ(size(), std::make_pair(1000u, 519u));
    const double s2 = 1000 / 1800.0;
    EXPECT_LE(dist(windowPixel(editor, int(1150 * s2), int(48 * s2)), BOOST_ON), 10);

    ASSERT_TRUE(gui->hide(plugin));
    EXPECT_EQ(attributes(editor).map_state, IsUnmapped);
    ASSERT_TRUE(gui->show(plugin));

    gui->destroy(plugin);
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(guiOf(P), nullptr);
    EXPECT_EQ(inst->host().timersUnregistered, 1);
    EXPECT_TRUE(inst->host().timers.empty());
    EXPECT_EQ(xcount::liveSurfaces(), 0u);
    // The connection stays open for the next create.
    EXPECT_NE(displayOf(P), nullptr);
    EXPECT_EQ(xcount::counts().closed, 0);

    ASSERT_TRUE(create());
    ASSERT_TRUE(setParent(parent));
    ASSERT_TRUE(gui->show(plugin));
    EXPECT_EQ(xcount::counts().opened, 1); // one connection per instance
    EXPECT_EQ(inst->host().timersRegistered, 2);
    EXPECT_EQ(size(), std::make_pair(1000u, 519u)); // the size survives the editor

    // Destroying the plugin with the editor open takes everything down.
    const size_t before = registered();
    inst.reset();
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(xcount::counts().closed, 1);
    EXPECT_EQ(registered(), before - 1);
    EXPECT_EQ(xcount::liveSurfaces(), 0u);
    EXPECT_EQ(xcount::counts().windows, xcount::counts().windowsGone);
    EXPECT_EQ(hostErrors, 0);
}

TEST_F(Editor, SecondSetParentMovesTheWindowWithoutDecodingAgain) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(setParent(parent));
    cairo_surface_t *picture = guiOf(P)->panel;
    ASSERT_NE(picture, nullptr);

    XSetWindowAttributes a{};
    Window other = __real_XCreateWindow(x, DefaultRootWindow(x), 0, 0, 800, 600, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, 0, &a);
    XSync(x, False); // the new parent exists on the server before the editor uses it
    ASSERT_TRUE(setParent(other));
    EXPECT_TRUE(children().empty());
    Window root, par, *kids = nullptr;
    unsigned n = 0;
    XSync(x, False);
    ASSERT_TRUE(XQueryTree(x, other, &root, &par, &kids, &n));
    EXPECT_EQ(n, 1u);
    if (kids) XFree(kids);
    EXPECT_EQ(guiOf(P)->panel, picture);
    EXPECT_EQ(xcount::counts().panelDecodes, 1);
    EXPECT_EQ(xcount::counts().windows - xcount::counts().windowsGone, 1);
    gui->destroy(plugin);
    XDestroyWindow(x, other);
}

TEST_F(Editor, SizeSetBeforeTheWindowIsUsedForIt) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(gui->set_size(plugin, 900, 468));
    EXPECT_TRUE(children().empty());
    ASSERT_TRUE(setParent(parent));
    XWindowAttributes a = attributes(children().at(0));
    EXPECT_EQ(a.width, 900);
    EXPECT_EQ(a.height, 468);
}

TEST_F(Editor, RepeatedCyclesLeakNothing) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(create());
        ASSERT_TRUE(setParent(parent));
        ASSERT_TRUE(gui->show(plugin));
        ASSERT_TRUE(gui->set_size(plugin, 700 + 100 * i, 364 + 52 * i));
        gui->destroy(plugin);
        EXPECT_EQ(xcount::liveSurfaces(), 0u) << "cycle " << i;
        EXPECT_EQ(xcount::counts().windows, xcount::counts().windowsGone) << "cycle " << i;
        EXPECT_EQ(inst->host().timers.size(), 0u);
    }
    EXPECT_EQ(xcount::counts().opened, 1);
    EXPECT_EQ(xcount::counts().panelDecodes, 5); // once per editor object
    inst.reset();
    EXPECT_EQ(xcount::counts().closed, 1);
}

TEST_F(Editor, SecondCreateKeepsTheEditorAndItsTimer) {
    ASSERT_TRUE(create());
    mvgui::Gui *first = guiOf(P);
    ASSERT_TRUE(create());
    EXPECT_EQ(guiOf(P), first);
    EXPECT_EQ(inst->host().timersRegistered, 1);
    EXPECT_EQ(xcount::counts().opened, 1);
}

// ---- the timer --------------------------------------------------------------------

TEST_F(Editor, TimerFollowsTheEditor) {
    ASSERT_TRUE(create());
    const clap_id id = P->timerId;
    ASSERT_NE(id, CLAP_INVALID_ID);
    ASSERT_EQ(inst->host().timers.size(), 1u);
    EXPECT_EQ(inst->host().timers[0].id, id);
    ASSERT_TRUE(setParent(parent));
    ASSERT_TRUE(gui->show(plugin));
    EXPECT_EQ(inst->host().fireTimers(), 1); // ticks with the editor open are harmless
    gui->destroy(plugin);
    EXPECT_EQ(P->timerId, CLAP_INVALID_ID);
    EXPECT_EQ(inst->host().timersUnregistered, 1);
    EXPECT_EQ(inst->host().fireTimers(), 0);
}

TEST_F(Editor, WorksWithoutTimerSupportAndSurvivesARefusedTimer) {
    inst->host().failTimerRegistration = true;
    ASSERT_TRUE(create());
    EXPECT_EQ(P->timerId, CLAP_INVALID_ID);
    gui->destroy(plugin);
    EXPECT_EQ(inst->host().timersUnregistered, 0);

    inst->host().failTimerRegistration = false;
    inst->host().offerTimer = false;
    ASSERT_TRUE(create());
    EXPECT_EQ(inst->host().timersRegistered, 0);
    ASSERT_TRUE(setParent(parent));
    EXPECT_TRUE(gui->show(plugin));
}

// ---- no X server ------------------------------------------------------------------

TEST_F(Editor, WithoutADisplayCreateFailsCleanlyAndLaterSucceeds) {
    const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const size_t before = registered();
    for (const char *bad : {"", ":4242", "nonexistent.invalid:0"}) {
        SCOPED_TRACE(bad);
        if (*bad)
            setenv("DISPLAY", bad, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_FALSE(create());
        EXPECT_EQ(guiOf(P), nullptr);
        EXPECT_EQ(displayOf(P), nullptr);
        EXPECT_EQ(registered(), before);
        EXPECT_EQ(inst->host().timersRegistered, 0);
        EXPECT_FALSE(setParent(parent));
    }
    EXPECT_EQ(xcount::counts().opened, 0);
    EXPECT_EQ(xcount::counts().openFailed, 3);

    setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(create());
    ASSERT_TRUE(setParent(parent));
    EXPECT_EQ(children().size(), 1u);
    EXPECT_EQ(inst->host().timersRegistered, 1);
}

// ---- X errors ---------------------------------------------------------------------

TEST_F(Editor, ErrorsOnTheEditorsConnectionAreSwallowed) {
    ASSERT_TRUE(create());
    // A parent that does not exist (as when the host's window is already gone).
    ASSERT_TRUE(setParent(0x3ffff1));
    EXPECT_TRUE(gui->show(plugin));
    EXPECT_TRUE(gui->set_size(plugin, 800, 416));
    EXPECT_TRUE(gui->hide(plugin));
    gui->destroy(plugin);
    EXPECT_EQ(hostErrors, 0);
    // The host's handler is back in place.
    EXPECT_EQ(XSetErrorHandler(countErrors), &countErrors);
}

TEST_F(Editor, HostDestroyingTheParentFirstIsHarmless) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(setParent(parent));
    ASSERT_TRUE(gui->show(plugin));
    XDestroyWindow(x, parent); // the editor's window goes with it
    XSync(x, False);
    EXPECT_TRUE(gui->set_size(plugin, 1000, 519));
    EXPECT_TRUE(gui->hide(plugin));
    gui->destroy(plugin);
    EXPECT_EQ(hostErrors, 0);
    EXPECT_EQ(xcount::liveSurfaces(), 0u);
    parent = __real_XCreateWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                  CopyFromParent, 0, nullptr);
}

TEST_F(Editor, ErrorsOnOtherConnectionsReachThePreviousHandler) {
    ASSERT_TRUE(create()); // the editor's connection is registered
    {
        qvx::Guard guard;
        {
            qvx::Guard nested; // leaving an inner guard changes nothing
        }
        XMapWindow(x, 0x3ffff2); // BadWindow on the host's own connection
        XSync(x, False);
        EXPECT_EQ(hostErrors, 1);
        XMapWindow(displayOf(P), 0x3ffff3); // on the editor's connection: swallowed
        XSync(displayOf(P), False);
        EXPECT_EQ(hostErrors, 1);
    }
    EXPECT_EQ(XSetErrorHandler(countErrors), &countErrors);
    // Errors still queued when the guard ends are fetched while it is installed.
    {
        qvx::Guard guard;
        XMapWindow(displayOf(P), 0x3ffff4);
    }
    EXPECT_EQ(hostErrors, 1);
}

TEST_F(Editor, AHandlerInstalledInsideAGuardStays) {
    auto other = [](Display *, XErrorEvent *) { return 0; };
    {
        qvx::Guard guard;
        XSetErrorHandler(other);
    }
    EXPECT_EQ(XSetErrorHandler(countErrors), other);
}

// ---- the callbacks into the plugin ------------------------------------------------------

TEST_F(Editor, CallbacksReadAndWriteTheInstance) {
    ASSERT_TRUE(create());
    mvgui::Gui &g = *guiOf(P);
    EXPECT_EQ(g.getParam(1), 5.0);
    EXPECT_EQ(g.getParam(17), 100.0);

    g.setParam(1, 7.5);
    EXPECT_EQ(inst->paramValue(1), 7.5);
    g.setParam(19, 99); // clamped to the range, -36..24 dB
    EXPECT_EQ(inst->paramValue(19), 24.0);
    EXPECT_GE(inst->host().flushRequests, 2);

    g.gesture(5, true);
    g.setParam(5, 2.0);
    g.gesture(5, false);
    g.gesture(99, true); // not a parameter: ignored

    mvhost::OutputEvents out;
    inst->flush(nullptr, &out);
    // volume: begin, value, end; output level likewise; treble: one bracket around its value.
    std::vector<std::pair<uint16_t, clap_id>> got;
    for (auto &e : out.events) got.push_back({e.type(), e.param});
    const std::vector<std::pair<uint16_t, clap_id>> want = {
        {CLAP_EVENT_PARAM_GESTURE_BEGIN, 1},  {CLAP_EVENT_PARAM_VALUE, 1},  {CLAP_EVENT_PARAM_GESTURE_END, 1},
        {CLAP_EVENT_PARAM_GESTURE_BEGIN, 19}, {CLAP_EVENT_PARAM_VALUE, 19}, {CLAP_EVENT_PARAM_GESTURE_END, 19},
        {CLAP_EVENT_PARAM_GESTURE_BEGIN, 5},  {CLAP_EVENT_PARAM_VALUE, 5},  {CLAP_EVENT_PARAM_GESTURE_END, 5},
    };
    EXPECT_EQ(got, want);

    // An oversampling change runs the main-thread handler at once.
    P->mainRequested.store(true);
    g.setParam(18, 2);
    EXPECT_FALSE(P->mainRequested.load());

    P->statusText = "CPU 3 % of one core";
    EXPECT_EQ(g.status(), "CPU 3 % of one core");
    P->inPeak.store(0.5);
    g.resetPeak();
    EXPECT_EQ(P->inPeak.load(), 0.0);
    EXPECT_TRUE(P->peakResetReq.load());
}

TEST_F(Editor, ClosingTheEditorMidDragEndsTheGesture) {
    ASSERT_TRUE(create());
    guiOf(P)->gesture(8, true);
    guiOf(P)->setParam(8, 6.5);
    gui->destroy(plugin);
    mvhost::OutputEvents out;
    inst->flush(nullptr, &out);
    ASSERT_EQ(out.events.size(), 3u);
    EXPECT_EQ(out.events[2].type(), CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(out.events[2].param, 8u);
    EXPECT_EQ(P->gestureParam, -1);
}

// ---- the live plot ----------------------------------------------------------------

TEST_F(Editor, LivePlotShowsBothCurvesOnceItsCoreIsReady) {
    inst->setParam(8, 10); // Bass at 10: the current setting's curve parts from the reference
    // A plot job counts as running already, so the editor's requests start none
    // until the test lets one run: the core then arrives at an editor that has
    // gone quiet, with nothing else on the screen changing.
    P->plotBusy.store(true);
    ASSERT_TRUE(create());
    ASSERT_TRUE(setParent(parent));
    ASSERT_TRUE(gui->show(plugin));
    const Window editor = children().at(0);
    for (int i = 0; i < 3; ++i) inst->host().fireTimers();

    // The plot area of the default 1400 x 727 window: x 58..1182, y 36..260 of
    // the 1200 x 300 plot units below panel (260 units at 1400 / 1800) and strip.
    const double s = 1400 / 1800.0, t = 1400 / 1200.0;
    const int x0 = int(58 * t), x1 = int(1182 * t);
    const int y0 = int(260 * s + (150 + 36) * t), y1 = int(260 * s + (150 + 260) * t);
    struct Count {
        int now = 0, ref = 0;
    };
    auto curvePixels = [&] {
        Count c;
        for (const Rgb &p : windowPixels(editor, x0, y0, x1 - x0, y1 - y0)) {
            c.now += dist(p, NOW_CURVE) <= 6;
            c.ref += dist(p, REF_CURVE) <= 6;
        }
        return c;
    };
    const Count before = curvePixels();
    EXPECT_EQ(before.now, 0);
    EXPECT_EQ(before.ref, 0);
    EXPECT_TRUE(guiOf(P)->curveNow.empty());

    // The job settles a core; the timer's ticks carry it to the editor, which
    // draws a frame for it.
    startPlotJob(P, P->sampleRate);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (guiOf(P)->curveNow.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        inst->host().fireTimers();
    }
    ASSERT_EQ(guiOf(P)->curveNow.size(), size_t(mv::PLOT_FINE_POINTS));
    ASSERT_EQ(guiOf(P)->curveRef.size(), size_t(mv::PLOT_FINE_POINTS));
    const Count after = curvePixels();
    // Each curve runs across the plot's 1311 pixel width, a few pixels thick; the
    // dashed reference shows where the blue curve leaves it.
    EXPECT_GT(after.now, 2000);
    EXPECT_GT(after.ref, 300);
    EXPECT_EQ(hostErrors, 0);
}
