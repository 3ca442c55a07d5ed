// Parameter settings of the command line, resolved through the plugin's own parameter
// names, value names and text conversion.
#include "tools/mv520tx/render_params.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using mvtool::resolveSetting;

class RenderParams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    lib = mvhost::Library::open(MV_PLUGIN_FILE, &error);
    ASSERT_TRUE(lib) << error;
    inst = std::make_unique<mvhost::Instance>(*lib);
    ASSERT_TRUE(inst->ok());
  }
  static void TearDownTestSuite() {
    inst.reset();
    lib.reset();
  }
  static std::unique_ptr<mvhost::Library> lib;
  static std::unique_ptr<mvhost::Instance> inst;
};

std::unique_ptr<mvhost::Library> RenderParams::lib;
std::unique_ptr<mvhost::Instance> RenderParams::inst;

TEST_F(RenderParams, NamesIdsAndValueNamesResolveToIdAndValue) {
  struct Case {
    const char *arg;
    clap_id id;
    double value;
    const char *text;  // the plugin's text of the value
  };
  const Case cases[] = {
      {"Volume=7", 1, 7, "7.0"},
      {" volume = 7.5 ", 1, 7.5, "7.5"},
      {"1=0", 1, 0, "0.0"},
      // An exact name wins over the longer names it begins.
      {"Boost=3", 9, 3, "3.0"},
      {"Output=Direct out (post EQ, pre boost)", 20, 1, "Direct out (post EQ, pre boost)"},
      {"Output=direct", 20, 1, "Direct out (post EQ, pre boost)"},
      {"Output=0", 20, 0, "Speaker outputs (300 W + 100 W amps)"},
      // A number is the value, a value name its index: 2 is "4x", "2x" is 1.
      {"18=2", 18, 2, "4x"},
      {"18=2x", 18, 1, "2x"},
      {"Oversampling=1X", 18, 0, "1x"},
      {"Output level=-6 dB", 19, -6, "-6.0 dB"},
      {"Output level (dB)=+3", 19, 3, "+3.0 dB"},
      {"Instrument level=250 mV", 17, 250, "250 mV (-12.8 dBu)"},
      {"Boost switch=Off (preset level)", 10, 0, "Off (preset level)"},
      {"Boost switch (footswitch)=on", 10, 1, "On"},
      {"Speaker=On", 16, 1, "On"},
      {"Volume pot taper=Linear", 21, 2, "Linear"},
      {"Input reference=0 dBFS", 22, 1, "0 dBFS (fixed, before this version)"},
      {"-10 dB input pad=In", 0, 1, "In"},
      // The panel prints ON and OFF beside its toggle switches.
      {"Lo Cut=On", 2, 1, "In"},
      {"-10 dB input pad=off", 0, 0, "Out"},
      {"Bi-Amp=ON", 11, 1, "Bi-amp"},
      {"Boost switch=Off", 10, 0, "Off (preset level)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    std::string error;
    auto s = resolveSetting(*inst, c.arg, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->id, c.id);
    EXPECT_EQ(s->value, c.value);
    EXPECT_EQ(s->text, c.text);
  }
}

TEST_F(RenderParams, BadSettingsAreRefusedWithOneClearReason) {
  struct Case {
    const char *arg;
    const char *reason;  // part of the message
  };
  const Case cases[] = {
      {"Volume", "NAME=VALUE"},
      {"=5", "NAME=VALUE"},
      {"Volume=", "NAME=VALUE"},
      {"Loudness=1", "unknown parameter 'Loudness'"},
      {"99=1", "no parameter with id 99"},
      {"Lo=1", "ambiguous: Lo Cut, Lo Mid, Lo Master (300 W amp)"},
      {"Volume=12", "bad value '12' for Volume: a number from 0 to 10"},
      {"Volume=-0.5", "bad value"},
      {"Volume=loud", "bad value"},
      {"Volume=nan", "bad value"},
      {"Volume=7 dB", "bad value"},
      {"Output level=-40 dB", "from -36 to 24 (dB)"},
      {"18=3", "bad value '3' for Oversampling (distortion)"},
      {"18=1.5", "bad value"},
      {"Output=Sideways", "one of 'Speaker outputs (300 W + 100 W amps)', 'Direct out (post EQ, pre boost)'"},
      {"Boost switch=O", "ambiguous: Off (preset level), On"},
      // A key that reads as a number is an id, never the start of a name.
      {"-1=1", "no parameter with id -1"},
      {"1.5=1", "no parameter with id 1.5"},
      // Values are decimal numbers only.
      {"Volume=0x5", "bad value"},
      {"Volume=1e1", "bad value"},
      {"Volume=inf", "bad value"},
      {"18=0x1", "bad value"},
      // On and Off only where the panel shows them.
      {"Output=On", "bad value"},
      {"Volume pot taper=Off", "bad value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    std::string error;
    EXPECT_FALSE(resolveSetting(*inst, c.arg, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
