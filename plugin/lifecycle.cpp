/*
 * Drives the instance through the host lifecycle. activate stops any builder, prepares the audio
 * engine for the wanted oversampling factor, and raises the flags that make the audio thread reset
 * and reread parameters. deactivate and destroy join the builder and release the amps. start and
 * reset only request an amp reset at the next block. pl_main, the host's main-thread callback,
 * frees pairs the audio thread retired and starts a rebuild when the wanted factor differs from
 * the running one.
 */
#include "lifecycle.h"

#include "builder.h"
#include "instance.h"
#include "render.h"
#include "mv/amp.h"
#include "mv/core.h"
#include "plot.h"

#ifdef MV_WITH_GUI
#include "editor_ext.h"
#endif

#include <algorithm>

// All set-up happens in create and activate.
bool pl_init(const clap_plugin_t *) { return true; }

bool pl_activate(const clap_plugin_t *plugin, double sample_rate, uint32_t, uint32_t max_frames) {
  Plugin *P = toPlugin(plugin);
  // Joined first so that no build from earlier can publish a pair into the new activation.
  P->joinWorker();
  P->sampleRate = sample_rate;
  const int f = wantedFactor(P);
  // If prepare fails, activation fails with active still false and osFactor unchanged.
  if (!P->audio.prepare(f, max_frames)) return false;
  P->osFactor.exchange(f);
  P->paramsDirty.exchange(true);
  P->silentSamples.exchange(0);
  P->idle.exchange(false);
  P->resetReq.exchange(true);
  // Raised last so that pl_main starts no build before the engine is prepared.
  P->active.exchange(true);
  return true;
}

void pl_deactivate(const clap_plugin_t *plugin) {
  Plugin *P = toPlugin(plugin);
  // Cleared first so that a callback racing with this call starts no new build.
  P->active.exchange(false);
  P->joinWorker();
  P->audio.releaseAmps();
}

bool pl_start(const clap_plugin_t *plugin) {
  toPlugin(plugin)->resetReq.exchange(true);
  return true;
}

void pl_stop(const clap_plugin_t *) {}

void pl_reset(const clap_plugin_t *plugin) { toPlugin(plugin)->resetReq.exchange(true); }

void pl_main(const clap_plugin_t *plugin) {
  Plugin *P = toPlugin(plugin);
  // Cleared first so that a request made during this call produces a new callback instead of being
  // merged into this one.
  P->mainRequested.exchange(false);
  // Amps the audio thread has replaced or dropped.
  freePairs(P->retired.exchange(nullptr));
  std::lock_guard<std::mutex> lock(P->workerMutex);
  int f = wantedFactor(P);
  // buildBusy keeps a single build at a time.
  if (P->active.load() && f != P->osFactor.load() && !P->buildBusy.load()) startBuild(P, f);
}

void pl_destroy(const clap_plugin_t *plugin) {
  Plugin *P = toPlugin(plugin);
  // The threads are stopped before the memory they use is freed, and the record itself goes last.
  P->joinWorker();
  stopPlotJob(P);
  if (P->timerId != CLAP_INVALID_ID) {
    auto *timers = static_cast<const clap_host_timer_support_t *>(hostExtension(P, CLAP_EXT_TIMER_SUPPORT));
    if (timers && timers->unregister_timer) timers->unregister_timer(P->host, P->timerId);
    P->timerId = CLAP_INVALID_ID;
  }
#ifdef MV_WITH_GUI
  closeEditor(P);  // editor window and object, then the display connection
#endif
  P->audio.releaseAmps();
  delete P->plotCoreNext;
  delete P->plotCore;
  delete P;
}
