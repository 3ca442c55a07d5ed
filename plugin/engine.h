// The audio thread's own state and its entry points.
//
// Every field here belongs to the thread that calls process: no other thread reads or
// writes it while the plugin is active. The main thread touches it only while no process
// call can run: in activate, deactivate and destroy (the host never processes during
// those). Everything else the audio thread shares lives in the instance record (Plugin)
// and is reached only through atomics and fixed-size queues: the parameter values and
// their dirty flag, the reset and peak requests, the published readings (meters, CPU
// load, idle, learned peak, running factor), the amp hand-over (ready, retired,
// buildBusy) and the editor's gesture queue. The one plain field it reads there, the
// sample rate, changes only at activation.
#pragma once

#include "clapdefs.h"
#include "params.h"

#include "mv/amp.h"

#include <cstdint>
#include <vector>

struct AmpPair;
struct Plugin;

// Latency of the plugin in host samples at every oversampling factor: the resampler's
// delay at 2x and 4x; at 1x the audio callback delays the amp's output by as much, so
// that the figure never changes.
constexpr int LATENCY = mv::RESAMPLER_DELAY;

class AudioEngine {
 public:
  explicit AudioEngine(Plugin &owner) : P(owner) {}
  ~AudioEngine();
  AudioEngine(const AudioEngine &) = delete;
  AudioEngine &operator=(const AudioEngine &) = delete;

  // Main thread, while inactive. Sizes everything the audio thread will need for blocks
  // of up to maxFrames samples at the instance's rate: the amps for factor f (a copy of
  // the cached prototype) and the scratch buffers; the fades, delay lines and clocks
  // start over. False when memory runs out; no amp is then held.
  bool prepare(int f, uint32_t maxFrames);
  // Main thread, while inactive: frees the amps.
  void releaseAmps();
  // Main thread, while inactive and the builder is joined: frees the pair waiting for
  // its fade-out and ends every fade.
  void dropPending();

  // Audio thread: one block of process. Any exception inside it silences the block's
  // output.
  void process(const clap_process_t *process);

  // The state below is the audio thread's alone (see above). Tests read it between
  // blocks, and move lastProcessEnd to stand for a stall of the host.
  mv::Amp *ampL = nullptr;          // amp of the left or only channel
  mv::Amp *ampR = nullptr;          // amp of the right channel
  mv::Amp *spare = nullptr;         // pristine amp of the current build, used to reset ampL
  AmpPair *pending = nullptr;       // adopted pair waiting for its fade-out
  int32_t rampLen = 0;              // fade ramp length in samples
  int32_t rampPos = 0;              // samples of the ramp done
  int32_t rampDir = 0;              // -1 fading out, +1 fading in, 0 no ramp
  int32_t rampHold = 0;             // zero-gain samples still to come before a fade-in
  bool switchFadePending = false;   // a switch change waits for its fade-out
  double applied[N_PARAMS] = {};    // values last written into the amps
  int32_t meterCount = 0;           // samples since the last meter publication
  std::vector<float> bufL;          // left scratch buffer
  std::vector<float> bufR;          // right scratch buffer
  double outGain = 1.0;             // target linear output gain
  double curGain = -1.0;            // smoothed output gain; negative: no block since reset
  bool chIdentical = true;          // the input channels have been identical since R converged
  bool rFollowsL = true;            // the right amp is unused and is cloned from the left before use
  float delayL[LATENCY] = {};       // left delay line at 1x oversampling
  int32_t delayPosL = 0;            // next slot of delayL
  float delayR[LATENCY] = {};       // right delay line
  int32_t delayPosR = 0;            // next slot of delayR
  int64_t lastProcessEnd = 0;       // steady clock ns at the end of the last process; 0: none yet
  int64_t nextSteadyTime = -1;      // the host's steady_time the next block continues from; -1: none

 private:
  Plugin &P;  // the instance record: shared state through its atomics and queues

  void block(const clap_process_t *process);
  void span(const clap_process_t *process, uint32_t off, uint32_t n);
  bool paused(int64_t steadyTime, uint32_t n);
  void startRamp(int32_t len, int32_t dir, int32_t hold);
  void takeParams();
  void clearDelays();
  void swapIn();
  void handOver();
  void resetAmps();
  void applyNow();
  void takeChanges();
  void runSplit(float *L, float *R, uint32_t count);
  void normaliseInput(float *L, float *R, uint32_t n, bool stereo);
  void applyGain(float *L, float *R, uint32_t n, bool stereo, int64_t split);
  void publishMeters(uint32_t n, bool processR);
};
