#include "process.h"

#include "builder.h"
#include "engine.h"
#include "events.h"
#include "ftz.h"
#include "instance.h"
#include "render.h"
#include "mv/amp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// The setting's nine knobs and six switches in the order of SETTING_KNOBS and
// SETTING_SWITCHES.
constexpr double mv::Setting::*KNOB_FIELD[9] = {
    &mv::Setting::volume, &mv::Setting::treble,    &mv::Setting::hiMid,
    &mv::Setting::loMid,  &mv::Setting::bass,      &mv::Setting::boost,
    &mv::Setting::biAmpFreq, &mv::Setting::hiMaster, &mv::Setting::loMaster,
};
constexpr bool mv::Setting::*SWITCH_FIELD[6] = {
    &mv::Setting::pad,     &mv::Setting::loCut,   &mv::Setting::midContour,
    &mv::Setting::hiBoost, &mv::Setting::boostOn, &mv::Setting::biAmp,
};

// Fade lengths in seconds: around an amp swap, before a switch change and after it.
constexpr double SWAP_FADE = 0.003;
constexpr double SWITCH_FADE_IN = 0.004;
// Samples of silence between the fade-out before a switch change and the fade-in after
// it, so the circuit's step response to the new topology is not heard.
constexpr int32_t SWITCH_HOLD = 30;
// Silence thresholds of the idle detection: input and amp output magnitudes, and the
// time they must hold.
constexpr float SILENT_IN = 1e-6f;
constexpr float SILENT_OUT = 3e-4f;
constexpr double IDLE_AFTER = 2.0;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A silence longer than this between two blocks, or three blocks' worth when that is
// longer, is a pause.
constexpr double PAUSE_AFTER = 0.2;

int32_t samplesOf(double seconds, double sr) { return int32_t(std::max(1L, std::lround(seconds * sr))); }

// Switches and selectors whose change alters the circuit's topology or the routing of
// the outputs are faded; the speaker, output and input-reference choices crossfade or
// scale on their own, and the oversampling factor goes through the builder.
bool fadedChange(int id) {
  return PD[id].names && id != P_SPEAKER && id != P_OVERSAMPLING && id != P_OUTPUT && id != P_INPUT_REF &&
         id != P_OFFLINE_4X;
}

// Samples off .. off + n of channel ch of a port as floats; a missing channel reads as
// silence.
void readChannel(const clap_audio_buffer_t &port, uint32_t ch, float *dst, uint32_t off, uint32_t n) {
  if (port.data32) {
    if (ch < port.channel_count && port.data32[ch]) {
      std::memcpy(dst, port.data32[ch] + off, n * sizeof(float));
      return;
    }
  } else if (port.data64) {
    if (ch < port.channel_count && port.data64[ch]) {
      for (uint32_t i = 0; i < n; ++i) dst[i] = float(port.data64[ch][off + i]);
      return;
    }
  }
  std::fill(dst, dst + n, 0.0f);
}

void writeChannel(const clap_audio_buffer_t &port, uint32_t ch, const float *src, uint32_t off, uint32_t n) {
  if (port.data32) {
    if (port.data32[ch]) std::memcpy(port.data32[ch] + off, src, n * sizeof(float));
  } else if (port.data64) {
    if (port.data64[ch])
      for (uint32_t i = 0; i < n; ++i) port.data64[ch][off + i] = double(src[i]);
  }
}

// At 1x an amp's output goes through a delay line that matches the resampler's delay
// at 2x and 4x.
void delayAt1x(const mv::Amp *amp, float *x, uint32_t count, float *delay, int32_t &pos) {
  if (amp->os != 1) return;
  for (uint32_t i = 0; i < count; ++i) {
    float out = delay[pos];
    delay[pos] = x[i];
    x[i] = out;
    pos = pos == LATENCY - 1 ? 0 : pos + 1;
  }
}

// Runs one amp in place.
void runAmp(mv::Amp *amp, float *x, uint32_t count, float *delay, int32_t &pos) {
  amp->process(x, int(count));
  delayAt1x(amp, x, count, delay, pos);
}

float peakOf(const float *x, uint32_t n) {
  float pk = 0;
  for (uint32_t i = 0; i < n; ++i) pk = std::max(pk, std::fabs(x[i]));  // NaN never wins
  return pk;
}

}  // namespace

