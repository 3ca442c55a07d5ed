// The editor's frequency-response plot: a settled core per instance, built at the host
// rate by the plot job thread, and the two curves computed on it on the main thread.
//
// The job hands its core over through plotCoreNext under plotMutex; curves adopts it.
// At most one job runs per instance (plotBusy); plotCancel stops one that is still
// settling its amp.
#pragma once

#include <vector>

namespace mv {
struct Setting;
}  // namespace mv
struct Plugin;

// The two plot curves, each mv::PLOT_FINE_POINTS levels in dB relative to its own level
// at 1 kHz (computed where they bend, see mv::fineCurveFor): now for the current setting, ref for the reference setting (knobs at 5, switches
// off, boost engaged, the user's taper). While no plot core for the host rate exists,
// both come back empty and a plot job for the rate is running. With split outputs (and
// the speaker outputs selected) and hi given, now is the 300 W amp's curve and hi the
// 100 W amp's, both relative to the two amps' level at 1 kHz; otherwise hi is emptied.
// Main thread only.
void curves(Plugin *P, std::vector<double> &now, std::vector<double> &ref, std::vector<double> *hi = nullptr);

// Starts the plot job for a host rate. The caller has set plotBusy; when no thread can
// be started plotBusy is cleared again and no job runs. Main thread.
void startPlotJob(Plugin *P, double rate);

// Cancels a running plot job and waits for its thread to end. Main thread; pl_destroy
// calls it before freeing the plot cores.
void stopPlotJob(Plugin *P);

// The reference setting of the plot for a Volume pot taper (0, 1 or 2).
mv::Setting referenceSetting(int taper);
