// The editor as the plugin shell sees it: the one header of gui/ that the shell includes.
//
// An Editor is the instance's X display connection, from the first opening of the editor
// to the instance's destruction (closing and reopening the editor does not reconnect),
// and, while the editor is open, the editor object bound to the instance's EditorPort.
// Every call runs on the host's main thread, inside the editor's X error guard.
#pragma once

#include "plugin/editor_port.h"

#include <cstdint>
#include <memory>

typedef struct _XDisplay Display;

namespace mvgui {

struct Gui;

// The editor's size: its aspect ratio (its design size in panel units, layout.h), its
// default width and the widths it takes, in pixels at scale 1 (every one grows with the
// scale), and the scales it accepts.
constexpr uint32_t RATIO_W = 1800, RATIO_H = 935;
constexpr double DEFAULT_W = 1400, MIN_W = 700, MAX_W = 2600;
constexpr double MIN_SCALE = 0.5, MAX_SCALE = 4;

// What the plugin published since the last tick, for the editor to show.
struct Readings {
    double inputPeak = 0;      // learned input peak (full scale 1), 0 for none
    bool newPlotCore = false;  // a new plot core is ready: the curves are due again
    bool running = false;      // the plugin is active: an amp runs at osRunning
    bool idle = false;         // processing is suspended because the input is silent
    int32_t osRunning = 0;     // 0, 1, 2 for 1x, 2x, 4x of the running amp
    double meters[N_METERS] = {};  // drive meters: input, EQ, boost, 300 W and 100 W amps
};

class Editor {
  public:
    // A new connection to the X server of the environment; null when there is none.
    static std::unique_ptr<Editor> connect();
    // Closes the editor, then syncs, unregisters and closes the connection.
    ~Editor();
    Editor(const Editor &) = delete;
    Editor &operator=(const Editor &) = delete;

    // Creates the editor object bound to port, unless it is open already (then port is
    // dropped). False when memory runs out.
    bool open(std::unique_ptr<EditorPort> port);
    // Destroys the window and the editor object; the connection stays.
    void close();
    bool isOpen() const { return gui_ != nullptr; }

    // The X server's scale: its Xft.dpi resource over 96 dpi, limited to the accepted
    // scales; 1 without one.
    double serverScale() const;
    // The largest width of the editor's aspect ratio that fits the screen, leaving room
    // for a title bar and a panel.
    double screenWidth() const;

    // Creates the window, width x height pixels, as a child of the X window parent (the
    // root window for 0), replacing any window it had. False when the editor is not open.
    bool attach(unsigned long parent, int width, int height);
    // Resizes the window and draws it again; nothing without a window.
    void resize(uint32_t width, uint32_t height);
    // Whether a window exists, and its size in pixels.
    bool hasWindow() const;
    int32_t width() const;
    int32_t height() const;
    // Maps or unmaps the window (show also draws it). False when the editor is not open.
    bool show();
    bool hide();

    // One tick of the editor's timer: takes the readings, handles the window's X events
    // and repaints when the frame changed. Exceptions of the editor's callbacks pass.
    void tick(const Readings &readings);

    // The editor object (null while closed) and the connection, for tests.
    Gui *gui() const { return gui_; }
    Display *display() const { return display_; }

  private:
    Editor() = default;
    Display *display_ = nullptr;
    Gui *gui_ = nullptr;
    std::unique_ptr<EditorPort> port_;
};

} // namespace mvgui
