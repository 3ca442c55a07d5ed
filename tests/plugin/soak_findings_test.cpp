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
  for (clap_id id = 0; id < inst.paramCount(); ++id) ev.paramValue(id, tiny);
  for (bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    if (active) {
      ASSERT_TRUE(inst.activate(48000, 1, 64));
    }
    mvhost::AudioBuffers audio(64);
    mvhost::OutputEvents out;
    inst.process(audio, &ev, &out);
    for (clap_id id = 0; id < inst.paramCount(); ++id) {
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

}  // namespace
