// The status timer ("clap.timer-support"): registered by the editor's creation
// with a period of 33 ms, it is the editor's only heartbeat. Main thread.
#pragma once

#include "clapdefs.h"

void on_timer(const clap_plugin_t *plugin, clap_id timer_id);
