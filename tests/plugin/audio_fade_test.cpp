// Changes while audio runs: switch changes behind their fade, knobs gliding, and new
// oversampling factors built in the background and swapped in without a click.
#include "audio.h"

using namespace mvtest;

namespace {

// Raised-cosine fade weight after k of len samples.
double fadeWeight(int k, int len) { return 0.5 - 0.5 * std::cos(std::numbers::pi * k / len); }

// Lets the host serve main-thread requests after every block, and lets a build that the
// request started finish before the next block, so that runs are repeatable.
BlockHook serveMain(mvhost::Instance &inst) {
  return [&inst](size_t) {
    inst.host().pumpMainThread();
    Plugin *P = record(inst);
    waitFor([P] { return !P->buildBusy.load() || P->ready.load() || P->audio.pending; });
    hidePause(P);
  };
}

EventHook setAt(size_t at, clap_id id, double value) {
  return [=](size_t start, mvhost::InputEvents &ev) {
    if (start == at) ev.paramValue(id, value);
  };
}

}  // namespace

TEST(AudioSwitches, SwitchChangesFadeOutHoldSilenceAndFadeIn) {
  const size_t n = 9600, at = 2560;
  const Signal x = sine(n, 0.3, 220);
  Signal ref;
  {
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(1)}, FIXED_REF});
    ref = playMono(inst, x);
  }
  // Every switch and selector that changes the circuit, to a value other than the default.
  const ParamValue changes[] = {{0, 1}, {2, 1}, {3, 1}, {4, 1}, {10, 0}, {11, 1}, {15, 0}, {21, 2}};
  const int out = 144, in = 192, hold = 30;  // 3 ms and 4 ms at 48 kHz
  for (const ParamValue &c : changes) {
    SCOPED_TRACE(testing::Message() << "id " << c.id);
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(1)}, FIXED_REF});
    Signal y = playMono(inst, x, 256, setAt(at, c.id, c.value));
    // Untouched up to the change, then the old sound fades out exactly.
    for (size_t i = 0; i < at; ++i) ASSERT_EQ(y[i], ref[i]) << i;
    for (int k = 0; k < out; ++k) ASSERT_EQ(y[at + k], float(ref[at + k] * (1 - fadeWeight(k, out)))) << k;
    // The switch sample, the hold and the fade-in's first sample are silent.
    for (int k = 0; k < hold + 2; ++k) ASSERT_EQ(y[at + out + k], 0.0f) << k;
    EXPECT_NE(y[at + out + hold + 2], 0.0f);
    // The fade-in is over after 4 ms and the new sound plays on.
    Plugin *P = record(inst);
    EXPECT_EQ(P->audio.rampDir, 0);
    EXPECT_FALSE(P->audio.switchFadePending);
    EXPECT_EQ(P->audio.applied[c.id], c.value);
    EXPECT_GT(peak(y, at + out + hold + 1 + in, n), 0.01 * peak(ref));
  }
}

TEST(AudioSwitches, OtherChangesAreNotFaded) {
  const size_t n = 9600, at = 2560;
  const Signal x = sine(n, 0.3, 220);
  const ParamValue changes[] = {{1, 7}, {5, 9}, {8, 1}, {9, 8}, {13, 3}, {14, 8}, {16, 1}, {17, 130}, {19, -3}, {20, 1}};
  for (const ParamValue &c : changes) {
    SCOPED_TRACE(testing::Message() << "id " << c.id);
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(1)}, FIXED_REF});
    Signal y = playMono(inst, x, 256, setAt(at, c.id, c.value));
    int zeros = 0, longest = 0;
    for (size_t i = at; i < n; ++i) longest = std::max(longest, zeros = y[i] == 0 ? zeros + 1 : 0);
    EXPECT_LT(longest, 2);
    EXPECT_EQ(record(inst)->audio.applied[c.id], c.value);
  }
}

TEST(AudioSwitches, KnobsGlideToTheirNewPosition) {
  const size_t n = 19200, at = 4096, win = 128;
  const Signal x = sine(n, 0.1, 375);  // whole periods in a window of 128
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, FIXED_REF});
  Signal y = playMono(inst, x, 256, setAt(at, 1, 8));
  const double before = peak(y, at - win, at), after = peak(y, n - win, n);
  ASSERT_GT(after, 1.5 * before);
  // One window after the change the level has moved a little; 100 ms later it is there.
  const double first = peak(y, at + LATENCY, at + LATENCY + win);
  EXPECT_LT(first - before, 0.3 * (after - before));
  EXPECT_NEAR(peak(y, at + 4800, at + 4800 + win), after, 0.03 * (after - before));
  // And it got there without overshooting or turning back.
  double last = before;
  for (size_t w = at; w + win <= n; w += win) {
    double level = peak(y, w, w + win);
    EXPECT_GE(level, last - 1e-3 * after) << w;
    EXPECT_LE(level, after * 1.01) << w;
    last = level;
  }
}

