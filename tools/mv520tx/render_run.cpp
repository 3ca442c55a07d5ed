/*
 * Drives one render through a plugin instance: load the starting state, ask for ports matching the
 * input's channels, apply the parameter settings and, when the plugin's reference is automatic,
 * prescale the input to the reference level. It then activates, processes block by block, stops
 * and deactivates. After the input come latency frames of silence so the delayed tail comes out,
 * and the first latency output frames are dropped, so the written length equals the input length.
 * Peaks, samples above full scale, latency, elapsed time and the state used gather in RenderStats
 * along the way.
 */
#include "render_run.h"

#include "fail.h"
#include "plugin/params.h"
#include "plugin/process.h"
#include "plugin/state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace mvtool {

namespace {

uint32_t portChannels(const mvhost::Instance &inst, bool isInput) {
  const clap_plugin_audio_ports_t *ports = inst.audioPorts();
  clap_audio_port_info_t info{};
  // Only port 0 is read as the main port; no ports or a failing get give 0 channels.
  if (!ports || ports->count(inst.plugin(), isInput) == 0 || !ports->get(inst.plugin(), 0, isInput, &info)) return 0;
  return info.channel_count;
}

// Asks for main ports with the input's channel count; the plugin keeps its own layout
// when it cannot be configured or refuses.
void configurePorts(const mvhost::Instance &inst, int channels) {
  auto *cap = inst.configurablePorts();
  // Falls back to the extension's compatibility id when the plugin does not offer the final one.
  if (!cap) cap = inst.ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT);
  if (!cap) return;
  const char *type = channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
  clap_audio_port_configuration_request_t req[2] = {
      {true, 0, uint32_t(channels), type, nullptr},
      {false, 0, uint32_t(channels), type, nullptr},
  };
  // Both main ports are asked for at once, and applied only if the plugin says it can.
  if (cap->can_apply_configuration(inst.plugin(), req, 2)) cap->apply_configuration(inst.plugin(), req, 2);
}

// The state with `peak` as the learned input peak (key 999 of the state text).
std::string withLearnedPeak(mvhost::Instance &inst, double peak) {
  auto text = inst.saveText();
  if (!text) return "";
  char line[64];
  // %.17g writes enough digits for the double to round-trip; the line is appended to the saved
  // text, loaded, and saved again so the returned state is the one the plugin keeps.
  std::snprintf(line, sizeof line, "%d=%.17g\n", STATE_PEAK_KEY, peak);
  inst.loadText(*text + line);
  return inst.saveText().value_or("");
}

}  // namespace

