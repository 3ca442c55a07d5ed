// The built-in bass phrase: a plausible recording of a bass guitar's low strings.
#include "goertzel.h"
#include "tools/mv520tx/phrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using mvtest::db;
using mvtest::tonePower;
using mvtool::bassPhrase;

constexpr double LOW_E = 41.2034;  // open E string, Hz

double peakOf(const std::vector<float> &x, size_t from = 0, size_t count = 0) {
  if (count == 0 || from + count > x.size()) count = x.size() - from;
  double p = 0;
  for (size_t i = from; i < from + count; ++i) p = std::max(p, double(std::fabs(x[i])));
  return p;
}

TEST(BassPhrase, LastsEightSecondsAndPeaksAtMinusSixDbfsAtEveryRate) {
  for (double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    std::vector<float> x = bassPhrase(rate);
    EXPECT_EQ(x.size(), size_t(std::lround(8.0 * rate)));
    EXPECT_NEAR(20 * std::log10(peakOf(x)), -6.02, 0.01);
    for (float s : x) ASSERT_TRUE(std::isfinite(s));
  }
}

TEST(BassPhrase, IsTheSameOnEveryRun) { EXPECT_EQ(bassPhrase(44100), bassPhrase(44100)); }

TEST(BassPhrase, IsLoudLikeAPlayedBassAndEndsInSilence) {
  const double rate = 48000;
  std::vector<float> x = bassPhrase(rate);
  double sum = 0;
  for (float s : x) sum += double(s) * s;
  double rmsDb = 10 * std::log10(sum / x.size());
  // A plucked bass sits some 10-20 dB below its peaks; far less would be near silence.
  EXPECT_GT(rmsDb, -26.0);
  EXPECT_LT(rmsDb, -9.0);
  // Starts from silence (no click) and the last note is muted before the end.
  EXPECT_LT(std::fabs(x[0]), 1e-6);
  EXPECT_LT(peakOf(x, x.size() - size_t(0.2 * rate)), 1e-3);
}

// The riff is built on the open E string: the whole phrase has strong energy at its
// fundamental and at the A string's, none below the lowest note, and the closing low E
// shows the harmonic series standing far above the spectrum between its members.
TEST(BassPhrase, HasTheLowEFundamentalAndItsOvertones) {
  const double rate = 48000;
  std::vector<float> x = bassPhrase(rate);
  const double belowLowest = std::max(tonePower(x, rate, 25.0), tonePower(x, rate, 30.0));
  EXPECT_GT(db(tonePower(x, rate, LOW_E)) - db(belowLowest), 15.0);
  EXPECT_GT(db(tonePower(x, rate, 55.0)) - db(belowLowest), 12.0);

  const size_t from = size_t(6.05 * rate), count = size_t(1.4 * rate);
  for (int n : {1, 2, 3, 4, 6}) {
    SCOPED_TRACE(n);
    const double harmonic = tonePower(x, rate, n * LOW_E, from, count);
    const double between = std::max(tonePower(x, rate, (n - 0.5) * LOW_E, from, count),
                                    tonePower(x, rate, (n + 0.5) * LOW_E, from, count));
    EXPECT_GT(db(harmonic) - db(between), 30.0);
  }
}

// A plucked string loses its upper harmonics first: over the closing low E the eighth
// harmonic falls at least twice as fast (in dB) as the fundamental.
TEST(BassPhrase, OvertonesDieAwayFasterThanTheFundamental) {
  const double rate = 48000;
  std::vector<float> x = bassPhrase(rate);
  auto level = [&](double f, double t) { return db(tonePower(x, rate, f, size_t(t * rate), size_t(0.4 * rate))); };
  const double fundDrop = level(LOW_E, 6.05) - level(LOW_E, 7.0);
  const double eighthDrop = level(8 * LOW_E, 6.05) - level(8 * LOW_E, 7.0);
  EXPECT_GT(fundDrop, 0.5);
  EXPECT_GT(eighthDrop, 2.0 * fundDrop);
}

}  // namespace
