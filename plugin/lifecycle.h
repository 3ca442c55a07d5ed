// The lifecycle entry points of clap_plugin: they fill and empty the instance record.
// Main thread except pl_start, pl_stop and pl_reset, which run on the audio thread.
#pragma once

#include "clapdefs.h"

bool pl_init(const clap_plugin_t *plugin);
void pl_destroy(const clap_plugin_t *plugin);
bool pl_activate(const clap_plugin_t *plugin, double sample_rate, uint32_t min_frames, uint32_t max_frames);
void pl_deactivate(const clap_plugin_t *plugin);
bool pl_start(const clap_plugin_t *plugin);
void pl_stop(const clap_plugin_t *plugin);
void pl_reset(const clap_plugin_t *plugin);
void pl_main(const clap_plugin_t *plugin);
