// mv520tx render as a user runs it: the binary in a scratch directory, its exit status,
// its messages and the files it leaves behind.
#include "goertzel.h"
#include "wavfiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace mvtest;

// A decaying 55 Hz tone with a little second harmonic; the right channel is a fifth up,
// so the two channels differ.
std::vector<float> testTone(int rate, int channels, size_t frames) {
  std::vector<float> x(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double t = double(i) / rate, f = c == 0 ? 55.0 : 82.5;
      x[i * size_t(channels) + size_t(c)] =
          float(0.4 * std::exp(-3.0 * t) * (std::sin(2 * M_PI * f * t) + 0.3 * std::sin(4 * M_PI * f * t)));
    }
  return x;
}

class RenderCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "mvrender.XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    root_ = tmpl;
    dir_ = root_ + "/work";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // Runs "mv520tx render ARGS" in the scratch directory with stdout and stderr captured.
  Outcome render(const std::vector<std::string> &args) const {
    const std::string outFile = root_ + "/stdout", errFile = root_ + "/stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
      int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char *> argv = {const_cast<char *>(MV520TX_BIN), const_cast<char *>("render")};
      for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(MV520TX_BIN, argv.data());
      ::_exit(127);
    }
    Outcome r;
    int st = 0;
    if (pid > 0 && ::waitpid(pid, &st, 0) == pid) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    return r;
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    if (DIR *d = ::opendir(dir_.c_str())) {
      while (dirent *e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
      ::closedir(d);
    }
    return names;
  }

  std::string root_, dir_;
};

int lines(const std::string &s) { return int(std::count(s.begin(), s.end(), '\n')); }

TEST_F(RenderCli, BadInvocationsFailWithOneMessageAndWriteNothing) {
  writeWav(path("in.wav"), 44100, 1, testTone(44100, 1, 4410));
  writeWav(path("six.wav"), 44100, 6, std::vector<float>(6 * 100, 0.1f));
  writeWav(path("empty.wav"), 44100, 1, {});
  std::vector<float> withNan = testTone(44100, 1, 1000);
  withNan[500] = std::nanf("");
  writeWav(path("nan.wav"), 44100, 1, withNan);
  std::ofstream(path("notes.txt")) << "not audio at all\n";
  const std::set<std::string> before = files();

  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--in"},
      {"stray"},
      {"--block", "0"},
      {"--block", "12x"},
      {"--block", "70000"},
      {"--rate", "100"},
      {"--rate", "48000.5"},
      {"--format", "mp3"},
      {"--out="},
      {"--in", "missing.wav"},
      {"--in", "notes.txt"},
      {"--in", "."},
      {"--in", "six.wav"},
      {"--in", "empty.wav"},
      {"--in", "nan.wav"},
      {"--in", "in.wav", "--rate", "44100"},
      {"--set", "Loudness=1"},
      {"--set", "Volume=12"},
      {"--set", "Volume"},
      {"--plugin", "/nonexistent/mv520tx.clap"},
      {"--plugin"},
      {"--plugin=/nonexistent/mv520tx.clap"},
      {"--in", "in.wav", "--out", "no-such-dir/out.wav"},
  };
  for (const auto &args : cases) {
    std::string shown;
    for (const auto &a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    Outcome r = render(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 127);  // the binary ran
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("mv520tx", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), before);
  }
}

