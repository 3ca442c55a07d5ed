// Audio ports, their configuration by the host, and the latency.
#include "fixture.h"

#include <cstring>
#include <string>
#include <vector>

using mvtest::plugin;

namespace {

using Req = clap_audio_port_configuration_request_t;

// Fills the request fields in order: is_input, port index, channel count, port type and a null
// details pointer. A null type lets the channel count decide, as the "mono out, no type" case
// shows.
Req req(bool input, uint32_t port, uint32_t channels, const char *type) { return Req{input, port, channels, type, nullptr}; }

struct PortView {
  uint32_t channels;
  std::string type;
};

class Ports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inst.ok()); }
  // Reads port 0 of one direction. A null port_type becomes the text "(null)" because a
  // std::string cannot be built from a null pointer.
  PortView port(bool input) {
    clap_audio_port_info_t info;
    EXPECT_TRUE(inst.audioPorts()->get(inst.plugin(), 0, input, &info));
    return {info.channel_count, info.port_type ? info.port_type : "(null)"};
  }
  mvhost::Instance inst{plugin()};
};

}  // namespace

TEST_F(Ports, OneMainStereoPortEachWay) {
  const clap_plugin_audio_ports_t *ap = inst.audioPorts();
  for (bool input : {true, false}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(ap->count(inst.plugin(), input), 1u);
    clap_audio_port_info_t info;
    // Fills the record with a byte pattern first, so a field the plugin leaves unwritten shows the
    // pattern instead of passing by chance.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(ap->get(inst.plugin(), 0, input, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, input ? "Input" : "Output");
    EXPECT_EQ(info.flags, uint32_t(CLAP_AUDIO_PORT_IS_MAIN));
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, "stereo");
    EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
    // The last byte of the fixed name array must be the terminator, so the name never runs past
    // its array.
    EXPECT_EQ(info.name[sizeof info.name - 1], 0);
    // Out-of-range indices, up to the largest uint32_t, must fail and leave the record as it was:
    // channel_count still holds the fill pattern.
    for (uint32_t index : {1u, 2u, UINT32_MAX}) {
      std::memset(&info, 0xAB, sizeof info);
      EXPECT_FALSE(ap->get(inst.plugin(), index, input, &info));
      EXPECT_EQ(info.channel_count, 0xABABABABu);
    }
  }
}

TEST_F(Ports, LatencyIs31Samples) {
  // Checked before and after activation at 96 kHz, so the latency does not change with activation.
  EXPECT_EQ(inst.latency()->get(inst.plugin()), 31u);
  ASSERT_TRUE(inst.activate(96000));
  EXPECT_EQ(inst.latency()->get(inst.plugin()), 31u);
}

TEST_F(Ports, ConfigurationRequests) {
  // Each case gives a set of requests, whether the set is accepted, and both port layouts
  // afterwards. A rejected set leaves both ports stereo, even when only one of its requests is bad
  // ("one bad of two").
  struct Case {
    const char *what;
    std::vector<Req> reqs;
    bool accepted;
    PortView in, out;  // afterwards
  } cases[] = {
      {"none", {}, true, {2, "stereo"}, {2, "stereo"}},
      {"mono in", {req(true, 0, 1, "mono")}, true, {1, "mono"}, {2, "stereo"}},
      {"mono out, no type", {req(false, 0, 1, nullptr)}, true, {2, "stereo"}, {1, "mono"}},
      {"both", {req(true, 0, 1, nullptr), req(false, 0, 1, "mono")}, true, {1, "mono"}, {1, "mono"}},
      {"later wins", {req(true, 0, 1, "mono"), req(true, 0, 2, "stereo")}, true, {2, "stereo"}, {2, "stereo"}},
      {"2 channels called mono", {req(true, 0, 2, "mono")}, false, {2, "stereo"}, {2, "stereo"}},
      {"1 channel called stereo", {req(false, 0, 1, "stereo")}, false, {2, "stereo"}, {2, "stereo"}},
      {"port 1", {req(true, 1, 1, nullptr)}, false, {2, "stereo"}, {2, "stereo"}},
      {"3 channels", {req(false, 0, 3, nullptr)}, false, {2, "stereo"}, {2, "stereo"}},
      {"0 channels", {req(false, 0, 0, nullptr)}, false, {2, "stereo"}, {2, "stereo"}},
      {"surround", {req(false, 0, 2, "surround")}, false, {2, "stereo"}, {2, "stereo"}},
      {"empty type", {req(false, 0, 1, "")}, false, {2, "stereo"}, {2, "stereo"}},
      {"one bad of two", {req(true, 0, 1, "mono"), req(false, 1, 1, "mono")}, false, {2, "stereo"}, {2, "stereo"}},
  };
  // The final and the draft extension ids must behave alike over every case.
  for (const char *id : {"clap.configurable-audio-ports/1", "clap.configurable-audio-ports.draft1"}) {
    auto *cap = inst.ext<clap_plugin_configurable_audio_ports_t>(id);
    ASSERT_NE(cap, nullptr);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(id) + ": " + c.what);
      // Resets both ports to two channels before each case so no case sees the last one's layout;
      // a null type with 2 channels is taken as stereo.
      Req back[2] = {req(true, 0, 2, nullptr), req(false, 0, 2, nullptr)};
      ASSERT_TRUE(cap->apply_configuration(inst.plugin(), back, 2));
      uint32_t n = uint32_t(c.reqs.size());
      // can_apply_configuration must give the same verdict as apply_configuration but change
      // nothing, which the next check confirms on the input port.
      EXPECT_EQ(cap->can_apply_configuration(inst.plugin(), c.reqs.data(), n), c.accepted);
      EXPECT_EQ(port(true).channels, 2u);  // asking changes nothing
      EXPECT_EQ(cap->apply_configuration(inst.plugin(), c.reqs.data(), n), c.accepted);
      PortView in = port(true), out = port(false);
      EXPECT_EQ(in.channels, c.in.channels);
      EXPECT_EQ(in.type, c.in.type);
      EXPECT_EQ(out.channels, c.out.channels);
      EXPECT_EQ(out.type, c.out.type);
    }
  }
  auto *cap = inst.configurablePorts();
  // A null request array with a nonzero count is refused by both calls, while null with a count of
  // zero is an empty configuration and is accepted.
  EXPECT_FALSE(cap->can_apply_configuration(inst.plugin(), nullptr, 1));
  EXPECT_FALSE(cap->apply_configuration(inst.plugin(), nullptr, 1));
  EXPECT_TRUE(cap->apply_configuration(inst.plugin(), nullptr, 0));
}
