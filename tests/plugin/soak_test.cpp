// Soak test: the plugin driven for a while by a host that does everything a demanding real
// host does, in an order drawn from a seed. Sessions at changing sample rates with mono and
// stereo ports; 32- and 64-bit, separate and in-place buffers; blocks of 0 to 4096 frames;
// bursts of parameter events with out-of-range, NaN and infinite values on every id and
// storms of oversampling changes, with main-thread callbacks served between blocks; state
// saved and loaded between blocks; resets and stalls; long silences, sudden loud input,
// denormal and non-finite input. Throughout: no crash, no hang, every output sample finite and within
// ten times the output gain, exact silence once idle, parameters always in range, state
// save/load/save byte-identical, and no memory growth from session to session.
//
// The short run is part of the test suite; CI's soak step (tools/dev.sh test soak) adds a
// few seeds over every rate. A long run, with every sample rate:
//   MV_SOAK_SECONDS=3600 MV_SOAK_SEED=12345 MV_SOAK_RATES=all build/tests/plugin_soak_test
// MV_SOAK_RATES also takes a comma-separated list of rates. A failure names its seed, rate
// and setting; the same seed replays the same run (up to the timing of the builder thread,
// of stalls and of the run's end, which follow the clock).
#include "soak_memory.h"
#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using mvhost::AudioBuffers;
using mvhost::SampleSize;
using Clock = std::chrono::steady_clock;

constexpr uint32_t N_PARAMS = 25;
constexpr clap_id P_OVERSAMPLING = 18;
constexpr clap_id P_OUT_LEVEL = 19;
constexpr uint32_t MAX_BLOCK = 4096;
// Output may exceed the output gain by this factor and no more (the amp's full output).
constexpr double OUT_HEADROOM = 10;
// Seconds for which a higher output gain still counts toward the bound after a change.
constexpr double GAIN_MEMORY = 0.5;
// Heap growth allowed between the first and any later session end.
constexpr size_t HEAP_SLACK = 1 << 20;
// A host call that has not returned after this long is a hang.
constexpr double HANG_SECONDS = 300;

