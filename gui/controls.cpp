/*
 * Turns a parameter snapshot v into editor text and dimming decisions. knobText describes a panel
 * knob, a strip knob (through stripValueText) or a panel switch. inactive says which parameters
 * the output mode and two switches leave without effect. The functions read v by parameter index
 * and keep no state.
 */
#include "controls.h"

#include "input.h"
#include "layout.h"

#include "mv/parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mvgui {

namespace {

// Crossover frequency of the BI-AMP FREQ. knob at positions 0, 1, ... 10, Hz.
constexpr double FX[11] = {78, 147, 208, 268, 330, 395, 472, 563, 673, 822, 1029};
constexpr const char *TAPER_NAME[3] = {"log 15 %", "log 10 %", "linear"};

// Parameters of the settings that decide what is heard.
constexpr int P_BOOST = 9, P_BOOST_SW = 10, P_BIAMP = 11, P_BIAMP_FREQ = 12, P_HI_MASTER = 13, P_LO_MASTER = 14,
              P_POWER = 15, P_SPEAKER = 16, P_OUTPUT = 20, P_TAPER = 21;

bool on(double v) { return v > 0.5; }

double crossoverHz(double position) {
    const double p = std::clamp(position, 0.0, 10.0);
    const int i = std::min(int(p), 9);
    // Interpolates linearly between the two table entries around the position: 2.5 gives 208 +
    // (268 - 208) * 0.5 = 238 Hz. Clamping i to 9 makes position 10 use the last pair and land on
    // 1029 Hz instead of reading past the table.
    return FX[i] + (FX[i + 1] - FX[i]) * (p - i);
}

} // namespace

std::string stripValueText(int knob, const double *v) {
    char out[64];
    if (knob == KNOB_INPUT) {
        // The millivolts are a sine's peak; 0 dBu is 0.7745966692 V rms.
        const double mv = std::max(v[17], 1e-6);
        // A peak of 1096 mV is 0.775 V rms, about 0 dBu. The 1e-6 floor keeps the logarithm finite
        // at zero, while the text still shows the raw value.
        std::snprintf(out, sizeof out, "%.0f mV \u00b7 %+.1f dBu", v[17],
                      20 * std::log10(mv / 1000 / std::sqrt(2.0) / 0.7745966692));
    } else {
        std::snprintf(out, sizeof out, "%+.1f dB", v[19]);
    }
    return out;
}

std::string knobText(int item, const double *v) {
    char out[112];
    if (item >= 0 && item < 9) {
        const double x = v[KPARAM[item]];
        if (item == 0) {
            mv::Setting s;
            s.volume = x / 10;
            // Rounded and limited to 0..2 so any stored taper value indexes TAPER_NAME within
            // bounds.
            s.taper = int(std::clamp(std::lround(v[P_TAPER]), 0L, 2L));
            std::snprintf(out, sizeof out, "%s  %.1f  (pot %.0f %%, %s)", KNAME[item], x,
                          100 * mv::taperFraction(s), TAPER_NAME[s.taper]);
        } else if (KPARAM[item] == P_BIAMP_FREQ) {
            std::snprintf(out, sizeof out, "%s  %.1f  (crossover about %.0f Hz)", KNAME[item], x, crossoverHz(x));
        } else {
            std::snprintf(out, sizeof out, "%s  %.1f  (pot %.0f %%, linear)", KNAME[item], x, x * 10);
        }
    } else if (item == KNOB_INPUT || item == KNOB_OUTPUT) {
        std::snprintf(out, sizeof out, "%s  %s", item == KNOB_INPUT ? "INPUT" : "OUTPUT",
                      stripValueText(item, v).c_str());
    } else if (item >= SWITCH_ITEM && item < SWITCH_ITEM + 6) {
        const int i = item - SWITCH_ITEM;
        const bool isOn = on(v[SWP[i]]);
        const char *state = i == 4   ? (isOn ? "ON" : "OFF (preset level, about -20 dB)")
                            : i == 5 ? (isOn ? "BI-AMP" : "FULL RANGE")
                                     : (isOn ? "IN" : "OUT");
        std::snprintf(out, sizeof out, "%s: %s", SWNAME[i], state);
    } else {
        // Any other item, including the -1 for no control, gives an empty string, which drawStrip
        // takes as nothing to show.
        return {};
    }
    return out;
}

bool inactive(int id, const double *v) {
    switch (id) {
    case P_SPEAKER:
    case P_POWER:
    case P_BOOST_SW:
    case P_BIAMP:
    case P_HI_MASTER:
    case P_LO_MASTER: return on(v[P_OUTPUT]);
    // BOOST matters only with the output not direct and the footswitch on; the crossover knob
    // likewise needs BI-AMP on.
    case P_BOOST: return on(v[P_OUTPUT]) || !on(v[P_BOOST_SW]);
    case P_BIAMP_FREQ: return on(v[P_OUTPUT]) || !on(v[P_BIAMP]);
    default: return false;
    }
}

} // namespace mvgui
