// Faults the soak and fuzz runs found, each pinned by the smallest host action that shows it.
#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace {

const mvhost::Library &plugin() {
  static std::unique_ptr<mvhost::Library> lib = mvhost::Library::open(MV_PLUGIN_PATH);
  if (!lib) std::abort();
  return *lib;
}

// process runs with denormals-are-zero, where a negative denormal compares equal to zero.
// It used to pass the range check of every parameter whose minimum is 0 (when the compiler
// returns the value itself rather than the result of a min instruction, as clang's code
// does), so the host read back a value below the minimum and the state no longer
// survived save, load and save.
TEST(SoakFindings, NegativeDenormalEventsLeaveEveryParameterInRange) {
  mvhost::Instance inst(plugin());
  ASSERT_TRUE(inst.ok());
  const double tiny = -std::numeric_limits<double>::denorm_min() * 105;
  mvhost::InputEvents ev;
  for (clap_id id = 0; id < 23; ++id) ev.paramValue(id, tiny);
  for (bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    if (active) {
      ASSERT_TRUE(inst.activate(48000, 1, 64));
    }
    mvhost::AudioBuffers audio(64);
    mvhost::OutputEvents out;
    inst.process(audio, &ev, &out);
    for (clap_id id = 0; id < 23; ++id) {
      auto info = inst.paramInfo(id);
      ASSERT_TRUE(info);
      EXPECT_GE(*inst.paramValue(id), info->min_value) << "parameter " << id;
    }
    auto first = inst.saveText();
    ASSERT_TRUE(first && inst.loadText(*first));
    EXPECT_EQ(inst.saveText(), first);
  }
}

// After a pause in the host's playback the plugin resets. A pause that came after an amp
// built for a new oversampling factor had arrived, but before it was swapped in, cancelled
// the swap's fade-out and left the new amp waiting for good: the factor never changed,
// and with the build counted as in flight the plugin never went idle again.
TEST(SoakFindings, AHostStallDuringAnAmpSwapLosesNeitherTheSwapNorIdling) {
  mvhost::Instance inst(plugin());
  ASSERT_TRUE(inst.ok());
  inst.setParam(18, 0);  // 1x
  ASSERT_TRUE(inst.activate(48000, 1, 256));
  mvhost::AudioBuffers audio(256);
  auto play = [&](int blocks, double level, const mvhost::InputEvents *ev = nullptr) {
    double peak = 0;
    for (int b = 0; b < blocks; ++b) {
      audio.fillIn(level);
      inst.process(audio, b == 0 ? ev : nullptr, nullptr);
      inst.host().pumpMainThread();
      for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < 256; ++i) peak = std::max(peak, std::fabs(audio.out(0, c, i)));
    }
    return peak;
  };
  play(20, 0.1);
  mvhost::InputEvents toTwice;
  toTwice.paramValue(18, 1);
  play(1, 0.1, &toTwice);  // the main thread starts the 2x build
  // The host stalls well past the pause limit; the build finishes meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  play(1, 0.1);
  play(int(2.5 * 48000 / 256), 0.0);
  EXPECT_EQ(play(40, 0.0), 0.0) << "not idle after 2.5 s of silence";
  EXPECT_GT(play(8, 0.1), 0.0) << "no sound once input returned";
}

