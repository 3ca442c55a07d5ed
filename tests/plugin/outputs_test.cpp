// Split bi-amp outputs: the 300 W amp on the left channel, the 100 W amp on the right.
#include "audio.h"
#include "mv/amp.h"
#include "mv/netlist.h"
#include "mv/plot.h"
#include "tests/tools/goertzel.h"

#include <memory>

namespace {

using namespace mvtest;

constexpr double SR = 48000;
constexpr clap_id P_SPLIT_ID = 23;

// A fresh active instance with parameters, fixed input reference.
std::unique_ptr<mvhost::Instance> amp(std::initializer_list<ParamValue> params) {
  auto inst = std::make_unique<mvhost::Instance>(shell());
  configure(*inst, params);
  inst->setParam(FIXED_REF.id, FIXED_REF.value);
  return inst;
}

// Two tones, the lower one at 50 Hz so that both amps have work in bi-amp mode.
Signal twoTone(size_t n, double level) {
  Signal a = sine(n, level * 0.6, 50), b = sine(n, level * 0.4, 1700);
  for (size_t i = 0; i < n; ++i) a[i] += b[i];
  return a;
}

float maxDiff(const Signal &a, const Signal &b) {
  float d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

}  // namespace

// Each amp drives its own channel after its own clipping and its own speaker; the summed
// output adds the same two signals. So the two split channels add up to the summed mode,
// whatever the setting: superposition of the two amps' outputs. The direct output has
// no power amp and goes to both channels unchanged.
TEST(SplitOutputs, ChannelsAddUpToTheSummedOutput) {
  struct Case {
    const char *what;
    std::initializer_list<ParamValue> params;
    double level;
    bool direct;
  } cases[] = {
      {"bi-amp, 1x, quiet", {{11, 1}, {18, osValue(1)}}, 0.05, false},
      {"bi-amp, 2x, clipping, speaker", {{11, 1}, {16, 1}, {17, 2000}, {1, 9}}, 1.0, false},
      {"full range, 4x, speaker", {{18, osValue(4)}, {16, 1}}, 0.3, false},
      {"direct out", {{11, 1}, {20, 1}}, 0.3, true},
  };
  const size_t n = 9600;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Signal x = twoTone(n, c.level);
    auto summed = amp(c.params);
    const Channels s = play(*summed, {x}, 2);
    EXPECT_EQ(s[0], s[1]);  // summed: one signal on both channels
    auto split = amp(c.params);
    split->setParam(P_SPLIT_ID, 1);
    const Channels lr = play(*split, {x}, 2);
    ASSERT_GT(peak(s[0]), 1e-3f);
    if (c.direct) {
      EXPECT_EQ(lr[0], s[0]);
      EXPECT_EQ(lr[1], s[0]);
      continue;
    }
    Signal sum(n);
    for (size_t i = 0; i < n; ++i) sum[i] = lr[0][i] + lr[1][i];
    EXPECT_LT(maxDiff(sum, s[0]), 2e-6f * std::max(1.0f, peak(s[0])));
    // Both channels carry an amp of their own.
    EXPECT_GT(peak(lr[0]), 0.05f * peak(s[0]));
    EXPECT_GT(peak(lr[1]), 0.05f * peak(s[0]));
  }
}

// Each channel alone follows its amp's small-signal response from the circuit's AC
// analysis: the 300 W amp's path (crossover low band) on the left and the 100 W amp's
// (high band) on the right, measured with quiet sines across the crossover.
TEST(SplitOutputs, EachChannelFollowsItsAmpsResponse) {
  const double level = 0.05;  // 5 mV at the instrument level of 100 mV: small signal
  auto inst = amp({{11, 1}, {P_SPLIT_ID, 1}});
  // The linearised circuit at the instance's setting, as the response plot has it.
  std::unique_ptr<mv::Amp> ref(newAmp(SR, 1, nullptr));
  mv::Core core = ref->core;
  core.apply(record(*inst)->wantedSetting());
  const mv::Linearised lin = mv::linearise(core);
  for (double f : {60.0, 380.0, 2500.0}) {
    SCOPED_TRACE(f);
    const size_t n = 24000, from = 12000;
    const Channels lr = play(*inst, {sine(n, level, f)}, 2);
    const double pa = std::abs(mv::powerAmpGain(core.parts, 2 * std::numbers::pi * f));
    const double want[2] = {std::abs(mv::outputResponse(core, lin, mv::OUT_PIN300, f)) * pa,
                            std::abs(mv::outputResponse(core, lin, mv::OUT_PIN100, f)) * pa};
    for (int ch = 0; ch < 2; ++ch) {
      // Volts at the speaker terminals; 60 V is digital full scale.
      const double got = 2 * std::sqrt(tonePower(lr[ch], SR, f, from, n - from)) * 60;
      EXPECT_NEAR(db(got * got), db(want[ch] * want[ch] * 0.1 * 0.1 * level * level), 0.3) << "channel " << ch;
    }
  }
}

// Split outputs play the left input: a stereo input gives what its left channel alone
// gives. A mono output port carries both amps summed.
TEST(SplitOutputs, PortLayoutsDecideWhatEachChannelCarries) {
  const size_t n = 4800;
  const Signal x = twoTone(n, 0.3), other = sine(n, 0.5, 230);
  auto fromMono = amp({{11, 1}, {P_SPLIT_ID, 1}});
  const Channels mono = play(*fromMono, {x}, 2);
  auto fromStereo = amp({{11, 1}, {P_SPLIT_ID, 1}});
  const Channels stereo = play(*fromStereo, {x, other}, 2);
  EXPECT_EQ(stereo[0], mono[0]);
  EXPECT_EQ(stereo[1], mono[1]);

  auto summed = amp({{11, 1}});
  const Signal sum = playMono(*summed, x);
  auto splitToMono = amp({{11, 1}, {P_SPLIT_ID, 1}});
  EXPECT_EQ(playMono(*splitToMono, x), sum);
}
