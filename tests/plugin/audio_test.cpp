// The audio callback as a host sees it: silence until activated, a pristine start, the
// constant latency, stereo tracking and port layouts, the automatic input reference,
// wild input, meters, idling and failures inside a block.
#include "audio.h"

#include "mv/amp.h"
#include "plugin/events.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>

using namespace mvtest;

namespace {

constexpr double SR = 48000;

// What the plugin's left amp gives for x, computed with a bare amp from the cache set up
// the way the plugin sets up a fresh amp, and delayed by the plugin's latency at 1x.
Signal bareAmp(mvhost::Instance &inst, int factor, Signal x) {
  std::unique_ptr<mv::Amp> amp(newAmp(SR, factor, nullptr));
  record(inst)->applyTo(amp.get(), true);
  amp->process(x.data(), int(x.size()));
  if (factor != 1) return x;
  Signal d(x.size(), 0.0f);
  for (size_t i = LATENCY; i < x.size(); ++i) d[i] = x[i - LATENCY];
  return d;
}

// A click: a Hann pulse nine samples wide at sample at.
Signal click(size_t n, size_t at, float level) {
  Signal x(n, 0.0f);
  for (int k = 0; k < 9; ++k) x[at + k] = float(level * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * (k + 1) / 10)));
  return x;
}

size_t argmaxAbs(const Signal &x) {
  size_t best = 0;
  for (size_t i = 1; i < x.size(); ++i)
    if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
  return best;
}

}  // namespace

TEST(AudioStart, FirstBlockIsPristineWithTheOutputGainAlreadyAtItsTarget) {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, {19, -6}, FIXED_REF});
  Signal x = sine(256, 0.3, 110);
  Signal y = playMono(inst, x);
  // No ramp from unity: every sample carries the -6 dB gain.
  const double g = std::pow(10.0, -6.0 / 20);
  Signal ref = bareAmp(inst, 1, x);
  for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], float(ref[i] * g)) << i;
}

TEST(AudioStart, ResetsStartFromThePristineAmp) {
  const Signal first = sine(256, 0.3, 110);
  const Signal loud = sine(4800, 0.8, 440);
  struct Case {
    const char *what;
    std::function<void(mvhost::Instance &)> act;
    bool pristine;
  } cases[] = {
      {"reactivation", [](mvhost::Instance &i) { i.deactivate(), i.activate(SR, 1, 1024), i.startProcessing(); }, true},
      {"start_processing", [](mvhost::Instance &i) { i.stopProcessing(), i.startProcessing(); }, true},
      {"reset", [](mvhost::Instance &i) { i.reset(); }, true},
      {"a one-second pause", [](mvhost::Instance &i) { record(i)->audio.lastProcessEnd -= 1'000'000'000; }, true},
      {"a 0.05 s pause", [](mvhost::Instance &i) { record(i)->audio.lastProcessEnd -= 50'000'000; }, false},
      {"nothing", [](mvhost::Instance &) {}, false},
  };
  Signal pristine;
  {
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(1)}, FIXED_REF});
    pristine = playMono(inst, first);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(1)}, FIXED_REF});
    playMono(inst, loud);
    c.act(inst);
    Signal y = playMono(inst, first);
    EXPECT_EQ(y == pristine, c.pristine);
  }
}

TEST(AudioLatency, OneXIsTheBareAmpDelayedByThirtyOneSamples) {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, FIXED_REF});
  Signal x = sine(2048, 0.4, 997);
  for (size_t i = 0; i < 200; ++i) x[i] = 0;  // a start to find the delay by
  EXPECT_EQ(playMono(inst, x), bareAmp(inst, 1, x));
}

TEST(AudioLatency, AClickComesOutAtTheSameSampleAtEveryFactor) {
  const size_t at = 300;
  Signal x = click(2048, at, 0.5f);
  std::map<int, Signal> out;
  for (int f : {1, 2, 4}) {
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(f)}, FIXED_REF});
    out[f] = playMono(inst, x);
  }
  // The circuit's own response peaks a little after the click; the plugin adds 31.
  mvhost::Instance probe(shell());
  configure(probe, {{18, osValue(1)}, FIXED_REF});
  std::unique_ptr<mv::Amp> amp(newAmp(SR, 1, nullptr));
  record(probe)->applyTo(amp.get(), true);
  Signal bare = x;
  amp->process(bare.data(), int(bare.size()));
  const size_t expected = argmaxAbs(bare) + LATENCY;
  ASSERT_LT(argmaxAbs(bare) - at, 8u);
  for (int f : {1, 2, 4}) {
    SCOPED_TRACE(f);
    EXPECT_NEAR(double(argmaxAbs(out[f])), double(expected), f == 1 ? 0 : 1);
    // The whole response lines up: the cross-correlation with 1x peaks at lag 0.
    double best = -1;
    int bestLag = 99;
    for (int lag = -8; lag <= 8; ++lag) {
      double s = 0;
      for (size_t i = 100; i + 100 < x.size(); ++i) s += double(out[1][i]) * out[f][i + lag];
      if (s > best) best = s, bestLag = lag;
    }
    EXPECT_EQ(bestLag, 0);
  }
}

