// Running an input through a plugin instance the way a host does, from parameter set-up
// and activation to the last block and deactivation.
#pragma once

#include "render_io.h"
#include "render_params.h"
#include "tools/host/mvhost.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mvtool {

struct RenderJob {
  uint32_t block = 512;                   // frames per process call
  std::vector<ParamSetting> settings;     // applied before activation, in order
  std::function<void(double)> progress;   // fraction done 0-1 after each block; may be empty
};

struct RenderStats {
  uint32_t inPorts = 0, outPorts = 0;  // channels of the plugin's main input and output port
  uint32_t latency = 0;                // samples, as the plugin reports it
  int64_t frames = 0;                  // frames written
  double inPeak = 0, outPeak = 0;      // largest absolute sample in and out, full scale 1.0
  double seconds = 0;                  // wall-clock time of the processing, start to stop
};

// Renders `in` through `inst` (created and initialised, not active) into `out` (opened
// with in.channels channels at in.rate).
//
// Before activation the port layout is chosen (mono ports for a mono input when the plugin
// can be configured so; otherwise a mono input feeds every input channel and the first
// output channel is kept), the settings are flushed in and the plugin's learned input
// peak is set to the peak of the input, as if the player had already played the loudest
// note. Activation then builds the amplifier for the final settings, so no rebuild happens
// while the audio runs. The first `latency` output samples are dropped and as many
// frames of silence are fed after the input, so the output lines up with the input and
// has its length. Main-thread requests of the plugin are served after every block.
//
// False with a one-line reason in *error when the plugin refuses to activate or to start,
// reports a processing error, or puts out non-finite samples, or when writing fails.
bool renderThrough(mvhost::Instance &inst, Input &in, WavWriter &out, const RenderJob &job, RenderStats &stats,
                   std::string *error);

}  // namespace mvtool
