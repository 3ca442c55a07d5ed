// The editor's pointer interaction: which control a window point falls on,
// how a knob's position (0..10) maps to its parameter value, and how the strip
// toggles step. The event loop itself is Gui::pump (input.cpp).
//
// Control numbers: knobs 0..8 are the panel knobs in MVKNOB order, 9 is the
// INPUT strip knob (instrument level) and 10 the OUTPUT strip knob (output
// level); panel switch i is item 20 + i while it is hovered.
#pragma once

namespace mvgui {

inline constexpr int N_KNOBS = 11;
inline constexpr int KNOB_INPUT = 9;
inline constexpr int KNOB_OUTPUT = 10;
inline constexpr int SWITCH_ITEM = 20; // hover item of panel switch 0

// Every knob travels from position 0 to 10.
inline constexpr double KNOB_MAX = 10;
// A second press on the same knob within this time (X server time, which
// counts milliseconds) restores the knob's default instead of starting a drag.
inline constexpr double DOUBLE_CLICK_MS = 350;
// Knob travel of one wheel notch.
inline constexpr double WHEEL_STEP = 0.2;
// Knob travel per unit of vertical pointer motion: the full 0..10 takes 250
// panel units on the panel knobs and 200 strip units on the strip knobs.
inline constexpr double DRAG_PANEL = 0.04;
inline constexpr double DRAG_STRIP = 0.05;

// The parameter a knob changes: KPARAM for the panel knobs, 17 and 19 for
// INPUT and OUTPUT.
int knobParam(int k);

// Knob laws. positionOf reads a value as a position 0..10; valueAt gives the
// value written for a position, which is first limited to 0..10 and lands on
// the knob's resolution (0.1 on the panel, 1 mV on INPUT, 0.5 dB on OUTPUT).
double positionOf(int k, double value);
double valueAt(int k, double position);

// Position restored by a double click: 5 on the panel knobs, 100 mV on INPUT,
// 0 dB on OUTPUT.
double defaultPosition(int k);

// Hit tests on a window point in pixels, for an editor of the given width.
// Knob 0..10 or -1; knobs 0..8 are tried first, then 9, then 10.
int knobAt(int width, double x, double y);
// Panel switch 0..5 or -1: the first switch whose column holds the point
// decides; a point above or below its lever hits nothing.
int switchAt(int width, double x, double y);
// The parameter of the strip toggle (16, 18, 20, 15, 21) whose zone holds the
// point, or -1.
int toggleAt(int width, double x, double y);
// True when the point is on the input-reference line under the INPUT knob.
bool onInputLine(int width, double x, double y);
// True when the point is on the offline-quality caption under the OVERSAMPLING toggle.
bool onOfflineLine(int width, double x, double y);
// Position of the OUTPUT toggle for the direct-output and split-output values: 0 summed,
// 1 split, 2 direct.
int outputPosition(double direct, double split);
// True when the point is on the plot's level axis (a click switches between
// the fixed and the fitted range).
bool onLevelAxis(int width, double x, double y);
// The point's y in strip units (for the upper/lower half of a toggle).
double stripY(int width, double y);

// The new value of a strip toggle's parameter when it is clicked (dir 0) or
// moved towards its top (-1) or bottom (+1) label, from its current value; for
// OUTPUT (20) the value is its position (outputPosition).
double toggleMoved(int param, double value, int dir);

} // namespace mvgui
