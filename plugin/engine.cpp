// The main thread's part of the audio engine: sizing it before activation and emptying
// it afterwards, while no process call can run.
#include "engine.h"

#include "builder.h"
#include "instance.h"

AudioEngine::~AudioEngine() {
  freePairs(pending);
  releaseAmps();
}

bool AudioEngine::prepare(int f, uint32_t maxFrames) {
  releaseAmps();
  try {
    // A copy of the cached prototype; the first activation in the process for this rate
    // and factor compiles and settles the circuit here, on the main thread.
    spare = newAmp(P.sampleRate, f, nullptr);
    ampL = new mv::Amp(*spare);
    ampR = new mv::Amp(*spare);
    // Scratch buffers for the largest block the host announced; a larger block is
    // processed in pieces of this size.
    std::vector<float>(size_t(maxFrames) + 16, 0.0f).swap(bufL);
    std::vector<float>(size_t(maxFrames) + 16, 0.0f).swap(bufR);
  } catch (...) {
    releaseAmps();  // out of memory: stay inactive rather than let it reach the host
    return false;
  }
  chIdentical = rFollowsL = true;
  clearDelays();
  lastProcessEnd = 0;
  nextSteadyTime = -1;
  return true;
}

void AudioEngine::releaseAmps() {
  delete ampL;
  delete ampR;
  delete spare;
  ampL = ampR = spare = nullptr;
}

void AudioEngine::dropPending() {
  freePairs(pending);
  pending = nullptr;
  switchFadePending = false;
  rampLen = rampPos = rampDir = rampHold = 0;
}