TEST_F(RenderCli, AnExistingOutputIsKeptWithoutForceAndReplacedWithIt) {
  writeWav(path("in.wav"), 44100, 1, testTone(44100, 1, 2000));
  std::ofstream(path("out.wav")) << "keep";
  Outcome r = render({"--in", "in.wav", "--out", "out.wav"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(lines(r.err), 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(path("out.wav")), "keep");

  r = render({"--in", "in.wav", "--out", "out.wav", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readWav(path("out.wav")).frames(), 2000u);
  EXPECT_EQ(files(), (std::set<std::string>{"in.wav", "out.wav"}));  // no temporary file left
}

// Whatever the layout, block size and output format, the output lines up with the input:
// same length (the plugin's delay is flushed and trimmed), rate and channels, finite.
TEST_F(RenderCli, RoundTripKeepsLengthRateAndChannels) {
  struct Case {
    int rate, channels;
    size_t frames;
    std::vector<std::string> extra;
    int subtype;
  };
  const std::vector<Case> cases = {
      {44100, 1, 13230, {"--block", "64"}, SF_FORMAT_FLOAT},
      {96000, 2, 28800, {"--block", "1000", "--format", "24", "--set", "Output=Direct out", "--set", "18=2"},
       SF_FORMAT_PCM_24},
      // Shorter than the plugin's latency.
      {48000, 2, 5, {}, SF_FORMAT_FLOAT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch");
    writeWav(path("in.wav"), c.rate, c.channels, testTone(c.rate, c.channels, c.frames), SF_FORMAT_PCM_16);
    std::vector<std::string> args = {"--in", "in.wav", "--out", "out.wav", "--force"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Outcome r = render(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Wav w = readWav(path("out.wav"));
    EXPECT_EQ(w.frames(), c.frames);
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_EQ(w.channels, c.channels);
    EXPECT_EQ(w.format, SF_FORMAT_WAV | c.subtype);
    for (float s : w.data) ASSERT_TRUE(std::isfinite(s));
  }
}

// The plugin delays its output by the latency it reports; render trims that delay, so a
// note that starts after silence starts at the same sample in the output, at every
// oversampling factor (only the resampling filters' faint pre-ringing comes earlier).
TEST_F(RenderCli, OutputLinesUpWithTheInputAtEveryOversamplingFactor) {
  const int rate = 48000;
  const size_t onset = 4800;
  std::vector<float> x(24000, 0.0f);
  for (size_t k = 0; k < 200; ++k) x[onset + k] = float(0.5 * std::exp(-double(k) / 60.0) * std::cos(2 * M_PI * 110 * k / rate));
  writeWav(path("in.wav"), rate, 1, x);
  for (const char *os : {"1x", "2x", "4x"}) {
    SCOPED_TRACE(os);
    Outcome r = render({"--in", "in.wav", "--out", "out.wav", "--force", "--set", std::string("18=") + os});
    ASSERT_EQ(r.status, 0) << r.err;
    Wav w = readWav(path("out.wav"));
    ASSERT_EQ(w.frames(), x.size());
    const double peak = peakOf(w.data);
    ASSERT_GT(peak, 0.01);
    EXPECT_LT(peakOf(w.data, 0, onset - 31), 1e-3 * peak);
    EXPECT_LT(peakOf(w.data, 0, onset), 0.1 * peak);
    EXPECT_GT(peakOf(w.data, onset, onset + 2), 0.3 * peak);
  }
}

// With the automatic input reference the plugin scales the input by the loudest sample it
// has heard. render tells it the file's peak up front, so a quiet note at the start keeps
// its level relative to the loud one after it instead of being raised to full scale.
TEST_F(RenderCli, AQuietFirstNoteStaysQuieterThanALoudOneAfterIt) {
  const int rate = 48000;
  const size_t len = 9600, loudAt = 14400;
  std::vector<float> x(24000, 0.0f);
  for (size_t k = 0; k < len; ++k) {
    const double note = std::exp(-double(k) / 2400.0) * std::sin(2 * M_PI * 55 * k / rate);
    x[k] = float(0.05 * note);
    x[loudAt + k] = float(0.5 * note);
  }
  writeWav(path("in.wav"), rate, 1, x);
  Outcome r = render({"--in", "in.wav", "--set", "Output=Direct out"});
  ASSERT_EQ(r.status, 0) << r.err;
  Wav w = readWav(path("mv520tx-render.wav"));
  ASSERT_EQ(w.frames(), x.size());
  const double quiet = peakOf(w.data, 0, len), loud = peakOf(w.data, loudAt, loudAt + len);
  ASSERT_GT(loud, 0.0);
  EXPECT_LT(quiet / loud, 0.3);
}

TEST_F(RenderCli, TheInputFileMayBeOverwrittenByItsOwnResult) {
  writeWav(path("take.wav"), 48000, 2, testTone(48000, 2, 9000));
  Outcome r = render({"--in", "take.wav", "--out", "take.wav", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  Wav w = readWav(path("take.wav"));
  EXPECT_EQ(w.frames(), 9000u);
  EXPECT_EQ(w.channels, 2);
}

// Without arguments render is the project's main job: the built-in phrase into
// mv520tx-render.wav in the current directory, and one summary line.
TEST_F(RenderCli, WithoutArgumentsRendersTheBuiltInPhrase) {
  Outcome r = render({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress bar without a terminal
  EXPECT_EQ(lines(r.out), 1) << r.out;
  for (const char *part : {"built-in bass phrase", "8.00 s", "48000 Hz", "mono", "mv520tx-render.wav",
                           "in peak -6.0 dBFS", "out peak", "latency 31 samples", "real time"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
  Wav w = readWav(path("mv520tx-render.wav"));
  EXPECT_EQ(w.frames(), 8u * 48000u);
  EXPECT_EQ(w.rate, 48000);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // The amplified riff: loud, and still built on the low E.
  for (float s : w.data) ASSERT_TRUE(std::isfinite(s));
  EXPECT_GT(peakOf(w.data), 0.1);
  const double below = std::max(mvtest::tonePower(w.data, 48000, 25.0), mvtest::tonePower(w.data, 48000, 30.0));
  EXPECT_GT(mvtest::db(mvtest::tonePower(w.data, 48000, 41.2034)) - mvtest::db(below), 15.0);

  r = render({"--rate", "44100", "--out", "p.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  w = readWav(path("p.wav"));
  EXPECT_EQ(w.frames(), 8u * 44100u);
  EXPECT_EQ(w.rate, 44100);
}

TEST_F(RenderCli, HelpDescribesTheOptions) {
  Outcome r = render({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char *opt : {"--in", "--out", "--set", "--block", "--rate", "--format", "--force", "--plugin"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  EXPECT_TRUE(files().empty());
}

}  // namespace
