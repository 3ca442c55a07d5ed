#include "signal.h"

#include <cmath>
#include <iterator>

namespace mvpreview {

namespace {

constexpr double PI = 3.14159265358979323846;
// Fundamentals in hertz: E1, A1, D2, A1, E1, B1, D2, E2.
constexpr double NOTES[] = {41.20, 55.00, 73.42, 55.00, 41.20, 61.74, 73.42, 82.41};
constexpr double NOTE_S = 0.5;   // each note lasts half a second
constexpr double REST_S = 3.0;   // then silence: the plugin goes idle after two seconds
constexpr double PEAK = 0.5;     // level of a fresh pluck
constexpr double DECAY_S = 0.6;  // time constant of the string's decay
constexpr double EDGE_S = 0.005; // fade in and out of each note, against clicks

}  // namespace

float BassLine::next() {
  const double noteLen = NOTE_S * rate_;
  const int64_t phrase = int64_t(std::size(NOTES) * noteLen + REST_S * rate_);
  const int64_t i = n_;
  n_ = (n_ + 1) % phrase;
  const size_t note = size_t(double(i) / noteLen);
  if (note >= std::size(NOTES)) return 0.0f;
  const double t = (double(i) - double(note) * noteLen) / rate_;
  const double f = NOTES[note];
  const double edge = std::fmin(1.0, std::fmin(t, NOTE_S - t) / EDGE_S);
  // A plucked string: strong fundamental, weaker second and third harmonics.
  const double w = 2 * PI * f * t;
  const double tone = (std::sin(w) + 0.5 * std::sin(2 * w) + 0.25 * std::sin(3 * w)) / 1.75;
  return float(PEAK * edge * std::exp(-t / DECAY_S) * tone);
}

}  // namespace mvpreview