const std::vector<double> ALL_RATES = {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
// Each new (rate, oversampling) pair costs a full amp initialisation: the short run keeps
// to two rates.
const std::vector<double> SHORT_RATES = {44100, 48000};

struct Options {
  double seconds = 12;
  uint64_t seed = 1;
  std::vector<double> rates = SHORT_RATES;
};

Options options() {
  Options o;
  if (const char *s = std::getenv("MV_SOAK_SECONDS")) o.seconds = std::atof(s);
  if (const char *s = std::getenv("MV_SOAK_SEED")) o.seed = std::strtoull(s, nullptr, 10);
  if (const char *s = std::getenv("MV_SOAK_RATES"); s && *s) {
    if (std::string(s) == "all") {
      o.rates = ALL_RATES;
    } else {
      o.rates.clear();
      std::stringstream list(s);
      for (std::string item; std::getline(list, item, ',');) o.rates.push_back(std::atof(item.c_str()));
    }
  }
  return o;
}

const mvhost::Library &plugin() {
  static std::unique_ptr<mvhost::Library> lib = [] {
    std::string error;
    auto l = mvhost::Library::open(MV_PLUGIN_PATH, &error);
    if (!l) ADD_FAILURE() << "cannot load " << MV_PLUGIN_PATH << ": " << error;
    return l;
  }();
  if (!lib) std::abort();
  return *lib;
}

// Aborts the run when a host call does not come back: a hang must fail the test with its
// seed rather than stall the suite until the outer timeout.
class Watchdog {
 public:
  explicit Watchdog(uint64_t seed) : seed_(seed), thread_([this] { watch(); }) { beat("start"); }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void beat(const char *what) {
    what_.store(what);
    last_.store(Clock::now().time_since_epoch().count());
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(m_);
    while (!cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
      double idle = std::chrono::duration<double>(Clock::now().time_since_epoch() -
                                                  Clock::duration(last_.load()))
                        .count();
      if (idle > HANG_SECONDS) {
        std::fprintf(stderr, "soak seed %llu: no progress for %.0f s in %s\n", (unsigned long long)seed_, idle,
                     what_.load());
        std::abort();
      }
    }
  }

  uint64_t seed_;
  std::atomic<Clock::rep> last_{0};
  std::atomic<const char *> what_{""};
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

enum class Signal { Music, Silence, Loud, Denormal, NonFinite };

class Soak {
 public:
  explicit Soak(const Options &o) : opt_(o), rng_(o.seed), inst_(plugin()), dog_(o.seed) {}

  void run();

 private:
  // Random helpers.
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  uint32_t below(uint32_t n) { return uint32_t(std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_)); }
  bool chance(double p) { return uniform(0, 1) < p; }
  double logUniform(double a, double b) { return std::exp(uniform(std::log(a), std::log(b))); }

  void readRanges();
  void warmUp();
  void startSession(double rate);
  void endSession();
  void scene();
  void newBuffers();

  uint32_t blockSize();
  double eventValue(clap_id id);
  void burst(mvhost::InputEvents &ev, uint32_t frames, int count);
  // One block of `frames` samples (drawn when 0 is not forced). Returns true when every
  // output sample was exactly zero.
  bool block(Signal s, const mvhost::InputEvents *ev = nullptr, int64_t frames = -1);
  void fill(uint32_t n, Signal s);
  bool checkOutput(uint32_t n);
  void checkParams();
  void serveMain(bool drain = false);

  void music(Signal s, double seconds);
  void paramBurst();
  void oversamplingStorm();
  void stateRoundTrip();
  void loadRandomState();
  void silence();
  void wake();
  void resets();
  void stall();

  Options opt_;
  std::mt19937_64 rng_;
  mvhost::Instance inst_;
  Watchdog dog_;
  double min_[N_PARAMS] = {}, max_[N_PARAMS] = {}, def_[N_PARAMS] = {};

  // The running session.
  double rate_ = 0;
  uint32_t maxFrames_ = MAX_BLOCK;
  uint32_t chIn_ = 2, chOut_ = 2;
  std::unique_ptr<AudioBuffers> audio_;
  int64_t now_ = 0;                               // samples processed since activation
  std::deque<std::pair<int64_t, double>> gains_;  // (sample time, linear output gain) history
  double phase_[3] = {};                          // oscillator phases of the test signal
  double freq_[3] = {110, 55.5, 1500};            // their frequencies in hertz
  double level_ = 0.3;                            // signal level of the current scene
  int stereoMode_ = 0;                            // 0 identical channels, 1 different, 2 nearly equal
  int64_t wakeBy_ = -1;                           // sound is due by this sample time (after idle)
  std::string scene_;                             // what the host is doing, for failure reports
  int failures_ = 0;                              // output failures reported so far
  uint32_t lastBlock_ = 0;                        // frames of the last block

  // Figures of the run.
  int sessions_ = 0;
  int64_t blocks_ = 0, events_ = 0, states_ = 0, idles_ = 0, wakes_ = 0, sounding_ = 0;
  double audioSeconds_ = 0;
  size_t heapBase_ = 0, heapMax_ = 0, rssBase_ = 0, rssMax_ = 0;
};

void Soak::readRanges() {
  ASSERT_EQ(inst_.paramCount(), N_PARAMS);
  for (uint32_t id = 0; id < N_PARAMS; ++id) {
    auto info = inst_.paramInfo(id);
    ASSERT_TRUE(info);
    min_[id] = info->min_value;
    max_[id] = info->max_value;
    def_[id] = info->default_value;
  }
}

// Every (rate, oversampling factor) of the run is built once up front: the amp cache then
// holds all it will ever hold, and any later heap growth is a leak.
void Soak::warmUp() {
  for (double rate : opt_.rates)
    for (double os : {0.0, 1.0, 2.0}) {
      dog_.beat("warm-up");
      inst_.setParam(P_OVERSAMPLING, os);
      startSession(rate);
      music(Signal::Music, 0.05);
      endSession();
    }
}

void Soak::startSession(double rate) {
  dog_.beat("activate");
  rate_ = rate;
  chIn_ = chance(0.7) ? 2 : 1;
  chOut_ = chance(0.8) ? chIn_ : 3 - chIn_;
  if (auto *cap = inst_.configurablePorts()) {
    const char *type[3] = {nullptr, CLAP_PORT_MONO, CLAP_PORT_STEREO};
    clap_audio_port_configuration_request_t req[2] = {{true, 0, chIn_, type[chIn_], nullptr},
                                                      {false, 0, chOut_, type[chOut_], nullptr}};
    ASSERT_TRUE(cap->apply_configuration(inst_.plugin(), req, 2));
  } else {
    chIn_ = chOut_ = 2;
  }
  maxFrames_ = chance(0.7) ? MAX_BLOCK : 1 + below(MAX_BLOCK);
  ASSERT_TRUE(inst_.activate(rate, 1, maxFrames_)) << "rate " << rate;
  inst_.startProcessing();
  now_ = 0;
  gains_.clear();
  newBuffers();
  ++sessions_;
}

void Soak::endSession() {
  dog_.beat("deactivate");
  audio_.reset();
  inst_.stopProcessing();
  inst_.deactivate();
  serveMain(true);
  audioSeconds_ += double(now_) / rate_;
}

void Soak::newBuffers() {
  SampleSize size = chance(0.5) ? SampleSize::F32 : SampleSize::F64;
  audio_ = std::make_unique<AudioBuffers>(maxFrames_, std::vector<uint32_t>{chIn_}, std::vector<uint32_t>{chOut_},
                                          size, chance(0.4));
}

// Block sizes a host may use: powers of two, odd and tiny sizes, the maximum, and empty blocks.
uint32_t Soak::blockSize() {
  uint32_t n;
  switch (below(6)) {
    case 0: n = 1u << below(13); break;
    case 1: n = 1 + below(16); break;
    case 2: n = maxFrames_; break;
    case 3: n = chance(0.15) ? 0 : 1 + 2 * below(2048); break;
    default: n = 1 + below(MAX_BLOCK); break;
  }
  return std::min(n, maxFrames_);
}

// A value a host might send for id: mostly sensible, often not.
double Soak::eventValue(clap_id id) {
  double lo = id < N_PARAMS ? min_[id] : 0, hi = id < N_PARAMS ? max_[id] : 1;
  switch (below(12)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return chance(0.5) ? HUGE_VAL : -HUGE_VAL;
    case 2: return lo - logUniform(1e-9, 1e9);
    case 3: return hi + logUniform(1e-9, 1e9);
    case 4: return (chance(0.5) ? 1 : -1) * std::numeric_limits<double>::denorm_min() * double(1 + below(1000));
    case 5: return chance(0.5) ? lo : hi;
    case 6: return std::round(uniform(lo, hi));
    default: return uniform(lo, hi);
  }
}

void Soak::burst(mvhost::InputEvents &ev, uint32_t frames, int count) {
  std::vector<uint32_t> times(count);
  for (uint32_t &t : times) t = frames ? below(frames) : 0;
  std::sort(times.begin(), times.end());  // hosts send events in time order
  static const clap_id BAD_IDS[] = {N_PARAMS, N_PARAMS + 1, 999, 0x7fffffff, CLAP_INVALID_ID};
  // The level the block starts with, until its first event.
  gains_.push_back({now_, std::pow(10.0, inst_.paramValue(P_OUT_LEVEL).value_or(0) / 20)});
  for (uint32_t t : times) {
    clap_id id = chance(0.92) ? below(N_PARAMS) : BAD_IDS[below(5)];
    switch (below(21)) {
      case 0: ev.gesture(id, chance(0.5), t); break;
      case 1: ev.paramValue(id, eventValue(id), t, uint16_t(1 + below(100))); break;  // a foreign event space
      default: {
        const double v = eventValue(id);
        ev.paramValue(id, v, t);
        // Events act at their sample: an output level the block passes through bounds
        // its output too, not only the one it ends with.
        // NaN is ignored by the plugin; an infinity clamps to an end of the range.
        if (id == P_OUT_LEVEL && !std::isnan(v)) {
          const auto info = inst_.paramInfo(P_OUT_LEVEL);
          const double db = info ? std::clamp(v, info->min_value, info->max_value) : v;
          gains_.push_back({now_, std::pow(10.0, db / 20)});
        }
        break;
      }
    }
    ++events_;
  }
}

void Soak::fill(uint32_t n, Signal s) {
  const double TWO_PI = 6.283185307179586;
  for (uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      phase_[k] += TWO_PI * freq_[k] / rate_;
      if (phase_[k] > TWO_PI) phase_[k] -= TWO_PI;
    }
    double l = 0, r = 0;
    switch (s) {
      case Signal::Music:
      case Signal::NonFinite:
        l = level_ * (0.7 * std::sin(phase_[0]) + 0.2 * std::sin(phase_[2]));
        r = stereoMode_ == 1 ? level_ * std::sin(phase_[1]) : (stereoMode_ == 2 ? l * (1 + 1e-7) : l);
        if (s == Signal::NonFinite && chance(0.02)) {
          const double bad[3] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL};
          l = bad[below(3)];
          if (chance(0.5)) r = bad[below(3)];
        }
        break;
      case Signal::Silence: break;
      case Signal::Loud:
        l = std::sin(phase_[0]) > 0 ? level_ : -level_;
        r = stereoMode_ == 1 ? -l : l;
        break;
      case Signal::Denormal: {
        double tiny = audio_->sampleSize() == SampleSize::F32 ? 1e-39 : 1e-310;
        l = chance(0.5) ? tiny : -tiny;
        r = stereoMode_ == 1 ? -l : l;
        break;
      }
    }
    audio_->setIn(0, 0, i, l);
    if (chIn_ > 1) audio_->setIn(0, 1, i, r);
  }
}

