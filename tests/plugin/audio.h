// Shared set-up of the audio tests: the plugin linked into the test program and driven
// through the project's host, with the instance record at hand for what a host cannot
// see (the running factor, the hand-over slots, the idle flag).
#pragma once

#include "plugin/builder.h"
#include "plugin/entry.h"
#include "plugin/instance.h"
#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

namespace mvtest {

inline const mvhost::Library &shell() {
  static auto lib = mvhost::Library::fromEntry(&clap_entry, "in-process");
  return *lib;
}

inline Plugin *record(mvhost::Instance &inst) { return toPlugin(inst.plugin()); }

using Signal = std::vector<float>;
using Channels = std::vector<Signal>;

inline Signal sine(size_t n, double level, double hz, double sr = 48000) {
  Signal x(n);
  for (size_t k = 0; k < n; ++k) x[k] = float(level * std::sin(2 * std::numbers::pi * hz * double(k) / sr));
  return x;
}

// Parameter events for the block that starts at a sample index.
using EventHook = std::function<void(size_t start, mvhost::InputEvents &)>;
// Called after each block, e.g. to serve the plugin's main-thread requests.
using BlockHook = std::function<void(size_t start)>;

// Time the test spent between two blocks (waiting for a build) is not a pause in the
// audio: without this a slow machine would trigger the plugin's pause reset.
inline void hidePause(Plugin *P) {
  P->audio.lastProcessEnd =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
}

// Plays input channels (all of one length) through the instance in blocks and returns the
// output channels. The port layout is one input port of in.size() channels and one
// output port of outChannels channels.
inline Channels play(mvhost::Instance &inst, const Channels &in, uint32_t outChannels, uint32_t block = 256,
                     const EventHook &events = {}, const BlockHook &after = {},
                     mvhost::SampleSize size = mvhost::SampleSize::F32) {
  const size_t n = in.empty() ? 0 : in[0].size();
  mvhost::AudioBuffers audio(block, {uint32_t(in.size())}, {outChannels}, size);
  Channels out(outChannels, Signal(n));
  for (size_t start = 0; start < n; start += block) {
    const uint32_t m = uint32_t(std::min<size_t>(block, n - start));
    for (uint32_t c = 0; c < in.size(); ++c)
      for (uint32_t i = 0; i < m; ++i) audio.setIn(0, c, i, in[c][start + i]);
    mvhost::InputEvents ev;
    if (events) events(start, ev);
    mvhost::OutputEvents oev;
    // One call plays one continuous stream: a stall of this test thread between its
    // blocks (a loaded machine) must not look like a pause in the host's playback.
    if (start > 0 && record(inst)->audio.lastProcessEnd != 0) hidePause(record(inst));
    inst.process(audio, &ev, &oev, m);
    for (uint32_t c = 0; c < outChannels; ++c)
      for (uint32_t i = 0; i < m; ++i) out[c][start + i] = float(audio.out(0, c, i));
    if (after) after(start);
  }
  return out;
}

inline Signal playMono(mvhost::Instance &inst, const Signal &x, uint32_t block = 256, const EventHook &events = {},
                       const BlockHook &after = {}) {
  return play(inst, {x}, 1, block, events, after)[0];
}

// An active instance with some parameters set before activation.
struct ParamValue {
  clap_id id;
  double value;
};
inline void configure(mvhost::Instance &inst, std::initializer_list<ParamValue> params, double sr = 48000,
                      uint32_t maxFrames = 1024) {
  ASSERT_TRUE(inst.ok());
  for (const ParamValue &p : params) inst.setParam(p.id, p.value);
  ASSERT_TRUE(inst.activate(sr, 1, maxFrames));
  ASSERT_TRUE(inst.startProcessing());
}

// Oversampling parameter value for a factor.
inline double osValue(int factor) { return factor == 1 ? 0 : factor == 2 ? 1 : 2; }

// The input reference that leaves the input as it is.
constexpr ParamValue FIXED_REF{22, 1};

// Waits (with a generous limit) until cond holds; false when it never did.
inline bool waitFor(const std::function<bool()> &cond, double seconds = 60) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline float largestStep(const Signal &x, size_t from, size_t to) {
  float s = 0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i) s = std::max(s, std::fabs(x[i] - x[i - 1]));
  return s;
}

inline float peak(const Signal &x, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

}  // namespace mvtest
