// Leak check of a whole plugin life as a host lives it: load the library, create an
// instance, activate it, process audio with parameter changes (an oversampling change
// included, so that an amp is built in the background, swapped in and the old one
// retired), save and load the state, deactivate, destroy and unload. Repeated cycles must
// give back every byte; under valgrind (the plugin_leak_valgrind test) or LeakSanitizer
// (the sanitizer build) any block left unreachable fails the run.
//
// MV_LEAK_CYCLES sets the number of cycles (default 3; valgrind runs one).
#include "soak_memory.h"
#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

using mvhost::AudioBuffers;
using mvhost::SampleSize;

constexpr clap_id P_OVERSAMPLING = 18;
constexpr double RATE = 44100;
constexpr uint32_t FRAMES = 256;

int cycles() {
  const char *s = std::getenv("MV_LEAK_CYCLES");
  return s ? std::max(1, std::atoi(s)) : 3;
}

// Forty blocks of a sine at the given oversampling setting. With `swap`, playing goes on
// (for at most a minute) until the new amp has been built, swapped in and the old one
// handed back to the main thread: the setting's request for a build and the swap's
// request to free the old amp, both served.
void play(mvhost::Instance &inst, AudioBuffers &audio, double os, bool swap) {
  mvhost::InputEvents ev;
  ev.paramValue(P_OVERSAMPLING, os);
  ev.paramValue(1, 7.5);
  int requests = inst.host().callbackRequests.load();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto waiting = [&] {
    return swap && (inst.host().callbackRequests.load() < requests + 2 || inst.host().callbackPending()) &&
           std::chrono::steady_clock::now() < until;
  };
  double phase = 0;
  for (int b = 0; b < 40 || waiting(); ++b) {
    for (uint32_t i = 0; i < FRAMES; ++i, phase += 0.05) {
      audio.setIn(0, 0, i, 0.5 * std::sin(phase));
      audio.setIn(0, 1, i, 0.4 * std::sin(phase * 1.01));
    }
    mvhost::OutputEvents out;
    ASSERT_EQ(inst.process(audio, b == 0 ? &ev : nullptr, &out), CLAP_PROCESS_CONTINUE);
    inst.host().pumpMainThread();
    if (b >= 40) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (swap) {
    EXPECT_GE(inst.host().callbackRequests.load(), requests + 2) << "no amp swap within a minute";
  }
}

void lifeCycle() {
  std::string error;
  auto lib = mvhost::Library::open(MV_PLUGIN_PATH, &error);
  ASSERT_TRUE(lib) << error;
  {
    mvhost::Instance inst(*lib);
    ASSERT_TRUE(inst.ok());
    inst.setParam(P_OVERSAMPLING, 0);  // 1x: the cheapest amp to build
    ASSERT_TRUE(inst.activate(RATE, 1, FRAMES));
    ASSERT_TRUE(inst.startProcessing());
    AudioBuffers audio(FRAMES, {2}, {2}, SampleSize::F32);
    play(inst, audio, 0, false);
    play(inst, audio, 1, true);  // built in the background, swapped in, the old amp retired
    auto state = inst.saveText();
    ASSERT_TRUE(state);
    ASSERT_TRUE(inst.loadText(*state));
    play(inst, audio, 1, false);
    inst.stopProcessing();
    inst.deactivate();
    while (inst.host().pumpMainThread()) {
    }
    // A second activation reuses what the first built.
    ASSERT_TRUE(inst.activate(RATE, 1, FRAMES));
    play(inst, audio, 0, false);  // and the build it starts is still running at destruction
  }  // deactivate and destroy
}

TEST(Leak, FullLifeCyclesGiveBackTheirMemory) {
  int n = cycles();
  lifeCycle();
  if (testing::Test::HasFatalFailure()) return;
  size_t base = mvtest::heapInUse();
  for (int i = 1; i < n && !testing::Test::HasFatalFailure(); ++i) lifeCycle();
  size_t after = mvtest::heapInUse();
  std::printf("heap after the first cycle %zu bytes, after %d cycles %zu bytes\n", base, n, after);
  // Allocator caches make the count wobble by a few kilobytes; a leaked amp is megabytes.
  if (n > 1) {
    EXPECT_LE(after, base + (64u << 10)) << "each life cycle keeps memory";
  }
}

}  // namespace
