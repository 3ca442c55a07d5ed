// The editor's side of parameter changes: the gesture queue filled on the main thread and
// delivered to the host by flush and process. The editor reaches the instance record
// directly, so these tests link the shell and drive it through its own entry.
#include "plugin/entry.h"
#include "plugin/events.h"
#include "plugin/instance.h"
#include "plugin/timer.h"
#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Built once on first call and shared by every instance in this file; the in-process library wraps
// the shell's own entry, so tests reach the instance record directly.
const mvhost::Library &shell() {
  static auto lib = mvhost::Library::fromEntry(&clap_entry, "in-process");
  return *lib;
}

// An event as a compact text: "B5" begin, "V5=7" value, "E5" end.
std::vector<std::string> summary(const mvhost::OutputEvents &out) {
  std::vector<std::string> s;
  for (const auto &e : out.events) {
    // Any event type other than the three gesture and value kinds becomes "?", so an unexpected
    // event fails every sequence comparison instead of being skipped.
    switch (e.type()) {
      case CLAP_EVENT_PARAM_GESTURE_BEGIN: s.push_back("B" + std::to_string(e.param)); break;
      case CLAP_EVENT_PARAM_GESTURE_END: s.push_back("E" + std::to_string(e.param)); break;
      case CLAP_EVENT_PARAM_VALUE: {
        char v[32];
        // %g keeps the text short and exact for these values: 7 prints as "=7", 6.5 as "=6.5",
        // 5000 as "=5000".
        std::snprintf(v, sizeof v, "=%g", e.value);
        s.push_back("V" + std::to_string(e.param) + v);
        break;
      }
      default: s.push_back("?");
    }
  }
  return s;
}

using Seq = std::vector<std::string>;

// Each test gets a new instance, so queued events and open gestures never carry over between
// tests.
class Queue : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inst.ok()); }
  // What the host receives at its next flush.
  Seq flushed() {
    mvhost::OutputEvents out;
    // No input events are passed; only the plugin's own queue feeds the output list.
    inst.flush(nullptr, &out);
    return summary(out);
  }
  mvhost::Instance inst{shell()};
  // Initialised after inst because members are built in declaration order, so the record pointer
  // comes from a constructed instance.
  Plugin *P = toPlugin(inst.plugin());
};

}  // namespace

TEST_F(Queue, NewRecordStartsFromItsDefaults) {
  // Each parameter starts at its PD default; the loop index is streamed so a failure names the id.
  for (int id = 0; id < N_PARAMS; ++id) EXPECT_EQ(P->params[id].load(), PD[id].def) << id;
  EXPECT_TRUE(P->paramsDirty.load());
  EXPECT_TRUE(P->resetReq.load());
  EXPECT_FALSE(P->active.load());
  EXPECT_FALSE(P->mainRequested.load());
  EXPECT_EQ(P->sampleRate, 48000);
  EXPECT_EQ(P->inChannels.load(), 2);
  EXPECT_EQ(P->outChannels.load(), 2);
  EXPECT_EQ(P->timerId, CLAP_INVALID_ID);
  EXPECT_EQ(P->gestureParam, -1);
  EXPECT_EQ(P->osFactor.load(), 1);
  EXPECT_EQ(P->audio.curGain, -1.0);
  EXPECT_EQ(P->audio.outGain, 1.0);
  EXPECT_TRUE(P->audio.chIdentical && P->audio.rFollowsL);
  EXPECT_EQ(P->editorWidth, 1400);
  EXPECT_EQ(P->editorHeight, 0);
  EXPECT_EQ(P->audio.ampL, nullptr);
  EXPECT_EQ(P->editor, nullptr);
  EXPECT_EQ(P->host, inst.host().clap());
  EXPECT_EQ(&P->clap, inst.plugin());
}

