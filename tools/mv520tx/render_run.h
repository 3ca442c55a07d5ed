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
  std::string state;                      // a state text loaded first, when not empty
  std::vector<ParamSetting> settings;     // applied after it, before activation, in order
  // The level of the automatic input reference, when the setting uses it: 0 takes the
  // input's own (Input::reference).
  double reference = 0;
  std::function<void(double)> progress;   // fraction done 0-1 after each block; may be empty
};

struct RenderStats {
  uint32_t inPorts = 0, outPorts = 0;  // channels of the plugin's main input and output port
  uint32_t latency = 0;                // samples, as the plugin reports it
  int64_t frames = 0;                  // frames written
  double inPeak = 0, outPeak = 0;      // largest absolute sample in and out, full scale 1.0
  double reference = 0;                // level of the automatic input reference; 0: fixed
  int64_t over = 0;                    // output samples beyond full scale
  std::string state;                   // the state the render used, as the plugin saves it
  double seconds = 0;                  // wall-clock time of the processing, start to stop
};

// Renders `in` through `inst` (created and initialised, not active) into `out` (opened
// with in.channels channels at in.rate).
//
// Before activation the port layout is chosen (mono ports for a mono input when the plugin
// can be configured so; otherwise a mono input feeds every input channel and the first
// output channel is kept), and the state and settings are loaded. With the automatic input
// reference the plugin would scale the input by the loudest sample heard so far; a render
// knows the input in advance, so it scales the input by the reference level itself (the
// plugin's own reference held at 0 dBFS meanwhile): one stray click neither turns the
// rest down nor is taken for the loudest note. stats.state is the state with that level
// as the learned peak, as a host would save it after the take. Activation then builds the
// amplifier for the final settings, so no rebuild happens while the audio runs. The first
// `latency` output samples are dropped and as many frames of silence are fed after the
// input, so the output lines up with the input and has its length. Main-thread requests
// of the plugin are served after every block.
//
// False with a one-line reason in *error when the plugin refuses the state, to activate
// or to start, reports a processing error, or puts out non-finite samples, or when
// writing fails.
bool renderThrough(mvhost::Instance &inst, Input &in, WavWriter &out, const RenderJob &job, RenderStats &stats,
                   std::string *error);

}  // namespace mvtool
