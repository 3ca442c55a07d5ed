/*
 * Allocates zeroed sample memory for each channel of each input and output port, as float or
 * double, and builds the clap_audio_buffer_t records that point at it. In place, an output channel
 * reuses the input channel at the same port and channel index instead of getting its own memory.
 * Every accessor goes through sample(), which checks the port, channel and frame against the
 * records in ins_ and outs_, not against the storage. Those records are what inputs() hands out,
 * so a test's edits to them change what in() and out() see. process() wraps the same records in
 * one clap_process_t.
 */
#include "audio.h"

#include <cmath>

namespace mvhost {

AudioBuffers::AudioBuffers(uint32_t frames, std::vector<uint32_t> inPorts, std::vector<uint32_t> outPorts,
                           SampleSize size, bool inPlace)
    : frames_(frames), size_(size), inStore_(inPorts.size()), outStore_(outPorts.size()) {
  // For each port and channel it either copies a pointer from share or allocates a zeroed vector
  // of frames samples. For example, with inputs {2}, outputs {2, 1} and inPlace set, output port 0
  // channels 0 and 1 share input memory, while output port 1 gets its own channel because there is
  // no input port 1.
  auto build = [&](std::vector<Port> &store, const std::vector<uint32_t> &counts, std::vector<clap_audio_buffer_t> &recs,
                   const std::vector<Port> *share) {
    for (size_t p = 0; p < counts.size(); ++p) {
      Port &port = store[p];
      for (uint32_t c = 0; c < counts[p]; ++c) {
        // In place: an output channel uses the matching input channel's memory.
        bool shared = share && p < share->size() &&
                      c < (size == SampleSize::F32 ? (*share)[p].fp.size() : (*share)[p].dp.size());
        if (size == SampleSize::F32) {
          if (shared) {
            port.fp.push_back((*share)[p].fp[c]);
          } else {
            port.f.emplace_back(frames, 0.0f);
            port.fp.push_back(port.f.back().data());
          }
        } else {
          if (shared) {
            port.dp.push_back((*share)[p].dp[c]);
          } else {
            port.d.emplace_back(frames, 0.0);
            port.dp.push_back(port.d.back().data());
          }
        }
      }
      // The record points into port.fp or port.dp only after every channel of the port has been
      // pushed, so that array no longer grows. The Port itself never moves, because the store was
      // sized in the initialiser list.
      clap_audio_buffer_t rec{};
      // Only the pointer array matching the sample size is set; the other stays null.
      rec.data32 = size == SampleSize::F32 ? port.fp.data() : nullptr;
      rec.data64 = size == SampleSize::F64 ? port.dp.data() : nullptr;
      rec.channel_count = counts[p];
      recs.push_back(rec);
    }
  };
  // Channel vectors are reserved up front so the pointers taken above stay valid.
  for (size_t p = 0; p < inPorts.size(); ++p) inStore_[p].f.reserve(inPorts[p]), inStore_[p].d.reserve(inPorts[p]);
  for (size_t p = 0; p < outPorts.size(); ++p)
    outStore_[p].f.reserve(outPorts[p]), outStore_[p].d.reserve(outPorts[p]);
  // Inputs are built first, because in-place outputs copy pointers out of inStore_.
  build(inStore_, inPorts, ins_, nullptr);
  build(outStore_, outPorts, outs_, inPlace ? &inStore_ : nullptr);
}

// Returns null for a port, channel or frame out of range, or for a null data array. Frames are
// checked against frames_, not against any process call's frame count.
void *AudioBuffers::sample(const std::vector<clap_audio_buffer_t> &ports, uint32_t port, uint32_t ch,
                           uint32_t i) const {
  if (port >= ports.size()) return nullptr;
  const clap_audio_buffer_t &b = ports[port];
  if (ch >= b.channel_count || i >= frames_) return nullptr;
  if (size_ == SampleSize::F32) return b.data32 ? b.data32[ch] + i : nullptr;
  return b.data64 ? b.data64[ch] + i : nullptr;
}

double AudioBuffers::in(uint32_t port, uint32_t ch, uint32_t i) const {
  void *s = sample(ins_, port, ch, i);
  // NaN sets an out-of-range read apart from any sample actually stored.
  if (!s) return std::nan("");
  return size_ == SampleSize::F32 ? *static_cast<float *>(s) : *static_cast<double *>(s);
}

void AudioBuffers::setIn(uint32_t port, uint32_t ch, uint32_t i, double v) {
  void *s = sample(ins_, port, ch, i);
  if (!s) return;
  // A 32-bit buffer narrows v to float, so reading it back may not give v exactly.
  if (size_ == SampleSize::F32)
    *static_cast<float *>(s) = float(v);
  else
    *static_cast<double *>(s) = v;
}

double AudioBuffers::out(uint32_t port, uint32_t ch, uint32_t i) const {
  void *s = sample(outs_, port, ch, i);
  if (!s) return std::nan("");
  return size_ == SampleSize::F32 ? *static_cast<float *>(s) : *static_cast<double *>(s);
}

void AudioBuffers::setOut(uint32_t port, uint32_t ch, uint32_t i, double v) {
  void *s = sample(outs_, port, ch, i);
  if (!s) return;
  if (size_ == SampleSize::F32)
    *static_cast<float *>(s) = float(v);
  else
    *static_cast<double *>(s) = v;
}

// Each write goes through setIn, so it is bounds-checked. With inPlace, fillOut overwrites the
// shared input channels too.
void AudioBuffers::fillIn(double v) {
  for (uint32_t p = 0; p < ins_.size(); ++p)
    for (uint32_t c = 0; c < ins_[p].channel_count; ++c)
      for (uint32_t i = 0; i < frames_; ++i) setIn(p, c, i, v);
}

void AudioBuffers::fillOut(double v) {
  for (uint32_t p = 0; p < outs_.size(); ++p)
    for (uint32_t c = 0; c < outs_[p].channel_count; ++c)
      for (uint32_t i = 0; i < frames_; ++i) setOut(p, c, i, v);
}

// Builds a process record over these buffers. For example, with frames_ 256, a request for 512
// gives frames_count 256. steady_time is -1 and transport null, and a caller may overwrite both.
// The audio pointers are null when there are no ports.
clap_process_t AudioBuffers::process(uint32_t frames, const clap_input_events_t *in,
                                     const clap_output_events_t *out) {
  clap_process_t p{};
  p.steady_time = -1;
  p.frames_count = frames < frames_ ? frames : frames_;
  p.transport = nullptr;
  p.audio_inputs = inputs();
  p.audio_outputs = outputs();
  p.audio_inputs_count = uint32_t(ins_.size());
  p.audio_outputs_count = uint32_t(outs_.size());
  p.in_events = in;
  p.out_events = out;
  return p;
}

}  // namespace mvhost
