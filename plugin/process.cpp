#include "process.h"

#include "events.h"
#include "ftz.h"
#include "instance.h"

#include <chrono>
#include <cstring>

void zeroOut(const clap_process_t *process) {
  uint32_t n = process->frames_count;
  for (uint32_t p = 0; p < process->audio_outputs_count && process->audio_outputs; ++p) {
    const clap_audio_buffer_t &port = process->audio_outputs[p];
    for (uint32_t c = 0; c < port.channel_count; ++c) {
      if (port.data32) {
        if (port.data32[c]) std::memset(port.data32[c], 0, n * sizeof(float));
      } else if (port.data64) {
        if (port.data64[c]) std::memset(port.data64[c], 0, n * sizeof(double));
      }
    }
  }
}

void pl_process_impl(Plugin *P, const clap_process_t *process) {
  apply_events(P, process->in_events);
  emit_gui(P, process->out_events);
  // No amp yet (never activated, or not yet built) or no ports: silence.
  if (!P->ampL || process->audio_inputs_count == 0 || process->audio_outputs_count == 0 ||
      !process->audio_inputs || !process->audio_outputs) {
    zeroOut(process);
    return;
  }
  if (process->frames_count == 0) return;
}

clap_process_status pl_process(const clap_plugin_t *plugin, const clap_process_t *process) {
  if (!process) return CLAP_PROCESS_CONTINUE;
  Plugin *P = toPlugin(plugin);
  FtzScope ftz;
  try {
    pl_process_impl(P, process);
  } catch (...) {
    zeroOut(process);
  }
  P->lastProcessEnd =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  return CLAP_PROCESS_CONTINUE;
}
