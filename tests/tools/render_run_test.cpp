// renderThrough drives a plugin instance the way a host does; these tests watch it from
// the host's side in process.
#include "tools/mv520tx/outfile.h"
#include "tools/mv520tx/render_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

using namespace mvtool;

// A short input held in memory: a 55 Hz tone, the right channel a fifth up.
Input toneInput(int channels, int64_t frames, double rate = 48000) {
  auto data = std::make_shared<std::vector<float>>(size_t(frames) * size_t(channels));
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      (*data)[size_t(i) * channels + c] = float(0.3 * std::sin(2 * M_PI * (c ? 82.5 : 55.0) * double(i) / rate));
  Input in;
  in.label = "tone";
  in.rate = rate;
  in.channels = channels;
  in.frames = frames;
  in.peak = 0.3;
  auto pos = std::make_shared<int64_t>(0);
  in.read = [data, pos, channels, frames](float *to, int64_t count) -> int64_t {
    int64_t n = std::min(count, frames - *pos);
    std::memcpy(to, data->data() + *pos * channels, size_t(n * channels) * sizeof(float));
    *pos += n;
    return n;
  };
  return in;
}

class RenderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    lib_ = mvhost::Library::open(MV_PLUGIN_FILE, &error);
    ASSERT_TRUE(lib_) << error;
    out_ = ::testing::TempDir() + "render_run_test." + std::to_string(::getpid()) + ".wav";
  }
  void TearDown() override { ::unlink(out_.c_str()); }

  std::unique_ptr<mvhost::Library> lib_;
  std::string out_;
};

// A mono input runs the plugin with mono ports, a stereo one with stereo ports; either way
// the plugin's reported latency is compensated and every input frame comes out once.
TEST_F(RenderRun, PortsFollowTheInputAndTheLengthIsKept) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    mvhost::Instance inst(*lib_);
    ASSERT_TRUE(inst.ok());
    Input in = toneInput(channels, 4000);
    OutputFile file;
    WavWriter out;
    std::string error;
    ASSERT_TRUE(file.prepare(out_, true, false, &error)) << error;
    ASSERT_TRUE(out.open(file, in.rate, channels, WavFormat::Float, in.frames, &error)) << error;
    RenderJob job;
    job.block = 300;
    int calls = 0;
    double last = 0;
    job.progress = [&](double f) {
      EXPECT_GE(f, last);
      last = f;
      ++calls;
    };
    RenderStats st;
    ASSERT_TRUE(renderThrough(inst, in, out, job, st, &error)) << error;
    ASSERT_TRUE(out.commit(&error)) << error;
    EXPECT_EQ(st.inPorts, uint32_t(channels));
    EXPECT_EQ(st.outPorts, uint32_t(channels));
    EXPECT_EQ(st.latency, 31u);
    EXPECT_EQ(st.frames, 4000);
    EXPECT_EQ(calls, (4000 + 31 + 299) / 300);
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_DOUBLE_EQ(st.inPeak, 0.3);
    EXPECT_GT(st.outPeak, 0.0);
    EXPECT_FALSE(inst.active());
  }
}

// Settings reach the plugin before activation, so the amp is built for them (a changed
// oversampling factor needs no rebuild in the background while the audio runs).
TEST_F(RenderRun, SettingsAreInPlaceBeforeTheFirstBlock) {
  mvhost::Instance inst(*lib_);
  ASSERT_TRUE(inst.ok());
  std::string error;
  RenderJob job;
  for (const char *arg : {"18=4x", "Volume=7", "Output level=-6 dB"}) {
    auto s = resolveSetting(inst, arg, &error);
    ASSERT_TRUE(s) << error;
    job.settings.push_back(*s);
  }
  Input in = toneInput(1, 2000);
  OutputFile file;
  WavWriter out;
  ASSERT_TRUE(file.prepare(out_, true, false, &error)) << error;
  ASSERT_TRUE(out.open(file, in.rate, 1, WavFormat::Float, in.frames, &error)) << error;
  RenderStats st;
  ASSERT_TRUE(renderThrough(inst, in, out, job, st, &error)) << error;
  EXPECT_EQ(inst.paramValue(18), 2.0);
  EXPECT_EQ(inst.paramValue(1), 7.0);
  EXPECT_EQ(inst.paramValue(19), -6.0);
  // No build was started for another factor while the audio ran.
  EXPECT_EQ(inst.host().callbackRequests.load(), 0);
}

}  // namespace
