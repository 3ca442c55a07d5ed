#include "builder.h"

#include "ftz.h"
#include "instance.h"
#include "mv/amp.h"

#include <map>
#include <memory>
#include <utility>

AmpPair::~AmpPair() {
  delete amp;
  delete spare;
  delete right;
}

std::mutex g_protoM;

mv::Amp *newAmp(double sampleRate, int factor, const std::atomic<bool> *cancel) {
  // Prototypes by (sample rate, factor), compared exactly. Never evicted: every later
  // request for a key becomes a copy, for all instances of the library.
  static std::map<std::pair<double, int>, std::unique_ptr<mv::Amp>> cache;
  const std::pair<double, int> key{sampleRate, factor};
  {
    std::lock_guard<std::mutex> lock(g_protoM);
    auto it = cache.find(key);
    if (it != cache.end()) return new mv::Amp(*it->second);
  }
  // The slow part runs unlocked, so other instances and the plot job build in parallel.
  auto amp = std::make_unique<mv::Amp>();
  // Settled at the neutral setting; activation applies the instance's own afterwards.
  amp->init(sampleRate, factor, mv::Parts{}, mv::Setting{}, cancel);
  if (cancel && cancel->load()) return nullptr;  // settling was cut short: unusable
  std::lock_guard<std::mutex> lock(g_protoM);
  // For the same key the first insertion wins; a later one is dropped with `amp`.
  auto it = cache.try_emplace(key, std::move(amp)).first;
  return new mv::Amp(*it->second);
}

void retire(Plugin *P, AmpPair *pair) {
  AmpPair *top = P->retired.load(std::memory_order_relaxed);
  do {
    pair->next = top;
  } while (!P->retired.compare_exchange_weak(top, pair, std::memory_order_release, std::memory_order_relaxed));
}

void freePairs(AmpPair *top) {
  while (top) {
    AmpPair *next = top->next;
    delete top;
    top = next;
  }
}

namespace {

// The builder thread: one amp for (sampleRate, f), published in P->ready. buildBusy stays
// set after publishing; the audio thread clears it when it swaps the pair in or drops it
// as stale.
void buildBody(Plugin *P, double sampleRate, int f) {
  FtzScope ftz;  // the warm-up decays into denormal territory like the audio does
  std::unique_ptr<AmpPair> pair;
  try {
    std::unique_ptr<mv::Amp> amp(newAmp(sampleRate, f, &P->buildCancel));
    if (!amp) {
      P->buildBusy.exchange(false);
      return;
    }
    pair = std::make_unique<AmpPair>();
    pair->spare = new mv::Amp(*amp);
    pair->right = new mv::Amp(*amp);
    pair->amp = amp.release();
  } catch (...) {
    // Out of memory: nothing was published and the running amp stays; a later
    // parameter change or callback retries.
    P->buildBusy.exchange(false);
    return;
  }
  // An older pair that nobody took up is superseded by this one.
  delete P->ready.exchange(pair.release());
}

}  // namespace

void startBuild(Plugin *P, int f) {
  // buildBusy is false, so a previous builder has finished its work; collect it.
  if (P->worker.joinable()) P->worker.join();
  P->buildBusy.exchange(true);
  try {
    P->worker = std::thread(buildBody, P, P->sampleRate, f);
  } catch (...) {
    P->buildBusy.exchange(false);
  }
}

void Plugin::joinWorker() {
  std::lock_guard<std::mutex> lock(workerMutex);
  buildCancel.exchange(true);
  if (worker.joinable()) worker.join();
  buildCancel.exchange(false);
  buildBusy.exchange(false);
  // No process call runs now (the host does not process during activate, deactivate or
  // destroy), so the audio thread's pending pair and fade state may be cleared here.
  freePairs(ready.exchange(nullptr));
  freePairs(retired.exchange(nullptr));
  audio.dropPending();
}
