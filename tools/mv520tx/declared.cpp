/*
 * Only the header is read, through ReadAt. A 12-byte signature picks WAV or AIFF, then at most 64
 * chunks are walked from offset 12.
 */
#include "declared.h"

#include <cstring>

namespace mvtool {

namespace {

uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const unsigned char *p) { return le32(p) | uint64_t(le32(p + 4)) << 32; }
uint32_t be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Data sizes at or above this are what streaming writers put in a header they cannot fix.
constexpr uint32_t PLACEHOLDER = 0x7FFF0000u;
constexpr int MAX_CHUNKS = 64;

int64_t riffFrames(const ReadAt &readAt, bool rf64) {
  unsigned char h[28];
  int64_t at = 12, blockAlign = 0, ds64Data = -1;
  for (int i = 0; i < MAX_CHUNKS && readAt(at, h, 8) == 8; ++i) {
    const uint32_t size = le32(h + 4);
    // Without a ds64 chunk, ds64Data stays -1, and the bytes > 0 test below yields 0.
    if (!std::memcmp(h, "ds64", 4) && readAt(at + 8, h, 16) == 16) ds64Data = int64_t(le64(h + 8));
    if (!std::memcmp(h, "fmt ", 4) && readAt(at + 8, h, 14) == 14) blockAlign = h[12] | h[13] << 8;
    if (!std::memcmp(h, "data", 4)) {
      int64_t bytes = size;
      if (rf64 && size == 0xFFFFFFFFu) bytes = ds64Data;
      else if (size == 0 || size >= PLACEHOLDER) return 0;
      // fmt must come before data: a data chunk of 17640 bytes with block align 4 gives 4410
      // frames.
      return blockAlign > 0 && bytes > 0 ? bytes / blockAlign : 0;
    }
    // Chunks are padded to even length, so a 7-byte chunk advances at by 16.
    at += 8 + int64_t(size) + (size & 1);
  }
  return 0;
}

int64_t aiffFrames(const ReadAt &readAt) {
  unsigned char h[14];
  int64_t at = 12;
  for (int i = 0; i < MAX_CHUNKS && readAt(at, h, 8) == 8; ++i) {
    const uint32_t size = be32(h + 4);
    // COMM's frame count sits after its 2-byte channel count.
    if (!std::memcmp(h, "COMM", 4)) return readAt(at + 8, h, 6) == 6 ? int64_t(be32(h + 2)) : 0;
    at += 8 + int64_t(size) + (size & 1);
  }
  return 0;
}

}  // namespace

int64_t declaredFrames(const ReadAt &readAt) {
  unsigned char h[12];
  if (readAt(0, h, 12) != 12) return 0;
  if ((!std::memcmp(h, "RIFF", 4) || !std::memcmp(h, "RF64", 4)) && !std::memcmp(h + 8, "WAVE", 4))
    return riffFrames(readAt, h[1] == 'F');
  if (!std::memcmp(h, "FORM", 4) && (!std::memcmp(h + 8, "AIFF", 4) || !std::memcmp(h + 8, "AIFC", 4)))
    return aiffFrames(readAt);
  return 0;
}

}  // namespace mvtool