TEST(AudioLatency, ReportedLatencyIsThirtyOneAtEveryFactor) {
  for (int f : {1, 2, 4}) {
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(f)}});
    EXPECT_EQ(inst.latency()->get(inst.plugin()), 31u);
  }
}

TEST(AudioStereo, PortLayoutsAndChannelTracking) {
  const size_t n = 4096;
  const Signal a = sine(n, 0.4, 110), b = sine(n, 0.3, 330);
  auto mono = [&](const Signal &x) {
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(1)}, FIXED_REF});
    return playMono(inst, x);
  };
  const Signal ya = mono(a), yb = mono(b);
  struct Case {
    const char *what;
    Channels in;
    uint32_t outs;
    std::vector<const Signal *> expected;  // per output channel
    bool rightAmpUsed;
    mvhost::SampleSize size = mvhost::SampleSize::F32;
  } cases[] = {
      {"identical stereo", {a, a}, 2, {&ya, &ya}, false},
      {"different stereo", {a, b}, 2, {&ya, &yb}, true},
      {"different stereo, 64 bit", {a, b}, 2, {&ya, &yb}, true, mvhost::SampleSize::F64},
      {"stereo in, mono out", {a, b}, 1, {&ya}, false},
      {"mono in, stereo out", {a}, 2, {&ya, &ya}, false},
      {"stereo in, three channels out", {a, b}, 3, {&ya, &yb, &ya}, true},
      {"mono in, three channels out", {a}, 3, {&ya, &ya, &ya}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(1)}, FIXED_REF});
    bool rightUsed = false;
    Channels y = play(inst, c.in, c.outs, 256, {}, [&](size_t) { rightUsed |= !record(inst)->audio.rFollowsL; }, c.size);
    ASSERT_EQ(y.size(), c.expected.size());
    for (size_t ch = 0; ch < y.size(); ++ch) EXPECT_TRUE(y[ch] == *c.expected[ch]) << "channel " << ch;
    EXPECT_EQ(rightUsed, c.rightAmpUsed);
  }
}

TEST(AudioStereo, TheRightAmpFollowsTheLeftAgainOnceTheChannelsAgree) {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, FIXED_REF});
  const size_t split = 9600, n = split + 3 * 48000;
  Signal a = sine(n, 0.4, 110), b = a;
  for (size_t i = 0; i < split; ++i) b[i] = 0.5f * a[i];
  size_t rejoined = 0;
  Channels y = play(inst, {a, b}, 2, 256, {}, [&](size_t start) {
    if (!rejoined && start >= split && record(inst)->audio.rFollowsL) rejoined = start + 256;
  });
  ASSERT_GT(rejoined, split) << "the two amps never converged";
  for (size_t i = rejoined; i < n; ++i) ASSERT_EQ(y[0][i], y[1][i]) << i;
}

TEST(AudioInput, TheLoudestSampleSoFarMapsToFullScale) {
  const size_t n = 1024;
  auto cosine = [&](double level) {
    Signal x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(level * std::cos(2 * std::numbers::pi * 220 * double(i) / SR));
    return x;
  };
  // Input whose first sample is its peak; the gain the plugin then applies throughout.
  struct Case {
    double level, gain;
  } cases[] = {
      {0.5, 2},             // the learned peak becomes full scale
      {0.001, 100},         // below 0.01 the gain stays at 100
      {2000, 1.0 / 1000},   // the learned peak is capped at 1000
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    Signal x = cosine(c.level), scaled(n);
    for (size_t i = 0; i < n; ++i) scaled[i] = float(double(x[i]) * c.gain);
    mvhost::Instance automatic(shell()), fixed(shell());
    configure(automatic, {{18, osValue(1)}});
    configure(fixed, {{18, osValue(1)}, FIXED_REF});
    EXPECT_EQ(playMono(automatic, x), playMono(fixed, scaled));
    EXPECT_EQ(record(automatic)->inPeak.load(), std::min(double(x[0]), 1000.0));
  }
}

