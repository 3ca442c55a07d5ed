// The project's own host: what it offers a plugin and what it records, checked against a
// small fake plugin defined here.
#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// A fake plugin that counts what the host does to it and offers a timer extension.
struct Fake {
  // Counts on_main_thread calls. All of Fake's state is static because the plugin callbacks are
  // captureless lambdas turned into plain function pointers and cannot reach anything else.
  static inline int mainCalls = 0;
  // Timer ids in the order on_timer received them, so the test can check that fireTimers follows
  // registration order.
  static inline std::vector<clap_id> timerCalls;
  // The clap_host_t handed to create, kept so the test can call the host's callbacks as the plugin
  // would.
  static inline const clap_host_t *host = nullptr;

  static const clap_plugin_descriptor_t *desc() {
    // The features list holds only its null terminator.
    static const char *const features[] = {nullptr};
    static const clap_plugin_descriptor_t d = {CLAP_VERSION_INIT, "test.fake", "Fake", "", "", "", "", "0", "",
                                               features};
    return &d;
  }
  // Only the id "test.fake" gives a plugin. The plugin is one static object, so each create
  // returns the same pointer and overwrites host. The initialiser is positional and must follow
  // clap_plugin_t's field order, from desc to on_main_thread.
  static const clap_plugin_t *create(const clap_plugin_factory_t *, const clap_host_t *h, const char *id) {
    if (std::strcmp(id, "test.fake") != 0) return nullptr;
    host = h;
    static clap_plugin_t p = {
        desc(),
        nullptr,
        [](const clap_plugin_t *) { return true; },
        [](const clap_plugin_t *) {},
        [](const clap_plugin_t *, double, uint32_t, uint32_t) { return true; },
        [](const clap_plugin_t *) {},
        [](const clap_plugin_t *) { return true; },
        [](const clap_plugin_t *) {},
        [](const clap_plugin_t *) {},
        [](const clap_plugin_t *, const clap_process_t *) -> clap_process_status { return CLAP_PROCESS_CONTINUE; },
        [](const clap_plugin_t *, const char *id) -> const void * {
          // Timer support is the only extension offered; any other id gets nullptr.
          static const clap_plugin_timer_support_t timer = {
              [](const clap_plugin_t *, clap_id t) { timerCalls.push_back(t); }};
          return std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 ? &timer : nullptr;
        },
        [](const clap_plugin_t *) { ++mainCalls; },
    };
    return &p;
  }
  // The factory reports one plugin, whose descriptor is at index 0, and is returned only for
  // CLAP_PLUGIN_FACTORY_ID.
  static const void *factory(const char *id) {
    static const clap_plugin_factory_t f = {
        [](const clap_plugin_factory_t *) { return 1u; },
        [](const clap_plugin_factory_t *, uint32_t i) { return i == 0 ? desc() : nullptr; }, create};
    return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &f : nullptr;
  }
};

// Entry whose init always succeeds. It lets Library::fromEntry load Fake without opening any file.
const clap_plugin_entry_t FAKE_ENTRY = {
    CLAP_VERSION_INIT, [](const char *) { return true; }, [] {}, Fake::factory};

}  // namespace

