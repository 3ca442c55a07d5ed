// The parameter table and its text forms, through "clap.params".
#include "fixture.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using mvtest::plugin;

namespace {

// Enumerated parameters carry the stepped, automatable and enum flags together and knobs carry
// only the automatable flag; flags are compared for equality, so any extra bit fails.
constexpr uint32_t ENUM = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM;
constexpr uint32_t KNOB = CLAP_PARAM_IS_AUTOMATABLE;

// One expected row per parameter; names lists the value texts for index 0, 1, 2 … and stays empty
// for continuous knobs.
struct Row {
  const char *name;
  double min, max, def;
  uint32_t flags;
  std::vector<std::string> names;
};

const std::vector<std::string> IN_OUT = {"Out", "In"};

// Row i must describe parameter id i, because get_info is checked with info.id equal to the loop
// index.
const Row ROWS[mvtest::N_PARAMS] = {
    {"-10 dB input pad", 0, 1, 0, ENUM, IN_OUT},
    {"Volume", 0, 10, 5, KNOB, {}},
    {"Lo Cut", 0, 1, 0, ENUM, IN_OUT},
    {"Mid Contour", 0, 1, 0, ENUM, IN_OUT},
    {"Hi Boost", 0, 1, 0, ENUM, IN_OUT},
    {"Treble", 0, 10, 5, KNOB, {}},
    {"Hi Mid", 0, 10, 5, KNOB, {}},
    {"Lo Mid", 0, 10, 5, KNOB, {}},
    {"Bass", 0, 10, 5, KNOB, {}},
    {"Boost", 0, 10, 5, KNOB, {}},
    {"Boost switch (footswitch)", 0, 1, 1, ENUM, {"Off (preset level)", "On"}},
    {"Bi-Amp", 0, 1, 0, ENUM, {"Full range", "Bi-amp"}},
    {"Bi-Amp frequency", 0, 10, 5, KNOB, {}},
    {"Hi Master (100 W amp)", 0, 10, 5, KNOB, {}},
    {"Lo Master (300 W amp)", 0, 10, 5, KNOB, {}},
    {"Power amps", 0, 1, 1, ENUM, {"Linear (no clipping)", "On (clipping at 300 W / 100 W)"}},
    {"Speaker (15\" TQ410, vented box, estimated)", 0, 1, 0, ENUM, {"Off", "On"}},
    {"Instrument level (mV peak)", 1, 5000, 100, KNOB, {}},
    {"Oversampling (distortion)", 0, 2, 1, ENUM, {"1x", "2x", "4x"}},
    {"Output level (dB)", -36, 24, 0, KNOB, {}},
    {"Output", 0, 1, 0, ENUM, {"Speaker outputs (300 W + 100 W amps)", "Direct out (post EQ, pre boost)"}},
    {"Volume pot taper", 0, 2, 0, ENUM, {"Log 15 % (original)", "Log 10 %", "Linear"}},
    {"Input reference", 0, 1, 0, ENUM, {"Peak of your playing (auto)", "0 dBFS (fixed, before this version)"}},
    {"Amp outputs", 0, 1, 0, ENUM, {"Summed (both amps on every channel)", "Split (300 W left, 100 W right)"}},
    {"Offline rendering", 0, 1, 0, ENUM, {"As live", "4x oversampling"}},
};

// Each test gets a fresh instance of the loaded library; SetUp stops the test if creating it
// failed.
class Params : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inst.ok()); }
  mvhost::Instance inst{plugin()};
};

}  // namespace

TEST_F(Params, InfoDescribesEveryRowAndClearsTheRecord) {
  ASSERT_EQ(inst.paramCount(), uint32_t(mvtest::N_PARAMS));
  const clap_plugin_params_t *p = inst.params();
  for (uint32_t i = 0; i < uint32_t(mvtest::N_PARAMS); ++i) {
    SCOPED_TRACE(i);
    clap_param_info_t info;
    // Filling the record with the byte 0xAB first makes any byte the plugin leaves unwritten
    // visible, which the checks after each text rely on.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(p->get_info(inst.plugin(), i, &info));
    const Row &r = ROWS[i];
    EXPECT_EQ(info.id, i);
    EXPECT_EQ(info.flags, r.flags);
    EXPECT_EQ(info.cookie, nullptr);
    EXPECT_STREQ(info.name, r.name);
    EXPECT_STREQ(info.module, "MV 520TX");
    EXPECT_EQ(info.min_value, r.min);
    EXPECT_EQ(info.max_value, r.max);
    EXPECT_EQ(info.default_value, r.def);
    // Nothing of the earlier contents survives behind the texts.
    for (size_t k = std::strlen(info.name); k < sizeof info.name; ++k) ASSERT_EQ(info.name[k], 0);
    for (size_t k = std::strlen(info.module); k < sizeof info.module; ++k) ASSERT_EQ(info.module[k], 0);
  }
}