bool renderThrough(mvhost::Instance &inst, Input &in, WavWriter &out, const RenderJob &job, RenderStats &stats,
                   std::string *error) {
  stats = RenderStats{};
  stats.inPeak = in.peak;
  // A block of 0 becomes 1.
  const uint32_t block = std::max<uint32_t>(1, job.block);

  // The state goes in first, so the settings below override its values.
  if (!job.state.empty() && !inst.loadText(job.state)) return fail(error, "the plugin refused the state");
  configurePorts(inst, in.channels);
  stats.inPorts = portChannels(inst, true);
  stats.outPorts = portChannels(inst, false);
  if (stats.inPorts == 0 || stats.outPorts == 0) return fail(error, "the plugin has no main audio input and output");
  for (const ParamSetting &s : job.settings) inst.setParam(s.id, s.value);

  // The input is scaled here as the plugin's automatic reference would scale it, at the
  // reference level, with the plugin's own reference fixed meanwhile.
  double gain = 1;
  if (inst.state() && autoReference(inst.paramValue(P_INPUT_REF).value_or(1.0))) {
    // Command-line reference first, else the scanned reference, else the input peak, then clamped
    // into the automatic range.
    const double ref = job.reference > 0 ? job.reference : in.reference > 0 ? in.reference : in.peak;
    stats.reference = std::clamp(ref, AUTO_REF_MIN, AUTO_REF_MAX);
    stats.state = withLearnedPeak(inst, stats.reference);
    // A reference of 0.25 gives a gain of 4, bringing the loudest notes to full scale; stats.state
    // is taken before P_INPUT_REF is set to 1.0, so the reported state keeps the automatic
    // setting.
    gain = 1.0 / stats.reference;
    inst.setParam(P_INPUT_REF, 1.0);
  } else {
    stats.state = inst.saveText().value_or("");
  }

  if (!inst.activate(in.rate, 1, block))
    return fail(error, "the plugin did not activate at " + std::to_string(std::lround(in.rate)) + " Hz");
  if (auto *lat = inst.latency()) stats.latency = lat->get(inst.plugin());
  // Activation succeeded, so it is undone before returning.
  if (!inst.startProcessing()) {
    inst.deactivate();
    return fail(error, "the plugin did not start processing");
  }

  const int fileCh = in.channels;
  const int64_t total = in.frames + int64_t(stats.latency);
  mvhost::AudioBuffers audio(block, {stats.inPorts}, {stats.outPorts});
  mvhost::OutputEvents events;
  std::vector<float> inter(size_t(block) * size_t(fileCh)), outInter(size_t(block) * size_t(fileCh));
  bool inputDone = false;
  std::string why;

  auto t0 = std::chrono::steady_clock::now();
  for (int64_t pos = 0; pos < total && why.empty(); pos += block) {
    const uint32_t n = uint32_t(std::min<int64_t>(block, total - pos));
    // Input frames, then silence to flush the plugin's delay.
    int64_t got = inputDone ? 0 : in.read(inter.data(), n);
    // A short read marks the end of input; later blocks skip reading and carry only zeros.
    if (got < int64_t(n)) inputDone = true;
    // Zeros fill from the last frame read, so a partial block ends in silence.
    std::fill(inter.begin() + got * fileCh, inter.end(), 0.0f);
    for (uint32_t ch = 0; ch < stats.inPorts; ++ch) {
      // Port channels beyond the file's take its last channel: a mono file feeds both channels of
      // a stereo port.
      const int from = std::min<int>(int(ch), fileCh - 1);
      for (uint32_t i = 0; i < n; ++i) audio.setIn(0, ch, i, float(double(inter[size_t(i) * fileCh + from]) * gain));
    }

    events.clear();
    if (inst.process(audio, nullptr, &events, n) == CLAP_PROCESS_ERROR) {
      why = "the plugin reported a processing error";
      break;
    }

    // Output frames from `latency` on, each file channel from its port channel.
    int64_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // With latency 64 and block 256, the first block keeps frames 64 to 255, 192 frames.
      if (pos + i < int64_t(stats.latency)) continue;
      for (int c = 0; c < fileCh; ++c) {
        // A file channel beyond the port's count reads the port's last channel.
        const double v = audio.out(0, uint32_t(std::min<int>(c, int(stats.outPorts) - 1)), i);
        // The block runs to its end; the loop test then stops on why, and the write below is
        // skipped for this block.
        if (!std::isfinite(v)) why = "the plugin put out a non-finite sample";
        stats.outPeak = std::max(stats.outPeak, std::fabs(v));
        if (std::fabs(v) > 1.0) ++stats.over;
        outInter[size_t(kept) * fileCh + c] = float(v);
      }
      ++kept;
    }
    // A failed write puts its reason in why and leaves the loop.
    if (why.empty() && !out.write(outInter.data(), kept, &why)) break;
    stats.frames += kept;

    // Each block gives the host a turn to handle requests the plugin made for its main thread.
    inst.host().pumpMainThread();
    // The fraction counts the silent tail too, so it reaches 1.0 on the last block.
    if (job.progress) job.progress(double(pos + n) / double(total));
  }
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  // Teardown runs on success and on failure inside the loop alike, pumping the main thread after
  // each step.
  inst.stopProcessing();
  inst.host().pumpMainThread();
  inst.deactivate();
  inst.host().pumpMainThread();
  return why.empty() ? true : fail(error, why);
}

}  // namespace mvtool
