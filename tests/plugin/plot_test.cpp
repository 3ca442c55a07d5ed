// The plot data as the editor sees it: the plot job that settles a core at the host
// rate, its adoption by curves, and the two curves for the instance's parameters. The
// editor reaches the instance record directly, so these tests link the shell and drive
// it through its own entry.
#include "plugin/entry.h"
#include "plugin/instance.h"
#include "plugin/plot.h"
#include "mv/parts.h"
#include "mv/plot.h"
#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using Curve = std::vector<double>;

const mvhost::Library &shell() {
  static auto lib = mvhost::Library::fromEntry(&clap_entry, "in-process");
  return *lib;
}

// Waits until the running plot job has published (or given up).
bool waitForJob(Plugin *P) {
  for (int k = 0; k < 3000 && P->plotBusy.load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !P->plotBusy.load();
}

class Plot : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inst.ok()); }
  // Curves once a plot core for the host rate exists.
  void settledCurves(Curve &now, Curve &ref) {
    curves(P, now, ref);
    if (now.empty()) {
      ASSERT_TRUE(waitForJob(P));
      curves(P, now, ref);
    }
    ASSERT_EQ(now.size(), size_t(mv::PLOT_FINE_POINTS));
    ASSERT_EQ(ref.size(), size_t(mv::PLOT_FINE_POINTS));
  }
  void set(int id, double v) { P->params[id].store(v); }

  mvhost::Instance inst{shell()};
  Plugin *P = toPlugin(inst.plugin());
};

TEST_F(Plot, FirstCallsStartOneJobAndReturnNothingUntilItHasPublished) {
  // A rate no other test uses, high enough that settling takes a while. The editor
  // plots at whatever rate the record holds; activation would only add amp builds.
  P->sampleRate = 384000;
  Curve now{1, 2}, ref{3};
  curves(P, now, ref);
  EXPECT_TRUE(now.empty());
  EXPECT_TRUE(ref.empty());
  EXPECT_TRUE(P->plotBusy.load());
  ASSERT_TRUE(P->plotThread.joinable());
  const std::thread::id job = P->plotThread.get_id();

  curves(P, now, ref);  // still settling: no second job
  EXPECT_TRUE(now.empty());
  EXPECT_EQ(P->plotThread.get_id(), job);

  ASSERT_TRUE(waitForJob(P));
  EXPECT_TRUE(P->plotReady.load());
  EXPECT_EQ(P->plotCore, nullptr);  // published, not yet taken
  ASSERT_NE(P->plotCoreNext, nullptr);
  EXPECT_EQ(P->plotCoreNextRate, 384000);

  curves(P, now, ref);
  EXPECT_EQ(now.size(), size_t(mv::PLOT_FINE_POINTS));
  EXPECT_EQ(P->plotCoreNext, nullptr);
  ASSERT_NE(P->plotCore, nullptr);
  EXPECT_EQ(P->plotCoreRate, 384000);
  EXPECT_EQ(P->plotCore->fs, 384000);  // the core runs at the host rate itself
  EXPECT_EQ(P->plotThread.get_id(), job);
}

TEST_F(Plot, ASampleRateChangeStartsANewJobAndKeepsTheOldCoreUntilReplaced) {
  set(P_OVERSAMPLING, 0);  // 1x: activation's amps and the plot share the amp cache
  ASSERT_TRUE(inst.activate(44100));
  Curve now, ref;
  settledCurves(now, ref);
  const mv::Core *old = P->plotCore;
  inst.deactivate();
  ASSERT_TRUE(inst.activate(96000));

  curves(P, now, ref);
  EXPECT_TRUE(now.empty());
  EXPECT_TRUE(ref.empty());
  {
    // A job for 96 kHz runs or has already published (the amp cache makes it quick).
    std::lock_guard<std::mutex> lock(P->plotMutex);
    EXPECT_TRUE(P->plotBusy.load() || (P->plotCoreNext && P->plotCoreNextRate == 96000));
  }
  EXPECT_EQ(P->plotCore, old);
  EXPECT_EQ(P->plotCoreRate, 44100);

  settledCurves(now, ref);
  EXPECT_EQ(P->plotCoreRate, 96000);
  EXPECT_EQ(P->plotCore->fs, 96000);
}

TEST_F(Plot, StoppingCancelsASettlingJobWhichPublishesNothing) {
  // Uncached and slow to settle: the job is still warming up when it is stopped.
  P->sampleRate = 1536000;
  Curve now, ref;
  curves(P, now, ref);
  ASSERT_TRUE(P->plotThread.joinable());
  stopPlotJob(P);
  EXPECT_FALSE(P->plotThread.joinable());
  EXPECT_FALSE(P->plotBusy.load());
  EXPECT_FALSE(P->plotCancel.load());  // a later job may run again
  EXPECT_EQ(P->plotCoreNext, nullptr);
  EXPECT_EQ(P->plotCore, nullptr);
}

