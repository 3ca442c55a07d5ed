// The preset row at the top of the control strip: the current preset's name (with a
// mark once the setting has been changed), previous and next buttons, a list to pick
// from, SAVE for a new user preset under a typed name, and the A/B compare button.
//
// The row reaches the plugin only through the callables below; everything is drawn and
// hit-tested in strip units like the rest of the strip.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

typedef union _XEvent XEvent;

namespace mvgui {

struct Gui;

struct PresetItem {
    std::string name;
    bool user = false; // a user preset (else a factory one)
};

struct PresetRow {
    // Bound by the plugin.
    std::function<std::string()> name;             // loaded preset, empty for none
    std::function<bool()> edited;                  // the setting changed since it was loaded
    std::function<int()> slot;                     // compare slot playing: 0 = A, 1 = B
    std::function<std::vector<PresetItem>()> list; // factory presets, then the user's
    std::function<bool(int)> pick;                 // loads an item of the last list
    std::function<bool(int)> step;                 // loads the next (+1) or previous (-1)
    std::function<bool(const std::string &)> save; // saves the setting as a new user preset
    std::function<void()> compare;                 // switches between A and B

    // Interaction state.
    bool open = false;              // the list is shown
    std::vector<PresetItem> items;  // the list as it was when opened
    int scroll = 0;                 // first item shown
    int hover = -1;                 // item under the pointer, -1 none
    int button = 0;                 // row button under the pointer: 0 none, 1 prev, 2 name, 3 next, 4 save, 5 A/B
    bool typing = false;            // SAVE was pressed: the name box takes the keyboard
    std::string typed;              // the name typed so far (UTF-8)
    std::string note;               // a short word on the last action ("saved", ...)
};

// Geometry of the row in strip units.
namespace presetrow {
inline constexpr double TOP = 5, BOTTOM = 27;
inline constexpr double PREV_X0 = 190, PREV_X1 = 212;
inline constexpr double NAME_X0 = 216, NAME_X1 = 456;
inline constexpr double NEXT_X0 = 460, NEXT_X1 = 482;
inline constexpr double SAVE_X0 = 492, SAVE_X1 = 540;
inline constexpr double AB_X0 = 548, AB_X1 = 596;
inline constexpr double NOTE_X = 606;
// The list drops from under the name box.
inline constexpr double LIST_TOP = 29, ITEM_H = 18;
inline constexpr int LIST_ROWS = 22;
} // namespace presetrow

// The row, in strip space (drawn with the strip) and the open list over strip and plot
// (drawn last, in strip space).
void drawPresetRow(const Gui &g, cairo_t *cr);
void drawPresetList(const Gui &g, cairo_t *cr);

// Pointer and keyboard, with window coordinates in pixels. Each returns true when it
// used the event (and the frame must be redrawn). A press anywhere closes an open list
// or ends typing; a press in the list picks the item.
bool presetPress(Gui &g, double x, double y);
bool presetWheel(Gui &g, double x, double y, bool up);
bool presetMotion(Gui &g, double x, double y);
bool presetKey(Gui &g, XEvent &ev);
// The pointer left the window: forgets the row's hover; true when one was shown.
bool presetLeave(Gui &g);

// What the row shows, for the editor's redraw key.
std::string presetSignature(const Gui &g);

} // namespace mvgui
