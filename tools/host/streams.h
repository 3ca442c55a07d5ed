// In-memory state streams with switches for the faults a host's streams can show.
#pragma once

#include "plugin/clapdefs.h"

#include <cstdint>
#include <string>

namespace mvhost {

// Where st_save writes to.
class OStream {
 public:
  OStream();
  OStream(const OStream &) = delete;
  OStream &operator=(const OStream &) = delete;

  std::string data;           // everything written so far
  int64_t maxChunk = 0;       // > 0: each write takes at most this many bytes (short writes)
  int64_t failAfter = -1;     // >= 0: once data holds this many bytes, writes fail
  int64_t failResult = -1;    // what a failing write returns (-1 error, or 0)
  int calls = 0;              // write calls made

  const clap_ostream_t *clap() const { return &rec_; }

 private:
  static int64_t write(const clap_ostream_t *s, const void *buffer, uint64_t size);
  clap_ostream_t rec_;
};

// Where st_load reads from.
class IStream {
 public:
  explicit IStream(std::string text = "");
  IStream(const IStream &) = delete;
  IStream &operator=(const IStream &) = delete;

  std::string data;           // the bytes to deliver
  size_t pos = 0;             // bytes delivered so far
  int64_t maxChunk = 0;       // > 0: each read delivers at most this many bytes (short reads)
  int64_t failAfter = -1;     // >= 0: after this many bytes, reads return -1
  int calls = 0;              // read calls made

  const clap_istream_t *clap() const { return &rec_; }

 private:
  static int64_t read(const clap_istream_t *s, void *buffer, uint64_t size);
  clap_istream_t rec_;
};

}  // namespace mvhost
