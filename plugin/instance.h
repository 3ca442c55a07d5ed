// The instance record: everything one plugin instance owns, shared between the host's
// main thread, its audio thread, the amp builder thread and the plot thread.
#pragma once

#include "clapdefs.h"
#include "engine.h"
#include "guiqueue.h"
#include "mv/amp.h"
#include "params.h"
#include "preset_load.h"

#include "gui/editor.h"  // the editor's default width

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mv {
struct Amp;
struct Core;
struct Setting;
}  // namespace mv
struct AmpPair;

// One plugin instance. Fields of atomic type are written with atomic exchanges and read
// with atomic loads; every other field belongs to the thread named in its comment. The
// audio thread's own state is `audio`; it reaches the rest only through the atomics and
// the editor's queue. The record owns every amp pair and core it points to, and the
// editor object.
struct Plugin {
  AudioEngine audio{*this};                 // the audio thread's state (see engine.h)
  std::atomic<double> inPeak{0};            // learned input peak of the automatic input reference
  std::atomic<bool> peakResetReq{false};    // the audio thread is asked to learn again from peakStart
  std::atomic<double> peakStart{0};         // 0 after the editor's reset, the saved peak after a state load
  std::atomic<AmpPair *> retired{nullptr};  // lock-free stack of replaced pairs, freed on the main thread
  std::atomic<int32_t> inChannels{2};       // configured channels of the input port (1 or 2)
  std::atomic<int32_t> outChannels{2};      // configured channels of the output port (1 or 2)
  clap_plugin_t clap{};                     // handed to the host; plugin_data points here
  const clap_host_t *host = nullptr;        // the creating host
  double sampleRate = 48000;                // host rate in hertz, set by activation
  std::atomic<double> params[N_PARAMS];     // current parameter values by id
  std::atomic<bool> paramsDirty{true};      // a parameter changed since the audio thread last looked
  std::atomic<double> cpuLoad{0};           // smoothed processing time / block duration
  std::atomic<double> meters[N_METERS] = {};  // drive meters published every 100 ms
  std::atomic<int64_t> silentSamples{0};    // consecutive samples judged silent
  std::atomic<bool> idle{false};            // processing suspended because of silence
  std::atomic<int32_t> osFactor{1};         // oversampling factor of the running amp (1, 2 or 4)
  std::atomic<bool> offline{false};         // the host renders offline ("clap.render"), set on the main thread
  std::atomic<AmpPair *> ready{nullptr};    // pair published by the builder thread
  std::thread worker;                       // the amp builder thread
  std::mutex workerMutex;                   // serialises starting and joining worker
  std::atomic<bool> buildBusy{false};       // a build runs or its result is not yet taken up
  std::atomic<bool> mainRequested{false};   // a main-thread callback is requested and not yet served
  std::atomic<bool> active{false};          // between a successful activate and deactivate
  std::atomic<bool> resetReq{true};         // the audio thread resets the amp at its next block
  mvgui::Editor *editor = nullptr;          // the editor's connection (and object while open), see editor_ext.h
  clap_id timerId = CLAP_INVALID_ID;        // host timer driving on_timer
  std::recursive_mutex guiMutex;            // guards editor, statusKey and statusText
  GuiQueue guiQueue;                        // editor gesture steps waiting for the host
  int32_t gestureParam = -1;                // parameter whose editor gesture is open, -1 for none (main thread)
  double editorWidth = mvgui::DEFAULT_W;    // editor width in pixels
  double editorHeight = 0;                  // editor height in pixels, set when the editor is created
  double editorScale = 1;                   // editor pixels per design pixel: the host's set_scale, else Xft.dpi / 96
  bool editorScaleSet = false;              // editorScale came from the host's set_scale
  double editorChosenWidth = 0;             // width at scale 1 the user last chose, 0 for none; kept in the state
  std::string statusKey;                    // status line after the CPU figure, for change detection
  int32_t statusTicks = 0;                  // timer ticks since the status line was rewritten
  std::string statusText;                   // the status line shown by the editor
  mv::Core *plotCore = nullptr;             // compiled core of the frequency-response plot
  double plotCoreRate = 0;                  // sample rate plotCore was built for
  std::thread plotThread;                   // the plot builder thread
  std::atomic<bool> plotBusy{false};        // a plot core build is running
  std::atomic<bool> plotReady{false};       // a new plot core was published
  std::atomic<bool> plotCancel{false};      // asks a running plot build to stop
  std::atomic<bool> buildCancel{false};     // asks a running amp build to stop
  std::mutex plotMutex;                     // guards plotCoreNext and plotCoreNextRate
  mv::Core *plotCoreNext = nullptr;         // plot core just built, not yet taken by the editor
  double plotCoreNextRate = 0;              // its sample rate
  PresetMemory presetMem;                   // loaded preset and A/B compare slots (main thread)

  // Stops and joins the amp builder and frees every pair in flight (ready, pending,
  // retired); clears the fade state. Main thread, while no process call runs.
  void joinWorker();
  // Writes the parameter values into an amp: input level, flags, target setting, and at
  // once the switches and taper. full: also the knobs and mixes, as for a fresh start.
  // Audio thread (or any thread that owns the amp).
  void applyTo(mv::Amp *amp, bool full);
  // The setting the parameter values ask for: knob positions, switches and taper. Any thread.
  mv::Setting wantedSetting() const;
};

// The instance behind a plugin record handed out by create.
inline Plugin *toPlugin(const clap_plugin_t *plugin) { return static_cast<Plugin *>(plugin->plugin_data); }

// Factory function: a new instance with default parameters, or null for a foreign id.
const clap_plugin_t *create(const clap_plugin_factory_t *factory, const clap_host_t *host, const char *plugin_id);

// Asks the host for one on_main_thread call. Requests made before the host has served
// the previous one are coalesced into it. Any thread, including the audio thread.
void ask_main(Plugin *P);

// A host extension, or null when the host does not offer it.
const void *hostExtension(const Plugin *P, const char *id);
