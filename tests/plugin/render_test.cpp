// Offline rendering: "clap.render" and the option that runs the amp at 4x offline.
#include "audio.h"
#include "mv/amp.h"

#include <memory>

namespace {

using namespace mvtest;

constexpr clap_id P_OFFLINE = 24;

std::unique_ptr<mvhost::Instance> fresh() {
  auto inst = std::make_unique<mvhost::Instance>(shell());
  EXPECT_TRUE(inst->ok());
  return inst;
}

bool setMode(mvhost::Instance &inst, int32_t mode) { return inst.render()->set(inst.plugin(), mode); }

Signal phrase(size_t n) {
  Signal x = sine(n, 0.5, 41.2);
  const Signal y = sine(n, 0.3, 660);
  for (size_t i = 0; i < n; ++i) x[i] = float((x[i] + y[i]) * std::exp(-double(i % 12000) / 6000));
  return x;
}

}  // namespace

TEST(Render, PureSignalProcessingAcceptsOnlyTheTwoModes) {
  auto inst = fresh();
  const clap_plugin_render_t *r = inst->render();
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->has_hard_realtime_requirement(inst->plugin()));
  for (int32_t bad : {-1, 2, 99}) EXPECT_FALSE(setMode(*inst, bad)) << bad;
  EXPECT_TRUE(setMode(*inst, CLAP_RENDER_OFFLINE));
  EXPECT_TRUE(setMode(*inst, CLAP_RENDER_REALTIME));
}

// The running factor for each mode, option and live setting, whether the mode was set
// before activation or while running.
TEST(Render, OfflineOptionRunsAt4xAndRealtimeFollowsTheLiveSetting) {
  struct Case {
    int32_t mode;
    double option, live;
    int factor;
  } cases[] = {
      {CLAP_RENDER_REALTIME, 1, osValue(1), 1}, {CLAP_RENDER_REALTIME, 0, osValue(2), 2},
      {CLAP_RENDER_OFFLINE, 0, osValue(1), 1},  {CLAP_RENDER_OFFLINE, 0, osValue(2), 2},
      {CLAP_RENDER_OFFLINE, 1, osValue(1), 4},  {CLAP_RENDER_OFFLINE, 1, osValue(2), 4},
  };
  for (bool whileActive : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " option " << c.option << " live " << c.live
                                      << (whileActive ? " set while active" : " set before activation"));
      auto inst = fresh();
      if (!whileActive) {
        ASSERT_TRUE(setMode(*inst, c.mode));
      }
      configure(*inst, {{18, c.live}, {P_OFFLINE, c.option}, FIXED_REF});
      playMono(*inst, Signal(256, 0.0f));
      if (whileActive) {
        ASSERT_TRUE(setMode(*inst, c.mode));
      }
      playMono(*inst, Signal(256, 0.0f));
      EXPECT_EQ(record(*inst)->osFactor.load(), c.factor);
      EXPECT_EQ(record(*inst)->audio.ampL->os, c.factor);
      EXPECT_EQ(inst->latency()->get(inst->plugin()), 31u);
    }
  }
}

// Switched to offline while running, the instance renders exactly what a live 4x
// instance renders from the start: the amp is ready before the first offline block
// (however fast the host asks for blocks) and starts from rest, with the same latency.
// Back in real time it runs at the live setting again.
TEST(Render, OfflineRenderEqualsALive4xRenderAndKeepsTheLatency) {
  const Signal x = phrase(24000);
  auto live4 = fresh();
  configure(*live4, {{18, osValue(4)}, {2, 1}, FIXED_REF});
  const Signal want = playMono(*live4, x);

  auto inst = fresh();
  configure(*inst, {{18, osValue(1)}, {P_OFFLINE, 1}, FIXED_REF});
  // Live playing at 1x first; Lo Cut goes in during the last live block, and its fade is
  // still running when the host switches to offline rendering.
  playMono(*inst, phrase(4864), 256, [](size_t start, mvhost::InputEvents &ev) {
    if (start == 4608) ev.paramValue(2, 1);
  });
  ASSERT_NE(record(*inst)->audio.rampDir, 0);
  ASSERT_TRUE(setMode(*inst, CLAP_RENDER_OFFLINE));
  EXPECT_EQ(playMono(*inst, x), want);

  // The same latency as at 1x: the 1x render lines up with the 4x one at lag 0.
  auto live1 = fresh();
  configure(*live1, {{18, osValue(1)}, {2, 1}, FIXED_REF});
  const Signal at1 = playMono(*live1, x);
  double best = -1;
  int bestLag = 99;
  for (int lag = -40; lag <= 40; ++lag) {
    double c = 0;
    for (size_t i = 100; i + 100 < x.size(); ++i) c += double(want[i]) * at1[size_t(int64_t(i) + lag)];
    if (c > best) best = c, bestLag = lag;
  }
  EXPECT_EQ(bestLag, 0);

  ASSERT_TRUE(setMode(*inst, CLAP_RENDER_REALTIME));
  playMono(*inst, Signal(256, 0.0f));
  EXPECT_EQ(record(*inst)->audio.ampL->os, 1);
}

// A stall of the host between blocks restarts the circuit in real time (the music has
// moved on), but not offline, where the host sets the pace and the song goes on.
TEST(Render, OfflineRenderIgnoresTheHostsPace) {
  const Signal x = phrase(9600);
  auto continuous = fresh();
  configure(*continuous, {FIXED_REF});
  const Signal want = playMono(*continuous, x);
  for (int32_t mode : {CLAP_RENDER_REALTIME, CLAP_RENDER_OFFLINE}) {
    SCOPED_TRACE(mode);
    auto inst = fresh();
    ASSERT_TRUE(setMode(*inst, mode));
    configure(*inst, {FIXED_REF});
    // Half way through, the host stalls for a second.
    Signal got = playMono(*inst, Signal(x.begin(), x.begin() + 4800));
    record(*inst)->audio.lastProcessEnd -= 1'000'000'000;
    const Signal rest = playMono(*inst, Signal(x.begin() + 4800, x.end()));
    got.insert(got.end(), rest.begin(), rest.end());
    if (mode == CLAP_RENDER_OFFLINE) {
      EXPECT_EQ(got, want);
    } else {
      EXPECT_NE(got, want);
    }
  }
}
