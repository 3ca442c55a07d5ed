// What the editor says about its controls: the one-line description of a knob
// or panel switch, and which controls the current setting leaves without effect.
#pragma once

#include <string>

namespace mvgui {

// The description of control item (knob 0..10 or panel switch SWITCH_ITEM + i)
// under the parameter values v[0..22]: its value and, for VOLUME and the
// crossover knob, the pot share and the crossover frequency. Empty for other items.
std::string knobText(int item, const double *v);

// The value text of the INPUT (knob 9) or OUTPUT (knob 10) strip knob.
std::string stripValueText(int knob, const double *v);

// True when parameter id has no effect on the sound under the values v: with
// the direct output everything after the EQ (boost, crossover, masters, power
// amps, speaker); the BOOST knob while the footswitch is off; the crossover
// frequency while BI-AMP is off. Such controls are drawn dimmed and still work.
bool inactive(int id, const double *v);

} // namespace mvgui
