// The audio callback: process of clap_plugin. The work is AudioEngine's (engine.h).
#pragma once

#include "clapdefs.h"

// The automatic input reference stays within these levels (full scale 1.0): quieter input
// is raised by at most 40 dB, and louder input than +60 dBFS counts as +60 dBFS.
constexpr double AUTO_REF_MIN = 0.01, AUTO_REF_MAX = 1000;

// process of clap_plugin; always CLAP_PROCESS_CONTINUE. Any exception inside the block
// silences that block's output.
clap_process_status pl_process(const clap_plugin_t *plugin, const clap_process_t *process);
// Zeros on every channel of every output port.
void zeroOut(const clap_process_t *process);
