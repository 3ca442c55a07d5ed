/*
 * Describes the parameters and converts their values. Each PD row gives an id's name, range,
 * default and, for switches, a name table whose count bounds nameIndex. The helpers clamp or round
 * any double, including NaN and huge values, into range. valueText and textValue turn values into
 * text and back in the C locale. The par_* functions answer the host's "clap.params" queries from
 * PD and the instance's atomic params.
 */
#include "params.h"

#include "events.h"
#include "instance.h"
#include "numtext.h"

#include <cmath>
#include <cstring>

// Name tables are indexed by the rounded value, so entry 0 belongs to the minimum: "Out" is 0.
const char *const N_INOUT[2] = {"Out", "In"};
const char *const N_BSW[2] = {"Off (preset level)", "On"};
const char *const N_BIAMP[2] = {"Full range", "Bi-amp"};
const char *const N_PWR[2] = {"Linear (no clipping)", "On (clipping at 300 W / 100 W)"};
const char *const N_ONOFF[2] = {"Off", "On"};
const char *const N_OS[3] = {"1x", "2x", "4x"};
const char *const N_DIR[2] = {"Speaker outputs (300 W + 100 W amps)", "Direct out (post EQ, pre boost)"};
const char *const N_TAP[3] = {"Log 15 % (original)", "Log 10 %", "Linear"};
const char *const N_SPLIT[2] = {"Summed (both amps on every channel)", "Split (300 W left, 100 W right)"};
const char *const N_OFFLINE[2] = {"As live", "4x oversampling"};

namespace qvin {
const char *const N_REF[2] = {"Peak of your playing (auto)", "0 dBFS (fixed, before this version)"};
}  // namespace qvin

// The row index is the parameter id; fields are name, min, max, default, name table, count.
const ParamDesc PD[N_PARAMS] = {
    {"-10 dB input pad", 0, 1, 0, N_INOUT, 2},
    {"Volume", 0, 10, 5, nullptr, 0},
    {"Lo Cut", 0, 1, 0, N_INOUT, 2},
    {"Mid Contour", 0, 1, 0, N_INOUT, 2},
    {"Hi Boost", 0, 1, 0, N_INOUT, 2},
    {"Treble", 0, 10, 5, nullptr, 0},
    {"Hi Mid", 0, 10, 5, nullptr, 0},
    {"Lo Mid", 0, 10, 5, nullptr, 0},
    {"Bass", 0, 10, 5, nullptr, 0},
    {"Boost", 0, 10, 5, nullptr, 0},
    {"Boost switch (footswitch)", 0, 1, 1, N_BSW, 2},
    {"Bi-Amp", 0, 1, 0, N_BIAMP, 2},
    {"Bi-Amp frequency", 0, 10, 5, nullptr, 0},
    {"Hi Master (100 W amp)", 0, 10, 5, nullptr, 0},
    {"Lo Master (300 W amp)", 0, 10, 5, nullptr, 0},
    {"Power amps", 0, 1, 1, N_PWR, 2},
    {"Speaker (15\" TQ410, vented box, estimated)", 0, 1, 0, N_ONOFF, 2},
    {"Instrument level (mV peak)", 1, 5000, 100, nullptr, 0},
    {"Oversampling (distortion)", 0, 2, 1, N_OS, 3},
    {"Output level (dB)", -36, 24, 0, nullptr, 0},
    {"Output", 0, 1, 0, N_DIR, 2},
    {"Volume pot taper", 0, 2, 0, N_TAP, 3},
    {"Input reference", 0, 1, 0, qvin::N_REF, 2},
    {"Amp outputs", 0, 1, 0, N_SPLIT, 2},
    {"Offline rendering", 0, 1, 0, N_OFFLINE, 2},
};

// Ids into PD: every knob listed has range 0 to 10 and every switch range 0 to 1.
const int SETTING_KNOBS[9] = {1, 5, 6, 7, 8, 9, 12, 13, 14};
const int SETTING_SWITCHES[6] = {0, 2, 3, 4, 10, 11};

namespace {

// lround of v limited to [lo, hi]. The limits are applied before rounding so that huge
// values and NaN (which lround cannot represent) land on an end instead of wrapping.
long roundLimited(double v, long lo, long hi) {
  // With lo 0, -0.6 fails the test and gives 0; NaN fails every comparison and lands here too.
  if (!(v > double(lo) - 0.5)) return lo;  // also NaN
  if (v >= double(hi) + 0.5) return hi;
  long r = std::lround(v);
  return r < lo ? lo : (r > hi ? hi : r);
}

}  // namespace

