// Saving and restoring an instance as plain text: one "id=value" line per parameter and
// the learned input peak under id 999.
#pragma once

#include "clapdefs.h"

// Largest state text st_load accepts, in bytes.
constexpr size_t STATE_MAX_BYTES = 65536;
// Key of the learned input peak in the state text.
constexpr int STATE_PEAK_KEY = 999;
// Key of the editor width the user chose, in pixels at scale 1 (written only once
// a size was chosen; states without it leave the editor's size as it is).
constexpr int STATE_EDITOR_WIDTH_KEY = 990;

bool st_save(const clap_plugin_t *plugin, const clap_ostream_t *stream);
bool st_load(const clap_plugin_t *plugin, const clap_istream_t *stream);

extern const clap_plugin_state_t EXT_STATE;
