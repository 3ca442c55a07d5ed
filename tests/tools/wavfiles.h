// Small helpers of the tests that run mv520tx as a user does: what a run left behind and
// WAV files written and read back with libsndfile.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mvtest {

// A run's exit status and captured output; status stays -1 until it is set.
struct Outcome {
  int status = -1;
  std::string out, err;
};

struct Wav {
  int rate = 0, channels = 0, format = 0;
  std::vector<float> data;  // interleaved
  // Yields 0 when channels is 0, as in a Wav whose file failed to open, so the division never
  // runs.
  size_t frames() const { return channels ? data.size() / size_t(channels) : 0; }
};

inline std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// data is interleaved; the frame count is size / channels, so any trailing partial frame is
// dropped.
inline void writeWav(const std::string &path, int rate, int channels, const std::vector<float> &data,
              int subtype = SF_FORMAT_FLOAT) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  // On a failed open ASSERT_TRUE returns from this function, so nothing is written.
  ASSERT_TRUE(f) << sf_strerror(nullptr);
  // Empty data leaves a file with a header and no frames.
  if (!data.empty()) sf_writef_float(f, data.data(), sf_count_t(data.size() / size_t(channels)));
  sf_close(f);
}

// When the file fails to open, the returned Wav has rate and channels 0 and no data.
inline Wav readWav(const std::string &path) {
  Wav w;
  SF_INFO info{};
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return w;
  w.rate = info.samplerate;
  w.channels = info.channels;
  w.format = info.format;
  w.data.resize(size_t(info.frames) * size_t(info.channels));
  sf_readf_float(f, w.data.data(), info.frames);
  sf_close(f);
  return w;
}

// The largest absolute sample in [from, to), with to clamped to the size; an empty range gives 0.
inline double peakOf(const std::vector<float> &x, size_t from = 0, size_t to = SIZE_MAX) {
  double p = 0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, double(std::fabs(x[i])));
  return p;
}

}  // namespace mvtest
