#include "render_io.h"

#include "phrase.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mvtool {

namespace {

bool fail(std::string *error, const std::string &why) {
  if (error) *error = why;
  return false;
}

using SndFile = std::shared_ptr<SNDFILE>;

SndFile openForReading(const std::string &path, SF_INFO &info) {
  std::memset(&info, 0, sizeof info);
  return SndFile(sf_open(path.c_str(), SFM_READ, &info), [](SNDFILE *f) {
    if (f) sf_close(f);
  });
}

}  // namespace

bool pathExists(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<Input> openInput(const std::string &path, std::string *error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    fail(error, "cannot open " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    fail(error, path + " is a directory, not a sound file");
    return std::nullopt;
  }
  SF_INFO info;
  SndFile file = openForReading(path, info);
  if (!file.get()) {
    fail(error, path + ": not a readable sound file (" + sf_strerror(nullptr) + ")");
    return std::nullopt;
  }
  if (info.channels < 1 || info.channels > 2) {
    fail(error, path + ": " + std::to_string(info.channels) + " channels; render takes mono or stereo audio");
    return std::nullopt;
  }
  if (info.samplerate <= 0) {
    fail(error, path + ": no sample rate");
    return std::nullopt;
  }

  // One pass for the peak (the plugin's input reference is seeded with it) and for
  // samples the amplifier cannot take.
  Input in;
  in.label = path;
  in.rate = info.samplerate;
  in.channels = info.channels;
  std::vector<float> chunk(size_t(4096) * size_t(info.channels));
  for (;;) {
    sf_count_t n = sf_readf_float(file.get(), chunk.data(), 4096);
    if (n <= 0) break;
    for (sf_count_t i = 0; i < n * info.channels; ++i) {
      if (!std::isfinite(chunk[size_t(i)])) {
        fail(error, path + ": holds NaN or infinite samples");
        return std::nullopt;
      }
      in.peak = std::max(in.peak, double(std::fabs(chunk[size_t(i)])));
    }
    in.frames += n;
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    fail(error, path + ": read error (" + sf_strerror(file.get()) + ")");
    return std::nullopt;
  }
  if (in.frames == 0) {
    fail(error, path + ": holds no audio");
    return std::nullopt;
  }
  if (sf_seek(file.get(), 0, SEEK_SET) != 0) {
    // Not seekable after all: open it again.
    file = openForReading(path, info);
    if (!file.get()) {
      fail(error, path + ": cannot read it a second time (" + sf_strerror(nullptr) + ")");
      return std::nullopt;
    }
  }
  in.read = [file](float *to, int64_t count) -> int64_t {
    sf_count_t n = sf_readf_float(file.get(), to, count);
    return n > 0 ? n : 0;
  };
  return in;
}

Input phraseInput(double rate) {
  auto samples = std::make_shared<std::vector<float>>(bassPhrase(rate));
  Input in;
  in.label = "built-in bass phrase";
  in.rate = rate;
  in.channels = 1;
  in.frames = int64_t(samples->size());
  for (float s : *samples) in.peak = std::max(in.peak, double(std::fabs(s)));
  auto pos = std::make_shared<int64_t>(0);
  in.read = [samples, pos](float *to, int64_t count) -> int64_t {
    int64_t n = std::min(count, int64_t(samples->size()) - *pos);
    if (n <= 0) return 0;
    std::memcpy(to, samples->data() + *pos, size_t(n) * sizeof(float));
    *pos += n;
    return n;
  };
  return in;
}

WavWriter::~WavWriter() { discard(); }

bool WavWriter::open(const std::string &path, double rate, int channels, WavFormat format, std::string *error) {
  discard();
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(error, "cannot write " + path + ": " + std::strerror(errno));
  // mkstemp makes the file private; a rendered file gets the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = int(std::lround(rate));
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (format == WavFormat::Float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  fd_ = fd;
  temp_ = temp;
  path_ = path;
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    std::string why = sf_strerror(nullptr);
    discard();
    return fail(error, "cannot write " + path + ": " + why);
  }
  // Integer samples beyond full scale are clipped rather than wrapped around.
  if (format == WavFormat::Pcm24) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return true;
}

bool WavWriter::write(const float *frames, int64_t count, std::string *error) {
  if (!file_) return fail(error, "no output file open");
  if (count <= 0) return true;
  if (sf_writef_float(file_, frames, count) != count)
    return fail(error, "cannot write " + path_ + ": " + sf_strerror(file_));
  return true;
}

bool WavWriter::commit(std::string *error) {
  if (!file_) return fail(error, "no output file open");
  int closed = sf_close(file_);
  file_ = nullptr;
  if (closed == 0 && ::close(fd_) != 0) closed = SF_ERR_SYSTEM;
  fd_ = -1;
  if (closed != 0) {
    discard();
    return fail(error, "cannot write " + path_ + ": " + sf_error_number(closed));
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    std::string why = std::strerror(errno);
    discard();
    return fail(error, "cannot write " + path_ + ": " + why);
  }
  temp_.clear();
  return true;
}

void WavWriter::discard() {
  if (file_) sf_close(file_);
  file_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace mvtool
