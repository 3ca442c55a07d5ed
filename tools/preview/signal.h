// A synthetic bass line for the preview's audio thread: plucked notes on the
// low strings, then a rest long enough for the plugin to go idle.
#pragma once

#include <cstdint>

namespace mvpreview {

class BassLine {
 public:
  explicit BassLine(double sampleRate) : rate_(sampleRate) {}
  // The next sample, digital full scale = 1.
  float next();

 private:
  double rate_;
  int64_t n_ = 0;  // samples since the start of the current phrase
};

}  // namespace mvpreview
