// Audio buffers for process calls: any number of input and output ports with any channel
// counts, 32- or 64-bit samples, separate or in place (outputs sharing the inputs' memory).
#pragma once

#include "plugin/clapdefs.h"

#include <cstdint>
#include <vector>

namespace mvhost {

enum class SampleSize { F32, F64 };

class AudioBuffers {
 public:
  // inPorts and outPorts give the channel count of each port; {} means no ports.
  AudioBuffers(uint32_t frames, std::vector<uint32_t> inPorts = {2}, std::vector<uint32_t> outPorts = {2},
               SampleSize size = SampleSize::F32, bool inPlace = false);
  AudioBuffers(const AudioBuffers &) = delete;
  AudioBuffers &operator=(const AudioBuffers &) = delete;

  uint32_t frames() const { return frames_; }
  SampleSize sampleSize() const { return size_; }

  // Samples as doubles, whatever their size; reading outside the buffers gives NaN and
  // writing there does nothing.
  double in(uint32_t port, uint32_t ch, uint32_t i) const;
  void setIn(uint32_t port, uint32_t ch, uint32_t i, double v);
  double out(uint32_t port, uint32_t ch, uint32_t i) const;
  void setOut(uint32_t port, uint32_t ch, uint32_t i, double v);
  // Every sample of every input (output) channel set to v.
  void fillIn(double v);
  void fillOut(double v);

  // The port records, for tests that tamper with them (null channel pointers and such).
  clap_audio_buffer_t *inputs() { return ins_.empty() ? nullptr : ins_.data(); }
  clap_audio_buffer_t *outputs() { return outs_.empty() ? nullptr : outs_.data(); }

  // A process record over the first `frames` samples (at most frames()). The event
  // lists may be null.
  clap_process_t process(uint32_t frames, const clap_input_events_t *in, const clap_output_events_t *out);

 private:
  struct Port {
    std::vector<std::vector<float>> f;
    std::vector<std::vector<double>> d;
    std::vector<float *> fp;
    std::vector<double *> dp;
  };
  void *sample(const std::vector<clap_audio_buffer_t> &ports, uint32_t port, uint32_t ch, uint32_t i) const;

  uint32_t frames_;
  SampleSize size_;
  std::vector<Port> inStore_, outStore_;
  std::vector<clap_audio_buffer_t> ins_, outs_;
};

}  // namespace mvhost
