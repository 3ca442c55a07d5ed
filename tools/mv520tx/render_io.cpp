/*
 * Opens inputs for render: it checks the path, reads pipes, FIFOs and devices wholly into memory,
 * and scans every frame once for levels and non-finite samples. It then reopens the source so the
 * render reads the same frames a second time through Input::read. Source hides whether a pass
 * reads a path or the in-memory bytes, which libsndfile sees through a read-only virtual I/O table
 * over Memory. The declared length comes from the file header through declaredFrames and from
 * libsndfile, and a shortfall becomes a warning, not a failure. phraseInput wraps the generated
 * bass phrase in the same Input shape.
 */
#include "render_io.h"

#include "fail.h"
#include "declared.h"
#include "level.h"
#include "phrase.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mvtool {

namespace {

using SndFile = std::shared_ptr<SNDFILE>;

SndFile own(SNDFILE *f) {
  // The deleter tolerates null, so a failed sf_open yields an empty handle that callers test with
  // get().
  return SndFile(f, [](SNDFILE *p) {
    if (p) sf_close(p);
  });
}

// A whole stream read into memory, readable and seekable through libsndfile's virtual I/O.
struct Memory {
  std::string bytes;
  int64_t pos = 0;

  static Memory *of(void *p) { return static_cast<Memory *>(p); }
  static sf_count_t length(void *p) { return sf_count_t(of(p)->bytes.size()); }
  static sf_count_t seek(sf_count_t offset, int whence, void *p) {
    Memory *m = of(p);
    // SEEK_SET, and any other whence, counts from 0; a position past the end is accepted and later
    // reads return 0.
    const int64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? int64_t(m->bytes.size()) : 0;
    // A negative target returns -1 and leaves pos where it was.
    if (base + offset < 0) return -1;
    return m->pos = base + offset;
  }
  static sf_count_t read(void *to, sf_count_t count, void *p) {
    Memory *m = of(p);
    // Clamped to the bytes left; with pos past the end the remainder is negative and n becomes 0.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(m->bytes.size()) - m->pos));
    if (n > 0) std::memcpy(to, m->bytes.data() + m->pos, size_t(n));
    m->pos += n;
    return n;
  }
  // Nothing is ever written: the stream is opened for reading only.
  static sf_count_t write(const void *, sf_count_t, void *) { return 0; }
  static sf_count_t tell(void *p) { return of(p)->pos; }
};

// Entries follow SF_VIRTUAL_IO's field order: file length, seek, read, write, tell.
SF_VIRTUAL_IO MEMORY_IO = {Memory::length, Memory::seek, Memory::read, Memory::write, Memory::tell};

// How the input is opened again for each pass: a path, or the bytes in memory.
struct Source {
  std::string path;                 // a regular file
  std::shared_ptr<Memory> memory;   // everything else
  SndFile open(SF_INFO &info) const {
    std::memset(&info, 0, sizeof info);
    if (!memory) return own(sf_open(path.c_str(), SFM_READ, &info));
    // Rewinds the shared bytes so every pass starts at the first byte.
    memory->pos = 0;
    // The bytes stay as long as libsndfile reads them.
    return SndFile(sf_open_virtual(&MEMORY_IO, SFM_READ, &info, memory.get()), [m = memory](SNDFILE *p) {
      if (p) sf_close(p);
    });
  }
  int64_t declared() const {
    if (memory)
      return declaredFrames([m = memory](int64_t at, void *to, int64_t n) -> int64_t {
        // Reads outside the bytes return 0; a read running past the end is cut to what remains.
        if (at < 0 || at >= int64_t(m->bytes.size())) return 0;
        n = std::min<int64_t>(n, int64_t(m->bytes.size()) - at);
        std::memcpy(to, m->bytes.data() + at, size_t(n));
        return n;
      });
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // If the file cannot be reopened the declared length counts as 0, so the header gives no
    // truncation warning.
    if (fd < 0) return 0;
    int64_t frames = declaredFrames([fd](int64_t at, void *to, int64_t n) -> int64_t {
      ssize_t got = ::pread(fd, to, size_t(n), off_t(at));
      // An error and the end of file both count as 0 bytes read.
      return got > 0 ? got : 0;
    });
    ::close(fd);
    return frames;
  }
};

bool slurpFd(int fd, std::string &bytes) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried; 0 bytes means the end of the stream.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buf, size_t(n));
  }
}

std::string frameCount(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

}  // namespace