TEST(AudioInput, NonFiniteSamplesAreNotLearnedAndPeakResetsRelearn) {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}});
  Signal x = sine(512, 0.25, 220);
  x[3] = std::numeric_limits<float>::quiet_NaN();
  x[7] = std::numeric_limits<float>::infinity();
  x[9] = -std::numeric_limits<float>::infinity();
  playMono(inst, x);
  EXPECT_EQ(record(inst)->inPeak.load(), double(peak(sine(512, 0.25, 220))));
  guiResetPeak(record(inst));
  playMono(inst, sine(512, 0.125, 220));
  EXPECT_EQ(record(inst)->inPeak.load(), double(peak(sine(512, 0.125, 220))));
}

TEST(AudioInput, WildInputNeverReachesTheOutputAsNonFiniteValues) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (int f : {1, 2, 4}) {
    for (double ref : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << f << "x, reference " << ref);
      mvhost::Instance inst(shell());
      configure(inst, {{18, osValue(f)}, {22, ref}, {1, 10}, {13, 10}, {14, 10}});
      Signal l = sine(4096, 0.5, 110), r = sine(4096, 0.5, 70);
      const float wild[] = {nan, inf, -inf, 1e30f, -FLT_MAX, FLT_MIN / 4, -nan};
      for (size_t i = 0; i < 4096; i += 37) l[i] = wild[(i / 37) % 7], r[i + 5 < 4096 ? i + 5 : i] = wild[(i / 37 + 3) % 7];
      Channels y = play(inst, {l, r}, 2, 256);
      for (const Signal &ch : y)
        for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 10) << v;
      EXPECT_TRUE(std::isfinite(record(inst)->inPeak.load()));
      EXPECT_LE(record(inst)->inPeak.load(), 1000);
    }
  }
}

TEST(AudioMeters, PowerMetersNeverReadAboveTheRatedPower) {
  // Everything at full: both power amps are driven far into clipping.
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, {1, 10}, {13, 10}, {14, 10}, FIXED_REF, {17, 1000}});
  playMono(inst, sine(9600, 1.0, 110));
  Plugin *P = record(inst);
  // 300 W into 4 ohms is 49 V peak, 100 W into 8 ohms is 40 V peak.
  EXPECT_GT(P->meters[3].load(), 250);
  EXPECT_LE(P->meters[3].load(), 49.0 * 49 / 8);
  EXPECT_GT(P->meters[4].load(), 80);
  EXPECT_LE(P->meters[4].load(), 40.0 * 40 / 16);
  // The input stage swings close to the op-amp rails.
  EXPECT_GT(P->meters[0].load(), 0.5);
  EXPECT_LE(P->meters[0].load(), 1.05);
  // Quiet playing reads low, and the readings are refreshed within 100 ms.
  playMono(inst, sine(14400, 0.0002, 110));
  EXPECT_LT(P->meters[3].load(), 1);
  EXPECT_LT(P->meters[0].load(), 0.05);
  EXPECT_GT(P->cpuLoad.load(), 0);
}

TEST(AudioIdle, TwoSecondsOfSilenceGiveExactZerosUntilTheNextSound) {
  for (int f : {1, 4}) {
    SCOPED_TRACE(f);
    mvhost::Instance inst(shell());
    configure(inst, {{18, osValue(f)}});
    Plugin *P = record(inst);
    playMono(inst, sine(4800, 0.5, 110));
    // Silence: idle once two seconds have passed, counted from the end of the sound.
    size_t idleAt = 0;
    Signal y = playMono(inst, Signal(size_t(2.5 * SR), 0.0f), 256, {}, [&](size_t start) {
      if (!idleAt && P->idle.load()) idleAt = start + 256;
    });
    ASSERT_GE(idleAt, size_t(2 * SR));
    ASSERT_LT(idleAt, size_t(2.2 * SR));
    EXPECT_EQ(P->cpuLoad.load(), 0);
    for (auto &m : P->meters) EXPECT_EQ(m.load(), 0);
    for (size_t i = idleAt; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f) << i;
    // One quiet sample wakes it up in the same block.
    Signal x(256, 0.0f);
    x[100] = 0.01f;
    y = playMono(inst, x);
    EXPECT_FALSE(P->idle.load());
    EXPECT_GT(peak(y, 100), 0);
  }
}

