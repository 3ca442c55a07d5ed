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

// Keeps the block's loudest levels and updates the held level: the hold_-th largest level
// of this block and the two before it.
void LevelScan::endBlock() {
  if (block_.empty()) return;
  std::vector<float> top = block_;
  if (top.size() > hold_) {
    std::nth_element(top.begin(), top.begin() + long(hold_), top.end(), std::greater<float>());
    top.resize(hold_);
  }
  block_.clear();
  recent_.push_back(std::move(top));
  if (recent_.size() > 3) recent_.pop_front();
  std::vector<float> span;
  for (const auto &t : recent_) span.insert(span.end(), t.begin(), t.end());
  if (span.size() < hold_) return;
  std::nth_element(span.begin(), span.begin() + long(hold_ - 1), span.end(), std::greater<float>());
  held_ = std::max(held_, double(span[hold_ - 1]));
}

double LevelScan::reference() const {
  // A block still being filled counts too; an input shorter than the hold time has no
  // level but its peak.
  LevelScan rest = *this;
  rest.endBlock();
  if (frames_ < int64_t(hold_)) return peak_;
  return std::min(peak_, rest.held_ * std::pow(10.0, CREST_DB / 20.0));
}

}  // namespace mvtool
