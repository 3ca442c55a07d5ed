// The 25 automatable parameters: their table, the rules that turn a value into what it
// controls, and the "clap.params" query functions.
#pragma once

#include "clapdefs.h"
#include "editor_port.h"  // N_PARAMS

#include <cstdint>

// The parameter ids equal their rows in PD.
// One row of PD.
struct ParamDesc {
  const char *name;
  double min;
  double max;
  double def;
  const char *const *names;  // value names of a switch or selector, indexed by value; null when continuous
  int32_t count;             // entries in names
};

extern const char *const N_INOUT[2];
extern const char *const N_BSW[2];
extern const char *const N_BIAMP[2];
extern const char *const N_PWR[2];
extern const char *const N_ONOFF[2];
extern const char *const N_OS[3];
extern const char *const N_DIR[2];
extern const char *const N_TAP[3];
extern const char *const N_SPLIT[2];
extern const char *const N_OFFLINE[2];

namespace qvin {
// The two ways the player's input is scaled before the amp (parameter 22).
extern const char *const N_REF[2];
}  // namespace qvin

extern const ParamDesc PD[N_PARAMS];

// Parameter ids by name.
enum ParamId : int {
  P_PAD = 0,
  P_VOLUME = 1,
  P_LO_CUT = 2,
  P_MID_CONTOUR = 3,
  P_HI_BOOST = 4,
  P_TREBLE = 5,
  P_HI_MID = 6,
  P_LO_MID = 7,
  P_BASS = 8,
  P_BOOST = 9,
  P_BOOST_SW = 10,
  P_BIAMP = 11,
  P_BIAMP_FREQ = 12,
  P_HI_MASTER = 13,
  P_LO_MASTER = 14,
  P_POWER = 15,
  P_SPEAKER = 16,
  P_INST_LEVEL = 17,
  P_OVERSAMPLING = 18,
  P_OUT_LEVEL = 19,
  P_OUTPUT = 20,
  P_TAPER = 21,
  P_INPUT_REF = 22,
  P_SPLIT = 23,        // summed output, or the 300 W amp left and the 100 W amp right
  P_OFFLINE_4X = 24,   // offline renders run at 4x whatever the live oversampling
};

// The parameters that become the nine knob positions and six switches of the amp's
// setting, in the setting's order.
extern const int SETTING_KNOBS[9];
extern const int SETTING_SWITCHES[6];

// v limited to the range of parameter id (NaN passes through unchanged).
double clampParam(int id, double v);
// Knob parameters: position 0..1 from the 0..10 scale.
inline double knobPos(double v) { return v / 10.0; }
// Two-state parameters are on above one half.
inline bool isOn(double v) { return v > 0.5; }
// Volume pot taper selector 0, 1 or 2.
int taperOf(double v);
// Oversampling factor 1, 2 or 4 of a parameter 18 value.
int osFactorOf(double v);
// Instrument level: millivolts peak to volts.
inline double instrumentVolts(double mv) { return mv / 1000.0; }
// Output level: decibels to a linear gain.
double outGainOf(double db);
// Input reference: true for "Peak of your playing (auto)".
inline bool autoReference(double v) { return v < 0.5; }

// Index of a value-name array for value v: rounded, limited to 0 .. count - 1.
int nameIndex(double v, int32_t count);

// The text forms of a value and their inverse, exactly as the host shows them.
// Both use the C locale whatever the host process has set.
bool valueText(int id, double value, char *buffer, uint32_t size);
double textValue(int id, const char *text);

uint32_t par_count(const clap_plugin_t *plugin);
bool par_info(const clap_plugin_t *plugin, uint32_t index, clap_param_info_t *info);
bool par_value(const clap_plugin_t *plugin, clap_id id, double *out);
bool par_v2t(const clap_plugin_t *plugin, clap_id id, double value, char *buffer, uint32_t size);
bool par_t2v(const clap_plugin_t *plugin, clap_id id, const char *text, double *out);

extern const clap_plugin_params_t EXT_PARAMS;
