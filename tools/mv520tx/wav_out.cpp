// WavWriter: WAV files through libsndfile, to a seekable temporary file or as one stream.
#include "fail.h"
#include "outfile.h"
#include "render_io.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace mvtool {

namespace {

SF_INFO infoFor(double rate, int channels, WavFormat format) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = int(std::lround(rate));
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (format == WavFormat::Float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  return info;
}

bool writeAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The longest header libsndfile writes for a plain WAV file is far below this.
constexpr int64_t MAX_HEADER = 4096;

}  // namespace

// A file as libsndfile sees it through virtual I/O. Writes before `armed` and writes into
// the header (below headerLen) are dropped, except that a measuring stream keeps the
// header bytes; every other write must continue the data where the last one ended and
// goes to fd.
struct WavWriter::Stream {
  int fd = -1;          // -1: measuring (nothing is sent anywhere)
  bool armed = false;
  int64_t headerLen = 0;   // the header's length, known when armed
  std::string header;   // measuring: the bytes below MAX_HEADER
  int64_t pos = 0, len = 0, sent = 0;
  int err = 0;          // errno of a failed write to fd

  static Stream *of(void *p) { return static_cast<Stream *>(p); }
  static sf_count_t fileLen(void *p) { return of(p)->len; }
  static sf_count_t seek(sf_count_t offset, int whence, void *p) {
    Stream *s = of(p);
    const int64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->len : 0;
    if (base + offset < 0) return -1;
    return s->pos = base + offset;
  }
  static sf_count_t read(void *, sf_count_t, void *) { return 0; }
  static sf_count_t tell(void *p) { return of(p)->pos; }
  static sf_count_t write(const void *data, sf_count_t count, void *p) {
    Stream *s = of(p);
    const char *bytes = static_cast<const char *>(data);
    if (s->fd < 0 && s->pos < MAX_HEADER) {
      const int64_t keep = std::min<int64_t>(count, MAX_HEADER - s->pos);
      if (int64_t(s->header.size()) < s->pos + keep) s->header.resize(size_t(s->pos + keep));
      std::memcpy(s->header.data() + s->pos, bytes, size_t(keep));
    }
    if (s->armed) {
      const int64_t from = std::max(s->pos, s->headerLen);
      if (from < s->pos + count) {
        if (from != s->headerLen + s->sent) {
          s->err = ESPIPE;  // the data would have to go back: a stream cannot
          return 0;
        }
        if (s->fd >= 0 && !writeAll(s->fd, bytes + (from - s->pos), size_t(s->pos + count - from))) {
          s->err = errno ? errno : EIO;
          return 0;
        }
        s->sent += s->pos + count - from;
      }
    }
    s->pos += count;
    s->len = std::max(s->len, s->pos);
    return count;
  }
};

namespace {

SF_VIRTUAL_IO VIO = {WavWriter::Stream::fileLen, WavWriter::Stream::seek, WavWriter::Stream::read,
                     WavWriter::Stream::write, WavWriter::Stream::tell};

// Opens libsndfile on a stream, without the PEAK chunk (its values are only known at the
// end, and the header of a stream goes out first; libsndfile leaves padding of the same
// size in its place, so the header keeps the length it was first written with).
SNDFILE *openStream(WavWriter::Stream &s, SF_INFO info, WavFormat format) {
  SNDFILE *f = sf_open_virtual(&VIO, SFM_WRITE, &info, &s);
  if (!f) return nullptr;
  sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (format == WavFormat::Pcm24) sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  s.headerLen = s.len;
  s.armed = true;
  return f;
}

// The final header of a WAV file of `frames` frames: the same file written, with silence,
// to a stream that only measures.
bool headerFor(SF_INFO info, WavFormat format, int64_t frames, std::string &header) {
  WavWriter::Stream s;
  SNDFILE *f = openStream(s, info, format);
  if (!f) return false;
  std::vector<float> zeros(size_t(4096) * size_t(info.channels), 0.0f);
  for (int64_t done = 0; done < frames;) {
    const sf_count_t n = std::min<int64_t>(4096, frames - done);
    if (sf_writef_float(f, zeros.data(), n) != n) break;
    done += n;
  }
  const bool ok = sf_close(f) == 0 && s.headerLen > 0 && s.headerLen <= int64_t(s.header.size());
  if (ok) header = s.header.substr(0, size_t(s.headerLen));
  return ok;
}

}  // namespace

WavWriter::WavWriter() = default;
WavWriter::~WavWriter() { discard(); }

bool WavWriter::open(OutputFile &out, double rate, int channels, WavFormat format, int64_t frames,
                     std::string *error) {
  discard();
  out_ = &out;
  if (!out.open(error)) return false;
  const SF_INFO info = infoFor(rate, channels, format);
  if (out.seekable()) {
    SF_INFO i = info;
    file_ = sf_open_fd(out.fd(), SFM_WRITE, &i, SF_FALSE);
    // Integer samples beyond full scale are clipped rather than wrapped around.
    if (file_ && format == WavFormat::Pcm24) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  } else {
    std::string header;
    if (frames <= 0 || !headerFor(info, format, frames, header)) {
      discard();
      return fail(error, "cannot write " + out.name() + ": no WAV header for this stream");
    }
    if (!writeAll(out.fd(), header.data(), header.size())) {
      std::string why = std::strerror(errno);
      discard();
      return fail(error, "cannot write " + out.name() + ": " + why);
    }
    stream_ = std::make_unique<Stream>();
    stream_->fd = out.fd();
    file_ = openStream(*stream_, info, format);
  }
  if (!file_) {
    std::string why = sf_strerror(nullptr);
    discard();
    return fail(error, "cannot write " + out.name() + ": " + why);
  }
  return true;
}

bool WavWriter::write(const float *frames, int64_t count, std::string *error) {
  if (!file_) return fail(error, "no output file open");
  if (count <= 0) return true;
  if (sf_writef_float(file_, frames, count) != count) {
    const std::string why = stream_ && stream_->err ? std::strerror(stream_->err) : sf_strerror(file_);
    return fail(error, "cannot write " + out_->name() + ": " + why);
  }
  return true;
}

bool WavWriter::commit(std::string *error) {
  if (!file_) return fail(error, "no output file open");
  int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0 || (stream_ && stream_->err)) {
    const std::string why = stream_ && stream_->err ? std::strerror(stream_->err) : sf_error_number(closed);
    discard();
    return fail(error, "cannot write " + out_->name() + ": " + why);
  }
  stream_.reset();
  return out_->commit(error);
}

void WavWriter::discard() {
  if (file_) sf_close(file_);
  file_ = nullptr;
  stream_.reset();
  if (out_) out_->discard();
}

}  // namespace mvtool
