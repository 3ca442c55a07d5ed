// When the plugin starts the circuit afresh, and how oversampling changes survive hosts
// that pause or never serve main-thread callbacks: pauses come from the host's sample
// clock when it has one; a build still starts when the host ignores request_callback.
#include "audio.h"

#include "plugin/lifecycle.h"
#include "plugin/timer.h"

using namespace mvtest;

namespace {

constexpr double SR = 48000;

// Plays 0.3 s of a loud low note, waits as `pause` says, then plays one block of
// silence and returns it. A reset before that block gives the pristine amp's answer to
// silence; without one the note's tail rings on.
Signal silenceAfterNote(mvhost::Instance &inst, const std::function<void(Plugin *)> &pause) {
  playMono(inst, sine(size_t(0.3 * SR), 0.8, 55));
  pause(record(inst));
  mvhost::AudioBuffers audio(256, {1}, {1});
  inst.process(audio, nullptr, nullptr, 256);
  Signal y(256);
  for (uint32_t i = 0; i < 256; ++i) y[i] = float(audio.out(0, 0, i));
  return y;
}

// A stall of the host's thread: five seconds on the wall clock without a block.
void stall(Plugin *P) { P->audio.lastProcessEnd -= 5'000'000'000; }

}  // namespace

TEST(AudioPause, TheHostsSampleClockDecidesWhatAPauseIs) {
  struct Case {
    const char *what;
    int64_t clock;  // steady_time of the first block; -1 for none
    std::function<void(mvhost::Instance &)> pause;
    bool resets;
  };
  const Case cases[] = {
      {"no clock, wall-clock stall", -1, [](mvhost::Instance &i) { stall(record(i)); }, true},
      {"contiguous clock, wall-clock stall (slow offline render)", 0,
       [](mvhost::Instance &i) { stall(record(i)); }, false},
      {"gap of one second in the clock", 1000,
       [](mvhost::Instance &i) { i.steadyTime += int64_t(SR); }, true},
      {"gap of one block in the clock", 0, [](mvhost::Instance &i) { i.steadyTime += 256; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mvhost::Instance inst(shell());
    configure(inst, {FIXED_REF});
    // The reference: the same instance kind without any note, after the same history of
    // silence, is what a reset gives.
    mvhost::Instance ref(shell());
    configure(ref, {FIXED_REF});
    playMono(ref, Signal(size_t(0.3 * SR), 0.0f));
    ref.reset();
    mvhost::AudioBuffers a(256, {1}, {1});
    ref.process(a, nullptr, nullptr, 256);
    Signal afterReset(256);
    for (uint32_t i = 0; i < 256; ++i) afterReset[i] = float(a.out(0, 0, i));

    inst.steadyTime = c.clock;
    const Signal y = silenceAfterNote(inst, [&](Plugin *) { c.pause(inst); });
    if (c.resets) {
      EXPECT_EQ(y, afterReset);
    } else {
      EXPECT_GT(peak(y), 1e-3f) << "the note's tail should ring on";
    }
  }
}

// Stop the transport, pick 4x, press play: the first block after the pause runs at 4x.
TEST(AudioPause, AFactorPickedDuringAPauseRunsFromTheFirstBlockAfterIt) {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(2)}, FIXED_REF});
  Plugin *P = record(inst);
  inst.steadyTime = 0;
  playMono(inst, sine(4096, 0.3, 110));
  inst.setParam(18, osValue(4));  // a flush on the main thread while stopped
  ASSERT_TRUE(inst.host().pumpMainThread());
  ASSERT_TRUE(waitFor([&] { return P->ready.load() != nullptr; }));
  inst.steadyTime += int64_t(3 * SR);
  mvhost::AudioBuffers audio(256, {1}, {1});
  inst.process(audio, nullptr, nullptr, 256);
  EXPECT_EQ(P->osFactor.load(), 4);
  EXPECT_EQ(P->audio.pending, nullptr);
  EXPECT_FALSE(P->buildBusy.load());
}