// For ids 25 and up, every call returns false and leaves its output untouched: the record keeps
// its fill, v keeps 42, the text buffer keeps its canary.
TEST_F(Params, IdsPastTheEndAreRefusedWithNothingWritten) {
  const clap_plugin_params_t *p = inst.params();
  for (uint32_t id : {25u, 26u, 999u, UINT32_MAX}) {
    SCOPED_TRACE(id);
    clap_param_info_t info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_FALSE(p->get_info(inst.plugin(), id, &info));
    EXPECT_EQ(reinterpret_cast<unsigned char *>(&info)[0], 0xAB);
    EXPECT_EQ(info.name[0], char(0xAB));
    double v = 42;
    EXPECT_FALSE(p->get_value(inst.plugin(), id, &v));
    EXPECT_EQ(v, 42);
    char buf[8] = "canary";
    EXPECT_FALSE(p->value_to_text(inst.plugin(), id, 1, buf, sizeof buf));
    EXPECT_STREQ(buf, "canary");
    EXPECT_FALSE(p->text_to_value(inst.plugin(), id, "1", &v));
    EXPECT_EQ(v, 42);
  }
}

// The expected values come from the shared DEFAULTS table, which must agree with the def column of
// ROWS.
TEST_F(Params, NewInstanceHoldsTheDefaults) {
  for (int id = 0; id < mvtest::N_PARAMS; ++id) EXPECT_EQ(inst.paramValue(id), mvtest::DEFAULTS[id]) << id;
}

// Index k must show names[k]; knobs have empty name lists, so the inner loop skips them.
TEST_F(Params, EveryValueNameIsShownForItsIndex) {
  for (uint32_t id = 0; id < uint32_t(mvtest::N_PARAMS); ++id)
    for (size_t k = 0; k < ROWS[id].names.size(); ++k) EXPECT_EQ(inst.valueText(id, double(k)), ROWS[id].names[k]);
}

// Instrument levels are read as peak millivolts turned into RMS dBu: 100 mV peak is 70.7 mV RMS,
// and 20·log10(0.0707/0.7746) ≈ -20.8 dBu. Enumerations round to the nearest index and clamp into
// range: 1.4 → 1 → "2x", 7 → 2 → "4x", 2.6 → 3 → 2 → "Linear", while NaN and -inf fall to index 0.
TEST_F(Params, ValueToText) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    uint32_t id;
    double value;
    const char *text;
  } cases[] = {
      {17, 100, "100 mV (-20.8 dBu)"},
      {17, 1, "1 mV (-60.8 dBu)"},
      {17, 5000, "5000 mV (+13.2 dBu)"},
      {17, 0, "0 mV (-180.8 dBu)"},  // evaluated as 1e-6 mV
      {17, -5, "-5 mV (-180.8 dBu)"},
      {19, 0, "+0.0 dB"},
      {19, -3.5, "-3.5 dB"},
      {19, 100, "+100.0 dB"},  // not clamped
      {1, 5, "5.0"},
      {1, 12.34, "12.3"},
      {12, 0.05, "0.1"},
      {18, 1.4, "2x"},
      {18, 7, "4x"},
      {18, 0.5, "2x"},   // rounding halves away from zero
      {18, -0.5, "1x"},  // rounds to -1, taken as 0
      {18, 1e300, "4x"},
      {18, -inf, "1x"},
      {18, std::nan(""), "1x"},
      {21, -3, "Log 15 % (original)"},
      {21, 2.6, "Linear"},
      {21, 1.49, "Log 10 %"},
      {22, 0.49, "Peak of your playing (auto)"},
      {22, 0.5, "0 dBFS (fixed, before this version)"},
      {10, 1, "On"},
  };
  for (const Case &c : cases) EXPECT_EQ(inst.valueText(c.id, c.value), c.text) << c.id << " " << c.value;
}

