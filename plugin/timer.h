// The status timer ("clap.timer-support"): registered by the editor's creation
// with a period of TIMER_MS, it is the editor's only heartbeat. Main thread.
#pragma once

#include "clapdefs.h"

#include <cstdint>
#include <string>

struct Plugin;

// The timer's period in milliseconds.
constexpr uint32_t TIMER_MS = 33;

void on_timer(const clap_plugin_t *plugin, clap_id timer_id);

// The status line each tick composes: CPU load, running oversampling factor, host
// rate, and whether the input is silent; while the plugin is not active, only that
// it is not running and the selected factor.
std::string statusLine(const Plugin *P);

// The index (0, 1, 2) of the running oversampling factor (1, 2, 4), as the editor's
// OVERSAMPLING toggle counts its positions.
int32_t osRunningIndex(int32_t factor);
