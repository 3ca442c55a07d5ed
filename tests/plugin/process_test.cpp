// The audio callback and parameter events as the host drives them: silence before the
// amp exists, host events taking effect, and main-thread requests.
#include "fixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using mvtest::plugin;
using mvhost::AudioBuffers;
using mvhost::SampleSize;

namespace {

class Process : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inst.ok()); }
  mvhost::Instance inst{plugin()};
};

}  // namespace

TEST_F(Process, BeforeActivationEveryOutputChannelIsSilent) {
  // Each case is a buffer layout: the sample size, the channels of each input and each output
  // port, and whether inputs and outputs share buffers. Layouts other than the declared stereo
  // ports are included.
  struct Case {
    SampleSize size;
    std::vector<uint32_t> ins, outs;
    bool inPlace;
  } cases[] = {
      {SampleSize::F32, {2}, {2}, false}, {SampleSize::F64, {2}, {2}, false},
      {SampleSize::F32, {1}, {1}, false}, {SampleSize::F64, {1}, {2}, false},
      {SampleSize::F32, {2}, {2}, true},  {SampleSize::F64, {2}, {2}, true},
      {SampleSize::F32, {2}, {3}, false}, {SampleSize::F32, {2}, {2, 1}, false},
      {SampleSize::F32, {}, {2}, false},  {SampleSize::F64, {2, 2}, {2, 4}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.size == SampleSize::F32 ? "32" : "64") << " bit, " << c.ins.size()
                                    << " in, " << c.outs.size() << " out, in place " << c.inPlace);
    AudioBuffers audio(64, c.ins, c.outs, c.size, c.inPlace);
    // Inputs hold 0.5 and outputs NaN, so any output sample that is left unwritten or copied from
    // the input fails the zero check.
    audio.fillIn(0.5);
    audio.fillOut(std::nan(""));
    mvhost::InputEvents in;
    mvhost::OutputEvents out;
    EXPECT_EQ(inst.process(audio, &in, &out), CLAP_PROCESS_CONTINUE);
    for (uint32_t p = 0; p < c.outs.size(); ++p)
      for (uint32_t ch = 0; ch < c.outs[p]; ++ch)
        for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(audio.out(p, ch, i), 0.0) << p << "/" << ch << "/" << i;
  }
}

TEST_F(Process, SilencesOnlyTheFramesOfTheBlock) {
  AudioBuffers audio(64);
  audio.fillOut(7);
  // Only the first 16 of 64 frames are processed, so frame 16 still holds the fill value 7; a
  // block of zero frames is accepted as well.
  EXPECT_EQ(inst.process(audio, nullptr, nullptr, 16), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(audio.out(0, 1, 15), 0.0);
  EXPECT_EQ(audio.out(0, 1, 16), 7.0);
  EXPECT_EQ(inst.process(audio, nullptr, nullptr, 0), CLAP_PROCESS_CONTINUE);
}

TEST_F(Process, NullEventListsAndNullChannelsAreSurvived) {
  AudioBuffers audio(32);
  // A null channel pointer must be skipped while the other channel is still silenced.
  audio.outputs()[0].data32[1] = nullptr;
  EXPECT_EQ(inst.process(audio, nullptr, nullptr), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(audio.out(0, 0, 3), 0.0);
  ASSERT_TRUE(inst.activate(48000, 1, 32));
  AudioBuffers fresh(32);
  EXPECT_EQ(inst.process(fresh, nullptr, nullptr), CLAP_PROCESS_CONTINUE);
  inst.flush(nullptr, nullptr);
  // A null process record is accepted and returns continue.
  EXPECT_EQ(inst.plugin()->process(inst.plugin(), nullptr), CLAP_PROCESS_CONTINUE);
}

TEST_F(Process, HostEventsSetParametersAtBlockStart) {
  const double inf = std::numeric_limits<double>::infinity();
  // Each case is one list of events given to process or to flush; then the values of ids 1,
  // 17 and 19 are read.
  struct Ev {
    uint32_t id;
    double value;
    // A nonzero space is ignored, as the "other space" case expects.
    uint16_t space = 0;
    uint16_t type = CLAP_EVENT_PARAM_VALUE;
  };
  // The expected values show the ranges: id 1 clamps to 10 from 11 and from inf, id 17 to 1 from 0
  // and from -inf, and id 19 to -36 from -99. Untouched ids read their defaults of 5, 100 and 0.
  struct Case {
    const char *what;
    std::vector<Ev> events;
    double v1, v17, v19;
  } cases[] = {
      {"in range", {{1, 7.5}, {17, 250}, {19, -6}}, 7.5, 250, -6},
      {"clamped", {{1, 11}, {17, 0}, {19, -99}}, 10, 1, -36},
      {"infinite", {{1, inf}, {17, -inf}}, 10, 1, 0},
      {"later wins", {{1, 2}, {1, 3}, {1, 4}}, 4, 100, 0},
      {"nan ignored", {{1, std::nan("")}}, 5, 100, 0},
      {"ids past the end", {{25, 1}, {999, 1}, {UINT32_MAX, 1}}, 5, 100, 0},
      {"other space", {{1, 9, 1}}, 5, 100, 0},
      {"modulation", {{1, 9, 0, CLAP_EVENT_PARAM_MOD}}, 5, 100, 0},
      {"note on", {{1, 9, 0, CLAP_EVENT_NOTE_ON}}, 5, 100, 0},
  };
  for (bool viaFlush : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (viaFlush ? " (flush)" : " (process)"));
      mvhost::Instance fresh(plugin());
      mvhost::InputEvents in;
      for (const Ev &e : c.events) {
        if (e.type == CLAP_EVENT_PARAM_VALUE) {
          in.paramValue(e.id, e.value, 5, e.space);
          continue;
        }
        clap_event_param_value_t raw{};  // same layout, foreign type
        // Header fields in order: size, time 0, space, type, flags 0.
        raw.header = {sizeof raw, 0, e.space, e.type, 0};
        raw.param_id = e.id;
        raw.value = e.value;
        in.raw(&raw, sizeof raw);
      }
      AudioBuffers audio(16);
      mvhost::OutputEvents out;
      if (viaFlush)
        fresh.flush(&in, &out);
      else
        fresh.process(audio, &in, &out);
      EXPECT_EQ(fresh.paramValue(1), c.v1);
      EXPECT_EQ(fresh.paramValue(17), c.v17);
      EXPECT_EQ(fresh.paramValue(19), c.v19);
      EXPECT_TRUE(out.events.empty());  // host changes are not echoed
    }
  }
}