// Finite output within ten times the output gain. The amp's own output stays below 10
// (its runaway guard judges the decimated sample). The gain glides to a new value with a
// 20 ms time constant, so the bound is the largest gain of the last half second: 25 time
// constants, after which what is left of the largest step (60 dB) is 1.4e-8 of the new
// gain. A quarter second left up to 0.4 %, more than an output near the guard leaves.
// The float output may round above the double bound by one part in 2^24.
bool Soak::checkOutput(uint32_t n) {
  double g = std::pow(10.0, inst_.paramValue(P_OUT_LEVEL).value_or(0) / 20);
  if (gains_.empty() || gains_.back().second != g) gains_.push_back({now_, g});
  while (gains_.size() > 1 && gains_[1].first < now_ - int64_t(GAIN_MEMORY * rate_)) gains_.pop_front();
  double bound = 0;
  for (auto &e : gains_) bound = std::max(bound, e.second);
  bound *= OUT_HEADROOM * (1 + 1e-6);

  bool zero = true;
  for (uint32_t c = 0; c < chOut_; ++c)
    for (uint32_t i = 0; i < n; ++i) {
      double y = audio_->out(0, c, i);
      if (!std::isfinite(y) || std::fabs(y) > bound) {
        // The first report carries the setting; a run stops after a few.
        ADD_FAILURE() << "output " << y << " at channel " << c << " sample " << i << " of a block of " << n
                      << " (bound " << bound << ", " << now_ << " samples into the session at " << rate_
                      << " Hz, " << chIn_ << " in, " << chOut_ << " out) during " << scene_
                      << (failures_ ? "" : "\nstate:\n" + inst_.saveText().value_or("?"));
        ++failures_;
        return zero;
      }
      zero = zero && y == 0;
    }
  if (!zero) ++sounding_;
  if (wakeBy_ >= 0 && !zero) {
    wakeBy_ = -1;
    ++wakes_;
  } else if (wakeBy_ >= 0 && now_ >= wakeBy_) {
    ADD_FAILURE() << "still silent 0.1 s after loud input followed an idle period";
    wakeBy_ = -1;
  }
  return zero;
}

