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
    "the level of its loudest notes reaches full scale. That level is the largest sample\n"
    "that stays within 1 dB of a level the input holds for 0.5 ms in the 15 ms around it,\n"
    "so isolated clicks and spikes above the notes are ignored. --input-peak sets the\n"
    "level by hand";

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
  struct Block {
    std::vector<float> top;  // its loudest `hold_` levels
    float peak = 0;
  };
  void endBlock();
  // Counts the peak of recent_[mid] as far as the blocks in recent_ hold its level.
  void judge(size_t mid);

  int channels_;
  size_t blockLen_, hold_;
  double peak_ = 0, reference_ = 0;
  int64_t frames_ = 0;
  std::vector<float> block_;  // levels of the block being filled
  std::deque<Block> recent_;  // the last three blocks
};

}  // namespace mvtool