TEST_F(Queue, EditorChangesReachTheHostBracketed) {
  struct Step {
    char op;  // 'b' begin, 'e' end, 'v' set value, 'c' close on editor destruction
    int id;
    double value;
  };
  struct Case {
    const char *what;
    std::vector<Step> steps;
    Seq sent;
  } cases[] = {
      {"single value", {{'v', 5, 7}}, {"B5", "V5=7", "E5", }},
      {"drag", {{'b', 5, 0}, {'v', 5, 6}, {'v', 5, 6.5}, {'e', 5, 0}}, {"B5", "V5=6", "V5=6.5", "E5"}},
      {"value of another param during a drag", {{'b', 5, 0}, {'v', 6, 2}}, {"B5", "B6", "V6=2", "E6"}},
      {"nested begin", {{'b', 5, 0}, {'b', 6, 0}}, {"B5", "E5", "B6"}},
      {"begin twice", {{'b', 5, 0}, {'b', 5, 0}}, {"B5", "E5", "B5"}},
      {"end of another param", {{'b', 5, 0}, {'e', 6, 0}}, {"B5"}},
      {"end with none open", {{'e', 5, 0}}, {}},
      {"end twice", {{'b', 5, 0}, {'e', 5, 0}, {'e', 5, 0}}, {"B5", "E5"}},
      {"unchanged value", {{'v', 1, 5}}, {}},
      {"clamped value", {{'v', 17, 99999}, {'v', 17, 7000}}, {"B17", "V17=5000", "E17"}},
      {"bad ids", {{'b', 25, 0}, {'b', -1, 0}, {'v', 25, 1}, {'e', 25, 0}}, {}},
      {"closed by the editor going away", {{'b', 9, 0}, {'v', 9, 1}, {'c', 0, 0}}, {"B9", "V9=1", "E9"}},
      {"close with none open", {{'c', 0, 0}}, {}},
  };
  // A fresh instance per case keeps one case's open gesture or queued events out of the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mvhost::Instance fresh(shell());
    Plugin *Q = toPlugin(fresh.plugin());
    for (const Step &s : c.steps) {
      if (s.op == 'b') guiBeginGesture(Q, s.id);
      if (s.op == 'e') guiEndGesture(Q, s.id);
      if (s.op == 'v') guiSetValue(Q, s.id, s.value);
      if (s.op == 'c') guiCloseGesture(Q);
    }
    mvhost::OutputEvents out;
    fresh.flush(nullptr, &out);
    // The table shows the queue's rules. A lone value is wrapped in its own begin and end. A begin
    // on another parameter, or the same one again, first ends the open gesture. An end that
    // matches no open gesture sends nothing. Out-of-range ids (25, -1) are ignored. The second
    // value for 17 (7000) also clamps to 5000, matches the stored value and adds nothing.
    EXPECT_EQ(summary(out), c.sent);
    // Every step that queued something asked the host for a flush.
    EXPECT_EQ(fresh.host().flushRequests > 0, !c.sent.empty());
    mvhost::OutputEvents again;
    // A second flush with nothing new must be empty, showing the first flush drained the queue.
    fresh.flush(nullptr, &again);
    EXPECT_TRUE(again.events.empty());
  }
}

TEST_F(Queue, EventsHaveTheCoreLayout) {
  guiSetValue(P, 19, -3.5);
  mvhost::OutputEvents out;
  inst.flush(nullptr, &out);
  ASSERT_EQ(out.events.size(), 3u);
  for (const auto &e : out.events) {
    EXPECT_EQ(e.header.time, 0u);
    EXPECT_EQ(e.header.space_id, 0);
    EXPECT_EQ(e.header.flags, 0u);
    EXPECT_EQ(e.param, 19u);
  }
  // Sizes follow the CLAP structs on a 64-bit build: a gesture event is the 16-byte header plus a
  // 4-byte id (20). The value event adds padding, a pointer cookie, note, port, channel and key
  // fields and an aligned double (56).
  EXPECT_EQ(out.events[0].header.size, 20u);
  EXPECT_EQ(out.events[2].header.size, 20u);
  const auto &v = out.events[1];
  EXPECT_EQ(v.header.size, 56u);
  EXPECT_EQ(v.value, -3.5);
  EXPECT_EQ(v.cookie, nullptr);
  // -1 in note, port, channel and key is CLAP's wildcard, so the value applies to the whole
  // parameter.
  EXPECT_EQ(v.noteId, -1);
  EXPECT_EQ(v.port, -1);
  EXPECT_EQ(v.channel, -1);
  EXPECT_EQ(v.key, -1);
  // The value -3.5 is stored as given, matching what was sent.
  EXPECT_EQ(inst.paramValue(19), -3.5);
  EXPECT_TRUE(P->paramsDirty.load());
}