// Whether the host paused before this block of n samples. With the host's sample clock
// (steady_time), a pause is a gap in it: the clock advanced by more than the samples
// processed since the last call. Only a host without that clock is judged by the wall
// clock, so that a slow offline render never counts as a pause.
bool AudioEngine::paused(int64_t steadyTime, uint32_t n) {
  const double limit = std::max(3.0 * n / P.sampleRate, PAUSE_AFTER);
  if (steadyTime >= 0) {
    const int64_t expected = nextSteadyTime;
    nextSteadyTime = steadyTime + int64_t(n);
    // A clock that goes back has restarted: a new stream, not a pause.
    return expected >= 0 && double(steadyTime - expected) > (limit - double(n) / P.sampleRate) * P.sampleRate;
  }
  nextSteadyTime = -1;
  return lastProcessEnd != 0 && double(nowNs() - lastProcessEnd) * 1e-9 > limit;
}

void AudioEngine::startRamp(int32_t len, int32_t dir, int32_t hold) {
  rampLen = len;
  rampPos = 0;
  rampDir = dir;
  rampHold = hold;
}

void AudioEngine::takeParams() {
  for (int i = 0; i < N_PARAMS; ++i) applied[i] = P.params[i].load();
}

void AudioEngine::clearDelays() {
  std::fill(std::begin(delayL), std::end(delayL), 0.0f);
  std::fill(std::begin(delayR), std::end(delayR), 0.0f);
  delayPosL = delayPosR = 0;
}

// The pending pair replaces ampL, spare and ampR; the old ones go back to the main
// thread. The right amp takes the left one's state when it is next needed, in storage
// of the same sizes.
void AudioEngine::swapIn() {
  AmpPair *pair = pending;
  pending = nullptr;
  std::swap(ampL, pair->amp);
  std::swap(spare, pair->spare);
  std::swap(ampR, pair->right);
  retire(&P, pair);
  // Factor before buildBusy: pl_main must never see the build finished while the old
  // factor still shows, or it would start the same build again.
  P.osFactor.exchange(ampL->os);
  chIdentical = rFollowsL = true;
  P.paramsDirty.exchange(true);
  P.silentSamples.exchange(0);
  clearDelays();
  P.buildBusy.exchange(false);
  ask_main(&P);
  // While idle the output is silent anyway: no fade-in to delay the next note.
  if (P.idle.load())
    startRamp(0, 0, 0);
  else
    startRamp(samplesOf(SWAP_FADE, P.sampleRate), +1, 0);
  // The new amp was settled at the neutral setting: it starts at the current one, as
  // after a reset, instead of gliding there audibly. A reset due in this block does the
  // same anyway. (Last, so that running out of memory here still leaves a fade-in.)
  if (!P.resetReq.load()) {
    P.applyTo(ampL, true);
    takeParams();
  }
}

// Adopts a freshly built pair, and swaps it in once its fade-out is
// over (at once when a reset is due anyway or the output is idle). A pair waits while
// any fade runs: a fade-out begun in the middle of a fade-in would start at full gain.
// A reset due in this block swaps without a fade, so then a running fade is no obstacle
// (an offline render asked for in the middle of a fade starts at once with its amp).
void AudioEngine::handOver() {
  if (!pending && ((!switchFadePending && rampDir == 0) || P.resetReq.load())) {
    if (AmpPair *pair = P.ready.exchange(nullptr)) {
      if (pair->amp->os == wantedFactor(&P)) {
        pending = pair;
        startRamp(samplesOf(SWAP_FADE, P.sampleRate), -1, 0);
      } else {
        // Built for a factor that is no longer wanted: drop it and build again.
        retire(&P, pair);
        P.buildBusy.exchange(false);
        ask_main(&P);
      }
    }
  }
  if (pending && ((rampDir < 0 && rampPos >= rampLen) || P.resetReq.load() || P.idle.load()))
    swapIn();
}

// The left amp becomes pristine with the current parameters; all fades, delays and the
// output gain smoothing start over.
void AudioEngine::resetAmps() {
  *ampL = *spare;
  P.applyTo(ampL, true);
  P.paramsDirty.exchange(false);
  switchFadePending = false;
  startRamp(0, 0, 0);
  takeParams();
  clearDelays();
  chIdentical = rFollowsL = true;
  P.silentSamples.exchange(0);
  P.idle.exchange(false);
  outGain = outGainOf(P.params[P_OUT_LEVEL].load());
  curGain = -1;
  // The reset consumed the dirty flag: a new factor that arrived with this block must
  // still start its build.
  askRebuild(&P);
}

void AudioEngine::applyNow() {
  takeParams();
  P.applyTo(ampL, false);
  if (!rFollowsL && ampR) P.applyTo(ampR, false);
}

