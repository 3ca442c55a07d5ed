// The built plugin file, loaded as a host loads it: its editor opens inside a
// host window and closes again. Needs an X server (DISPLAY).
#include <gtest/gtest.h>

#include "tools/host/mvhost.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

TEST(PluginFile, EditorOpensInAHostWindowAndCloses) {
    std::string error;
    auto lib = mvhost::Library::open(MV_PLUGIN_PATH, &error);
    ASSERT_TRUE(lib) << error;
    Display *x = nullptr;
    // Up to 20 attempts 10 ms apart, with no wait before the first, so a server that comes up
    // within about 190 ms is still found.
    for (int attempt = 0; attempt < 20 && !x; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        x = XOpenDisplay(nullptr);
    }
    ASSERT_NE(x, nullptr) << "needs an X server (DISPLAY)";
    // A 1500 x 800 window on the root stands in for the host window; the editor's window should
    // become its only child.
    Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1500, 800, 0, 0, 0);
    XSync(x, False);
    {
        // The inner scope ends the plugin instance before the parent window and the display
        // connection go away.
        mvhost::Instance inst(*lib);
        ASSERT_TRUE(inst.ok());
        const clap_plugin_gui_t *gui = inst.gui();
        ASSERT_NE(gui, nullptr);
        ASSERT_NE(inst.timerSupport(), nullptr);
        ASSERT_TRUE(gui->create(inst.plugin(), CLAP_WINDOW_API_X11, false));
        clap_window_t win{};
        win.api = CLAP_WINDOW_API_X11;
        win.x11 = parent;
        ASSERT_TRUE(gui->set_parent(inst.plugin(), &win));
        ASSERT_TRUE(gui->show(inst.plugin()));
        // Showing the editor registers one timer with the host, and firing the host's timers
        // should run exactly that one.
        EXPECT_EQ(inst.host().timers.size(), 1u);
        EXPECT_EQ(inst.host().fireTimers(), 1);

        Window root, par, *kids = nullptr;
        unsigned n = 0;
        XSync(x, False);
        // XQueryTree allocates the child list, so it is freed with XFree after each query.
        ASSERT_TRUE(XQueryTree(x, parent, &root, &par, &kids, &n));
        EXPECT_EQ(n, 1u);
        if (kids) XFree(kids);

        // Destroying the editor must both unregister its timer and take its window out of the
        // parent, leaving zero children.
        gui->destroy(inst.plugin());
        EXPECT_TRUE(inst.host().timers.empty());
        XSync(x, False);
        ASSERT_TRUE(XQueryTree(x, parent, &root, &par, &kids, &n));
        EXPECT_EQ(n, 0u);
        if (kids) XFree(kids);
    }
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
}