std::optional<Input> openInput(const std::string &path, std::string *error) {
  const std::string name = path == "-" ? "standard input" : path;
  Source src;
  struct stat st;
  // A terminal on standard input would wait for typing, so it is refused up front.
  if (path == "-" && ::isatty(STDIN_FILENO) == 1) {
    fail(error, "standard input is a terminal: redirect a file or pipe into it");
    return std::nullopt;
  }
  if (path != "-" && ::stat(path.c_str(), &st) != 0) {
    fail(error, "cannot open " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  if (path != "-" && S_ISDIR(st.st_mode)) {
    fail(error, path + " is a directory, not a sound file (a batch of its files needs --out-dir)");
    return std::nullopt;
  }
  // Only regular files are reopened by path; FIFOs, devices and standard input are read into
  // memory.
  if (path != "-" && S_ISREG(st.st_mode)) {
    src.path = path;
  } else {
    // A pipe can be read once only, and most formats need to seek: keep it all.
    src.memory = std::make_shared<Memory>();
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && slurpFd(fd, src.memory->bytes);
    // errno is taken before close, which could change it.
    const std::string why = std::strerror(errno);
    // Only a descriptor this function opened is closed; standard input is left open.
    if (fd > STDIN_FILENO) ::close(fd);
    if (!ok) {
      fail(error, "cannot read " + name + ": " + why);
      return std::nullopt;
    }
  }
  SF_INFO info;
  SndFile file = src.open(info);
  if (!file.get()) {
    fail(error, name + ": not a readable sound file (" + sf_strerror(nullptr) + ")");
    return std::nullopt;
  }
  if (info.channels < 1 || info.channels > 2) {
    fail(error, name + ": " + std::to_string(info.channels) + " channels; render takes mono or stereo audio");
    return std::nullopt;
  }
  if (info.samplerate <= 0) {
    fail(error, name + ": no sample rate");
    return std::nullopt;
  }

  // One pass for the levels (the input reference) and for samples the amplifier cannot take.
  Input in;
  in.label = name;
  in.rate = info.samplerate;
  in.channels = info.channels;
  LevelScan levels(in.rate, in.channels);
  // Reads go 4096 frames at a time into one interleaved buffer of frames times channels floats.
  std::vector<float> chunk(size_t(4096) * size_t(info.channels));
  for (;;) {
    sf_count_t n = sf_readf_float(file.get(), chunk.data(), 4096);
    if (n <= 0) break;
    for (sf_count_t i = 0; i < n * info.channels; ++i)
      if (!std::isfinite(chunk[size_t(i)])) {
        fail(error, name + ": holds NaN or infinite samples");
        return std::nullopt;
      }
    levels.add(chunk.data(), n);
    in.frames += n;
  }
  // Checked after the loop to tell the end of the data from a read that failed part way.
  const std::string readError = sf_error(file.get()) != SF_ERR_NO_ERROR ? sf_strerror(file.get()) : "";
  if (in.frames == 0) {
    fail(error, name + (readError.empty() ? ": holds no audio" : ": read error (" + readError + ")"));
    return std::nullopt;
  }
  in.peak = levels.peak();
  in.reference = levels.reference();
  // The larger of the header's count and libsndfile's, with SF_COUNT_MAX (length unknown) as 0: a
  // header of 48000 frames with 30000 read warns "30000 frames read of 48000 declared".
  const int64_t declared = std::max<int64_t>(src.declared(), info.frames == SF_COUNT_MAX ? 0 : info.frames);
  if (!readError.empty() || in.frames < declared)
    in.warning = name + ": truncated or damaged: " + frameCount(in.frames) + " read of " +
                 (declared > in.frames ? std::to_string(declared) : "more") + " declared" +
                 (readError.empty() ? "" : " (" + readError + ")") + "; rendering what was read";

  // The second pass reads the same frames again, and no more.
  file = src.open(info);
  if (!file.get()) {
    fail(error, name + ": cannot read it a second time (" + sf_strerror(nullptr) + ")");
    return std::nullopt;
  }
  // left caps the second pass at the frames the first pass counted, so the render and the WAV
  // length set from in.frames agree even if the source yields more this time.
  auto left = std::make_shared<int64_t>(in.frames);
  in.read = [file, left](float *to, int64_t count) -> int64_t {
    sf_count_t n = sf_readf_float(file.get(), to, std::min(count, *left));
    // A negative count from libsndfile becomes 0, which ends the input.
    n = n > 0 ? n : 0;
    *left -= n;
    return n;
  };
  return in;
}

Input phraseInput(double rate) {
  // The samples sit behind a shared pointer so the read closure keeps them after this function
  // returns.
  auto samples = std::make_shared<std::vector<float>>(bassPhrase(rate));
  Input in;
  in.label = "built-in bass phrase";
  in.rate = rate;
  in.channels = 1;
  in.frames = int64_t(samples->size());
  LevelScan levels(rate, 1);
  levels.add(samples->data(), in.frames);
  in.peak = levels.peak();
  in.reference = levels.reference();
  // Copies of the read function share one position through this pointer.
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

}  // namespace mvtool
