// Audio in and out of mv520tx render: the input (a sound file read with libsndfile, or the
// built-in phrase) and the WAV file it writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace mvtool {

// An input the render reads once from start to end, in interleaved frames.
struct Input {
  std::string label;   // the file name, or a description of the built-in phrase
  double rate = 0;     // samples per second
  int channels = 0;    // 1 or 2
  int64_t frames = 0;  // length in frames (> 0)
  double peak = 0;     // largest absolute sample, full scale 1.0
  // Reads up to `count` frames into `to` (count * channels floats); returns how many
  // were read, 0 at the end.
  std::function<int64_t(float *to, int64_t count)> read;
};

// Opens a sound file in any format libsndfile reads and scans it once for its peak.
// Nullopt with a one-line reason in *error when the file is missing, unreadable, empty,
// has more than two channels or holds non-finite samples.
std::optional<Input> openInput(const std::string &path, std::string *error);

// The built-in bass phrase at `rate` as a mono input.
Input phraseInput(double rate);

enum class WavFormat { Float, Pcm24 };

// A WAV file written to a temporary name beside its destination and renamed over it by
// commit, so an existing file is only replaced by a complete result. Without commit the
// temporary file is removed.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter &) = delete;
  WavWriter &operator=(const WavWriter &) = delete;

  // Starts the temporary file; false with a reason in *error.
  bool open(const std::string &path, double rate, int channels, WavFormat format, std::string *error);
  // Appends interleaved frames; false with a reason in *error.
  bool write(const float *frames, int64_t count, std::string *error);
  // Closes the file and moves it to its destination; false with a reason in *error.
  bool commit(std::string *error);

 private:
  void discard();

  SNDFILE *file_ = nullptr;
  int fd_ = -1;  // the temporary file, closed after libsndfile is done with it
  std::string path_, temp_;
};

// Whether something exists at path (file, directory or anything else).
bool pathExists(const std::string &path);

}  // namespace mvtool
