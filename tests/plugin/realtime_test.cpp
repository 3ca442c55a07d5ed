// The audio thread is real-time safe: inside process and flush the plugin makes no heap
// call in anything a host or the editor can do to it. Every malloc, free, calloc,
// realloc and aligned allocation made on the calling thread inside those calls is
// counted (tests/support/heapcount), as a host that checks its plugins would.
#include "audio.h"
#include "heapcount.h"

#include "plugin/events.h"
#include "plugin/lifecycle.h"

#include <string>

using namespace mvtest;

namespace {

constexpr double SR = 48000;
constexpr uint32_t BLOCK = 256;
constexpr uint32_t MAX_BLOCK = 1024;

// One instance played in stereo blocks, counting heap calls inside every process and
// flush call. Main-thread work (state loads, editor actions, serving callbacks) runs
// between blocks and is not counted.
struct Rig {
  mvhost::Instance inst{shell()};
  Plugin *P = record(inst);
  mvhost::AudioBuffers audio{MAX_BLOCK, {2}, {2}};
  mvhost::OutputEvents out;
  long calls = 0;          // heap calls counted so far
  size_t t = 0;            // samples played
  bool split = false;      // the right channel differs from the left

  explicit Rig(int factor = 1) {
    inst.setParam(P_OVERSAMPLING, osValue(factor));
    inst.setParam(P_INPUT_REF, 1);
    EXPECT_TRUE(inst.activate(SR, 1, MAX_BLOCK));
    EXPECT_TRUE(inst.startProcessing());
    // The host's own event list never reallocates while the plugin pushes into it.
    out.events.reserve(1 << 16);
  }