// Parameter changes. Switch changes wait behind a fade-out; everything else goes
// into the amps at once (knobs as the target they glide to).
void AudioEngine::takeChanges() {
  if (!switchFadePending) {
    bool fade = false;
    if (rampDir == 0 && curGain >= 0 && !P.idle.load()) {
      for (int id = 0; id < N_PARAMS && !fade; ++id)
        fade = fadedChange(id) && !(P.params[id].load() == applied[id]);  // NaN counts as a change
    }
    if (fade) {
      switchFadePending = true;
      startRamp(samplesOf(SWAP_FADE, P.sampleRate), -1, 0);
    } else {
      applyNow();
    }
  }
  outGain = outGainOf(P.params[P_OUT_LEVEL].load());
  P.silentSamples.exchange(0);
  askRebuild(&P);
}

// Split outputs: the left amp, fed with the left input, drives the left channel with
// its 300 W amp and the right channel with its 100 W amp; the right amp rests.
void AudioEngine::runSplit(float *L, float *R, uint32_t count) {
  ampL->process(L, int(count), R);
  delayAt1x(ampL, L, count, delayL, delayPosL);
  delayAt1x(ampL, R, count, delayR, delayPosR);
}

// Scales the input so that the loudest sample so far reaches full scale.
void AudioEngine::normaliseInput(float *L, float *R, uint32_t n, bool stereo) {
  if (P.peakResetReq.exchange(false)) P.inPeak.exchange(P.peakStart.load());
  double I = P.inPeak.load();
  auto gainOf = [](double peak) { return peak < AUTO_REF_MIN ? 1.0 / AUTO_REF_MIN : 1.0 / peak; };
  double gain = gainOf(I);  // changes only with I
  for (uint32_t i = 0; i < n; ++i) {
    double a = std::fabs(double(L[i]));
    if (stereo) a = std::max(a, std::fabs(double(R[i])));
    if (std::isfinite(a) && a > I) {
      I = std::min(a, AUTO_REF_MAX);
      gain = gainOf(I);
    }
    L[i] = float(L[i] * gain);
    if (stereo) R[i] = float(R[i] * gain);
  }
  P.inPeak.exchange(I);
}

// Smoothed output gain times the fade envelope. split is the sample where the
// switches were applied, or -1.
void AudioEngine::applyGain(float *L, float *R, uint32_t n, bool stereo, int64_t split) {
  const double sr = P.sampleRate;
  const double target = outGain;
  double g = curGain >= 0 ? curGain : target;
  const double c = 1 - std::exp(-1 / (0.02 * sr));
  for (uint32_t j = 0; j < n; ++j) {
    g += (target - g) * c;
    double K;
    if (int64_t(j) == split) {
      startRamp(samplesOf(SWITCH_FADE_IN, sr), +1, SWITCH_HOLD);
      K = 0;
    } else if (rampDir == 0) {
      K = g;
    } else if (rampHold > 0) {
      --rampHold;
      K = 0;
    } else {
      double w = 1;
      if (rampPos < rampLen) {
        w = 0.5 - 0.5 * std::cos(std::numbers::pi * rampPos / rampLen);
        ++rampPos;
      }
      if (rampDir < 0) {
        K = (1 - w) * g;
      } else {
        K = w * g;
        if (rampPos >= rampLen) rampDir = 0;
      }
    }
    L[j] = float(L[j] * K);
    if (stereo) R[j] = float(R[j] * K);
  }
  curGain = g;
}

// Every 100 ms the amps' peak holds become the meter readings.
void AudioEngine::publishMeters(uint32_t n, bool processR) {
  meterCount += int32_t(n);
  if (meterCount < P.sampleRate / 10) return;
  meterCount = 0;
  double p[N_METERS] = {};
  for (mv::Amp *a : {ampL, processR ? ampR : nullptr}) {
    if (!a) continue;
    double *hold[N_METERS] = {&a->peakIn, &a->peakEq, &a->peakBoost, &a->peak300, &a->peak100};
    for (int k = 0; k < N_METERS; ++k) {
      p[k] = std::max(p[k], *hold[k]);
      *hold[k] = 0;
    }
  }
  const double limit = ampL->parts.opSwing;
  // Input and EQ drive as fractions of the op-amp swing, the boost drain swing over 6 V,
  // and the power amps' sine power into 4 and 8 ohms.
  P.meters[0].exchange(p[0] / limit);
  P.meters[1].exchange(p[1] / limit);
  P.meters[2].exchange(p[2] / 6);
  P.meters[3].exchange(p[3] * p[3] * 0.5 * 0.25);
  P.meters[4].exchange(p[4] * p[4] * 0.5 * 0.125);
}