// Texts are cut to the given size including the terminator: size 4 holds "100" and its zero with
// byte 4 untouched, size 1 holds only the zero, and a null buffer of size 0 still reports success.
TEST_F(Params, ValueToTextStaysInsideTheBuffer) {
  const clap_plugin_params_t *p = inst.params();
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  ASSERT_TRUE(p->value_to_text(inst.plugin(), 17, 100, buf, 4));
  EXPECT_STREQ(buf, "100");
  EXPECT_EQ(buf[4], '#');
  std::memset(buf, '#', sizeof buf);
  ASSERT_TRUE(p->value_to_text(inst.plugin(), 15, 1, buf, 1));
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], '#');
  EXPECT_TRUE(p->value_to_text(inst.plugin(), 15, 1, nullptr, 0));
}

// A text takes the value whose name is a prefix of it, compared case-sensitively ("In the loop"
// begins with "In", so 1); otherwise its leading number is read after spaces, 0 when there is
// none, with no clamping ("3" gives 3 for a three-value enumeration).
TEST_F(Params, TextToValue) {
  struct Case {
    uint32_t id;
    const char *text;
    double value;
  } cases[] = {
      {10, "On", 1},
      {10, "Off (preset level)", 0},
      {10, "Off", 0},  // no name is a prefix of it: read as a number, none there
      {0, "In the loop", 1},
      {0, "1", 1},
      {0, "Out", 0},
      {0, "in", 0},  // names compare case-sensitively
      {17, "250 mV", 250},
      {17, "  42.5", 42.5},
      {17, "abc", 0},
      {17, "", 0},
      {17, "99999", 99999},  // not clamped
      {19, "-3.5 dB", -3.5},
      {18, "1x", 0},
      {18, "2x", 1},
      {18, "4x", 2},
      {18, "3", 3},
      {15, "On (clipping at 300 W / 100 W)", 1},
      {15, "On", 0},  // shorter than the name "On (clipping ...)"
      {16, "On", 1},
      {11, "Bi-amp", 1},
      {20, "Direct out (post EQ, pre boost)", 1},
      {21, "Linear", 2},
      {21, "Log 10 %", 1},
      {22, "0 dBFS (fixed, before this version)", 1},
      {22, "Peak of your playing (auto)", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(inst.textValue(c.id, c.text), c.value) << c.id << " '" << c.text << "'";
}

// Under a locale with a decimal comma, value texts, parsing and the saved state must still use a
// dot.
TEST_F(Params, TextFormsIgnoreTheHostsLocale) {
  // Build a locale with a decimal comma in a private folder; skip when the system cannot.
  std::string dir = ::testing::TempDir() + "mvlocale";
  std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(("mkdir -p " + dir).c_str()) != 0 || std::system(cmd.c_str()) != 0) GTEST_SKIP();
  // setlocale looks for the compiled locale in the folder LOCPATH names, so no system-wide install
  // is needed.
  setenv("LOCPATH", dir.c_str(), 1);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP();
  char probe[16];
  // The probe shows whether the C library really formats with a comma now; it is checked only
  // after the locale is restored, so a failure cannot leave later tests running under it.
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  bool comma = std::string(probe) == "2,5";
  EXPECT_EQ(inst.valueText(1, 2.5), "2.5");
  EXPECT_EQ(inst.valueText(19, -3.5), "-3.5 dB");
  EXPECT_EQ(inst.textValue(1, "2.5"), 2.5);
  inst.setParam(19, -3.5);
  auto text = inst.saveText();
  // Restoring the C locale and LOCPATH comes before any assertion that could end the test early.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  EXPECT_TRUE(comma) << "the test locale did not switch to a decimal comma";
  ASSERT_TRUE(text);
  // The saved state holds parameter 19 on a line of its own as id=value, written with a dot.
  EXPECT_NE(text->find("\n19=-3.5\n"), std::string::npos) << *text;
}