TEST_F(Process, MalformedEventsAreIgnored) {
  mvhost::InputEvents in;
  // A value event whose size claims less than the record holds.
  clap_event_param_value_t shortEv{};
  // A size of 20 is less than the value record, so the event must be skipped and parameter 1 keeps
  // its default of 5.
  shortEv.header = {20, 0, 0, CLAP_EVENT_PARAM_VALUE, 0};
  shortEv.param_id = 1;
  shortEv.value = 9;
  in.raw(&shortEv, sizeof shortEv);
  // Gesture begin and end events alone change no value.
  in.gesture(1, true);
  in.gesture(1, false);
  inst.flush(&in, nullptr);
  EXPECT_EQ(inst.paramValue(1), 5);
}

TEST_F(Process, RebuildRequestsAreCoalescedUntilTheHostServesThem) {
  mvhost::Host &host = inst.host();
  // Inactive: a new oversampling factor needs no rebuild.
  inst.setParam(18, 2);
  EXPECT_EQ(host.callbackRequests, 0);
  inst.setParam(18, 1);
  // The factor chosen while inactive is the one used at activation.
  ASSERT_TRUE(inst.activate(48000));  // runs at 2x
  // Setting the factor already running asks for nothing.
  inst.setParam(18, 1);
  EXPECT_EQ(host.callbackRequests, 0);
  inst.setParam(18, 2);  // 4x wanted
  // A different factor while active asks the host for one main-thread callback.
  EXPECT_EQ(host.callbackRequests, 1);
  inst.setParam(18, 0);
  // Further changes before the host serves that request do not ask again, even going to 0 and
  // back.
  inst.setParam(18, 2);
  EXPECT_EQ(host.callbackRequests, 1);
  // The pending callback runs once; a second pump finds nothing queued.
  EXPECT_TRUE(host.pumpMainThread());
  EXPECT_FALSE(host.pumpMainThread());
  inst.setParam(18, 2);
  // Once the request has been served, the next change asks again.
  EXPECT_EQ(host.callbackRequests, 2);
}

TEST_F(Process, LifecycleCallsAreAcceptedInAnyReasonableOrder) {
  EXPECT_TRUE(inst.activate(44100, 1, 512));
  EXPECT_TRUE(inst.startProcessing());
  AudioBuffers audio(512);
  EXPECT_EQ(inst.process(audio), CLAP_PROCESS_CONTINUE);
  inst.reset();
  inst.stopProcessing();
  inst.deactivate();
  // After deactivation a new rate and block range must be accepted.
  EXPECT_TRUE(inst.activate(96000, 32, 64));
  inst.plugin()->on_main_thread(inst.plugin());  // unasked: harmless
  inst.deactivate();
  // No timer was unregistered anywhere in this lifecycle.
  EXPECT_EQ(inst.host().timersUnregistered, 0);
}

#if defined(__SSE__)
#include <xmmintrin.h>

TEST_F(Process, GivesTheHostItsFloatingPointModesBack) {
  ASSERT_TRUE(inst.activate(48000, 1, 64));
  AudioBuffers audio(64);
  // Runs once with two bits of the control register cleared and once with them set; after each
  // process call the register must read back exactly as the host left it.
  for (unsigned modes : {_mm_getcsr() & ~0x8040u, _mm_getcsr() | 0x8040u}) {
    _mm_setcsr(modes);
    inst.process(audio);
    EXPECT_EQ(_mm_getcsr(), modes);
  }
  // Clears those bits again so later tests start with them clear.
  _mm_setcsr(_mm_getcsr() & ~0x8040u);
}
#endif
