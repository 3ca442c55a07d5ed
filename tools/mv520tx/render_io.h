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
  std::string label;     // the file name, or a description of the built-in phrase
  double rate = 0;       // samples per second
  int channels = 0;      // 1 or 2
  int64_t frames = 0;    // length in frames (> 0)
  double peak = 0;       // largest absolute sample, full scale 1.0
  double reference = 0;  // the level of its loudest notes (see LevelScan), full scale 1.0
  std::string warning;   // why the file is shorter than its header says, or empty
  // Reads up to `count` frames into `to` (count * channels floats); returns how many
  // were read, 0 at the end.
  std::function<int64_t(float *to, int64_t count)> read;
};

// Opens a sound file in any format libsndfile reads ("-" is standard input) and scans it
// once for its levels. A pipe, FIFO or device is read into memory first, since most
// formats need to seek. A file that ends before the length its header declares, or that
// cannot be read to its end, is rendered as far as it goes, with a warning naming the
// frames read and declared. Nullopt with a one-line reason in *error when the file is
// missing, unreadable, empty, has more than two channels or holds non-finite samples.
std::optional<Input> openInput(const std::string &path, std::string *error);

// The built-in bass phrase at `rate` as a mono input.
Input phraseInput(double rate);

enum class WavFormat { Float, Pcm24 };

class OutputFile;

// A WAV file written through an OutputFile. A regular destination is written through its
// temporary file, which libsndfile finishes by seeking back to the header; a pipe, device
// or standard output cannot seek, so its header is worked out beforehand from the length
// (which is why open needs it) and the samples follow it in one stream.
class WavWriter {
 public:
  WavWriter();
  ~WavWriter();
  WavWriter(const WavWriter &) = delete;
  WavWriter &operator=(const WavWriter &) = delete;

  // Opens `out` (prepared) for `frames` frames; false with a reason in *error.
  bool open(OutputFile &out, double rate, int channels, WavFormat format, int64_t frames, std::string *error);
  // Appends interleaved frames; false with a reason in *error.
  bool write(const float *frames, int64_t count, std::string *error);
  // Finishes the file and commits the output; false with a reason in *error.
  bool commit(std::string *error);

  struct Stream;  // the sink of a stream that cannot seek

 private:
  void discard();

  SNDFILE *file_ = nullptr;
  OutputFile *out_ = nullptr;
  std::unique_ptr<Stream> stream_;
};

}  // namespace mvtool
