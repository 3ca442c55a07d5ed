// Saving and restoring an instance through "clap.state".
#include "fixture.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>

using mvtest::plugin;

namespace {

class State : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inst.ok()); }

  // Parameter values and the learned peak (as the state shows it) of inst.
  std::vector<double> values() {
    std::vector<double> v;
    for (int id = 0; id < 23; ++id) v.push_back(*inst.paramValue(id));
    return v;
  }
  double peak() {
    // The learned peak is read back from the saved text as the number 5 characters past the
    // newline that starts the "999=" line; for DEFAULT_TEXT, which ends "22=0\n999=0\n", that is
    // 0.
    auto text = inst.saveText();
    size_t at = text->find("\n999=");
    return std::strtod(text->c_str() + at + 5, nullptr);
  }
  std::vector<double> defaultsWith(std::initializer_list<std::pair<int, double>> changes) {
    // Starts from the 23 default values and overrides only the listed ids, so defaultsWith({{22,
    // 1}}) is the defaults with id 22 set to 1.
    std::vector<double> v(mvtest::DEFAULTS, mvtest::DEFAULTS + 23);
    for (auto [id, value] : changes) v[id] = value;
    return v;
  }

  mvhost::Instance inst{plugin()};
};

// The exact text a fresh instance saves: one "id=value" line for each id from 0 to 22, then the
// learned peak under key 999, with every line ending in a newline.
const char *DEFAULT_TEXT =
    "0=0\n1=5\n2=0\n3=0\n4=0\n5=5\n6=5\n7=5\n8=5\n9=5\n10=1\n11=0\n12=5\n13=5\n14=5\n15=1\n16=0\n17=100\n18=1\n"
    "19=0\n20=0\n21=0\n22=0\n999=0\n";

// Every id 0..21 at its default: a state from before the input reference existed.
std::string withoutId22() {
  std::string s = DEFAULT_TEXT;
  // Cuts just before "22=0\n", which drops both the id 22 line and the 999 line and keeps ids 0 to
  // 21.
  return s.substr(0, s.find("22=0\n"));
}

}  // namespace

TEST_F(State, SavesOneLinePerParameterAndThePeak) { EXPECT_EQ(inst.saveText(), DEFAULT_TEXT); }

TEST_F(State, RoundTripIsExact) {
  // The values sit on awkward spots, such as a subnormal, 1/3, and numbers one step inside a range
  // end like 4999.999999999999. The saved text must print enough digits for each one to read back
  // as the same double.
  const double values[23] = {1, 0.1, 0, 1, 0, 1.0 / 3, 9.999999999999998, 0, 10, 2.5e-310, 1, 1, 7.25, 3, 0.5,
                             0, 1, 4999.999999999999, 2, -35.999999999999, 1, 1, 1};
  mvhost::InputEvents ev;
  for (int id = 0; id < 23; ++id) ev.paramValue(id, values[id]);
  inst.flush(&ev, nullptr);
  // The learned peak can only be set through a load, so a 999 line is appended to the saved text;
  // being later, it replaces the saved 999=0.
  ASSERT_TRUE(inst.loadText(*inst.saveText() + "999=0.12345678901234568\n"));
  auto text = inst.saveText();
  mvhost::Instance other(plugin());
  // The second instance must reproduce every value bit for bit and save text identical to the
  // first.
  ASSERT_TRUE(other.loadText(*text));
  for (int id = 0; id < 23; ++id) EXPECT_EQ(*other.paramValue(id), values[id]) << id;
  EXPECT_EQ(other.saveText(), text);
  EXPECT_NE(text->find("\n999=0.12345678901234568\n"), std::string::npos);
}

