// The automatic input reference of render and the lengths headers declare, in process.
#include "tools/mv520tx/declared.h"
#include "tools/mv520tx/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mvtool;

constexpr double RATE = 48000;

std::vector<float> tone(double level, double hz, size_t frames) {
  std::vector<float> x(frames);
  for (size_t i = 0; i < frames; ++i) x[i] = float(level * std::sin(2 * M_PI * hz * double(i) / RATE));
  return x;
}

double peakOf(const std::vector<float> &x) {
  double p = 0;
  for (float v : x) p = std::max(p, double(std::fabs(v)));
  return p;
}

double referenceOf(const std::vector<float> &x) {
  // Pieces of 777 frames check that the reference does not depend on how input is split. For 48000
  // frames that is 61 full pieces and a last piece of 603.
  LevelScan scan(RATE, 1);
  // Fed in uneven pieces, as files arrive.
  for (size_t at = 0; at < x.size(); at += 777) scan.add(x.data() + at, int64_t(std::min<size_t>(777, x.size() - at)));
  return scan.reference();
}

// Notes are their own level, to the sample; a short spike over them is not.
TEST(InputReference, IsTheLoudestNoteNotTheLoudestSpike) {
  // CREST_DB as an amplitude ratio; a spike on a note may raise the reference by at most this
  // factor.
  const double crest = std::pow(10.0, CREST_DB / 20);
  struct Case {
    const char *what;
    std::vector<float> x;
    double lo, hi;  // where the reference must lie
  };
  std::vector<Case> cases;
  // One second of 55 Hz at 0.3.
  auto plain = tone(0.3, 55, 48000);
  const double notePeak = peakOf(plain);
  cases.push_back({"a low note: its peak", plain, notePeak, notePeak});
  auto high = tone(0.3, 700, 4800);
  cases.push_back({"a high note: its peak", high, peakOf(high), peakOf(high)});
  auto click = plain;
  // Pads to two seconds with silence, so the 0.95 click at 80000 lies in the tail.
  click.resize(96000, 0.0f);
  click[80000] = 0.95f;
  cases.push_back({"a click in the silent tail", click, notePeak, notePeak});
  auto onTop = plain;
  for (int i = 0; i < 5; ++i) onTop[20000 + i] = 0.9f;
  cases.push_back({"a 5-sample spike riding on the note", onTop, notePeak, notePeak * crest});
  auto burst = plain;
  for (size_t i = 30000; i < 30000 + 480; ++i) burst[i] *= 3;  // 10 ms three times louder: a note
  cases.push_back({"a loud 10 ms burst", burst, peakOf(burst), peakOf(burst)});
  // Two samples, so the reference is their largest magnitude, 0.7.
  cases.push_back({"shorter than the hold time: its peak", {0.5f, -0.7f}, 0.7, 0.7});
  cases.push_back({"silence", std::vector<float>(9600, 0.0f), 0, 0});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const double r = referenceOf(c.x);
    EXPECT_GE(r, float(c.lo));
    EXPECT_LE(r, float(c.hi));
  }
}

// 32-bit values as little-endian and big-endian bytes; char() keeps only the low byte.
std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

int64_t declaredOf(const std::string &bytes) {
  // Reads up to n bytes at offset at. It returns 0 at or past the end and a short count near it.
  return declaredFrames([&](int64_t at, void *to, int64_t n) -> int64_t {
    if (at >= int64_t(bytes.size())) return 0;
    n = std::min<int64_t>(n, int64_t(bytes.size()) - at);
    std::memcpy(to, bytes.data() + at, size_t(n));
    return n;
  });
}

TEST(DeclaredLength, ComesFromTheHeaderAndPlaceholdersCountAsNone) {
  // 16-bit stereo: 4 bytes a frame.
  const std::string fmt = "fmt " + le32(16) + std::string("\x01\x00\x02\x00", 4) + le32(44100) + le32(176400) +
                          std::string("\x04\x00\x10\x00", 4);
  auto wav = [&](uint32_t dataBytes, const std::string &extra = "") {
    // The RIFF size covers the header and data; only 64 data bytes follow, whatever dataBytes
    // says. With 4000 bytes and 4 bytes a frame, that is 1000 frames.
    return "RIFF" + le32(36 + dataBytes) + "WAVE" + extra + fmt + "data" + le32(dataBytes) + std::string(64, '\0');
  };
  // Declared size 3 plus one pad byte, so a reader that skips only 3 bytes misses fmt.
  const std::string list = "LIST" + le32(3) + "abc" + std::string(1, '\0');  // odd size, padded
  // COMM with 2 channels and 123456 frames, big-endian.
  const std::string aiff = "FORM" + be32(100) + "AIFF" + "COMM" + be32(18) + std::string("\x00\x02", 2) +
                           be32(123456) + std::string(12, '\0');
  struct Case {
    const char *what;
    std::string bytes;
    int64_t frames;
  } cases[] = {
      {"WAV", wav(4000), 1000},
      {"WAV with an odd-sized chunk before fmt", wav(4000, list), 1000},
      {"WAV from a pipe, size 0", wav(0), 0},
      {"WAV from a pipe, size near 2 GiB", wav(0x7FFFF000u), 0},
      {"WAV from a pipe, size 4 GiB", wav(0xFFFFFFFFu), 0},
      {"AIFF", aiff, 123456},
      {"anything else", std::string(100, 'x'), 0},
      {"too short", "RIFF", 0},
  };
  // Pipe placeholder sizes, unknown formats and headers too short to read all give 0.
  for (const Case &c : cases) EXPECT_EQ(declaredOf(c.bytes), c.frames) << c.what;
}

}  // namespace