TEST_F(Queue, ProcessDeliversTheQueueToo) {
  guiBeginGesture(P, 3);
  mvhost::AudioBuffers audio(8);
  mvhost::OutputEvents out;
  inst.process(audio, nullptr, &out);
  EXPECT_EQ(summary(out), Seq{"B3"});
  // Process delivers only the begin; the gesture stays open on the record until its end.
  EXPECT_EQ(P->gestureParam, 3);
}

TEST_F(Queue, WithoutAnOutputListTheQueueIsDiscarded) {
  guiSetValue(P, 1, 3);
  guiBeginGesture(P, 2);
  // A null output list drops what was queued, but the record keeps gesture 2 open, so the later
  // end is still sent without a fresh begin.
  inst.flush(nullptr, nullptr);
  EXPECT_EQ(flushed(), Seq{});
  // The open gesture is still open: its end comes later.
  guiEndGesture(P, 2);
  EXPECT_EQ(flushed(), Seq{"E2"});

  guiSetValue(P, 1, 4);
  mvhost::AudioBuffers audio(8);
  // Process with no output list discards the queue the same way flush does.
  inst.process(audio, nullptr, nullptr);
  EXPECT_EQ(flushed(), Seq{});
}

TEST_F(Queue, EventsTheHostRefusesAreLost) {
  guiSetValue(P, 1, 3);
  mvhost::OutputEvents refusing;
  refusing.refuse = true;
  inst.flush(nullptr, &refusing);
  // All three events were offered and refused, and none is queued again; the parameter value
  // itself was already applied.
  EXPECT_EQ(refusing.pushes, 3);
  EXPECT_EQ(flushed(), Seq{});
  EXPECT_EQ(inst.paramValue(1), 3);
}

TEST_F(Queue, WorksWithAHostThatCannotFlush) {
  inst.host().offerParams = false;
  guiSetValue(P, 1, 3);
  // With no params extension offered, no flush request is made, yet the events stay queued for the
  // next flush.
  EXPECT_EQ(inst.host().flushRequests, 0);
  EXPECT_EQ(flushed(), (Seq{"B1", "V1=3", "E1"}));
}

TEST_F(Queue, OversamplingFromTheEditorIsServedAtOnce) {
  ASSERT_TRUE(inst.activate(48000));  // 2x
  inst.setParam(18, 2);
  // A host-side change to parameter 18 while active asks the host for a main-thread callback and
  // raises mainRequested.
  EXPECT_EQ(inst.host().callbackRequests, 1);
  EXPECT_TRUE(P->mainRequested.load());
  // The editor's change runs the main-thread work itself instead of waiting for the host.
  guiSetValue(P, 18, 0);
  // The editor's change cleared the flag without a host callback, so the next host change must
  // request a new one, bringing the count to 2.
  EXPECT_FALSE(P->mainRequested.load());
  inst.setParam(18, 2);
  EXPECT_EQ(inst.host().callbackRequests, 2);
}

TEST_F(Queue, PeakResetAndValueReads) {
  P->inPeak.store(0.7);
  guiResetPeak(P);
  EXPECT_EQ(P->inPeak.load(), 0.0);
  // The peak is zeroed at once, and peakResetReq stays raised for the audio side.
  EXPECT_TRUE(P->peakResetReq.load());
  inst.setParam(12, 8);
  EXPECT_EQ(guiValue(P, 12), 8);
  // Id 25 is out of range and reads as 0.
  EXPECT_EQ(guiValue(P, 25), 0);
}