TEST_F(State, LoadingIsLenient) {
  struct Case {
    const char *text;
    std::vector<double> values;
    double peak;
  } cases[] = {
      {"", defaultsWith({{22, 1}}), 0},
      {"22=0", defaultsWith({}), 0},
      {"17=99999\n19=-100\n22=0\n", defaultsWith({{17, 5000}, {19, -36}, {22, 0}}), 0},
      {"5=nan\n6=inf\n7=-inf\n8=1e400\n22=0\n", defaultsWith({{22, 0}}), 0},
      {"999=2500\n22=0", defaultsWith({{22, 0}}), 1000},
      {"999=-1\n22=0", defaultsWith({{22, 0}}), 0},
      {"999=nan\n22=0", defaultsWith({{22, 0}}), 0},
      {"999=0.25\n999=0.5\n22=0", defaultsWith({{22, 0}}), 0.5},  // a later line wins
      {"=1\n22=0", defaultsWith({{0, 1}, {22, 0}}), 0},         // no digits: key 0
      {"pad=1\n22=0", defaultsWith({{0, 1}, {22, 0}}), 0},
      {" 3=1\n22=0", defaultsWith({{3, 1}, {22, 0}}), 0},       // leading blank
      {"1=2\n1=7\n22=0", defaultsWith({{1, 7}, {22, 0}}), 0},
      {"1=2.5 knob\n22=0", defaultsWith({{1, 2.5}, {22, 0}}), 0},  // trailing text ignored
      {"1=abc\n22=0", defaultsWith({{1, 0}, {22, 0}}), 0},          // no number reads as 0
      {"1 = 3\r\n22=0\r\n", defaultsWith({{1, 3}, {22, 0}}), 0},
      {"1=7=8\n22=0", defaultsWith({{1, 7}, {22, 0}}), 0},          // split at the first "="
      {"4294967297=1\n22=0", defaultsWith({{1, 1}, {22, 0}}), 0},   // key taken as 32 bits
      {"23=5\n-1=5\n1000=5\n1=\n22=0", defaultsWith({{1, 0}, {22, 0}}), 0},
      {"no equals sign\n\n\n1=6\n22=0", defaultsWith({{1, 6}, {22, 0}}), 0},
      {"22=0.3", defaultsWith({{22, 0.3}}), 0},
      {"22=7", defaultsWith({{22, 1}}), 0},
  };
  // Every case loads onto the same instance, so any id a case leaves out must go back to its
  // default instead of keeping the previous case's value; setting id 9 to 8.5 first catches that.
  // In the overflow case, 4294967297 is 2^32 + 1, whose low 32 bits give id 1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    inst.setParam(9, 8.5);  // something the load must replace
    ASSERT_TRUE(inst.loadText(c.text));
    EXPECT_EQ(values(), c.values);
    // Loading clamps values instead of refusing them: 17=99999 gives 5000, 19=-100 gives -36,
    // 999=2500 gives a peak of 1000 and 999=-1 gives 0. Non-finite values leave the default in
    // place.
    EXPECT_EQ(peak(), c.peak);
  }
}

TEST_F(State, OldStateWithoutInputReferenceKeepsTheFixedReference) {
  // A state with no id 22 line gets 1 for it, not the 0 that a fresh instance saves.
  ASSERT_TRUE(inst.loadText(withoutId22()));
  EXPECT_EQ(values(), defaultsWith({{22, 1}}));
}

TEST_F(State, JunkAndBinaryNeverLeaveAValueOutsideItsRange) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::string junk(rng() % 3000, '\0');
    // About three bytes in four take any value, NUL included; the rest come from the format's own
    // characters, so many near-valid lines and numbers appear.
    for (char &ch : junk) ch = char(rng() % 4 ? rng() % 256 : "0123456789=\n.-e"[rng() % 15]);
    // Even junk loads successfully, and seed 7 makes every run see the same junk; the check is
    // that each value then lies within the range paramInfo reports and the peak within 0 to 1000.
    ASSERT_TRUE(inst.loadText(junk));
    for (int id = 0; id < 23; ++id) {
      clap_param_info_t info = *inst.paramInfo(id);
      double v = *inst.paramValue(id);
      ASSERT_TRUE(v >= info.min_value && v <= info.max_value) << id << " " << v;
    }
    double pk = peak();
    ASSERT_TRUE(pk >= 0 && pk <= 1000);
  }
}

TEST_F(State, OversizedStreamIsRefusedAndChangesNothing) {
  ASSERT_TRUE(inst.loadText("1=3\n999=0.5\n22=0"));
  std::string text = *inst.saveText();
  // 13 bytes of lines plus 65536 bytes of padding go over the 65536-byte limit. The load fails and
  // the saved text, peak included, stays as it was, so no part of the refused stream is applied.
  std::string big = "1=9\n999=0.25\n" + std::string(65536, 'x');
  EXPECT_FALSE(inst.loadText(big));
  EXPECT_EQ(inst.saveText(), text);
  // Exactly the limit is still loaded.
  std::string limit = "1=9\n" + std::string(65536 - 4, 'x');
  // 4 bytes of line plus 65532 bytes of padding land exactly on the limit, and that text loads.
  ASSERT_EQ(limit.size(), 65536u);
  EXPECT_TRUE(inst.loadText(limit));
  EXPECT_EQ(inst.paramValue(1), 9);
}