  // One block of a bass line; ev fills the block's events.
  void block(const std::function<void(mvhost::InputEvents &)> &ev = {}, uint32_t n = BLOCK) {
    for (uint32_t i = 0; i < n; ++i) {
      const double s = double(t + i) / SR;
      const double x = 0.3 * std::sin(2 * std::numbers::pi * 55 * s) * (0.6 + 0.4 * std::sin(7 * s));
      audio.setIn(0, 0, i, x);
      audio.setIn(0, 1, i, split ? 0.7 * x + 0.05 * std::sin(2 * std::numbers::pi * 330 * s) : x);
    }
    mvhost::InputEvents in;
    if (ev) ev(in);
    hidePause(P);
    calls += heapcount::during([&] { inst.process(audio, &in, &out, n); });
    if (out.events.size() > (1 << 15)) out.clear();
    t += n;
  }
  void play(double seconds, const std::function<void(mvhost::InputEvents &)> &ev = {}) {
    for (double end = double(t) + seconds * SR; double(t) < end;) block(ev);
  }
  void flush(const std::function<void(mvhost::InputEvents &)> &ev) {
    mvhost::InputEvents in;
    ev(in);
    calls += heapcount::during([&] { inst.flush(&in, &out); });
  }
  // An audio-thread call other than process.
  template <class F>
  void audioCall(F &&f) {
    calls += heapcount::during(f);
  }
  // Serves the plugin's main-thread requests until the wanted factor runs.
  void playUntilFactor(int factor) {
    ASSERT_TRUE(waitFor([&] {
      inst.host().pumpMainThread();
      block();
      return P->osFactor.load() == factor && !P->buildBusy.load();
    })) << "factor " << factor << " never arrived";
    inst.host().pumpMainThread();  // frees what the hand-over retired
  }
};

// Every knob of the front panel (ids with a 0..10 range).
constexpr int KNOBS[] = {P_VOLUME, P_TREBLE, P_HI_MID, P_LO_MID, P_BASS, P_BOOST, P_BIAMP_FREQ, P_HI_MASTER,
                         P_LO_MASTER};
// Switches and selectors.
constexpr int SWITCHES[] = {P_PAD,   P_LO_CUT,  P_MID_CONTOUR, P_HI_BOOST, P_BOOST_SW, P_BIAMP,
                            P_POWER, P_SPEAKER, P_OUTPUT,      P_TAPER,    P_INPUT_REF};

// All knobs moving at once, with events at varied times in the block.
void glideAll(Rig &r, double seconds) {
  r.play(seconds, [&](mvhost::InputEvents &in) {
    const double s = double(r.t) / SR;
    for (int k = 0; k < 9; ++k)
      in.paramValue(KNOBS[k], 5 + 5 * std::sin(2 * std::numbers::pi * (0.4 + 0.1 * k) * s + k),
                    uint32_t((37 * k) % BLOCK));
  });
}

struct Case {
  const char *what;
  std::function<void(Rig &)> run;
};

const Case CASES[] = {
    {"steady playing", [](Rig &r) { r.play(1.0); }},
    {"every knob gliding at once", [](Rig &r) { glideAll(r, 2.0); }},
    {"every knob gliding at 4x", [](Rig &r) {
       r.inst.setParam(P_OVERSAMPLING, osValue(4));
       r.playUntilFactor(4);
       glideAll(r, 1.0);
     }},
    {"switches and selectors toggled", [](Rig &r) {
       for (int round = 0; round < 2; ++round)
         for (int id : SWITCHES) {
           const double v = r.P->params[id].load() == PD[id].min ? PD[id].max : PD[id].min;
           r.block([&](mvhost::InputEvents &in) { in.paramValue(id, v, 100); });
           r.play(0.1);
         }
     }},
    {"oversampling 1x, 2x, 4x, 1x", [](Rig &r) {
       for (int f : {2, 4, 1}) {
         r.block([&](mvhost::InputEvents &in) { in.paramValue(P_OVERSAMPLING, osValue(f), 10); });
         r.playUntilFactor(f);
         r.play(0.1);
       }
     }},
    {"stereo split and rejoin after a factor change", [](Rig &r) {
       r.block([&](mvhost::InputEvents &in) { in.paramValue(P_OVERSAMPLING, osValue(2), 0); });
       r.playUntilFactor(2);
       for (int k = 0; k < 3; ++k) {
         r.split = true;
         r.play(0.2);
         r.split = false;
         r.play(0.3);
       }
     }},
    {"pause, reset and restart", [](Rig &r) {
       r.play(0.1);
       r.audioCall([&] { r.inst.reset(); });
       r.play(0.1);
       r.audioCall([&] { r.inst.stopProcessing(); });
       r.audioCall([&] { r.inst.startProcessing(); });
       r.play(0.1);
       r.P->audio.lastProcessEnd -= 5'000'000'000;  // five seconds without a block
       r.block();
       r.play(0.1);
     }},
    {"state loads between blocks", [](Rig &r) {
       r.play(0.1);
       for (const char *text : {"1=2\n5=9\n0=1\n22=0\n999=0.5\n", "1=8\n5=1\n0=0\n21=1\n22=0\n999=0.25\n", ""}) {
         ASSERT_TRUE(r.inst.loadText(text));
         r.play(0.2);
       }
     }},
    {"editor gestures, values and peak resets", [](Rig &r) {
       for (int k = 0; k < 40; ++k) {
         const int id = KNOBS[k % 9];
         guiBeginGesture(r.P, id);
         for (int step = 0; step < 5; ++step) {
           guiSetValue(r.P, id, 5 + 0.5 * step * (k % 2 ? 1 : -1));
           r.block();
         }
         guiEndGesture(r.P, id);
         guiSetValue(r.P, SWITCHES[k % 11], k % 2 ? PD[SWITCHES[k % 11]].max : PD[SWITCHES[k % 11]].min);
         if (k % 7 == 0) guiResetPeak(r.P);
         r.block();
         r.flush([](mvhost::InputEvents &) {});
       }
     }},
    {"host flushes with events", [](Rig &r) {
       for (int k = 0; k < 20; ++k) {
         r.flush([&](mvhost::InputEvents &in) {
           in.paramValue(KNOBS[k % 9], k % 10, 0);
           in.paramValue(SWITCHES[k % 11], k % 2, 0);
         });
         r.play(0.05);
       }
     }},
    {"re-activation with a cached amp", [](Rig &r) {
       r.play(0.1);
       r.inst.deactivate();
       ASSERT_TRUE(r.inst.activate(SR, 1, MAX_BLOCK));
       r.audioCall([&] { r.inst.startProcessing(); });
       r.split = true;
       r.play(0.2);
     }},
};

}  // namespace

TEST(Realtime, CounterSeesHeapCalls) {
  if (!heapcount::available()) GTEST_SKIP() << "allocator replaced by a sanitizer";
  EXPECT_GE(heapcount::during([] { std::string s(200, 'x'); (void)s; }), 2);
  EXPECT_EQ(heapcount::during([] {}), 0);
}

TEST(Realtime, NoHeapCallsInsideProcessOrFlush) {
  if (!heapcount::available()) GTEST_SKIP() << "allocator replaced by a sanitizer";
  for (const Case &c : CASES) {
    SCOPED_TRACE(c.what);
    Rig r;
    c.run(r);
    EXPECT_EQ(r.calls, 0) << c.what;
  }
}