// The output level glides to a new value over a few tens of milliseconds so that a change
// while playing does not click. A level turned down while the plugin was idle used to
// start the next note at the old level and glide from there: 24 dB too loud at first.
TEST(SoakFindings, ALevelChangedWhileIdleAppliesFromTheFirstNote) {
  // Plays a note at `before` dB, falls idle, sets 0 dB and plays the next note; returns the
  // peak of the next note's first 40 ms.
  auto nextNote = [](double before) {
    mvhost::Instance inst(plugin());
    EXPECT_TRUE(inst.loadText("19=" + std::to_string(before) + "\n22=1\n"));  // fixed input reference
    EXPECT_TRUE(inst.activate(48000, 1, 256));
    mvhost::AudioBuffers audio(256);
    double phase = 0;
    auto play = [&](int blocks, double level, const mvhost::InputEvents *ev = nullptr) {
      double peak = 0;
      for (int b = 0; b < blocks; ++b) {
        for (uint32_t i = 0; i < 256; ++i, phase += 0.03)
          for (uint32_t c = 0; c < 2; ++c) audio.setIn(0, c, i, level * std::sin(phase));
        mvhost::OutputEvents out;
        inst.process(audio, b == 0 ? ev : nullptr, &out);
        for (uint32_t c = 0; c < 2; ++c)
          for (uint32_t i = 0; i < 256; ++i) peak = std::max(peak, std::fabs(audio.out(0, c, i)));
      }
      return peak;
    };
    play(100, 0.5);
    play(int(2.5 * 48000 / 256), 0.0);
    EXPECT_EQ(play(20, 0.0), 0.0) << "not idle";
    mvhost::InputEvents level;
    level.paramValue(19, 0);  // 0 dB, set while idle
    play(1, 0.0, &level);
    return play(8, 0.5);
  };
  const double steady = nextNote(0), turnedDown = nextNote(24);
  ASSERT_GT(steady, 0.0);
  EXPECT_NEAR(turnedDown, steady, 0.01 * steady) << "the first note after idle starts at the old level";
}

// A settled circuit with no input must stay still. The solver used to accept a prediction
// within its tolerance as the solution, and the extrapolation carried the error along until
// a correction kicked the circuit again: at 88.2 and 96 kHz with 1x oversampling and the
// masters up, a bright setting hummed at up to -62 dBFS from silence, so the plugin never
// went idle, and a note's tail stopped at about -71 dBFS instead of dying away. Each case
// plays silence (the idle gate must close), one plucked note and silence again (the tail
// must fall far below the idle threshold before the gate closes, then the gate must close).
TEST(SoakFindings, SilenceInGivesSilenceOutAtEveryRateFactorAndMaster) {
  struct Case {
    double rate;
    int os;  // parameter 18: 0 = 1x, 1 = 2x, 2 = 4x
    double hiMaster, loMaster;
  } cases[] = {
      {96000, 0, 10, 10}, {88200, 0, 10, 10}, {96000, 0, 10, 5},  {88200, 0, 0, 10},
      {22050, 0, 10, 10}, {44100, 0, 10, 10}, {48000, 0, 10, 10}, {192000, 0, 10, 10},
      {22050, 1, 10, 10}, {48000, 1, 10, 0},  {96000, 1, 10, 10}, {44100, 2, 10, 10},
      {96000, 2, 5, 5},   {96000, 0, 5, 10},
  };
  constexpr uint32_t kBlock = 256;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, oversampling " << c.os << ", masters " << c.hiMaster
                                    << "/" << c.loMaster);
    mvhost::Instance inst(plugin());
    // Bright and boosted: Volume 5.2, Lo Cut, Mid Contour and Hi Boost in, Treble 9.86,
    // Hi Mid 0, Lo Mid 10, Bass 5.2, Boost 8.8 on, Bi-Amp frequency 1.97, linear taper.
    ASSERT_TRUE(inst.loadText("1=5.2\n2=1\n3=1\n4=1\n5=9.86\n6=0\n7=10\n8=5.2\n9=8.8\n10=1\n11=0\n12=1.97\n21=2\n"
                              "13=" + std::to_string(c.hiMaster) + "\n14=" + std::to_string(c.loMaster) +
                              "\n18=" + std::to_string(c.os) + "\n"));
    ASSERT_TRUE(inst.activate(c.rate, 1, kBlock));
    mvhost::AudioBuffers audio(kBlock);
    // Plays `seconds` of silence, or of a plucked 55 Hz note; returns the output peak.
    auto play = [&](double seconds, bool note) {
      double peak = 0;
      int64_t t = 0;
      for (int b = 0; b < int(seconds * c.rate / kBlock); ++b) {
        for (uint32_t i = 0; i < kBlock; ++i, ++t) {
          const double s = t / c.rate;
          const double v = note ? 0.5 * std::exp(-s / 0.1) * std::sin(2 * M_PI * 55 * s) : 0.0;
          for (uint32_t ch = 0; ch < 2; ++ch) audio.setIn(0, ch, i, v);
        }
        inst.process(audio, nullptr, nullptr);
        for (uint32_t ch = 0; ch < 2; ++ch)
          for (uint32_t i = 0; i < kBlock; ++i) peak = std::max(peak, std::fabs(audio.out(0, ch, i)));
      }
      return peak;
    };
    play(3.0, false);
    EXPECT_EQ(play(0.5, false), 0.0) << "not idle after 3 s of silence";
    EXPECT_GT(play(0.25, true), 0.01) << "the note is not heard";
    play(1.0, false);
    EXPECT_LT(play(0.5, false), 1e-5) << "the tail does not die away";
    play(2.0, false);
    EXPECT_EQ(play(0.5, false), 0.0) << "not idle 4 s after the note";
  }
}

