// The audio callback.
#pragma once

#include "clapdefs.h"

struct Plugin;

// process of clap_plugin; always CLAP_PROCESS_CONTINUE. Any exception inside the block
// silences that block's output.
clap_process_status pl_process(const clap_plugin_t *plugin, const clap_process_t *process);
// One block: events, editor gestures, then the audio.
void pl_process_impl(Plugin *P, const clap_process_t *process);
// Zeros on every channel of every output port.
void zeroOut(const clap_process_t *process);
