#include "timer.h"

#include "entry.h"
#include "instance.h"

#include "gui/xguard.h"

#include <mutex>

void on_timer(const clap_plugin_t *plugin, clap_id) {
  qvx::Guard guard;
  Plugin *P = toPlugin(plugin);
  // Never wait: a tick that meets another main-thread activity is skipped.
  std::unique_lock<std::recursive_mutex> lock(P->guiMutex, std::try_to_lock);
  if (!lock.owns_lock() || !P->gui) return;
  // Feeding the editor its status and meters and pumping its events happen
  // here, under the lock, once the editor handles input.
}

const clap_plugin_timer_support_t EXT_TIMER = {on_timer};
