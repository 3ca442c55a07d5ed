// The host side of one plugin instance: the clap_host record and the host extensions
// "clap.params", "clap.timer-support" and "clap.gui". It records what the plugin asks for, so tests
// can check it, and serves main-thread callbacks and timers when told to.
#pragma once

#include "plugin/clapdefs.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mvhost {

class Host {
 public:
  struct Timer {
    clap_id id;
    uint32_t periodMs;
  };

  Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  const clap_host_t *clap() const { return &rec_; }
  // The plugin that on_main_thread calls and timers go to.
  void attach(const clap_plugin_t *plugin) { plugin_ = plugin; }

  // Switches: which extensions the host offers, and whether timer registration fails.
  bool offerParams = true;
  bool offerTimer = true;
  bool failTimerRegistration = false;
  // False: a host that records request_callback but never serves it (pumpMainThread
  // does nothing).
  bool serveCallbacks = true;
  bool offerPresetLoad = true;  // "clap.preset-load/2"
  bool presetLoadCompatOnly = false;  // offer it only under its draft id

  // One call of the host's preset-load on_error or loaded.
  struct PresetReport {
    uint32_t kind;
    std::string location;  // "(null)" for a null location
    std::string key;       // "(null)" for a null load key
    int32_t osError = 0;   // on_error only
    std::string message;   // on_error only
  };
  std::vector<PresetReport> presetsLoaded;
  std::vector<PresetReport> presetErrors;
  bool offerGui = true;       // "clap.gui": request_resize is recorded
  bool acceptResize = true;   // what request_resize answers

  // What the plugin asked for. request_callback may come from any thread.
  std::atomic<int> callbackRequests{0};
  std::atomic<int> restartRequests{0};
  std::atomic<int> processRequests{0};
  int flushRequests = 0;
  std::vector<uint32_t> rescans;                       // flags of each rescan call
  std::vector<std::pair<clap_id, uint32_t>> clears;    // (param id, flags) of each clear call
  std::vector<Timer> timers;                           // currently registered timers
  int timersRegistered = 0;
  int timersUnregistered = 0;
  std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;  // sizes the editor asked for

  // A request_callback not yet served.
  bool callbackPending() const { return pending_.load(); }
  // Serves a pending request_callback by calling on_main_thread once; false when none.
  bool pumpMainThread();
  // Calls on_timer for every registered timer; returns how many fired.
  int fireTimers();

 private:
  static const void *getExtension(const clap_host_t *host, const char *id);
  static void requestRestart(const clap_host_t *host);
  static void requestProcess(const clap_host_t *host);
  static void requestCallback(const clap_host_t *host);
  static void rescan(const clap_host_t *host, clap_param_rescan_flags flags);
  static void clear(const clap_host_t *host, clap_id id, clap_param_clear_flags flags);
  static void requestFlush(const clap_host_t *host);
  static void presetError(const clap_host_t *host, uint32_t kind, const char *location, const char *key,
                          int32_t osError, const char *msg);
  static void presetLoaded(const clap_host_t *host, uint32_t kind, const char *location, const char *key);
  static bool registerTimer(const clap_host_t *host, uint32_t periodMs, clap_id *id);
  static bool unregisterTimer(const clap_host_t *host, clap_id id);
  static void resizeHintsChanged(const clap_host_t *host);
  static bool requestResize(const clap_host_t *host, uint32_t width, uint32_t height);
  static bool requestShow(const clap_host_t *host);
  static bool requestHide(const clap_host_t *host);
  static void closed(const clap_host_t *host, bool wasDestroyed);
  static Host *self(const clap_host_t *host) { return static_cast<Host *>(host->host_data); }

  clap_host_t rec_;
  const clap_plugin_t *plugin_ = nullptr;
  std::atomic<bool> pending_{false};
  clap_id nextTimer_ = 1;
};

}  // namespace mvhost
