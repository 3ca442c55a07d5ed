// The plugin's threads together: an audio thread processing while the main thread changes
// parameters and serves callbacks, builder threads started, cancelled and joined. Run
// under ThreadSanitizer as well (tools/dev.sh test).
#include "audio.h"

#include "mv/amp.h"
#include "plugin/events.h"
#include "plugin/lifecycle.h"
#include "plugin/timer.h"

#include <map>
#include <memory>

using namespace mvtest;

namespace {

// True when the cache holds a prototype for the key: asking with the cancel flag already
// set returns a copy for a cached key and nothing for an uncached one.
bool cached(double sr, int factor) {
  std::atomic<bool> cancel{true};
  std::unique_ptr<mv::Amp> amp(newAmp(sr, factor, &cancel));
  return amp != nullptr;
}

// Serves the instance's main-thread requests until cond holds (or a minute passes).
bool serveUntil(mvhost::Instance &inst, const std::function<bool()> &cond) {
  return waitFor([&] {
    inst.host().pumpMainThread();
    return cond();
  });
}

}  // namespace

TEST(AudioThreads, EditorChangesWhileTheAudioThreadRuns) {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, FIXED_REF}, 48000, 128);
  Plugin *P = record(inst);
  std::atomic<bool> stop{false};
  Signal out;
  out.reserve(1 << 22);
  std::thread audio([&] {
    mvhost::AudioBuffers buf(128);
    mvhost::OutputEvents events;
    for (size_t t = 0; !stop.load(); t += 128) {
      for (uint32_t i = 0; i < 128; ++i) {
        float v = float(0.3 * std::sin(2 * std::numbers::pi * 440 * double(t + i) / 48000));
        buf.setIn(0, 0, i, v);
        buf.setIn(0, 1, i, v);
      }
      events.clear();
      inst.process(buf, nullptr, &events);
      for (uint32_t i = 0; i < 128 && out.size() < out.capacity(); ++i) out.push_back(float(buf.out(0, 0, i)));
    }
  });
  // Factors one after another, some before the previous build has landed; a knob drag
  // and a switch on the way.
  for (int f : {2, 4, 1, 2, 2, 1, 4}) {
    guiSetValue(P, 18, osValue(f));
    guiBeginGesture(P, 5);
    for (double v : {6.0, 7.0, 8.0}) guiSetValue(P, 5, v);
    guiEndGesture(P, 5);
    guiSetValue(P, 2, guiValue(P, 2) > 0.5 ? 0 : 1);
    for (int k = 0; k < 20; ++k) {
      inst.host().pumpMainThread();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_TRUE(serveUntil(inst, [P] { return P->osFactor.load() == 4 && !P->buildBusy.load(); }));
  stop.exchange(true);
  audio.join();
  inst.host().pumpMainThread();
  EXPECT_EQ(P->retired.load(), nullptr);
  ASSERT_FALSE(out.empty());
  for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 10);
}

// The host switching between real-time and offline rendering while its audio thread
// runs (and the split outputs toggled on the way): each switch that changes the factor
// builds on the main thread and hands the amp over; the audio never stops or breaks.
TEST(AudioThreads, RenderModeChangesWhileTheAudioThreadRuns) {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, {24, 1}, FIXED_REF}, 48000, 128);
  Plugin *P = record(inst);
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    mvhost::AudioBuffers buf(128);
    mvhost::OutputEvents events;
    for (size_t t = 0; !stop.load(); t += 128) {
      for (uint32_t i = 0; i < 128; ++i) {
        float v = float(0.3 * std::sin(2 * std::numbers::pi * 110 * double(t + i) / 48000));
        buf.setIn(0, 0, i, v);
        buf.setIn(0, 1, i, v);
      }
      events.clear();
      inst.process(buf, nullptr, &events);
      for (uint32_t i = 0; i < 128; ++i)
        for (uint32_t c = 0; c < 2; ++c)
          if (!(std::fabs(buf.out(0, c, i)) < 10)) finite.exchange(false);
    }
  });
  const clap_plugin_render_t *render = inst.render();
  for (int round = 0; round < 6; ++round) {
    EXPECT_TRUE(render->set(inst.plugin(), round % 2 ? CLAP_RENDER_REALTIME : CLAP_RENDER_OFFLINE));
    guiSetValue(P, 23, round % 3 == 0 ? 1 : 0);
    for (int k = 0; k < 10; ++k) {
      inst.host().pumpMainThread();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_TRUE(render->set(inst.plugin(), CLAP_RENDER_OFFLINE));
  EXPECT_TRUE(serveUntil(inst, [P] { return P->osFactor.load() == 4 && !P->buildBusy.load(); }));
  stop.exchange(true);
  audio.join();
  inst.host().pumpMainThread();
  EXPECT_EQ(P->retired.load(), nullptr);
  EXPECT_TRUE(finite.load());
}

TEST(AudioThreads, DeactivatingDuringABuildCancelsAndJoinsIt) {
  const double sr = 22050;  // a rate no other test uses, so the build is a slow first one
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}}, sr);
  Plugin *P = record(inst);
  guiSetValue(P, 18, osValue(4));  // starts the build at once
  ASSERT_TRUE(P->buildBusy.load());
  inst.deactivate();
  EXPECT_FALSE(P->worker.joinable());
  EXPECT_FALSE(P->buildBusy.load());
  EXPECT_EQ(P->ready.load(), nullptr);
  EXPECT_FALSE(cached(sr, 4)) << "the build ran to its end";
  // A later activation builds the factor itself.
  ASSERT_TRUE(inst.activate(sr, 1, 256));
  EXPECT_EQ(P->osFactor.load(), 4);
}