TEST(Library, ReportsWhyItCannotLoad) {
  std::string error;
  EXPECT_EQ(mvhost::Library::open("/nonexistent/x.clap", &error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  // libm loads but exports no clap_entry, so the error must name that symbol.
  EXPECT_EQ(mvhost::Library::open("libm.so.6", &error), nullptr);  // a library without clap_entry
  EXPECT_NE(error.find("clap_entry"), std::string::npos) << error;
  // The same entry declaring CLAP 0.9.0 must be refused.
  clap_plugin_entry_t old = FAKE_ENTRY;
  old.clap_version = {0, 9, 0};
  EXPECT_EQ(mvhost::Library::fromEntry(&old), nullptr);
}

TEST(Host, ServesMainThreadRequestsOnceAndFiresRegisteredTimers) {
  auto lib = mvhost::Library::fromEntry(&FAKE_ENTRY);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->pluginCount(), 1u);
  mvhost::Instance inst(*lib);
  ASSERT_TRUE(inst.ok());
  mvhost::Host &host = inst.host();
  const clap_host_t *h = Fake::host;
  // The host Fake captured in create must be the one Instance exposes.
  ASSERT_EQ(h, host.clap());

  Fake::mainCalls = 0;
  // Nothing is pending, so the pump reports no work.
  EXPECT_FALSE(host.pumpMainThread());
  h->request_callback(h);
  h->request_callback(h);
  // Both requests are counted, but the next pump runs on_main_thread once and the pump after it
  // finds nothing.
  EXPECT_EQ(host.callbackRequests, 2);
  EXPECT_TRUE(host.pumpMainThread());
  EXPECT_FALSE(host.pumpMainThread());
  EXPECT_EQ(Fake::mainCalls, 1);

  auto *timers = static_cast<const clap_host_timer_support_t *>(h->get_extension(h, CLAP_EXT_TIMER_SUPPORT));
  ASSERT_NE(timers, nullptr);
  clap_id a = CLAP_INVALID_ID, b = CLAP_INVALID_ID;
  ASSERT_TRUE(timers->register_timer(h, 33, &a));
  ASSERT_TRUE(timers->register_timer(h, 100, &b));
  // Each registration gets a distinct id and is stored with its period.
  EXPECT_NE(a, b);
  ASSERT_EQ(host.timers.size(), 2u);
  EXPECT_EQ(host.timers[0].periodMs, 33u);
  Fake::timerCalls.clear();
  // fireTimers returns how many timers it fired and calls them in registration order.
  EXPECT_EQ(host.fireTimers(), 2);
  EXPECT_EQ(Fake::timerCalls, (std::vector<clap_id>{a, b}));
  EXPECT_TRUE(timers->unregister_timer(h, a));
  // A second unregister of the same id fails and is not counted.
  EXPECT_FALSE(timers->unregister_timer(h, a));
  EXPECT_EQ(host.timersUnregistered, 1);
  // failTimerRegistration makes register_timer fail.
  host.failTimerRegistration = true;
  EXPECT_FALSE(timers->register_timer(h, 33, &a));

  auto *params = static_cast<const clap_host_params_t *>(h->get_extension(h, CLAP_EXT_PARAMS));
  ASSERT_NE(params, nullptr);
  params->request_flush(h);
  params->rescan(h, CLAP_PARAM_RESCAN_VALUES);
  params->clear(h, 3, CLAP_PARAM_CLEAR_ALL);
  EXPECT_EQ(host.flushRequests, 1);
  // The params callbacks are only recorded: one flush, the rescan flags, one clear.
  EXPECT_EQ(host.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES});
  EXPECT_EQ(host.clears.size(), 1u);
  const auto *gui = static_cast<const clap_host_gui_t *>(h->get_extension(h, CLAP_EXT_GUI));
  ASSERT_NE(gui, nullptr);
  EXPECT_TRUE(gui->request_resize(h, 2800, 1454));
  host.acceptResize = false;
  // A refused resize is still recorded, so the list keeps both requests.
  EXPECT_FALSE(gui->request_resize(h, 700, 364));
  EXPECT_EQ(host.resizeRequests, (std::vector<std::pair<uint32_t, uint32_t>>{{2800, 1454}, {700, 364}}));
  // With the offer flags cleared, get_extension returns nullptr for every extension.
  host.offerParams = host.offerTimer = host.offerGui = false;
  EXPECT_EQ(h->get_extension(h, CLAP_EXT_PARAMS), nullptr);
  EXPECT_EQ(h->get_extension(h, CLAP_EXT_TIMER_SUPPORT), nullptr);
  EXPECT_EQ(h->get_extension(h, CLAP_EXT_GUI), nullptr);
}

