// Regression guard for the sound: short renders of the built-in phrase and of a 110 Hz
// sine at three instrument levels, at every oversampling factor, with the power amps
// clipping and not, compared with references kept in tests/tools/refs.
//
// The references were rendered by this test itself (MV_WRITE_REFS=1 writes them instead
// of comparing); any change of the signal path beyond 1e-4 of full scale fails here.
#include "tools/mv520tx/outfile.h"
#include "tools/mv520tx/phrase.h"
#include "tools/mv520tx/render_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <unistd.h>

namespace {

using namespace mvtool;

constexpr double RATE = 48000;
constexpr int64_t FRAMES = 9600;  // 0.2 s
constexpr double TOLERANCE = 1e-4;

// Parameter ids: power-amp clipping, instrument level in mV, oversampling, and the
// fixed input reference.
constexpr uint32_t P_CLIP = 15, P_LEVEL = 17, P_OS = 18, P_FIXED_REF = 22;

Input memoryInput(std::vector<float> samples, double peak, std::string label) {
  auto data = std::make_shared<std::vector<float>>(std::move(samples));
  auto pos = std::make_shared<int64_t>(0);
  Input in;
  in.label = std::move(label);
  in.rate = RATE;
  in.channels = 1;
  in.frames = int64_t(data->size());
  in.peak = peak;
  in.reference = peak;
  in.read = [data, pos](float *to, int64_t count) -> int64_t {
    const int64_t n = std::min<int64_t>(count, int64_t(data->size()) - *pos);
    std::memcpy(to, data->data() + *pos, size_t(n) * sizeof(float));
    *pos += n;
    return n;
  };
  return in;
}

// The opening of the phrase (its first note), with the whole phrase's peak as the learned
// input reference.
Input phraseStart() {
  std::vector<float> x = bassPhrase(RATE);
  x.resize(FRAMES);
  return memoryInput(std::move(x), PHRASE_PEAK, "phrase");
}

// A full-scale 110 Hz sine faded in over 10 ms.
Input sine110() {
  std::vector<float> x(FRAMES);
  for (int64_t n = 0; n < FRAMES; ++n)
    x[n] = float(std::sin(2 * std::numbers::pi * 110 * double(n) / RATE) * std::min(1.0, double(n) / 480));
  return memoryInput(std::move(x), 1.0, "sine");
}

struct Case {
  std::string name;
  bool phrase;
  int levelMv;  // instrument level with the fixed input reference; 0 for the phrase
  int os;       // parameter value: 0 = 1x, 1 = 2x, 2 = 4x
  int clip;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  for (int os : {0, 1, 2})
    for (int clip : {0, 1}) {
      const std::string tail = "_os" + std::to_string(os) + "_pa" + std::to_string(clip);
      all.push_back({"phrase" + tail, true, 0, os, clip});
      for (int mv : {100, 1000, 3000}) all.push_back({"sine" + std::to_string(mv) + tail, false, mv, os, clip});
    }
  return all;
}

ParamSetting setting(clap_id id, double value) {
  ParamSetting p;
  p.id = id;
  p.value = value;
  return p;
}

std::vector<float> readAll(const std::string &path) {
  std::string error;
  auto in = openInput(path, &error);
  EXPECT_TRUE(in) << path << ": " << error;
  if (!in) return {};
  EXPECT_EQ(in->channels, 1);
  std::vector<float> x(size_t(in->frames));
  EXPECT_EQ(in->read(x.data(), in->frames), in->frames);
  return x;
}

TEST(RenderRefs, RendersMatchTheReferences) {
  std::string error;
  auto lib = mvhost::Library::open(MV_PLUGIN_FILE, &error);
  ASSERT_TRUE(lib) << error;
  const bool write = std::getenv("MV_WRITE_REFS") != nullptr;
  const std::string tmp = ::testing::TempDir() + "render_refs." + std::to_string(::getpid()) + ".wav";
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    mvhost::Instance inst(*lib);
    ASSERT_TRUE(inst.ok());
    Input in = c.phrase ? phraseStart() : sine110();
    RenderJob job;
    job.settings = {setting(P_OS, c.os), setting(P_CLIP, c.clip)};
    if (!c.phrase) {
      job.settings.push_back(setting(P_LEVEL, c.levelMv));
      job.settings.push_back(setting(P_FIXED_REF, 1));
    }
    const std::string ref = std::string(MV_REFS_DIR) + "/" + c.name + ".wav";
    OutputFile file;
    WavWriter out;
    ASSERT_TRUE(file.prepare(write ? ref : tmp, true, false, &error)) << error;
    ASSERT_TRUE(out.open(file, RATE, 1, WavFormat::Float, in.frames, &error)) << error;
    RenderStats stats;
    ASSERT_TRUE(renderThrough(inst, in, out, job, stats, &error)) << error;
    ASSERT_TRUE(out.commit(&error)) << error;
    if (write) continue;

    const std::vector<float> got = readAll(tmp), want = readAll(ref);
    ::unlink(tmp.c_str());
    ASSERT_EQ(got.size(), want.size());
    double worst = 0, peak = 0;
    int64_t at = 0;
    for (size_t n = 0; n < got.size(); ++n) {
      peak = std::max(peak, double(std::fabs(want[n])));
      const double d = std::fabs(double(got[n]) - double(want[n]));
      if (d > worst) worst = d, at = int64_t(n);
    }
    EXPECT_GT(peak, 1e-3) << "the reference is silent";
    EXPECT_LE(worst, TOLERANCE) << "at sample " << at;
  }
}

}  // namespace