TEST(QueueThreads, GesturesStayBracketedWhileTheAudioThreadDrainsTheQueue) {
  mvhost::Instance inst(shell());
  ASSERT_TRUE(inst.ok());
  Plugin *P = toPlugin(inst.plugin());
  ASSERT_TRUE(inst.activate(48000, 1, 64));
  std::atomic<bool> done{false};
  std::vector<mvhost::OutputEvents::Event> got;
  // got is written only by this thread until join; the main thread reads it after join returns, so
  // no lock is needed.
  std::thread audio([&] {
    mvhost::AudioBuffers buf(64);
    while (!done.load()) {
      mvhost::OutputEvents out;
      inst.process(buf, nullptr, &out);
      got.insert(got.end(), out.events.begin(), out.events.end());
    }
  });
  const int drags = 300;
  for (int k = 0; k < drags; ++k) {
    // Cycles through the nine setting knobs, so consecutive drags usually touch different
    // parameters.
    int id = SETTING_KNOBS[k % 9];
    guiBeginGesture(P, id);
    guiSetValue(P, id, k * 0.01 + 0.005);  // never the value the parameter has
    guiEndGesture(P, id);
  }
  done.store(true);
  audio.join();
  mvhost::OutputEvents rest;
  inst.flush(nullptr, &rest);
  got.insert(got.end(), rest.events.begin(), rest.events.end());

  // Exactly three events per drag in order means no event was lost, duplicated or interleaved with
  // another drag while the queue was drained concurrently.
  ASSERT_EQ(got.size(), size_t(3 * drags));
  for (int k = 0; k < drags; ++k) {
    clap_id id = clap_id(SETTING_KNOBS[k % 9]);
    EXPECT_EQ(got[3 * k].type(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(got[3 * k + 1].type(), CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(got[3 * k + 1].value, k * 0.01 + 0.005);
    EXPECT_EQ(got[3 * k + 2].type(), CLAP_EVENT_PARAM_GESTURE_END);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(got[3 * k + j].param, id) << k;
  }
}

TEST(QueueLifecycle, DestroyUnregistersTheEditorTimer) {
  const clap_plugin_factory_t *f = shell().factory();
  mvhost::Host host;
  const clap_plugin_t *p = f->create_plugin(f, host.clap(), DESC.id);
  ASSERT_NE(p, nullptr);
  host.attach(p);
  ASSERT_TRUE(p->init(p));
  auto *timers = static_cast<const clap_host_timer_support_t *>(
      host.clap()->get_extension(host.clap(), CLAP_EXT_TIMER_SUPPORT));
  clap_id id;
  // The timer is registered by hand and its id stored on the record, so destroy alone must
  // unregister it, exactly once.
  ASSERT_TRUE(timers->register_timer(host.clap(), 33, &id));
  toPlugin(p)->timerId = id;
  p->destroy(p);
  EXPECT_TRUE(host.timers.empty());
  EXPECT_EQ(host.timersUnregistered, 1);
}

// A host that neither processes nor flushes while the editor keeps sending: the queue's
// fixed room runs out. Every parameter's last value still arrives last, and every end the
// host sees follows its begin.
TEST_F(Queue, AFullQueueKeepsTheLatestValuesAndBalancedGestures) {
  guiBeginGesture(P, 5);
  double v = 0;
  for (uint32_t k = 0; k < 3 * GuiQueue::CAPACITY; ++k) {
    // Values cycle 0.0 to 10.0 in steps of 0.1, so the final v is ((3·CAPACITY−1) mod 101)/10,
    // which the checks below expect to arrive last.
    v = double(k % 101) / 10;
    guiSetValue(P, 5, v);
  }
  guiEndGesture(P, 5);
  guiSetValue(P, 6, 2.5);  // a complete gesture that no longer fits
  // The host takes the queue; the editor's next timer tick queues what was kept back.
  mvhost::OutputEvents out;
  inst.flush(nullptr, &out);
  ASSERT_LE(out.events.size(), size_t(GuiQueue::CAPACITY));
  // The timer tick with id 0 queues what the full queue held back.
  on_timer(inst.plugin(), 0);
  // The same list is reused, so it holds both rounds and the balance check spans them together.
  inst.flush(nullptr, &out);
  std::map<clap_id, int> open;
  std::map<clap_id, double> last;
  for (const auto &e : out.events) {
    if (e.type() == CLAP_EVENT_PARAM_GESTURE_BEGIN) {
      // A second begin without an end in between would make the count start at 1 instead of 0.
      EXPECT_EQ(open[e.param]++, 0) << e.param;
    }
    if (e.type() == CLAP_EVENT_PARAM_GESTURE_END) {
      EXPECT_EQ(--open[e.param], 0) << e.param;
    }
    if (e.type() == CLAP_EVENT_PARAM_VALUE) last[e.param] = e.value;
  }
  EXPECT_EQ(last[5], v);
  EXPECT_EQ(last[6], 2.5);
  EXPECT_EQ(P->params[5].load(), v);
  // With room again, gestures arrive whole.
  guiSetValue(P, 6, 3.5);
  EXPECT_EQ(flushed(), (Seq{"B6", "V6=3.5", "E6"}));
}