TEST(AudioBuffers, InPlaceOutputsShareTheInputs) {
  for (auto size : {mvhost::SampleSize::F32, mvhost::SampleSize::F64}) {
    // Eight frames, two input channels and three output channels. The in-place buffers let output
    // channels share storage with the input channels of the same index.
    mvhost::AudioBuffers sep(8, {2}, {3}, size, false);
    mvhost::AudioBuffers inPlace(8, {2}, {3}, size, true);
    for (auto *a : {&sep, &inPlace}) {
      a->fillIn(0.25);
      // Output channels 1 and 2 are set at frame 4. Only channel 1 has an input to share.
      a->setOut(0, 1, 4, -1);
      a->setOut(0, 2, 4, -1);
    }
    EXPECT_EQ(sep.in(0, 1, 4), 0.25);
    EXPECT_EQ(inPlace.in(0, 1, 4), -1);
    EXPECT_EQ(inPlace.out(0, 0, 4), 0.25);  // channel 0 shared, untouched
    bool f32 = size == mvhost::SampleSize::F32;
    // process reports the requested frame count and fills data32 or data64, never both, according
    // to the sample size.
    clap_process_t p = inPlace.process(6, nullptr, nullptr);
    EXPECT_EQ(p.frames_count, 6u);
    EXPECT_EQ(p.audio_outputs[0].channel_count, 3u);
    EXPECT_EQ(p.audio_outputs[0].data32 != nullptr, f32);
    EXPECT_EQ(p.audio_outputs[0].data64 != nullptr, !f32);
    // Channel 5 does not exist, so out returns NaN.
    EXPECT_TRUE(std::isnan(sep.out(0, 5, 0)));  // outside the buffers
    // Asking for 99 frames gives the 8 the buffers hold.
    EXPECT_EQ(sep.process(99, nullptr, nullptr).frames_count, 8u);
  }
  // With no ports, process gives a null input array and zero output ports.
  mvhost::AudioBuffers none(4, {}, {});
  clap_process_t p = none.process(4, nullptr, nullptr);
  EXPECT_EQ(p.audio_inputs, nullptr);
  EXPECT_EQ(p.audio_outputs_count, 0u);
}

TEST(Streams, DeliverInChunksAndFailOnRequest) {
  mvhost::IStream in("abcdefghij");
  in.maxChunk = 4;
  char buf[16];
  // maxChunk caps each read at 4 of the 10 bytes.
  EXPECT_EQ(in.clap()->read(in.clap(), buf, 16), 4);
  // Once 6 bytes have gone out, a read delivers only the 2 left before that limit and the next
  // read returns -1.
  in.failAfter = 6;
  EXPECT_EQ(in.clap()->read(in.clap(), buf, 16), 2);
  EXPECT_EQ(in.clap()->read(in.clap(), buf, 16), -1);

  mvhost::OStream out;
  out.maxChunk = 3;
  // maxChunk takes 3 of the 6 bytes.
  EXPECT_EQ(out.clap()->write(out.clap(), "abcdef", 6), 3);
  // Writes stop at 5 bytes in all: the next write takes 2, and after that failResult, 0, is
  // returned.
  out.failAfter = 5;
  out.failResult = 0;
  EXPECT_EQ(out.clap()->write(out.clap(), "def", 3), 2);
  EXPECT_EQ(out.clap()->write(out.clap(), "f", 1), 0);
  EXPECT_EQ(out.data, "abcde");
  // calls counts every write, including the one that failed.
  EXPECT_EQ(out.calls, 3);
}

TEST(Events, InputListHoldsWhatWasAddedAndOutputListDecodes) {
  mvhost::InputEvents in;
  // The arguments are param 4, value 0.5 and time 7.
  in.paramValue(4, 0.5, 7);
  in.gesture(4, false);
  const clap_input_events_t *l = in.clap();
  ASSERT_EQ(l->size(l), 2u);
  const clap_event_header_t *h = l->get(l, 0);
  // 56 is sizeof(clap_event_param_value_t).
  EXPECT_EQ(h->size, 56u);
  EXPECT_EQ(h->time, 7u);
  EXPECT_EQ(reinterpret_cast<const clap_event_param_value_t *>(h)->value, 0.5);
  EXPECT_EQ(l->get(l, 1)->type, CLAP_EVENT_PARAM_GESTURE_END);
  // An index past the end gives nullptr.
  EXPECT_EQ(l->get(l, 2), nullptr);

  mvhost::OutputEvents out;
  const clap_output_events_t *o = out.clap();
  EXPECT_TRUE(o->try_push(o, l->get(l, 0)));
  EXPECT_TRUE(o->try_push(o, l->get(l, 1)));
  out.refuse = true;
  // With refuse set, try_push fails and nothing is stored, but pushes still counts the attempt.
  EXPECT_FALSE(o->try_push(o, l->get(l, 0)));
  ASSERT_EQ(out.events.size(), 2u);
  EXPECT_EQ(out.pushes, 3);
  EXPECT_EQ(out.events[0].param, 4u);
  EXPECT_EQ(out.events[0].value, 0.5);
  // The decoded note id is -1, CLAP's wildcard.
  EXPECT_EQ(out.events[0].noteId, -1);
  EXPECT_EQ(out.events[1].type(), CLAP_EVENT_PARAM_GESTURE_END);
}
