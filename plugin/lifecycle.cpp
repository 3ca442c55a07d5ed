#include "lifecycle.h"

#include "builder.h"
#include "instance.h"
#include "mv/amp.h"
#include "mv/core.h"
#include "plot.h"

#ifdef MV_WITH_GUI
#include "gui/host.h"
#endif

#include <algorithm>

namespace {

void deleteAmps(Plugin *P) {
  delete P->ampL;
  delete P->ampR;
  delete P->spare;
  P->ampL = P->ampR = P->spare = nullptr;
}

}  // namespace

// All set-up happens in create and activate.
bool pl_init(const clap_plugin_t *) { return true; }

bool pl_activate(const clap_plugin_t *plugin, double sample_rate, uint32_t, uint32_t max_frames) {
  Plugin *P = toPlugin(plugin);
  P->joinWorker();
  P->sampleRate = sample_rate;
  int f = osFactorOf(P->params[P_OVERSAMPLING].load());
  deleteAmps(P);
  try {
    // A copy of the cached prototype; the first activation in the process for this rate
    // and factor compiles and settles the circuit here, on the main thread.
    P->spare = newAmp(sample_rate, f, nullptr);
    P->ampL = new mv::Amp(*P->spare);
    P->ampR = new mv::Amp(*P->spare);
    // Scratch buffers for the largest block the host announced; process grows them if
    // a block is larger after all.
    std::vector<float>(size_t(max_frames) + 16, 0.0f).swap(P->bufL);
    std::vector<float>(size_t(max_frames) + 16, 0.0f).swap(P->bufR);
  } catch (...) {
    deleteAmps(P);  // out of memory: stay inactive rather than let it reach the host
    return false;
  }
  P->osFactor.exchange(f);
  P->paramsDirty.exchange(true);
  P->chIdentical = P->rFollowsL = true;
  std::fill(std::begin(P->delayL), std::end(P->delayL), 0.0f);
  std::fill(std::begin(P->delayR), std::end(P->delayR), 0.0f);
  P->delayPosL = P->delayPosR = 0;
  P->silentSamples.exchange(0);
  P->idle.exchange(false);
  P->resetReq.exchange(true);
  P->lastProcessEnd = 0;
  P->nextSteadyTime = -1;
  P->active.exchange(true);
  return true;
}

void pl_deactivate(const clap_plugin_t *plugin) {
  Plugin *P = toPlugin(plugin);
  // Cleared first so that a callback racing with this call starts no new build.
  P->active.exchange(false);
  P->joinWorker();
  deleteAmps(P);
}

bool pl_start(const clap_plugin_t *plugin) {
  toPlugin(plugin)->resetReq.exchange(true);
  return true;
}

void pl_stop(const clap_plugin_t *) {}

void pl_reset(const clap_plugin_t *plugin) { toPlugin(plugin)->resetReq.exchange(true); }

void pl_main(const clap_plugin_t *plugin) {
  Plugin *P = toPlugin(plugin);
  P->mainRequested.exchange(false);
  // Amps the audio thread has replaced or dropped.
  freePairs(P->retired.exchange(nullptr));
  std::lock_guard<std::mutex> lock(P->workerMutex);
  int f = osFactorOf(P->params[P_OVERSAMPLING].load());
  if (P->active.load() && f != P->osFactor.load() && !P->buildBusy.load()) startBuild(P, f);
}

void pl_destroy(const clap_plugin_t *plugin) {
  Plugin *P = toPlugin(plugin);
  P->joinWorker();
  stopPlotJob(P);
  if (P->timerId != CLAP_INVALID_ID) {
    auto *timers = static_cast<const clap_host_timer_support_t *>(hostExtension(P, CLAP_EXT_TIMER_SUPPORT));
    if (timers && timers->unregister_timer) timers->unregister_timer(P->host, P->timerId);
    P->timerId = CLAP_INVALID_ID;
  }
#ifdef MV_WITH_GUI
  g_teardown(P);  // editor window and object, then the display connection
#endif
  deleteAmps(P);
  delete P->plotCoreNext;
  delete P->plotCore;
  delete P;
}