// Samples off .. off + n of the block, with the parameter changes up to off applied:
// the hand-over, reset and changes due, then the audio.
void AudioEngine::span(const clap_process_t *process, uint32_t off, uint32_t n) {
  const double sr = P.sampleRate;
  float *L = bufL.data(), *R = bufR.data();
  const clap_audio_buffer_t &in = process->audio_inputs[0];
  const clap_audio_buffer_t &out = process->audio_outputs[0];
  const bool stereo = in.channel_count >= 2 && out.channel_count >= 2;
  // The right output channel carries R: a second amp, the 100 W amp of a split output,
  // or a copy of the left channel.
  const bool twoOut = out.channel_count >= 2;

  handOver();

  if (P.resetReq.exchange(false) && spare) resetAmps();

  if (P.paramsDirty.exchange(false)) takeChanges();

  // Input capture and channel tracking.
  const int64_t t0 = nowNs();
  readChannel(in, 0, L, off, n);
  readChannel(in, in.channel_count >= 2 ? 1 : 0, R, off, n);
  // Split outputs take the left input alone, like a mono output does.
  const bool oneSource = !stereo || (twoOut && ampL->splitOn);
  bool processR = false, checkConverge = false;
  if (oneSource) {
    chIdentical = rFollowsL = true;
  } else if (std::memcmp(L, R, n * sizeof(float)) == 0) {
    processR = !chIdentical;
    checkConverge = true;
  } else {
    chIdentical = false;
    if (rFollowsL) {
      *ampR = *ampL;
      std::copy(std::begin(delayL), std::end(delayL), std::begin(delayR));
      delayPosR = delayPosL;
      rFollowsL = false;
    }
    processR = true;
  }

  const float inPk = std::max(peakOf(L, n), peakOf(R, n));
  if (P.idle.load() && inPk >= SILENT_IN) {
    P.idle.exchange(false);
    P.silentSamples.exchange(0);
  }
  if (P.idle.load()) {
    // Exact zeros and no amp work until the player plays again. Nothing is heard, so the
    // output gain need not glide: a level changed meanwhile applies from the first note
    // instead of starting it at the old level.
    curGain = outGain;
    std::fill(L, L + n, 0.0f);
    for (uint32_t c = 0; c < out.channel_count; ++c) writeChannel(out, c, L, off, n);
    return;
  }

  if (autoReference(P.params[P_INPUT_REF].load())) normaliseInput(L, R, n, !oneSource);

  // The one place where the amps' outputs are routed to L and R. (A switch change in
  // the middle of the block may change the routing from one span to the next.)
  auto runSpan = [&](uint32_t start, uint32_t count) {
    if (twoOut && ampL->splitOn) {
      runSplit(L + start, R + start, count);
      return;
    }
    runAmp(ampL, L + start, count, delayL, delayPosL);
    if (processR)
      runAmp(ampR, R + start, count, delayR, delayPosR);
    else if (twoOut)
      std::memcpy(R + start, L + start, count * sizeof(float));
  };
  int64_t split = -1;
  if (!switchFadePending) {
    runSpan(0, n);
  } else {
    // The old switches run to the end of the fade-out, the new ones from there on.
    int64_t m = std::min<int64_t>(rampLen - rampPos, n);
    if (m > 0) runSpan(0, uint32_t(m));
    if (m < int64_t(n)) {
      switchFadePending = false;
      applyNow();
      split = std::max<int64_t>(m, 0);
      runSpan(uint32_t(split), uint32_t(n - split));
    }
  }

  if (processR && checkConverge) {
    bool same = true;
    for (uint32_t i = 0; i < n && same; ++i) same = std::fabs(L[i] - R[i]) <= 1e-7f;
    if (same) chIdentical = rFollowsL = true;
  }

  const double load = double(nowNs() - t0) * 1e-9 / (n / sr);
  P.cpuLoad.exchange(0.9 * P.cpuLoad.load() + 0.1 * load);

  float outPk = peakOf(L, n);
  if (twoOut) outPk = std::max(outPk, peakOf(R, n));

  applyGain(L, R, n, twoOut, split);

  for (uint32_t c = 0; c < out.channel_count; ++c) writeChannel(out, c, twoOut && c == 1 ? R : L, off, n);

  publishMeters(n, processR);

  if (inPk < SILENT_IN && outPk < SILENT_OUT) {
    if (P.buildBusy.load())
      P.silentSamples.exchange(0);
    else
      P.silentSamples.exchange(P.silentSamples.load() + n);
  } else {
    P.silentSamples.exchange(0);
  }
  if (P.silentSamples.load() >= int64_t(IDLE_AFTER * sr) && !P.idle.load()) {
    P.idle.exchange(true);
    P.cpuLoad.exchange(0.0);
    for (auto &m : P.meters) m.exchange(0.0);
  }
}