// A host that never serves request_callback and loads the state after activation.
TEST(AudioHostFaults, AStateLoadBuildsItsFactorWithoutACallback) {
  mvhost::Instance inst(shell());
  inst.host().serveCallbacks = false;
  configure(inst, {{18, osValue(2)}, FIXED_REF});
  Plugin *P = record(inst);
  ASSERT_TRUE(inst.loadText("18=2\n22=1\n"));
  ASSERT_TRUE(waitFor([&] {
    playMono(inst, Signal(256, 0.0f));
    return P->osFactor.load() == 4;
  }));
  // The callback the swap asked for (to free the replaced amps) is still pending: the
  // editor's timer serves it.
  EXPECT_TRUE(P->mainRequested.load());
  on_timer(inst.plugin(), 0);
  EXPECT_FALSE(P->mainRequested.load());
  EXPECT_EQ(P->retired.load(), nullptr);
}

// The audio thread stores its own learned peak after every block; one it stored just
// after a state load must not replace the loaded peak.
TEST(AudioInput, ALoadedPeakWinsOverTheOneTheAudioThreadWasHolding) {
  mvhost::Instance inst(shell());
  configure(inst, {});  // automatic input reference
  Plugin *P = record(inst);
  playMono(inst, sine(1024, 0.9, 110));
  ASSERT_TRUE(inst.loadText("22=0\n999=0.5\n"));
  P->inPeak.store(0.9);  // the audio thread finishing a block after the load
  playMono(inst, sine(1024, 0.1, 110));
  EXPECT_EQ(P->inPeak.load(), 0.5);
}

namespace {

// Output of one instance fed `x` (mono) in the given blocks; events(start, ev) fills the
// events of the block that starts at `start`.
Signal playBlocks(const std::vector<uint32_t> &blocks, const Signal &x,
                  const std::function<void(size_t, mvhost::InputEvents &)> &events) {
  mvhost::Instance inst(shell());
  configure(inst, {FIXED_REF}, SR, 4096);
  inst.steadyTime = 0;  // one contiguous stream, however slowly the test runs
  Signal y;
  size_t start = 0;
  for (uint32_t n : blocks) {
    mvhost::AudioBuffers audio(n, {1}, {1});
    for (uint32_t i = 0; i < n; ++i) audio.setIn(0, 0, i, x[start + i]);
    mvhost::InputEvents ev;
    events(start, ev);
    inst.process(audio, &ev, nullptr);
    for (uint32_t i = 0; i < n; ++i) y.push_back(float(audio.out(0, 0, i)));
    start += n;
  }
  return y;
}

}  // namespace

// An event at sample k of a block acts at k: the output is the one of a host that split
// the block at k and sent the event at the start of the second part, and it differs from
// the event applied at the block's start.
TEST(AudioEvents, AnEventActsAtItsSampleWithinTheBlock) {
  struct Case {
    const char *what;
    clap_id param;
    double value;
  };
  const Case cases[] = {
      {"switch (Lo Cut): the fade-out starts at k", 2, 1},
      {"knob (Bass): the glide heads for the new value from k", 8, 10},
  };
  const uint32_t k = 1500;
  const Signal x = sine(3 * 4096, 0.4, 70);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t at = 4096 + k;  // in the second block
    const Signal inBlock = playBlocks({4096, 4096, 4096}, x, [&](size_t start, mvhost::InputEvents &ev) {
      if (start == 4096) ev.paramValue(c.param, c.value, k);
    });
    const Signal split = playBlocks({4096, k, 4096 - k, 4096}, x, [&](size_t start, mvhost::InputEvents &ev) {
      if (start == at) ev.paramValue(c.param, c.value, 0);
    });
    const Signal atStart = playBlocks({4096, 4096, 4096}, x, [&](size_t start, mvhost::InputEvents &ev) {
      if (start == 4096) ev.paramValue(c.param, c.value, 0);
    });
    const Signal none = playBlocks({4096, 4096, 4096}, x, [](size_t, mvhost::InputEvents &) {});
    EXPECT_EQ(inBlock, split);
    // Untouched before k; changed within one glide step (64 samples) of it.
    size_t first = 0;
    while (first < none.size() && inBlock[first] == none[first]) ++first;
    EXPECT_GE(first, at);
    EXPECT_LT(first, at + 64);
    if (c.param == 2) {
      // Faded out over 3 ms from k, then the silent samples before the fade-in.
      EXPECT_EQ(peak(inBlock, at + 145, at + 170), 0.0f);
      EXPECT_GT(peak(none, at + 145, at + 170), 0.01f);
    }
    EXPECT_NE(inBlock, atStart);
  }
}
