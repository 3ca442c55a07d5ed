/*
 * Fills a clap_host_t with static callbacks whose host_data is this Host, and self() casts it
 * back. getExtension serves shared static tables, gated by the public switches. The plugin's
 * requests land in public counters and vectors for tests to inspect. pumpMainThread and fireTimers
 * call into the plugin given to attach(), and only when the test calls them.
 */
#include "host.h"

#include <algorithm>
#include <cstring>

namespace mvhost {

Host::Host() {
  rec_ = clap_host_t{
      CLAP_VERSION_INIT, this, "mvhost", "quorvane", "", "1.0", getExtension, requestRestart, requestProcess,
      requestCallback,
  };
}

const void *Host::getExtension(const clap_host_t *host, const char *id) {
  // The tables are shared by every Host and hold only function pointers; each callback finds its
  // Host through the host argument.
  static const clap_host_params_t PARAMS = {rescan, clear, requestFlush};
  static const clap_host_timer_support_t TIMERS = {registerTimer, unregisterTimer};
  static const clap_host_preset_load_t PRESET_LOAD = {presetError, presetLoaded};
  static const clap_host_gui_t GUI = {resizeHintsChanged, requestResize, requestShow, requestHide, closed};
  Host *h = self(host);
  if (!id) return nullptr;
  // Preset-load is offered under exactly one id: the draft id when presetLoadCompatOnly is set,
  // otherwise the current one. Asking for the other id gives null.
  if (h->offerPresetLoad && std::strcmp(id, h->presetLoadCompatOnly ? CLAP_EXT_PRESET_LOAD_COMPAT : CLAP_EXT_PRESET_LOAD) == 0)
    return &PRESET_LOAD;
  if (h->offerParams && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS;
  if (h->offerTimer && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &TIMERS;
  if (h->offerGui && std::strcmp(id, CLAP_EXT_GUI) == 0) return &GUI;
  return nullptr;
}

void Host::requestRestart(const clap_host_t *host) { ++self(host)->restartRequests; }
void Host::requestProcess(const clap_host_t *host) { ++self(host)->processRequests; }

// The flag is atomic because this may be called from any thread. Several requests before a pump
// are served by a single on_main_thread call.
void Host::requestCallback(const clap_host_t *host) {
  Host *h = self(host);
  ++h->callbackRequests;
  h->pending_.store(true);
}

void Host::rescan(const clap_host_t *host, clap_param_rescan_flags flags) { self(host)->rescans.push_back(flags); }

void Host::clear(const clap_host_t *host, clap_id id, clap_param_clear_flags flags) {
  self(host)->clears.push_back({id, flags});
}

void Host::requestFlush(const clap_host_t *host) { ++self(host)->flushRequests; }

namespace {
std::string orNull(const char *s) { return s ? s : "(null)"; }
}  // namespace

void Host::presetError(const clap_host_t *host, uint32_t kind, const char *location, const char *key,
                       int32_t osError, const char *msg) {
  self(host)->presetErrors.push_back({kind, orNull(location), orNull(key), osError, orNull(msg)});
}

void Host::presetLoaded(const clap_host_t *host, uint32_t kind, const char *location, const char *key) {
  // A successful load has no OS error and an empty message.
  self(host)->presetsLoaded.push_back({kind, orNull(location), orNull(key), 0, ""});
}
// The editor lives in a window the test owns: a resize it asks for is recorded
// and answered as the test says; show, hide and close requests are refused.
void Host::resizeHintsChanged(const clap_host_t *) {}
// The request is recorded even when acceptResize refuses it.
bool Host::requestResize(const clap_host_t *host, uint32_t width, uint32_t height) {
  Host *h = self(host);
  h->resizeRequests.push_back({width, height});
  return h->acceptResize;
}
bool Host::requestShow(const clap_host_t *) { return false; }
bool Host::requestHide(const clap_host_t *) { return false; }
void Host::closed(const clap_host_t *, bool) {}

// Ids start at 1 and go up by one with each success, and are never reused. A failure writes
// nothing to *id and records nothing.
bool Host::registerTimer(const clap_host_t *host, uint32_t periodMs, clap_id *id) {
  Host *h = self(host);
  if (h->failTimerRegistration || !id) return false;
  *id = h->nextTimer_++;
  h->timers.push_back({*id, periodMs});
  ++h->timersRegistered;
  return true;
}

// An unknown or already removed id returns false and leaves the counter alone.
bool Host::unregisterTimer(const clap_host_t *host, clap_id id) {
  Host *h = self(host);
  auto it = std::find_if(h->timers.begin(), h->timers.end(), [id](const Timer &t) { return t.id == id; });
  if (it == h->timers.end()) return false;
  h->timers.erase(it);
  ++h->timersUnregistered;
  return true;
}

bool Host::pumpMainThread() {
  // Short-circuiting keeps pending_ set when there is no plugin or serving is off; exchange clears
  // it only when the call will be made.
  if (!plugin_ || !serveCallbacks || !pending_.exchange(false)) return false;
  plugin_->on_main_thread(plugin_);
  return true;
}

int Host::fireTimers() {
  if (!plugin_) return 0;
  // The plugin's timer extension is looked up on every call.
  auto *ts = static_cast<const clap_plugin_timer_support_t *>(plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
  if (!ts || !ts->on_timer) return 0;
  // The plugin may unregister timers while one fires: work on a copy.
  std::vector<Timer> now = timers;
  for (const Timer &t : now) ts->on_timer(plugin_, t.id);
  // Counts the copy, so it includes timers the plugin unregistered while they were firing.
  return int(now.size());
}

}  // namespace mvhost