void Soak::checkParams() {
  for (uint32_t id = 0; id < N_PARAMS; ++id) {
    double v = inst_.paramValue(id).value_or(std::nan(""));
    if (!(v >= min_[id] && v <= max_[id])) ADD_FAILURE() << "parameter " << id << " holds " << v;
  }
}

// A host's event loop: pending main-thread callbacks are served between blocks, though
// not always at once.
void Soak::serveMain(bool drain) {
  dog_.beat("on_main_thread");
  if (drain) {
    for (int i = 0; i < 100 && inst_.host().pumpMainThread(); ++i) {
    }
  } else if (chance(0.7)) {
    inst_.host().pumpMainThread();
  }
}

bool Soak::block(Signal s, const mvhost::InputEvents *ev, int64_t frames) {
  uint32_t n = frames < 0 ? blockSize() : uint32_t(frames);
  audio_->fillOut(std::nan(""));  // any sample the plugin leaves unwritten shows as non-finite
  fill(n, s);                      // after it: in place, the outputs are the inputs
  mvhost::OutputEvents out;
  dog_.beat("process");
  EXPECT_EQ(inst_.process(*audio_, ev, &out, n), CLAP_PROCESS_CONTINUE);
  lastBlock_ = n;
  now_ += n;
  ++blocks_;
  bool zero = checkOutput(n);
  checkParams();
  return zero;
}