TEST(AudioOversampling, NewFactorsAreSwappedInWithoutAClickOrAShiftInTime) {
  const size_t n = 28800, at = 4864;
  const Signal x = sine(n, 0.3, 440);
  struct Case {
    int from, to;
    bool custom;  // Volume 8 and the speaker on instead of the defaults
  } cases[] = {{1, 2, false}, {2, 4, false}, {4, 1, false}, {1, 4, true}, {4, 2, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "x to " << c.to << "x" << (c.custom ? ", custom setting" : ""));
    const double volume = c.custom ? 8 : 5, speaker = c.custom ? 1 : 0;
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(c.from)}, FIXED_REF, {1, volume}, {16, speaker}});
    Plugin *P = record(inst);
    size_t swapAt = 0;
    BlockHook serve = serveMain(inst);
    Signal y = playMono(inst, x, 128, setAt(at, 18, osValue(c.to)), [&](size_t start) {
      if (!swapAt && P->osFactor.load() == c.to) swapAt = start;
      serve(start);
    });
    ASSERT_GT(swapAt, at);
    EXPECT_FALSE(P->buildBusy.load());
    inst.host().pumpMainThread();
    EXPECT_EQ(P->retired.load(), nullptr);  // the old amps were freed on the main thread

    // An instance that ran at the new factor from the start.
    mvhost::Instance direct(shell());
    configure(direct, {{18, osValue(c.to)}, FIXED_REF, {1, volume}, {16, speaker}});
    const Signal z = playMono(direct, x, 128);
    const float level = peak(z, n - 4800, n);

    // Faded: no step larger than about the sine's own (a hard swap makes one of about
    // two thirds of the level).
    EXPECT_LT(largestStep(y, at, swapAt + 2000), 2 * largestStep(y, at / 2, at));
    // Right after the fade-in the new amp already plays the current setting...
    const float early = peak(y, swapAt + 500, swapAt + 1500);
    EXPECT_NEAR(early, peak(z, swapAt + 500, swapAt + 1500), 0.05 * level);
    // ...and once settled it gives what the direct instance gives, sample for sample:
    // same level, same timing.
    float diff = 0;
    for (size_t i = n - 4800; i < n; ++i) diff = std::max(diff, std::fabs(y[i] - z[i]));
    EXPECT_LT(diff, 1e-3 * level);
  }
}

TEST(AudioOversampling, ABuildForAFactorNoLongerWantedIsDropped) {
  const size_t n = 9600, first = 2560, second = 2816;
  const Signal x = sine(n, 0.3, 440);
  Signal uninterrupted;
  {
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(1)}, FIXED_REF});
    uninterrupted = playMono(inst, x);
  }
  struct Case {
    int then;  // the factor wanted once the 4x build has arrived
    bool swapped;
  } cases[] = {{1, false}, {2, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.then);
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(1)}, FIXED_REF});
    Plugin *P = record(inst);
    std::vector<int> factors;
    BlockHook serve = serveMain(inst);
    Signal y = playMono(
        inst, x, 256,
        [&](size_t start, mvhost::InputEvents &ev) {
          if (start == first) ev.paramValue(18, osValue(4));
          if (start == second) {
            ASSERT_NE(P->ready.load(), nullptr);  // the 4x amp has arrived, not yet taken
            ev.paramValue(18, osValue(c.then));
          }
        },
        [&](size_t start) {
          if (factors.empty() || factors.back() != P->osFactor.load()) factors.push_back(P->osFactor.load());
          serve(start);
        });
    const std::vector<int> expected = c.swapped ? std::vector<int>{1, c.then} : std::vector<int>{1};
    EXPECT_EQ(factors, expected);
    EXPECT_FALSE(P->buildBusy.load());
    EXPECT_EQ(P->ready.load(), nullptr);
    inst.host().pumpMainThread();
    EXPECT_EQ(P->retired.load(), nullptr);
    // Nothing was swapped or faded when the factor went back before the amp arrived.
    if (!c.swapped) {
      EXPECT_TRUE(y == uninterrupted);
    }
  }
}

TEST(AudioOversampling, ANewAmpArrivingDuringAFadeInWaitsForItsEnd) {
  // A power-amp switch change (no transient of its own) fades out, holds and fades in;
  // a 2x amp arrives in the middle of the fade-in. Its fade-out must not start from full
  // gain there.
  const size_t n = 9600, build = 1280, change = 2560;
  const Signal x = sine(n, 0.3, 440);
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, FIXED_REF});
  Plugin *P = record(inst);
  std::unique_lock<std::mutex> hold(g_protoM);  // keeps the build from finishing
  Signal y = playMono(
      inst, x, 128,
      [&](size_t start, mvhost::InputEvents &ev) {
        if (start == build) ev.paramValue(18, osValue(2));
        if (start == change) ev.paramValue(15, 0);
      },
      [&](size_t start) {
        inst.host().pumpMainThread();
        if (start == change + 128) {
          // The switch sample has passed; the fade-in is under way.
          ASSERT_EQ(P->audio.rampDir, 1);
          hold.unlock();
          ASSERT_TRUE(waitFor([P] { return P->ready.load() != nullptr; }));
          hidePause(P);
        }
      });
  EXPECT_EQ(P->osFactor.load(), 2);
  EXPECT_LT(largestStep(y, change, n), 2 * largestStep(y, build / 2, build));
}
