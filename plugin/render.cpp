#include "render.h"

#include "builder.h"
#include "instance.h"
#include "mv/amp.h"

#include <memory>

int wantedFactor(const Plugin *P) {
  if (P->offline.load() && isOn(P->params[P_OFFLINE_4X].load())) return 4;
  return osFactorOf(P->params[P_OVERSAMPLING].load());
}

void askRebuild(Plugin *P) {
  if (P->active.load() && wantedFactor(P) != P->osFactor.load()) ask_main(P);
}

bool rn_hard(const clap_plugin_t *) { return false; }

bool rn_set(const clap_plugin_t *plugin, clap_plugin_render_mode mode) {
  if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) return false;
  Plugin *P = toPlugin(plugin);
  P->offline.exchange(mode == CLAP_RENDER_OFFLINE);
  if (!P->active.load()) return true;  // activation builds for the new mode
  std::lock_guard<std::mutex> lock(P->workerMutex);
  const int f = wantedFactor(P);
  if (f == P->osFactor.load()) return true;  // a build in flight for another factor is dropped as stale
  // A build in flight was asked for under the old mode: stop it and build here, so the
  // amp is ready before the host's next block whatever its pace.
  P->buildCancel.exchange(true);
  if (P->worker.joinable()) P->worker.join();
  P->buildCancel.exchange(false);
  try {
    auto pair = std::make_unique<AmpPair>();
    pair->amp = newAmp(P->sampleRate, f, nullptr);
    pair->spare = new mv::Amp(*pair->amp);
    P->buildBusy.exchange(true);
    // A pair that the audio thread has not taken yet is superseded.
    delete P->ready.exchange(pair.release());
  } catch (...) {
    // Out of memory: the running amp stays, and the next block asks for a build again.
    P->buildBusy.exchange(false);
    return true;
  }
  // The next block swaps the new amp in at once and starts from rest, as a render
  // from the beginning of a song does.
  P->resetReq.exchange(true);
  return true;
}

const clap_plugin_render_t EXT_RENDER = {rn_hard, rn_set};