void Soak::music(Signal s, double seconds) {
  level_ = s == Signal::Loud ? uniform(1, 8) : logUniform(1e-4, 1.0);
  for (double &f : freq_) f = logUniform(30, 3000);
  stereoMode_ = below(3);
  static const char *const NAMES[] = {"music", "silence", "loud input", "denormal input", "non-finite input"};
  scene_ = std::string(NAMES[int(s)]) + " at level " + std::to_string(level_) + ", " + std::to_string(freq_[0]) +
           " Hz, stereo mode " + std::to_string(stereoMode_);
  int64_t end = now_ + int64_t(seconds * rate_);
  for (int i = 0; i < 400 && now_ < end && !testing::Test::HasFatalFailure(); ++i) {
    if (chance(0.1)) {
      mvhost::InputEvents ev;
      burst(ev, maxFrames_, 1 + below(8));
      block(s, &ev);
    } else {
      block(s);
    }
    serveMain();
  }
}

// Every id, many times, in one block or spread over a few, with all kinds of values.
void Soak::paramBurst() {
  scene_ = "a parameter burst";
  int blocks = 1 + below(6);
  for (int b = 0; b < blocks; ++b) {
    mvhost::InputEvents ev;
    uint32_t n = blockSize();
    burst(ev, n, 1 + below(200));
    if (chance(0.2)) {
      mvhost::OutputEvents out;
      inst_.flush(&ev, &out);  // between blocks, the way a host flushes
      block(Signal::Music);
    } else {
      block(Signal::Music, &ev, n);
    }
    serveMain();
  }
}

// Oversampling flipped block after block: amps are built, superseded and discarded while
// audio keeps running.
void Soak::oversamplingStorm() {
  scene_ = "an oversampling storm";
  int blocks = 5 + below(40);
  for (int b = 0; b < blocks; ++b) {
    mvhost::InputEvents ev;
    ev.paramValue(P_OVERSAMPLING, chance(0.05) ? std::nan("") : double(below(3)));
    ++events_;
    block(Signal::Music, &ev, std::min<uint32_t>(maxFrames_, 1 + below(512)));
    serveMain();
  }
}

void Soak::stateRoundTrip() {
  dog_.beat("state");
  auto first = inst_.saveText();
  ASSERT_TRUE(first);
  ASSERT_TRUE(inst_.loadText(*first));
  auto second = inst_.saveText();
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second) << "save, load and save again changed the state";
  ++states_;
}

// A state from elsewhere: valid lines, lines out of range, malformed lines, in any order.
void Soak::loadRandomState() {
  dog_.beat("state");
  std::string text;
  int lines = below(40);
  for (int i = 0; i < lines; ++i) {
    uint32_t id = chance(0.9) ? below(N_PARAMS) : (chance(0.5) ? 999 : below(2000));
    switch (below(8)) {
      case 0: text += "garbage line\n"; break;
      case 1: text += std::to_string(id) + "=nan\n"; break;
      case 2: text += " " + std::to_string(id) + "=" + std::to_string(eventValue(id)) + " units\r\n"; break;
      default: {
        char line[64];
        std::snprintf(line, sizeof line, "%u=%.17g\n", id, eventValue(id));
        text += line;
      }
    }
  }
  ASSERT_TRUE(inst_.loadText(text));
  checkParams();
  stateRoundTrip();
}

// A long silence: after two seconds the plugin goes idle and from then on writes exact
// zeros until input returns. Idle shows as a run of exact zeros longer than any fade or
// hold of the audio callback.
void Soak::silence() {
  scene_ = "silence";
  serveMain(true);
  int64_t start = now_;
  int64_t idleSince = -1, zeroRun = 0;
  int64_t length = int64_t(uniform(2.5, 4) * rate_);
  auto wallStart = Clock::now();
  while (!testing::Test::HasFatalFailure()) {
    int64_t before = now_;
    bool zero = block(Signal::Silence);
    serveMain();
    zeroRun = zero ? zeroRun + (now_ - before) : 0;
    if (idleSince >= 0) {
      if (!zero) {
        ADD_FAILURE() << "output while idle, " << double(now_ - idleSince) / rate_ << " s after it went quiet";
        return;
      }
      if (now_ - start >= length && now_ - idleSince >= int64_t(0.2 * rate_)) return;
    } else if (zeroRun >= int64_t(0.05 * rate_) && now_ - start >= int64_t(2 * rate_)) {
      idleSince = now_;
      ++idles_;
    } else if (now_ - start > int64_t(10 * rate_) && Clock::now() - wallStart > std::chrono::seconds(30)) {
      double peak = 0;
      for (uint32_t c = 0; c < chOut_; ++c)
        for (uint32_t i = 0; i < lastBlock_; ++i) peak = std::max(peak, std::fabs(audio_->out(0, c, i)));
      ADD_FAILURE() << "no idle after " << double(now_ - start) / rate_ << " s of silence (last block's peak "
                    << peak << ", " << rate_ << " Hz, " << chIn_ << " in, " << chOut_ << " out, "
                    << inst_.host().callbackRequests.load() << " main-thread requests)\nstate:\n"
                    << inst_.saveText().value_or("?");
      return;
    }
  }
}

