// Small-signal frequency response of the amplifier, the data of the editor's plot.
#pragma once

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

#include "mv/core.h"
#include "mv/parts.h"

namespace mv {

// Points of a plot curve.
inline constexpr int PLOT_POINTS = 120;
// The editor's curves lie on a finer grid: each step of the plot grid split in
// PLOT_SUBDIV, computed where the curve bends and straight where it does not.
inline constexpr int PLOT_SUBDIV = 8;
inline constexpr int PLOT_FINE_POINTS = (PLOT_POINTS - 1) * PLOT_SUBDIV + 1;
// At most this many points of a fine curve are computed beyond the plot grid's.
inline constexpr int PLOT_EXTRA_POINTS = 120;
// A point between two computed ones is computed when the straight line between
// them would miss it by more than this, in dB (estimated from the curve's bend).
inline constexpr double PLOT_BEND_DB = 0.05;

// Frequency of point i of an n-point curve, hertz: 20 Hz to 20 kHz in equal ratios
// (none falls on 1 kHz for the plot grid or the fine grid).
double plotFreq(int i, int n = PLOT_POINTS);

// Closed-loop gain of a power amplifier at angular frequency w (rad/s): the
// continuous-time prototype of the amp's power-amp filter, a non-inverting
// stage with feedback rPaFb over rPaGnd in parallel with rPaGndAc + cPaGndAc.
std::complex<double> powerAmpGain(const Parts& parts, double w);

// Magnitude of the speaker model at angular frequency w (rad/s): vented box
// (34.2 Hz driver, Qts 0.34, 50 Hz box), voice-coil inductance and cone
// break-up at 4 kHz; the same model as the amp's speaker filters.
double speakerGain(double w);

// speakerGain at 1 kHz.
inline constexpr double SPEAKER_GAIN_1K = 0.9479718915774841;

// The output a curve follows.
struct PlotPath {
  bool direct = false;   // the direct output (node "Z") instead of the speaker outputs
  bool speaker = false;  // speaker outputs heard through the speaker model
  int32_t amps = AMPS_BOTH;  // speaker outputs: both power amps, or one of them alone
  enum : int32_t { AMPS_BOTH = 0, AMP_300 = 1, AMP_100 = 2 };
};

// A core's devices replaced by their derivatives at the solver's latest
// operating point, in the form dk::acResponse takes: per device an np x np
// Jacobian di/dv (siemens, row-major) and its (first port, port count).
struct Linearised {
  std::vector<std::vector<double>> Js;
  std::vector<std::pair<int32_t, int32_t>> ranges;
};

Linearised linearise(const Core& core);

// Complex response at f hertz from the instrument source (1 V) to output `out`
// of the core's netlist (OUT_PIN300, OUT_DIRECT, ...), volts per volt.
std::complex<double> outputResponse(const Core& core, const Linearised& lin, int32_t out, double f);

// Magnitude of the path's response at f hertz without the speaker: |Z| for the
// direct output; for the speaker outputs the two power amps as one linear path
// whose inputs add, |H300 + H100| * |powerAmpGain|, or one amp alone (amps).
double pathLevel(const Core& core, const Linearised& lin, bool direct, double f,
                 int32_t amps = PlotPath::AMPS_BOTH);

// The plot curve of `setting`: applies it to `core` (whose solver state, the
// settled rest point, carries over) and fills `out` with PLOT_POINTS levels in
// dB at plotFreq(i), relative to the same path's level at 1 kHz (for one amp
// alone: relative to both amps' level, so the two amps' curves show how they share
// the band). Levels are floored at -240 dB.
void curveFor(Core& core, const Setting& setting, PlotPath path, std::vector<double>& out);

// The same curve on the fine grid (PLOT_FINE_POINTS levels at plotFreq(j,
// PLOT_FINE_POINTS)), for drawing: every plot-grid point is computed, and so are
// the points between them where the curve bends most (at most PLOT_EXTRA_POINTS,
// the largest bends first); the rest lie on straight lines in dB over log f
// between computed neighbours, within about PLOT_BEND_DB of the true curve.
void fineCurveFor(Core& core, const Setting& setting, PlotPath path, std::vector<double>& out);

}  // namespace mv
