// The factory presets as a player hears them: the first half of the built-in phrase
// through each one at the fixed input reference. None may clip the power amps, each stays
// within 3 dB of the default setting's loudness, and no two sound alike.
#include "tools/host/mvhost.h"
#include "tools/mv520tx/phrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double RATE = 48000;
constexpr uint32_t BLOCK = 512;

struct Sound {
  std::string name;
  std::vector<float> out;  // left output, latency included
  double rmsDb = 0;
  std::vector<double> bands;  // octave band levels in dB relative to rmsDb
  double residueDb = 0;       // what is not linear: out - 2 x (out at half the input), re out
};

// Octave bands 55 Hz .. 7 kHz, each through a band-pass biquad (constant peak gain, Q 1.4).
std::vector<double> bandLevels(const std::vector<float> &x, double totalDb) {
  std::vector<double> levels;
  for (double fc = 55; fc < 8000; fc *= 2) {
    const double w = 2 * M_PI * fc / RATE, alpha = std::sin(w) / (2 * 1.4), a0 = 1 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, sum = 0;
    for (float s : x) {
      double y = b0 * s + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = s, y2 = y1, y1 = y;
      sum += y * y;
    }
    levels.push_back(10 * std::log10(sum / double(x.size()) + 1e-30) - totalDb);
  }
  return levels;
}

// The phrase through an instance at 1x oversampling and the fixed 0 dBFS input reference,
// scaled by `gain`.
std::vector<float> render(mvhost::Instance &inst, bool clip, float gain = 1) {
  inst.setParam(22, 1);
  inst.setParam(18, 0);
  inst.setParam(15, clip ? 1 : 0);
  std::vector<float> in = mvtool::bassPhrase(RATE);
  in.resize(in.size() / 2);
  for (float &x : in) x *= gain;
  std::vector<float> out;
  EXPECT_TRUE(inst.activate(RATE, 1, BLOCK));
  EXPECT_TRUE(inst.startProcessing());
  mvhost::AudioBuffers buf(BLOCK, {1}, {2});
  for (size_t at = 0; at < in.size(); at += BLOCK) {
    uint32_t n = uint32_t(std::min<size_t>(BLOCK, in.size() - at));
    for (uint32_t i = 0; i < n; ++i) buf.setIn(0, 0, i, in[at + i]);
    inst.process(buf, nullptr, nullptr, n);
    for (uint32_t i = 0; i < n; ++i) out.push_back(float(buf.out(0, 0, i)));
  }
  inst.stopProcessing();
  inst.deactivate();
  return out;
}

Sound measure(const std::string &name, mvhost::Instance &inst) {
  Sound s;
  s.name = name;
  s.out = render(inst, true);
  double sum = 0;
  for (float x : s.out) sum += double(x) * x;
  s.rmsDb = 10 * std::log10(sum / double(s.out.size()) + 1e-30);
  s.bands = bandLevels(s.out, s.rmsDb);
  std::vector<float> half = render(inst, true, 0.5f);
  double rest = 0;
  for (size_t i = 0; i < half.size(); ++i) rest += std::pow(double(s.out[i]) - 2.0 * half[i], 2);
  s.residueDb = 10 * std::log10(rest / (sum + 1e-30) + 1e-30);
  return s;
}

TEST(FactoryPresetSound, NoneClipsEachIsAsLoudAsTheDefaultAndAllDiffer) {
  // The provider makes the user preset folder: keep it out of the real home.
  char tmpl[] = "/tmp/mv-presetsound-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("XDG_DATA_HOME", tmpl, 1);
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      unsetenv("XDG_DATA_HOME");
      std::system(("rm -rf '" + dir + "'").c_str());
    }
  } cleanup{tmpl};
  auto lib = mvhost::Library::open(MV_PLUGIN_FILE);
  ASSERT_TRUE(lib);
  mvhost::PresetIndexer ix(*lib);
  ASSERT_TRUE(ix.open());
  std::vector<mvhost::FoundPreset> presets;
  ASSERT_TRUE(ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, presets));
  ASSERT_GE(presets.size(), 10u);

  std::vector<Sound> sounds;
  {
    mvhost::Instance inst(*lib);
    sounds.push_back(measure("(default)", inst));
  }
  for (const mvhost::FoundPreset &p : presets) {
    SCOPED_TRACE(p.name);
    mvhost::Instance inst(*lib);
    ASSERT_TRUE(inst.presetLoad()->from_location(inst.plugin(), p.kind, nullptr, p.loadKey.c_str()));
    sounds.push_back(measure(p.name, inst));
    std::vector<float> linear = render(inst, false);
    double diff = 0;
    for (size_t i = 0; i < linear.size(); ++i) diff = std::max(diff, double(std::fabs(sounds.back().out[i] - linear[i])));
    EXPECT_LT(diff, 1e-6) << "the power amps clip";
  }

  for (const Sound &s : sounds) {
    std::printf("%-20s %+6.2f dB |", s.name.c_str(), s.rmsDb - sounds[0].rmsDb);
    for (double b : s.bands) std::printf(" %+5.1f", b);
    std::printf(" | %+6.1f\n", s.residueDb);
    EXPECT_LE(std::fabs(s.rmsDb - sounds[0].rmsDb), 3.0) << s.name;
  }
  // Two settings differ clearly when some octave band stands 1.5 dB apart in the balance,
  // or the whole is 1.5 dB louder, or one distorts 10 dB more than the other.
  for (size_t a = 0; a < sounds.size(); ++a)
    for (size_t b = a + 1; b < sounds.size(); ++b) {
      double most = std::fabs(sounds[a].rmsDb - sounds[b].rmsDb);
      for (size_t k = 0; k < sounds[a].bands.size(); ++k)
        most = std::max(most, std::fabs(sounds[a].bands[k] - sounds[b].bands[k]));
      most = std::max(most, std::fabs(sounds[a].residueDb - sounds[b].residueDb) * 0.15);
      EXPECT_GE(most, 1.5) << sounds[a].name << " and " << sounds[b].name << " sound alike";
    }
}

}  // namespace
