// The parts of mv520tx response that the tests use too.
#pragma once

#include "plugin/params.h"

#include <string>
#include <vector>

struct Plugin;

namespace mvtool {

// The plot as the editor would show it.
struct PlotData {
  std::vector<double> freqs;     // hertz, one per point
  std::vector<double> now;       // current setting, dB re its level at 1 kHz
  std::vector<double> ref;       // reference setting, likewise
  double params[N_PARAMS] = {};  // parameter values the curves were computed for
};

// Settling a plot core takes well under a second; the commands give up after this.
inline constexpr double PLOT_WAIT_SECONDS = 120;

// The curves of an instance, waiting up to timeoutSeconds for its plot job to settle a
// core at the instance's host rate. False when none arrived in time. Main thread.
bool plotData(Plugin *P, double timeoutSeconds, PlotData &d);

// Draws the plot in the editor's style (grid, labels, legend, both curves) and writes it
// as a PNG picture. False, with the reason in *why, when that fails.
bool writePlotPng(const std::string &path, const PlotData &d, std::string *why);

int cmdResponse(int argc, char **argv);
int cmdSnapshot(int argc, char **argv);

}  // namespace mvtool