// Sudden loud input after an idle period, at the default setting (so that no knob at zero
// keeps the amp quiet): sound must come back at once, latency and fade-in aside.
void Soak::wake() {
  ASSERT_TRUE(inst_.loadText(""));
  wakeBy_ = now_ + int64_t(0.1 * rate_);
  music(Signal::Loud, 0.15);
  wakeBy_ = -1;
}

void Soak::resets() {
  dog_.beat("reset");
  switch (below(3)) {
    case 0: inst_.reset(); break;
    case 1:
      inst_.stopProcessing();
      inst_.startProcessing();
      break;
    default: {
      // Deactivate and activate again at the same rate; the buffers may change shape.
      double rate = rate_;
      endSession();
      startSession(rate);
      break;
    }
  }
}

// The host stops calling process for longer than the plugin's pause limit (transport
// stopped, a busy machine), often right after an oversampling change, so that the new
// amp arrives during the pause.
void Soak::stall() {
  if (chance(0.6)) {
    mvhost::InputEvents ev;
    ev.paramValue(P_OVERSAMPLING, double(below(3)));
    ++events_;
    block(Signal::Music, &ev);
    serveMain(true);
  }
  dog_.beat("stall");
  std::this_thread::sleep_for(std::chrono::milliseconds(210 + below(300)));
  if (chance(0.5))
    silence();
  else
    music(Signal::Music, uniform(0.05, 0.2));
}

void Soak::scene() {
  if (chance(0.15)) newBuffers();
  switch (below(21)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: music(Signal::Music, uniform(0.05, 0.5)); break;
    case 6:
    case 7:
    case 8: paramBurst(); break;
    case 9:
    case 10: oversamplingStorm(); break;
    case 11: stateRoundTrip(); break;
    case 12: loadRandomState(); break;
    case 13:
    case 14:
      silence();
      if (chance(0.6)) wake();
      break;
    case 15: music(Signal::Loud, uniform(0.05, 0.3)); break;
    case 16: music(Signal::Denormal, uniform(0.05, 0.3)); break;
    case 17: music(Signal::NonFinite, uniform(0.05, 0.3)); break;
    case 18: stall(); break;
    default: resets(); break;
  }
}

void Soak::run() {
  readRanges();
  if (testing::Test::HasFatalFailure()) return;
  warmUp();
  heapBase_ = heapMax_ = mvtest::heapInUse();
  rssBase_ = rssMax_ = mvtest::residentBytes();

  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt_.seconds));
  while (Clock::now() < end && !testing::Test::HasFatalFailure() && failures_ < 5) {
    startSession(opt_.rates[below(uint32_t(opt_.rates.size()))]);
    int scenes = 2 + below(6);
    for (int s = 0; s < scenes && !testing::Test::HasFatalFailure(); ++s) scene();
    endSession();
    size_t heap = mvtest::heapInUse();
    heapMax_ = std::max(heapMax_, heap);
    rssMax_ = std::max(rssMax_, mvtest::residentBytes());
  }

  std::printf(
      "soak seed %llu: %d sessions, %lld blocks, %.1f s of audio, %lld events, %lld state round trips, %lld idle "
      "periods (%lld woken)\n  heap %.1f MiB after warm-up, at most %+.1f KiB later; resident %.1f MiB, at most %+.1f MiB later\n",
      (unsigned long long)opt_.seed, sessions_, (long long)blocks_, audioSeconds_, (long long)events_,
      (long long)states_, (long long)idles_, (long long)wakes_, heapBase_ / 1048576.0, (double(heapMax_) - double(heapBase_)) / 1024,
      rssBase_ / 1048576.0, (double(rssMax_) - double(rssBase_)) / 1048576.0);
  EXPECT_LE(heapMax_ - heapBase_, HEAP_SLACK) << "heap grew from session to session";
  EXPECT_GT(sounding_, blocks_ / 10) << "the plugin hardly made a sound";
}

TEST(Soak, DemandingHostKeepsEveryPromise) {
  Options o = options();
  SCOPED_TRACE(testing::Message() << "soak seed " << o.seed << " (replay with MV_SOAK_SEED=" << o.seed << ")");
  Soak soak(o);
  soak.run();
}

}  // namespace