TEST(AudioThreads, DestroyingDuringABuildCancelsAndJoinsIt) {
  const double sr = 24000;
  // A host that destroys an active instance; the builder must not outlive it.
  mvhost::Host host;
  const clap_plugin_factory_t *f = shell().factory();
  const clap_plugin_t *plugin = f->create_plugin(f, host.clap(), MV_PLUGIN_ID);
  ASSERT_NE(plugin, nullptr);
  host.attach(plugin);
  ASSERT_TRUE(plugin->init(plugin));
  ASSERT_TRUE(plugin->activate(plugin, sr, 1, 256));
  guiSetValue(toPlugin(plugin), 18, osValue(4));
  ASSERT_TRUE(toPlugin(plugin)->buildBusy.load());
  plugin->destroy(plugin);
  host.attach(nullptr);
  EXPECT_FALSE(cached(sr, 4)) << "the build ran to its end";
}

TEST(AudioThreads, TwoInstancesBuildingTheSameFactorShareOnePrototype) {
  const double sr = 32000;
  mvhost::Instance a(shell()), b(shell());
  configure(a, {{18, osValue(1)}, FIXED_REF}, sr);
  configure(b, {{18, osValue(1)}, FIXED_REF}, sr);
  ASSERT_FALSE(cached(sr, 2));
  // Both builds start before either finishes.
  guiSetValue(record(a), 18, osValue(2));
  guiSetValue(record(b), 18, osValue(2));
  const Signal x = sine(2048, 0.3, 440, sr);
  for (mvhost::Instance *inst : {&a, &b}) {
    Plugin *P = record(*inst);
    ASSERT_TRUE(waitFor([P] { return P->ready.load() != nullptr; }));
    ASSERT_TRUE(serveUntil(*inst, [&] {
      playMono(*inst, Signal(256, 0.0f));
      return P->osFactor.load() == 2;
    }));
    inst->reset();
  }
  EXPECT_TRUE(cached(sr, 2));
  EXPECT_NE(record(a)->audio.ampL, record(b)->audio.ampL);
  // Each has its own copy of the same settled amp.
  EXPECT_EQ(playMono(a, x), playMono(b, x));
}

// The editor's queue between the main thread and an audio thread that empties it at
// every block: with the queue often full, every gesture the host sees is whole (begin
// before end, never nested), and each parameter's last value arrives last.
TEST(AudioThreads, EditorQueueUnderLoadKeepsGesturesWholeAndTheLastValues) {
  mvhost::Instance inst(shell());
  configure(inst, {{18, osValue(1)}, FIXED_REF}, 48000, 64);
  Plugin *P = record(inst);
  std::atomic<bool> stop{false};
  std::vector<mvhost::OutputEvents::Event> seen;
  seen.reserve(1 << 20);
  std::thread audio([&] {
    mvhost::AudioBuffers buf(64);
    mvhost::OutputEvents events;
    auto block = [&] {
      events.clear();
      inst.process(buf, nullptr, &events);
      for (const auto &e : events.events) seen.push_back(e);
    };
    while (!stop.load()) {
      block();
      // Now and then a slow host: the editor fills the queue meanwhile.
      if (seen.size() % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    block();  // what was queued before stop
  });
  double last[3] = {};
  for (int k = 0; k < 20000; ++k) {
    const int id = 5 + k % 3;
    last[k % 3] = double(k % 97) / 10 + 0.05;
    if (k % 5 == 0) {
      guiSetValue(P, id, last[k % 3]);  // a complete gesture
    } else {
      guiBeginGesture(P, id);
      guiSetValue(P, id, last[k % 3]);
      guiEndGesture(P, id);
    }
  }
  // The editor's timer ticks until nothing is kept back.
  ASSERT_TRUE(waitFor([&] {
    on_timer(inst.plugin(), 0);
    return !P->guiQueue.hasKept();
  }));
  stop.exchange(true);
  audio.join();
  int open = -1;
  std::map<clap_id, double> latest;
  for (const auto &e : seen) {
    if (e.type() == CLAP_EVENT_PARAM_GESTURE_BEGIN) {
      ASSERT_EQ(open, -1);
      open = int(e.param);
    } else if (e.type() == CLAP_EVENT_PARAM_GESTURE_END) {
      ASSERT_EQ(open, int(e.param));
      open = -1;
    } else if (e.type() == CLAP_EVENT_PARAM_VALUE) {
      latest[e.param] = e.value;
    }
  }
  EXPECT_EQ(open, -1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(latest[clap_id(5 + k)], last[k]) << 5 + k;
}
