// One plugin instance driven the way a host drives it: created from a library with its
// own Host, initialised, and destroyed (after deactivation) when the object goes away.
#pragma once

#include "audio.h"
#include "events.h"
#include "host.h"
#include "library.h"
#include "streams.h"

#include <optional>
#include <string>

namespace mvhost {

class Instance {
 public:
  // Creates plugin `id` (the library's first plugin when empty) and calls init. Check ok().
  // The library must outlive the instance.
  explicit Instance(const Library &lib, const std::string &id = "");
  ~Instance();
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  // Created and initialised.
  bool ok() const { return plugin_ != nullptr && initOk_; }
  const clap_plugin_t *plugin() const { return plugin_; }
  Host &host() { return host_; }

  // An extension of the plugin by id, typed by the caller.
  template <class T>
  const T *ext(const char *id) const {
    return plugin_ ? static_cast<const T *>(plugin_->get_extension(plugin_, id)) : nullptr;
  }
  const clap_plugin_params_t *params() const { return ext<clap_plugin_params_t>(CLAP_EXT_PARAMS); }
  const clap_plugin_state_t *state() const { return ext<clap_plugin_state_t>(CLAP_EXT_STATE); }
  const clap_plugin_audio_ports_t *audioPorts() const { return ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS); }
  const clap_plugin_configurable_audio_ports_t *configurablePorts() const {
    return ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
  }
  const clap_plugin_latency_t *latency() const { return ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY); }
  const clap_plugin_timer_support_t *timerSupport() const {
    return ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
  }
  const clap_plugin_gui_t *gui() const { return ext<clap_plugin_gui_t>(CLAP_EXT_GUI); }

  // Lifecycle, on the calling thread.
  bool activate(double sampleRate, uint32_t minFrames = 1, uint32_t maxFrames = 4096);
  void deactivate();
  bool active() const { return active_; }
  bool startProcessing();
  void stopProcessing();
  void reset();
  // The steady_time of the next process call, advanced by each call's frames; -1 (the
  // default) for a host without a sample clock. Raise it to make a gap in the clock.
  int64_t steadyTime = -1;
  // One block over the first `frames` samples of audio (all of them when omitted).
  clap_process_status process(AudioBuffers &audio, const InputEvents *in = nullptr, OutputEvents *out = nullptr,
                              int64_t frames = -1);

  // Parameters through "clap.params".
  uint32_t paramCount() const;
  std::optional<clap_param_info_t> paramInfo(uint32_t index) const;
  std::optional<double> paramValue(clap_id id) const;
  std::optional<std::string> valueText(clap_id id, double value, uint32_t capacity = 256) const;
  std::optional<double> textValue(clap_id id, const std::string &text) const;
  void flush(const InputEvents *in, OutputEvents *out);
  // Sets parameter id through a flush with one value event.
  void setParam(clap_id id, double value);

  // State through "clap.state".
  bool save(OStream &stream) const;
  bool load(IStream &stream);
  // The state text, or nullopt when saving fails.
  std::optional<std::string> saveText() const;
  bool loadText(const std::string &text);

 private:
  Host host_;
  const clap_plugin_t *plugin_ = nullptr;
  bool initOk_ = false;
  bool active_ = false;
  bool processing_ = false;
};

}  // namespace mvhost
