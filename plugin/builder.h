// Ready-to-run amps: the process-wide cache of initialised prototypes, and the builder
// thread that prepares a new amp when the oversampling factor changes while audio runs.
//
// A built amp travels builder thread -> Plugin::ready -> audio thread (Plugin::pending,
// then ampL) and the amps it replaces travel back on the Plugin::retired stack to the
// main thread, which frees them. Every hand-over is a pointer exchange on an atomic.
#pragma once

#include <atomic>
#include <mutex>

namespace mv {
struct Amp;
}  // namespace mv
struct Plugin;

// The unit of the amp hand-over: an amp to run, an identical never-run copy for resets
// and one for the right channel, so that the audio thread never sizes an amp itself.
// On the retired stack it carries the amps it replaced. Owns its amps.
struct AmpPair {
  mv::Amp *amp = nullptr;    // the amp to run (becomes ampL)
  mv::Amp *spare = nullptr;  // pristine copy (becomes spare)
  mv::Amp *right = nullptr;  // copy for the right channel (becomes ampR)
  AmpPair *next = nullptr;   // link in the retired stack
  AmpPair() = default;
  AmpPair(const AmpPair &) = delete;
  AmpPair &operator=(const AmpPair &) = delete;
  ~AmpPair();
};

// Guards the prototype cache of newAmp. Taken only for look-ups, insertions and copies;
// never while an instance lock is held.
extern std::mutex g_protoM;

// A new initialised, never-run amp for the host rate and oversampling factor, owned by
// the caller: a copy of the cached prototype, or, the first time for this key in the
// process, a full compilation and half a second of simulated settling (off the audio
// thread only). Returns null when cancel is given and was set during the build.
// Allocation failures propagate as exceptions.
mv::Amp *newAmp(double sampleRate, int factor, const std::atomic<bool> *cancel);

// Lock-free push of a pair onto P->retired; the main thread frees it (pl_main).
// Safe on the audio thread: no allocation, no lock.
void retire(Plugin *P, AmpPair *pair);

// Deletes a chain of pairs linked through next, with all their amps.
void freePairs(AmpPair *top);

// Starts the builder thread for factor f. The caller holds workerMutex and has checked
// that the instance is active, the factor differs from the running one and no build
// is in flight. A thread that cannot be started leaves buildBusy false, so a later
// main-thread callback tries again.
void startBuild(Plugin *P, int f);