TEST(AudioIdle, ABuildInFlightKeepsTheAmpRunning) {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}});
  Plugin *P = record(inst);
  {
    // Holding the cache lock keeps the builder waiting at its first step.
    std::unique_lock<std::mutex> lock(g_protoM);
    playMono(inst, Signal(256, 0.0f), 256, [](size_t, mvhost::InputEvents &ev) { ev.paramValue(18, osValue(2)); });
    ASSERT_TRUE(inst.host().pumpMainThread());
    ASSERT_TRUE(P->buildBusy.load());
    playMono(inst, Signal(size_t(2.5 * SR), 0.0f));
    EXPECT_FALSE(P->idle.load());
  }
  ASSERT_TRUE(waitFor([&] { return P->ready.load() != nullptr; }));
  hidePause(P);
  playMono(inst, Signal(size_t(2.1 * SR), 0.0f));
  EXPECT_EQ(P->osFactor.load(), 2);
  EXPECT_TRUE(P->idle.load());
}

TEST(AudioIdle, AFactorChangedWhileIdleIsReadyForTheNextNote) {
  // The first note after the change sounds as from a fresh instance at the new factor:
  // no fade-out and fade-in around the swap eat its attack.
  Signal note(1024, 0.0f);
  for (size_t i = 64; i < note.size(); ++i) note[i] = float(0.4 * std::sin(0.05 * double(i - 64)));
  mvhost::Instance fresh(shell());
  configure(fresh, {{18, osValue(4)}, FIXED_REF});
  const Signal expected = playMono(fresh, note);

  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, FIXED_REF});
  Plugin *P = record(inst);
  playMono(inst, Signal(size_t(2.1 * SR), 0.0f));
  ASSERT_TRUE(P->idle.load());
  playMono(inst, Signal(512, 0.0f), 256, [](size_t start, mvhost::InputEvents &ev) {
    if (start == 0) ev.paramValue(18, osValue(4));
  }, [&](size_t) {
    inst.host().pumpMainThread();
    waitFor([P] { return !P->buildBusy.load() || P->ready.load(); });
  });
  playMono(inst, Signal(256, 0.0f));
  EXPECT_EQ(P->osFactor.load(), 4);
  EXPECT_TRUE(P->idle.load());
  EXPECT_EQ(playMono(inst, note), expected);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

// The child of the failure test: exit code 0 when the plugin behaved.
void hugeBlockUnderMemoryPressure() {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}}, SR, 256);
  const uint32_t big = 1u << 22;  // 16 MB a channel
  mvhost::AudioBuffers audio(big);
  for (uint32_t i = 0; i < big; ++i) {
    const double v = 0.25 * std::sin(0.01 * double(i));
    audio.setIn(0, 0, i, v);
    audio.setIn(0, 1, i, v);
  }
  audio.fillOut(7);
  long pages = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  // Room for small allocations, not for scratch buffers of the block's size.
  rlimit lim{};
  lim.rlim_cur = lim.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16u << 20);
  if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
  if (inst.process(audio) != CLAP_PROCESS_CONTINUE) _exit(3);
  // Every sample written (none left at 7), the note heard to the block's end.
  double loudest = 0;
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t i = 0; i < big; i += 4099) {
      const double y = audio.out(0, c, i);
      if (!(std::fabs(y) < 2)) _exit(4);
      if (i > big - big / 8) loudest = std::max(loudest, std::fabs(y));
    }
  if (loudest < 0.01) _exit(6);
  // Blocks of the announced size still work.
  mvhost::AudioBuffers small(256);
  Signal x = sine(256, 0.5, 440);
  for (uint32_t i = 0; i < 256; ++i) small.setIn(0, 0, i, x[i]), small.setIn(0, 1, i, x[i]);
  inst.process(small);
  _exit(small.out(0, 0, 200) != 0 ? 0 : 5);
}

}  // namespace

// The host hands over a block far larger than announced while memory is short: the
// plugin never grows its scratch buffers on the audio thread, it processes the block in
// pieces of the announced size. Run in a child process because the address-space limit
// is process-wide.
TEST(AudioFailure, ABlockLargerThanAnnouncedIsProcessedInPieces) {
  EXPECT_EXIT(hugeBlockUnderMemoryPressure(), testing::ExitedWithCode(0), "");
}
#endif
