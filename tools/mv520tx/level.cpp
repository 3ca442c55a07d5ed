#include "level.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace mvtool {

LevelScan::LevelScan(double rate, int channels)
    : channels_(std::max(1, channels)),
      blockLen_(size_t(std::max(1.0, std::round(rate * BLOCK_SECONDS)))),
      hold_(size_t(std::max(1.0, std::ceil(rate * HOLD_SECONDS)))) {
  block_.reserve(blockLen_);
}

void LevelScan::add(const float *frames, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    float level = 0;
    for (int c = 0; c < channels_; ++c) level = std::max(level, std::fabs(frames[i * channels_ + c]));
    peak_ = std::max(peak_, double(level));
    block_.push_back(level);
    if (block_.size() == blockLen_) endBlock();
  }
  frames_ += count;
}

// Keeps the block's loudest levels; once the next block is there, the one before it can
// be judged with its neighbours on both sides.
void LevelScan::endBlock() {
  if (block_.empty()) return;
  Block b;
  b.peak = *std::max_element(block_.begin(), block_.end());
  b.top = std::move(block_);
  if (b.top.size() > hold_) {
    std::nth_element(b.top.begin(), b.top.begin() + long(hold_), b.top.end(), std::greater<float>());
    b.top.resize(hold_);
  }
  block_.clear();
  block_.reserve(blockLen_);
  recent_.push_back(std::move(b));
  if (recent_.size() > 3) recent_.pop_front();
  if (recent_.size() >= 2) judge(recent_.size() - 2);
}

// The level held around a block is the hold_-th largest level of the blocks in recent_;
// the block's peak counts up to that level plus the crest allowance.
void LevelScan::judge(size_t mid) {
  std::vector<float> span;
  for (const Block &b : recent_) span.insert(span.end(), b.top.begin(), b.top.end());
  if (span.size() < hold_) return;
  std::nth_element(span.begin(), span.begin() + long(hold_ - 1), span.end(), std::greater<float>());
  const double held = span[hold_ - 1] * std::pow(10.0, CREST_DB / 20.0);
  reference_ = std::max(reference_, std::min(double(recent_[mid].peak), held));
}

double LevelScan::reference() const {
  // An input shorter than the hold time has no level but its peak.
  if (frames_ < int64_t(hold_)) return peak_;
  // The last block has no block after it.
  LevelScan rest = *this;
  rest.endBlock();
  if (rest.recent_.size() > 2) rest.recent_.pop_front();
  rest.judge(rest.recent_.size() - 1);
  return rest.reference_;
}

}  // namespace mvtool
