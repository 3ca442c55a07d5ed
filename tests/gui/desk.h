// A desk for editor interaction tests: the project's host (mvhost) creates the
// plugin and embeds its editor in a top-level window of its own X connection,
// and the test plays the user through the XTest extension (pointer motion and
// buttons delivered by the X server) or, where exact server times matter,
// through XSendEvent. Ticks of the host's timer run the editor; what the host
// hears comes out of flush or process.
//
// Frames painted on the window are counted by wrapping cairo_paint at link
// time and counting the paints onto an Xlib surface.
#pragma once

// gtest comes first: Xlib's macros (None, Bool, ...) would break its headers.
#include <gtest/gtest.h>

#include "gui.h"

#include "plugin/entry.h"
#include "plugin/instance.h"
#include "editor_of.h"
#include "tools/host/mvhost.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

namespace desk {

// Frames the editor has painted since the last reset.
int paints();
void resetPaints();

// A text of a frame and the colour it was drawn in.
struct Drawn {
    std::string text;
    double r, g, b, a;
};
// The texts of the last frame painted on the window, in drawing order.
const std::vector<Drawn> &shownTexts();
// The first shown text equal to text, or null.
const Drawn *shown(const std::string &text);
// True when a shown text contains part.
bool shownContaining(const std::string &part);

// One event the plugin sent to the host.
struct Sent {
    uint16_t type; // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
    clap_id param;
    double value; // value events only
    bool operator==(const Sent &o) const { return type == o.type && param == o.param && value == o.value; }
};
Sent begin(clap_id p);
Sent value(clap_id p, double v);
Sent end(clap_id p);
// A complete gesture around one value, as a click or wheel step sends it.
std::vector<Sent> bracket(clap_id p, double v);
void PrintTo(const Sent &s, std::ostream *os);

// Where the host's window sits on the screen, and its size (the editor's default).
inline constexpr int ORIGIN_X = 100, ORIGIN_Y = 200;
inline constexpr int WIDTH = 1400, HEIGHT = 727;

class Desk : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Window pixels of design-space points (panel or strip units).
    static double px(double panelUnits) { return panelUnits * WIDTH / 1800.0; }
    static double sx(double stripUnits) { return stripUnits * WIDTH / 1200.0; }
    static double sy(double stripUnits) { return px(260) + sx(stripUnits); }

    // The user, through the X server (window pixels; motion may leave the window).
    void moveTo(double x, double y);
    void button(unsigned b, bool down);
    void click(double x, double y, unsigned b = Button1);
    // A button press or release sent straight to the editor window with a given server time (ms).
    void sendButton(double x, double y, unsigned b, bool down, unsigned long timeMs);

    // One tick of the host's 33 ms timer, after the X server has delivered what
    // the user did so far.
    void tick();
    // The events the host collects with a flush on the main thread.
    std::vector<Sent> flushed();
    // Sets a parameter as the host would (a flush with one value event); the
    // editor shows it at the next tick.
    void hostSets(clap_id id, double v);

    Display *x = nullptr; // the host's connection
    Window top = 0;       // the host's window
    std::unique_ptr<mvhost::Library> lib;
    std::unique_ptr<mvhost::Instance> inst;
    const clap_plugin_gui_t *gui = nullptr;
    const clap_plugin_t *plugin = nullptr;
    Plugin *P = nullptr;
};

} // namespace desk
