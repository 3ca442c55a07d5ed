// Positions of the editor's controls, shared by the drawing code, the hit
// tests and the generator of the front-panel picture.
//
// Panel space is the 1800 x 260 front-panel picture (one unit = one picture
// pixel); strip space is the 1200 x 150 control strip below it.
#pragma once

#include "editor.h"               // RATIO_W, RATIO_H
#include "plugin/editor_port.h"  // N_PARAMS

namespace mvgui {

struct KnobPos { double x, y, r; };
struct SwitchPos { double x, y; };
struct LedPos { double x, y; };

// Design size of the whole editor and of the picture, in panel units.
inline constexpr double DESIGN_W = RATIO_W;
inline constexpr double DESIGN_H = RATIO_H;
inline constexpr double PANEL_H = 260;
// Strip and plot are laid out on a 1200 unit wide grid.
inline constexpr double STRIP_W = 1200;
inline constexpr double STRIP_H = 150;
inline constexpr double PLOT_H = 300;

// The nine panel knobs, the parameter each one shows and its name.
inline constexpr KnobPos MVKNOB[9] = {
    {290, 118, 42},  {690, 118, 42},  {800, 118, 42},  {910, 118, 42},  {1020, 118, 42},
    {1150, 118, 42}, {1420, 118, 42}, {1545, 118, 42}, {1660, 118, 42},
};
inline constexpr int KPARAM[9] = {1, 5, 6, 7, 8, 9, 12, 13, 14};
inline constexpr const char *KNAME[9] = {"VOLUME", "TREBLE",       "HI MID",    "LO MID",   "BASS",
                                         "BOOST",  "BI-AMP FREQ.", "HI MASTER", "LO MASTER"};

// The six panel toggle switches (lever pivot), their parameters and names.
inline constexpr SwitchPos MVSW[6] = {{175, 122}, {405, 122}, {495, 122}, {585, 122}, {1245, 122}, {1335, 122}};
inline constexpr int SWP[6] = {0, 2, 3, 4, 10, 11};
inline constexpr const char *SWNAME[6] = {"-10 dB",   "LO CUT",             "MID CONTOUR",
                                          "HI BOOST", "BOOST (footswitch)", "BI-AMP"};

// Boost LED above the BOOST knob, power LED at the right.
inline constexpr LedPos MVLED[2] = {{1150, 48}, {1760, 128}};

// Hole of the input jack.
inline constexpr double JACK_X = 80, JACK_Y = 128, JACK_R = 9.66;

// Strip knobs INPUT (knob 9, parameter 17) and OUTPUT (knob 10, parameter 19).
inline constexpr double KN_X[2] = {1020, 1130};
inline constexpr double KN_Y = 72;

// Strip toggles in drawing order (SPEAKER, OVERSAMPLING, OUTPUT, POWER AMPS,
// POT TAPER): centre x in strip units and the parameter each one sets.
inline constexpr double TOGGLE_X[5] = {60, 170, 282, 394, 506};
inline constexpr int TOGGLE_PARAM[5] = {16, 18, 20, 15, 21};
// The OUTPUT toggle has three positions over two parameters: summed speaker outputs,
// split outputs (parameter 23: 300 W amp left, 100 W amp right) and the direct output
// (parameter 20). The caption under OVERSAMPLING switches the offline quality
// (parameter 24: offline renders at 4x).
inline constexpr int P_SPLIT_OUT = 23;
inline constexpr int P_OFFLINE_4X = 24;

} // namespace mvgui