double clampParam(int id, double v) {
  const ParamDesc &d = PD[id];
  // The audio thread runs with denormals-are-zero, where a negative denormal compares
  // equal to zero and would pass a lower limit of 0; its sign bit says what no comparison
  // can there.
  if (std::signbit(v) && d.min >= 0 && !std::isnan(v)) return d.min;
  if (v < d.min) return d.min;
  if (v > d.max) return d.max;
  return v;
}

int taperOf(double v) { return int(roundLimited(v, 0, 2)); }

int osFactorOf(double v) {
  long r = roundLimited(v, 0, 2);
  // 0.4 rounds to 0 for 1x, 1.4 to 1 for 2x, 1.6 to 2 for 4x.
  return r <= 0 ? 1 : (r == 1 ? 2 : 4);
}

// Example: -6 dB gives 10^-0.3, about 0.501.
double outGainOf(double db) { return std::pow(10.0, db / 20.0); }

// With count 2, 0.7 rounds to index 1 and any value above 1.5 stays at 1.
int nameIndex(double v, int32_t count) { return int(roundLimited(v, 0, count - 1)); }

bool valueText(int id, double value, char *buffer, uint32_t size) {
  // A null buffer is accepted only with size 0, where nothing is written.
  if (id < 0 || id >= N_PARAMS || (!buffer && size > 0)) return false;
  const ParamDesc &d = PD[id];
  if (d.names) {
    formatC(buffer, size, "%s", d.names[nameIndex(value, d.count)]);
  } else if (id == P_OUT_LEVEL) {
    formatC(buffer, size, "%+.1f dB", value);
  } else if (id == P_INST_LEVEL) {
    // dBu: 0 dBu is 0.7746 V rms; the level is a sine peak in millivolts.
    double mv = value > 1e-6 ? value : 1e-6;
    // Example: 100 mV peak is 0.0707 V rms, 0.0913 of 0.7746 V, so about -20.8 dBu.
    double dbu = 20.0 * std::log10(mv / 1000.0 / 1.4142135623730951 / 0.7745966692);
    formatC(buffer, size, "%.0f mV (%+.1f dBu)", value, dbu);
  } else {
    formatC(buffer, size, "%.1f", value);
  }
  return true;
}

double textValue(int id, const char *text) {
  const ParamDesc &d = PD[id];
  for (int i = 0; i < d.count; ++i)
    if (std::strncmp(text, d.names[i], std::strlen(d.names[i])) == 0) return i;
  return strtodC(text, nullptr);
}

uint32_t par_count(const clap_plugin_t *) { return N_PARAMS; }

bool par_info(const clap_plugin_t *, uint32_t index, clap_param_info_t *info) {
  if (index >= uint32_t(N_PARAMS) || !info) return false;
  const ParamDesc &d = PD[index];
  std::memset(info, 0, sizeof *info);
  info->id = index;
  // Switches are stepped enums; the rest are continuous.
  info->flags = d.names ? CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM
                        : CLAP_PARAM_IS_AUTOMATABLE;
  info->cookie = nullptr;
  formatC(info->name, sizeof info->name, "%s", d.name);
  formatC(info->module, sizeof info->module, "%s", "MV 520TX");
  info->min_value = d.min;
  info->max_value = d.max;
  info->default_value = d.def;
  return true;
}

bool par_value(const clap_plugin_t *plugin, clap_id id, double *out) {
  if (id >= uint32_t(N_PARAMS) || !out) return false;
  *out = toPlugin(plugin)->params[id].load();
  return true;
}

bool par_v2t(const clap_plugin_t *, clap_id id, double value, char *buffer, uint32_t size) {
  if (id >= uint32_t(N_PARAMS)) return false;
  return valueText(int(id), value, buffer, size);
}

bool par_t2v(const clap_plugin_t *, clap_id id, const char *text, double *out) {
  if (id >= uint32_t(N_PARAMS) || !text || !out) return false;
  *out = textValue(int(id), text);
  return true;
}

// Fields in clap_plugin_params order: count, info, value, value to text, text to value, flush.
const clap_plugin_params_t EXT_PARAMS = {par_count, par_info, par_value, par_v2t, par_t2v, par_flush};