TEST_F(State, ShortAndFailingReadsLoadWhatArrived) {
  std::string text = *inst.saveText();
  for (int chunk : {1, 3, 7, 255}) {
    // maxChunk caps the size of each read, so at 1 byte every line arrives split across reads; the
    // loaded values must not depend on the chunk size.
    mvhost::IStream in("1=4\n19=-12.5\n22=1\n");
    in.maxChunk = chunk;
    ASSERT_TRUE(inst.load(in)) << chunk;
    EXPECT_EQ(values(), defaultsWith({{1, 4}, {19, -12.5}, {22, 1}})) << chunk;
  }
  // The stream breaks after "1=4\n19=-1": what came before is loaded.
  mvhost::IStream broken("1=4\n19=-12.5\n22=0\n");
  // failAfter = 9 delivers "1=4\n" (4 bytes) and "19=-1" (5 bytes), so the cut line reads as -1,
  // and id 22, never reached, becomes 1.
  broken.failAfter = 9;
  ASSERT_TRUE(inst.load(broken));
  EXPECT_EQ(values(), defaultsWith({{1, 4}, {19, -1}, {22, 1}}));
  mvhost::IStream dead("1=4\n22=0\n");
  // With no byte delivered, the load still succeeds and acts like an empty text.
  dead.failAfter = 0;
  ASSERT_TRUE(inst.load(dead));
  EXPECT_EQ(values(), defaultsWith({{22, 1}}));
}

TEST_F(State, SaveReportsFailedWrites) {
  const std::string full = DEFAULT_TEXT;
  for (int chunk : {1, 5, 64}) {
    mvhost::OStream out;
    out.maxChunk = chunk;
    EXPECT_TRUE(inst.save(out)) << chunk;
    EXPECT_EQ(out.data, full);
  }
  // A negative result and a write of 0 bytes both count as failure.
  for (int64_t result : {int64_t(-1), int64_t(0)}) {
    mvhost::OStream out;
    out.failAfter = 0;
    out.failResult = result;
    EXPECT_FALSE(inst.save(out));
    // Only one call is made: save gives up at the first failed write instead of retrying.
    EXPECT_EQ(out.calls, 1);
    mvhost::OStream half;
    half.failAfter = 50;
    half.failResult = result;
    EXPECT_FALSE(inst.save(half));
    // The 50 bytes accepted before the failure stay written, and save still returns false.
    EXPECT_EQ(half.data, full.substr(0, 50));
  }
}

TEST_F(State, NullStreamsAreRefused) {
  const clap_plugin_state_t *s = inst.state();
  EXPECT_FALSE(s->save(inst.plugin(), nullptr));
  EXPECT_FALSE(s->load(inst.plugin(), nullptr));
  EXPECT_EQ(inst.saveText(), DEFAULT_TEXT);
}

// A state load runs on the main thread, so a new factor's build starts there and then:
// no callback is needed for it, and the first callback the plugin asks for is the one
// after the swap (to free the replaced amps), which proves the build ran.
TEST_F(State, LoadWhileActiveBuildsANewFactorWithoutWaitingForACallback) {
  ASSERT_TRUE(inst.activate(48000));  // default 2x
  ASSERT_TRUE(inst.startProcessing());
  mvhost::AudioBuffers audio(256);
  auto playUntilAsked = [&](int blocks) {
    // Plays at most `blocks` blocks of 256 frames and stops as soon as any callback is requested;
    // the 2 ms sleep between blocks gives the build time to finish.
    for (int k = 0; k < blocks && inst.host().callbackRequests == 0; ++k) {
      inst.process(audio, nullptr, nullptr);
      if (inst.host().callbackRequests == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // DEFAULT_TEXT already has 18=1, so this load changes no factor and nothing is swapped, which
  // the 20 quiet blocks confirm.
  ASSERT_TRUE(inst.loadText("18=1\n"));
  EXPECT_EQ(inst.host().callbackRequests, 0);
  playUntilAsked(20);
  EXPECT_EQ(inst.host().callbackRequests, 0);
  ASSERT_TRUE(inst.loadText("18=2\n"));
  EXPECT_EQ(inst.host().callbackRequests, 0);
  // Up to 30000 blocks with 2 ms pauses wait for the swap, and exactly one request must arrive.
  playUntilAsked(30000);
  EXPECT_EQ(inst.host().callbackRequests, 1);
  mvhost::Instance idle(plugin());
  // An instance that was never activated has nothing to build or swap, so its load asks for no
  // callback.
  ASSERT_TRUE(idle.loadText("18=2\n"));
  EXPECT_EQ(idle.host().callbackRequests, 0);
}
