/*
 * Each stream's CLAP record carries ctx back to the object. OStream appends to data; IStream
 * delivers data from pos onward. maxChunk forces short transfers, and failAfter makes calls fail
 * once that many bytes have passed.
 */
#include "streams.h"

#include <algorithm>
#include <cstring>

namespace mvhost {

OStream::OStream() {
  rec_.ctx = this;
  rec_.write = write;
}

int64_t OStream::write(const clap_ostream_t *s, const void *buffer, uint64_t size) {
  auto *self = static_cast<OStream *>(s->ctx);
  ++self->calls;
  if (self->failAfter >= 0 && int64_t(self->data.size()) >= self->failAfter) return self->failResult;
  uint64_t n = size;
  if (self->maxChunk > 0) n = std::min(n, uint64_t(self->maxChunk));
  // The last transfer is capped to meet the limit exactly: with failAfter 10, data at 8 and a
  // 5-byte write, 2 bytes are taken, and the next write returns failResult.
  if (self->failAfter >= 0) n = std::min(n, uint64_t(self->failAfter) - self->data.size());
  self->data.append(static_cast<const char *>(buffer), n);
  return int64_t(n);
}

IStream::IStream(std::string text) : data(std::move(text)) {
  rec_.ctx = this;
  rec_.read = read;
}

int64_t IStream::read(const clap_istream_t *s, void *buffer, uint64_t size) {
  auto *self = static_cast<IStream *>(s->ctx);
  ++self->calls;
  if (self->failAfter >= 0 && int64_t(self->pos) >= self->failAfter) return -1;
  uint64_t n = std::min<uint64_t>(size, self->data.size() - self->pos);
  if (self->maxChunk > 0) n = std::min(n, uint64_t(self->maxChunk));
  if (self->failAfter >= 0) n = std::min(n, uint64_t(self->failAfter) - self->pos);
  std::memcpy(buffer, self->data.data() + self->pos, n);
  self->pos += n;
  return int64_t(n);
}

}  // namespace mvhost