TEST(PlotDestroy, DestroyingThePluginEndsARunningJob) {
  // Destruction cancels and joins the job before the record goes; with the sanitizers
  // a job left running on the freed record shows as a use after free.
  mvhost::Instance inst(shell());
  Plugin *P = toPlugin(inst.plugin());
  P->sampleRate = 1536001;
  Curve now, ref;
  curves(P, now, ref);
  EXPECT_TRUE(P->plotThread.joinable());
}

TEST_F(Plot, TheDefaultsAreTheReferenceSoBothCurvesAreIdentical) {
  for (int taper : {0, 1, 2}) {
    set(P_TAPER, taper);
    Curve now, ref;
    settledCurves(now, ref);
    EXPECT_EQ(now, ref) << "taper " << taper;
  }
}

TEST_F(Plot, TheReferenceKeepsTheUsersTaper) {
  // Volume at 5 leaves 15 %, 10 % or half of the pot's track below the wiper.
  const double fraction[3] = {0.15, 0.10, 0.5};
  for (int taper : {0, 1, 2}) EXPECT_NEAR(mv::taperFraction(referenceSetting(taper)), fraction[taper], 1e-12);

  set(1, 8);  // Volume 8: the current setting differs from the reference
  Curve now, refLog, refLinear;
  settledCurves(now, refLog);
  set(P_TAPER, 2);
  settledCurves(now, refLinear);
  set(1, 5);  // now the current setting is the reference with the linear taper
  Curve again, unused;
  settledCurves(again, unused);
  EXPECT_EQ(refLinear, again);
  EXPECT_NE(refLog, refLinear);
}

// The curves follow the output selection and the speaker switch: the direct output is
// taken before the crossover, and the speaker model only shapes the speaker outputs.
TEST_F(Plot, CurvesFollowTheOutputAndSpeakerSelection) {
  set(11, 1);  // Bi-Amp in, with the crossover low and the masters apart
  set(12, 2);
  set(13, 9);
  set(14, 2);
  Curve outsNow, outsRef, directNow, directRef, spkNow, spkRef;
  settledCurves(outsNow, outsRef);
  set(P_SPEAKER, 1);
  settledCurves(spkNow, spkRef);
  set(P_OUTPUT, 1);
  settledCurves(directNow, directRef);

  double crossoverShows = 0;
  // At the points of the plot grid, which every curve computes.
  for (int i = 0; i < mv::PLOT_POINTS; ++i) {
    const double f = mv::plotFreq(i);
    const int j = i * mv::PLOT_SUBDIV;
    EXPECT_NEAR(directNow[j], directRef[j], 0.01) << f;
    crossoverShows = std::max(crossoverShows, std::abs(outsNow[j] - outsRef[j]));
    const double speaker = 20 * std::log10(mv::speakerGain(2 * std::numbers::pi * f) / mv::SPEAKER_GAIN_1K);
    EXPECT_NEAR(spkNow[j] - outsNow[j], speaker, 1e-9) << f;
    EXPECT_NEAR(spkRef[j] - outsRef[j], speaker, 1e-9) << f;
  }
  EXPECT_GT(crossoverShows, 6);
}

// Split outputs plot each amp on its own, relative to both amps' level at 1 kHz. The
// summed output cancels at the crossover where each amp alone is strong; below the
// crossover the 300 W amp carries the sum, above it the 100 W amp; and at every
// frequency the sum is at most the two amps together (|a + b| <= |a| + |b|). The
// reference curve is the same in both modes, and the direct output has no split.
TEST_F(Plot, SplitOutputsShowEachAmpOnItsOwn) {
  set(11, 1);  // Bi-Amp in at the middle frequency
  Curve sum, sumRef, lo, ref, hi{1, 2};
  settledCurves(sum, sumRef);
  set(23, 1);
  curves(P, lo, ref, &hi);
  const int n = int(sum.size());
  ASSERT_GE(n, mv::PLOT_POINTS);
  ASSERT_EQ(lo.size(), sum.size());
  ASSERT_EQ(hi.size(), sum.size());
  EXPECT_EQ(ref, sumRef);
  double deepestNotch = 0;
  for (int i = 0; i < n; ++i) {
    const double f = mv::plotFreq(i, n);
    auto lin = [](double dB) { return std::pow(10.0, dB / 20); };
    EXPECT_LE(lin(sum[i]), (lin(lo[i]) + lin(hi[i])) * (1 + 1e-9)) << f;
    if (f < 60) {
      EXPECT_NEAR(lo[i], sum[i], 1.0) << f;
    }
    if (f > 6000) {
      EXPECT_NEAR(hi[i], sum[i], 1.0) << f;
    }
    deepestNotch = std::max(deepestNotch, std::min(lo[i], hi[i]) - sum[i]);
  }
  EXPECT_GT(deepestNotch, 15);  // the notch of the sum is not in either amp

  set(P_OUTPUT, 1);
  Curve direct, directRef;
  curves(P, direct, directRef, &hi);
  EXPECT_TRUE(hi.empty());
  EXPECT_EQ(direct.size(), sum.size());
}

}  // namespace
