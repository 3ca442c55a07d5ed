// Remote controls: pages of eight parameters that a controller-aware host maps to the
// knobs of a hardware controller.
#pragma once

#include "clapdefs.h"

// One page: its stable id, name and the parameter of each slot (-1: unused).
struct RemotePage {
  clap_id id;
  const char *name;
  int params[CLAP_REMOTE_CONTROLS_COUNT];
};

// The panel's main knobs, then the switches and knobs a player reaches for while playing.
extern const RemotePage REMOTE_PAGES[2];

uint32_t rc_count(const clap_plugin_t *plugin);
bool rc_get(const clap_plugin_t *plugin, uint32_t page_index, clap_remote_controls_page_t *page);

extern const clap_plugin_remote_controls_t EXT_REMOTE;
