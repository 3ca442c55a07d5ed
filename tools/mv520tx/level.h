// The level render takes as the automatic input reference: the level of the loudest
// notes rather than the single largest sample, so that an isolated click or spike does
// not turn the whole take down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace mvtool {

// What the help text says of the reference; the constants below are its numbers.
inline constexpr const char *REFERENCE_RULE =
    "the level of the loudest notes: the highest level the input holds for 0.5 ms within\n"
    "15 ms, plus 1 dB for the crest of the wave, and never above the largest sample;\n"
    "isolated clicks and spikes above it are ignored";

inline constexpr double HOLD_SECONDS = 0.0005;  // a level counts when held this long ...
inline constexpr double BLOCK_SECONDS = 0.005;  // ... within three blocks of this length
inline constexpr double CREST_DB = 1.0;         // allowance above the held level

// Fed the input once, in order, in interleaved frames; a frame's level is its largest
// absolute sample over the channels.
class LevelScan {
 public:
  LevelScan(double rate, int channels);
  void add(const float *frames, int64_t count);
  double peak() const { return peak_; }
  // The reference level (full scale 1.0) of everything added so far.
  double reference() const;

 private:
  void endBlock();

  int channels_;
  size_t blockLen_, hold_;
  double peak_ = 0, held_ = 0;
  int64_t frames_ = 0;
  std::vector<float> block_;               // levels of the block being filled
  std::deque<std::vector<float>> recent_;  // the loudest `hold_` levels of the last blocks
};

}  // namespace mvtool
