// One running amplifier channel: oversampled circuit, power amps, speaker.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mv/core.h"
#include "mv/parts.h"

namespace mv {

// Digital filter of order 0-4 in transposed direct form II; order 0 passes
// the input through.
struct Iir {
  int32_t order = 0;
  double b[5] = {};               // numerator
  double a[5] = {1, 0, 0, 0, 0};  // denominator, a[0] = 1
  double z[5] = {};               // state

  double run(double x) {
    if (order == 0) return x;
    const double y = b[0] * x + z[0];
    for (int32_t k = 1; k < order; ++k) z[k - 1] = b[k] * x + z[k] - a[k] * y;
    z[order - 1] = b[order] * x - a[order] * y;
    return y;
  }
  void clear() {
    for (double& s : z) s = 0;
  }
};

// Discretises the analog prototype H(s) = sum num[k] s^k / sum den[k] s^k
// (coefficients in ascending powers, `order` + 1 each) by the bilinear
// transform s = K (1 - 1/z) / (1 + 1/z), without prewarping.
Iir bilinear(int32_t order, const double* num, const double* den, double K);

// A power amplifier: closed-loop gain network and soft clipping.
struct PowerAmp {
  Iir gain;            // closed-loop response
  double limit = 49;   // output ceiling, volts
  double knee = 44;    // onset of soft clipping, volts
};

// Soft clipping: unchanged up to the knee, then a tanh curve that approaches
// the limit with the slope continuous at the knee.
inline double softClip(double a, double knee, double limit) {
  const double m = std::abs(a);
  if (!(m > knee)) return a;
  const double w = limit - knee;
  const double c = knee + w * std::tanh((m - knee) / w);
  return a < 0 ? -c : c;
}

// Corner of the output coupling, hertz: a first-order high-pass at the host
// rate that passes no DC or sub-audio offset to the outputs, as the coupled
// output of a real amplifier does.
inline constexpr double OUT_COUPLING_HZ = 3.0;

// Orders of the speaker's filters: vented box, voice coil, cone.
inline constexpr int32_t SPK_BOX_ORDER = 4, SPK_COIL_ORDER = 1, SPK_CONE_ORDER = 2;

// Coefficient pairs of a filter of the given order: b[0..order] then
// a[1..order], each value twice in a row so that one aligned load fills both
// lanes of a vector.
constexpr int32_t pairCount(int32_t order) { return 2 * (2 * order + 1); }
// Where each filter's pairs start in Amp::coefPairs, after the power amps'
// first-order response: the speaker's box, coil and cone; and their total.
inline constexpr int32_t PAIRS_BOX = pairCount(1), PAIRS_COIL = PAIRS_BOX + pairCount(SPK_BOX_ORDER),
                         PAIRS_CONE = PAIRS_COIL + pairCount(SPK_COIL_ORDER),
                         PAIRS_TOTAL = PAIRS_CONE + pairCount(SPK_CONE_ORDER);

// Host-rate latency of the resampler at factors 2 and 4, in samples.
inline constexpr int32_t RESAMPLER_DELAY = 31;

// One running amplifier for one channel. A plain value: copies are deep and
// independent. Fields marked "plugin" are written by the owner between blocks.
struct Amp {
  double fs = 48000;        // host sample rate, hertz
  int32_t os = 1;           // oversampling factor 1, 2 or 4
  Core core;                // running circuit at fs * os
  Parts parts;
  Setting target;           // plugin: knobs glide toward it
  bool initDone = false;    // before init, process outputs silence
  int32_t ctrlCount = 0;    // plugin: host samples since the last glide update
  double inScale = 0.1;     // plugin: volts at digital full scale
  bool speakerOn = false;   // plugin: speaker model selected
  bool clipOn = true;       // plugin: power amps clip
  bool directOn = false;    // plugin: direct output instead of the speaker outputs
  double speakerMix = -1;   // plugin: speaker crossfade 0-1
  double directMix = -1;    // plugin: direct-output crossfade 0-1
  bool splitOn = false;     // plugin: process with a second buffer gets the 300 W amp in the
                            //   first and the 100 W amp in the second, each on its own speaker
  PowerAmp pa300;           // 300 W amp (low band in bi-amp mode)
  PowerAmp pa100;           // 100 W amp (high band in bi-amp mode)
  Iir spkBox;               // vented-box high-pass  } the speaker's filters; run1 keeps
  Iir spkCoil;              // voice-coil low-pass   } their state in spkState
  Iir spkCone;              // cone low-pass         }
  Iir outCoupling;          // output coupling high-pass, host rate
  Iir outCoupling100;       // the same coupling on the 100 W amp alone
  // State of the speaker's filters, which run on two signals at once, pairs
  // of values: the first of a pair for both amps summed, the second for the
  // 100 W amp alone. The box's state, then the coil's, then the cone's.
  alignas(16) double spkState[2 * (SPK_BOX_ORDER + SPK_COIL_ORDER + SPK_CONE_ORDER)] = {};
  // The power amps' and the speaker's coefficients as run1 reads them, each
  // value twice in a row, set by init from pa300.gain (the same as pa100.gain),
  // spkBox, spkCoil and spkCone in that order: b[0..order], then a[1..order].
  alignas(16) double coefPairs[PAIRS_TOTAL] = {};
  double peakIn = 0;        // peak-hold meters, raised here, cleared by the plugin:
  double peakEq = 0;        //   input stage, EQ stages, boost swing (volts),
  double peakBoost = 0;     //   and the power-amp outputs (volts)
  double peak300 = 0;
  double peak100 = 0;
  int32_t nTaps = 0;            // resampling filter length; 0 at factor 1
  std::vector<double> taps;     // resampling filter
  std::vector<double> poly;     // interpolator: the filter times os, os phases per tap, 32 taps
  std::vector<double> upHist;   // interpolator history, 32 values stored twice
  std::vector<double> downHist; // decimator history, nTaps values stored twice
  std::vector<double> downHist300, downHist100;  // the same for the split outputs
  int32_t upPos = 0;
  int32_t downPos = 0;
  Core snapshot;                // settled core taken at the end of init, for resets
  int32_t muteCount = 0;        // host samples in which a divergence does not reset again

  // Compiles and settles the circuit for host rate fs and factor os. Slow: runs
  // half a second of simulated time. cancel, when given, is polled during the
  // warm-up and stops it when set; the amp must then be discarded.
  void init(double fs, int32_t os, const Parts& parts, const Setting& setting,
            const std::atomic<bool>* cancel = nullptr);

  // Processes count host-rate samples in place (digital units). With splitOn and a
  // second buffer, buffer receives the 300 W amp and second the 100 W amp; otherwise
  // buffer receives both amps summed and second is not touched.
  void process(float* buffer, int count, float* second = nullptr);

  double out300 = 0, out100 = 0;  // the two amps' own outputs of the last run1

 private:
  // One oversampled sample: instrument volts in, digital output out (both amps
  // summed); the two amps' own outputs are left in out300 and out100.
  double run1(double x);
  bool fading = false;  // a mix is away from its goal: set by process, ended by run1
  bool awayFromGoals() const;
  void glide();
  void reset();
};

}  // namespace mv