// One block: editor gestures out, then the spans between parameter events.
void AudioEngine::block(const clap_process_t *process) {
  emit_gui(&P, process->out_events);
  const uint32_t n = process->frames_count;
  // No amp yet (never activated, or not yet built) or no ports: silence.
  if (!ampL || process->audio_inputs_count == 0 || process->audio_outputs_count == 0 ||
      !process->audio_inputs || !process->audio_outputs || bufL.empty()) {
    apply_events(&P, process->in_events);
    zeroOut(process);
    return;
  }
  if (n == 0) {
    apply_events(&P, process->in_events);
    return;
  }

  // A pause (transport stopped): the circuit's state belongs to audio long gone, so
  // start afresh. Noted before the hand-over: a pair waiting for its fade-out is then
  // swapped in at once, as for any reset, instead of waiting for a fade that the reset
  // cancels.
  if (!P.offline.load() && paused(process->steady_time, n) && !P.idle.load()) P.resetReq.exchange(true);

  // The block in spans from one parameter event's time to the next, so that every change
  // applies at its own sample; a block without events is one span. A span is never
  // longer than the scratch buffers: a block longer than the host announced at
  // activation is served in pieces.
  const uint32_t room = uint32_t(std::min<size_t>(bufL.size(), bufR.size()));
  uint32_t next = 0;
  for (uint32_t at = 0; at < n;) {
    const uint32_t event = apply_events_until(&P, process->in_events, next, at);
    const uint32_t end = std::min({n, event, at + room});
    span(process, at, end - at);
    at = end;
  }
  // Events the host placed past the block's end take effect at its end.
  apply_events_until(&P, process->in_events, next, UINT32_MAX);
}

mv::Setting Plugin::wantedSetting() const {
  mv::Setting s;
  for (int k = 0; k < 9; ++k) s.*KNOB_FIELD[k] = knobPos(params[SETTING_KNOBS[k]].load());
  for (int k = 0; k < 6; ++k) s.*SWITCH_FIELD[k] = isOn(params[SETTING_SWITCHES[k]].load());
  s.taper = taperOf(params[P_TAPER].load());
  return s;
}

void Plugin::applyTo(mv::Amp *amp, bool full) {
  amp->inScale = instrumentVolts(params[P_INST_LEVEL].load());
  amp->speakerOn = isOn(params[P_SPEAKER].load());
  amp->clipOn = isOn(params[P_POWER].load());
  amp->directOn = isOn(params[P_OUTPUT].load());
  amp->splitOn = isOn(params[P_SPLIT].load());
  const mv::Setting s = wantedSetting();
  amp->target = s;
  // Switches and taper take effect at once; the knobs keep gliding at the amp's pace.
  const mv::Setting &cur = amp->core.setting;
  bool topology = s.taper != cur.taper;
  for (int k = 0; k < 6; ++k) topology = topology || s.*SWITCH_FIELD[k] != cur.*SWITCH_FIELD[k];
  if (topology) {
    mv::Setting now = s;
    for (int k = 0; k < 9; ++k) now.*KNOB_FIELD[k] = cur.*KNOB_FIELD[k];
    amp->core.apply(now);
  }
  if (full) {
    amp->core.apply(s);
    amp->speakerMix = amp->speakerOn ? 1 : 0;
    amp->directMix = amp->directOn ? 1 : 0;
    amp->ctrlCount = 0;
  }
}

void zeroOut(const clap_process_t *process) {
  uint32_t n = process->frames_count;
  for (uint32_t p = 0; p < process->audio_outputs_count && process->audio_outputs; ++p) {
    const clap_audio_buffer_t &port = process->audio_outputs[p];
    for (uint32_t c = 0; c < port.channel_count; ++c) {
      if (port.data32) {
        if (port.data32[c]) std::memset(port.data32[c], 0, n * sizeof(float));
      } else if (port.data64) {
        if (port.data64[c]) std::memset(port.data64[c], 0, n * sizeof(double));
      }
    }
  }
}

void AudioEngine::process(const clap_process_t *process) {
  FtzScope ftz;
  try {
    block(process);
  } catch (...) {
    zeroOut(process);
  }
  lastProcessEnd = nowNs();
}

clap_process_status pl_process(const clap_plugin_t *plugin, const clap_process_t *process) {
  if (process) toPlugin(plugin)->audio.process(process);
  return CLAP_PROCESS_CONTINUE;
}