// The soak's bound on the output, ten times the output gain, at the moment where seed 9090
// once broke it (22050 Hz, 2x, linear power amps, speaker, loud input near the amp's
// runaway limit): the level had been turned down while the plugin was idle, and the
// first block after idle still glided from the old level. The amp's own output stays
// below 10 (its guard judges the decimated sample), so the gain is what must follow.
TEST(SoakFindings, LoudInputAfterIdleStaysWithinTenTimesTheOutputGain) {
  // The setting of the failing moment, output level aside.
  const std::string setting =
      "0=0.724\n1=10\n2=0\n3=0\n4=0.242\n5=5\n6=7.234\n7=9.263\n8=5\n9=5\n10=0.944\n11=1\n12=1\n13=10\n"
      "14=2.963\n15=0.187\n16=0\n17=2418\n18=1\n20=0.492\n21=0\n22=0.999\n";
  const double rate = 22050, low = -35.459496;
  mvhost::Instance inst(plugin());
  ASSERT_TRUE(inst.loadText(setting + "19=-11.46\n"));
  ASSERT_TRUE(inst.activate(rate, 1, 4096));
  mvhost::AudioBuffers audio(1024);
  double phase = 0;
  // Plays `blocks` blocks of a square wave at `level`; returns the output peak.
  auto play = [&](int blocks, double level, const mvhost::InputEvents *ev = nullptr) {
    double peak = 0;
    for (int b = 0; b < blocks; ++b) {
      for (uint32_t i = 0; i < 1024; ++i) {
        phase += 108.37693 / rate;
        const double v = level * (phase - std::floor(phase) < 0.5 ? 1 : -1);
        for (uint32_t c = 0; c < 2; ++c) audio.setIn(0, c, i, v);
      }
      inst.process(audio, b == 0 ? ev : nullptr, nullptr);
      for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < 1024; ++i) peak = std::max(peak, std::fabs(audio.out(0, c, i)));
    }
    return peak;
  };
  const double loud = play(int(0.5 * rate / 1024), 6.603033);
  EXPECT_GT(loud, 9.0 * std::pow(10.0, -11.46 / 20)) << "the amp is not driven near its limit";
  play(int(2.5 * rate / 1024), 0.0);
  ASSERT_EQ(play(4, 0.0), 0.0) << "not idle";
  mvhost::InputEvents down;
  down.paramValue(19, low);
  play(1, 0.0, &down);
  play(int(0.5 * rate / 1024), 0.0);  // the old level is a quarter second gone
  EXPECT_LE(play(int(0.3 * rate / 1024), 6.603033), 10 * std::pow(10.0, low / 20));
}

}  // namespace
