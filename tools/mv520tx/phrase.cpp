#include "phrase.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace mvtool {

namespace {

// One note of the riff on a grid of sixteenths. A note sounds until the finger mutes it
// at the end of its length.
struct Note {
  int step;     // start, in sixteenths from the beginning
  int len;      // length in sixteenths
  int midi;     // pitch; 28 is the open low E string (41.2 Hz), 33 the open A (55 Hz)
  double vel;   // attack strength 0-1
  bool ghost;   // a muted, percussive ghost note
};

// 120 bpm: a sixteenth lasts 125 ms, four bars make eight seconds.
constexpr double STEP = 0.125;

const Note RIFF[] = {
    // Bar 1: driving eighths on E, up to G and A, walking to B.
    {0, 3, 28, 1.00, false}, {3, 1, 28, 0.30, true}, {4, 2, 28, 0.70, false}, {6, 2, 28, 0.60, false},
    {8, 2, 31, 0.75, false}, {10, 3, 33, 0.95, false}, {13, 1, 33, 0.30, true}, {14, 2, 35, 0.70, false},
    // Bar 2: E with an octave jump and a line down through D, B, A, G.
    {16, 3, 28, 1.00, false}, {19, 1, 28, 0.30, true}, {20, 2, 40, 0.80, false}, {22, 2, 28, 0.60, false},
    {24, 2, 38, 0.70, false}, {26, 2, 35, 0.70, false}, {28, 2, 33, 0.80, false}, {30, 2, 31, 0.65, false},
    // Bar 3: the same figure on A, climbing back to E.
    {32, 3, 33, 1.00, false}, {35, 1, 33, 0.30, true}, {36, 2, 33, 0.70, false}, {38, 2, 33, 0.60, false},
    {40, 2, 36, 0.75, false}, {42, 2, 38, 0.85, false}, {44, 2, 28, 0.90, false}, {46, 1, 28, 0.30, true},
    {47, 1, 31, 0.60, false},
    // Bar 4: a long accented low E, muted half a second before the end.
    {48, 12, 28, 1.00, false},
};

// A fixed-seed generator, so the phrase is the same on every run.
struct Lcg {
  uint32_t state = 0x2545f491u;
  // Uniform in [-1, 1).
  double next() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 23) - 1.0;
  }
};

double hzOf(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Where the finger plucks and where the pickup sits, as fractions of the string length
// from the bridge: harmonics with a node at either point are weak.
constexpr double PLUCK_AT = 0.22;
constexpr double PICKUP_AT = 0.1;
// Stiffness of a wound bass string stretches the overtones: f_n = n f0 sqrt(1 + B n^2).
constexpr double INHARMONICITY = 1.5e-4;
// A finger resting on the string ends a note with this time constant, in seconds.
constexpr double MUTE_TAU = 0.03;

// Adds one plucked note to `out`, starting at `t0` seconds and muted at `tEnd`.
void addNote(std::vector<double> &out, double sr, const Note &note, double t0, double tEnd, double vel, Lcg &rng) {
  const double f0 = hzOf(note.midi);
  const size_t first = size_t(std::max(0.0, std::round(t0 * sr)));
  const size_t muteAt = size_t(std::round(tEnd * sr));
  const size_t last = std::min(out.size(), muteAt + size_t(10 * MUTE_TAU * sr));
  if (first >= last) return;
  const double amp = note.ghost ? 0.35 * vel : vel;
  // Harder attacks are brighter: the spectrum falls more slowly with harmonic number.
  const double slope = note.ghost ? 2.2 : 1.9 - 0.6 * vel;
  const double fTop = std::min(0.45 * sr, 6000.0);
  const double attack = (note.ghost ? 0.001 : 0.002) * sr;  // onset ramp in samples

  std::vector<double> tone(last - first, 0.0);
  for (int n = 1; n <= 60; ++n) {
    const double fn = n * f0 * std::sqrt(1.0 + INHARMONICITY * n * n);
    if (fn > fTop) break;
    const double a = amp * std::sin(M_PI * n * PLUCK_AT) * std::sin(M_PI * n * PICKUP_AT) / std::pow(n, slope);
    // String losses grow with frequency: the low E fundamental rings for seconds, a
    // 1 kHz overtone for a tenth of one. A ghost note is damped by the fretting hand.
    const double sigma = note.ghost ? 35.0 + 2e-5 * fn * fn : 0.35 + 6e-6 * fn * fn;  // 1/s
    const std::complex<double> w = std::exp(-sigma / sr) * std::polar(1.0, 2.0 * M_PI * fn / sr);
    std::complex<double> z = 1.0;
    for (double &s : tone) {
      s += a * z.imag();
      z *= w;
    }
  }

  // The pick (or fingertip) noise: a few milliseconds of band-limited noise, brighter and
  // louder on strong attacks, dull and relatively prominent on ghost notes.
  const double noiseAmp = note.ghost ? 0.12 * vel : 0.12 * vel * vel;
  const double noiseTau = (note.ghost ? 0.004 : 0.0015) * sr;
  const double lp = 1.0 - std::exp(-2.0 * M_PI * (note.ghost ? 700.0 : 3500.0) / sr);
  const double hp = std::exp(-2.0 * M_PI * 150.0 / sr);
  double low = 0.0, prevIn = 0.0, high = 0.0;
  const size_t noiseLen = std::min(tone.size(), size_t(8 * noiseTau));
  for (size_t i = 0; i < noiseLen; ++i) {
    low += lp * (rng.next() - low);
    high = hp * (high + low - prevIn);
    prevIn = low;
    tone[i] += noiseAmp * std::exp(-double(i) / noiseTau) * high;
  }

  for (size_t i = 0; i < tone.size(); ++i) {
    const size_t at = first + i;
    double env = i < attack ? 0.5 - 0.5 * std::cos(M_PI * i / attack) : 1.0;
    if (at > muteAt) env *= std::exp(-double(at - muteAt) / (MUTE_TAU * sr));
    out[at] += env * tone[i];
  }
}

}  // namespace

std::vector<float> bassPhrase(double sampleRate) {
  const size_t frames = size_t(std::lround(PHRASE_SECONDS * sampleRate));
  std::vector<double> mix(frames, 0.0);
  Lcg rng;
  for (const Note &n : RIFF) {
    // A player is a few milliseconds early or late and never hits two notes alike.
    const double t0 = n.step * STEP + 0.004 * rng.next() + 0.005;
    const double tEnd = (n.step + n.len) * STEP - 0.01;
    const double vel = n.vel * (1.0 + 0.05 * rng.next());
    addNote(mix, sampleRate, n, t0, tEnd, vel, rng);
  }
  double peak = 0.0;
  for (double s : mix) peak = std::max(peak, std::abs(s));
  const double gain = peak > 0.0 ? PHRASE_PEAK / peak : 0.0;
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) out[i] = float(mix[i] * gain);
  return out;
}

}  // namespace mvtool
