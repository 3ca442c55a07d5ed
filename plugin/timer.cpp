// The host timer that g_create registers: the editor's only heartbeat.
//
// Each tick copies what the audio thread published (meters, CPU load, idle
// state, learned input peak) into the editor, composes the status line and
// lets the editor handle its X events and repaint. It runs on the main thread
// and never waits: a tick that meets guiMutex held elsewhere does nothing.
#include "timer.h"

#include "entry.h"
#include "instance.h"
#include "lifecycle.h"

#include "gui/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// The CPU figure is rewritten only every this many ticks (about half a second);
// the rest of the line shows its changes at once.
constexpr int32_t STATUS_HOLD_TICKS = 14;
// The line's separator: a space, a middle dot (U+00B7) and a space; the
// status key starts at the first one.
constexpr const char *SEP = " \u00b7 ";

// Rewrites statusText when its key (everything after the CPU figure) changed,
// or when the CPU figure has been held long enough.
void updateStatus(Plugin *P) {
  std::string line = statusLine(P);
  const size_t at = line.find(SEP);
  std::string key = at == std::string::npos ? std::string() : line.substr(at);
  ++P->statusTicks;
  if (P->statusTicks > STATUS_HOLD_TICKS || key != P->statusKey || P->statusText.empty()) {
    P->statusTicks = 0;
    P->statusKey = std::move(key);
    P->statusText = std::move(line);
  }
}

// What the audio thread, the builder and the plot job published, for the editor.
mvgui::Readings readingsOf(Plugin *P) {
  mvgui::Readings r;
  r.inputPeak = P->inPeak.load();
  r.newPlotCore = P->plotReady.exchange(false);
  r.running = P->active.load();
  r.idle = P->idle.load();
  r.osRunning = osRunningIndex(P->osFactor.load());
  for (int k = 0; k < N_METERS; ++k) r.meters[k] = P->meters[k].load();
  return r;
}

}  // namespace

void on_timer(const clap_plugin_t *plugin, clap_id) {
  Plugin *P = toPlugin(plugin);
  // A main-thread callback the host has not served yet (some never do): its work (a
  // build to start, retired amps to free) is done here instead.
  if (P->mainRequested.load()) pl_main(plugin);
  // Editor values kept back while the host was not taking its queue.
  P->guiQueue.queueKept();
  std::unique_lock<std::recursive_mutex> lock(P->guiMutex, std::try_to_lock);
  if (!lock.owns_lock() || !P->editor || !P->editor->isOpen()) return;
  try {
    const mvgui::Readings readings = readingsOf(P);
    updateStatus(P);
    // Editor callbacks triggered by the editor's events (values, gestures, peak reset)
    // run inside this call, with guiMutex held.
    P->editor->tick(readings);
  } catch (...) {
    // Nothing may escape into the host's timer; the next tick starts afresh.
  }
}

std::string statusLine(const Plugin *P) {
  char line[160];
  // Before the first activation (or after a deactivation) nothing runs: no
  // factor is running and the rate may be a guess, so the line shows neither.
  if (!P->active.load()) {
    std::snprintf(line, sizeof line, "not running%s%dx selected", SEP, osFactorOf(P->params[P_OVERSAMPLING].load()));
    return line;
  }
  const bool idle = P->idle.load();
  std::snprintf(line, sizeof line, "CPU %.0f %% of one core%s%dx oversampling%s%.0f Hz%s%s", P->cpuLoad.load() * 100,
                SEP, int(P->osFactor.load()), SEP, P->sampleRate, idle ? SEP : "", idle ? "idle (silent input)" : "");
  return line;
}

int32_t osRunningIndex(int32_t factor) { return factor == 1 ? 0 : factor == 2 ? 1 : 2; }

const clap_plugin_timer_support_t EXT_TIMER = {on_timer};
