#include "instance.h"

#include "entry.h"
#include "lifecycle.h"
#include "process.h"

#include <cstring>

const clap_plugin_t *create(const clap_plugin_factory_t *, const clap_host_t *host, const char *plugin_id) {
  if (!plugin_id || std::strcmp(plugin_id, DESC.id) != 0) return nullptr;
  Plugin *P = nullptr;
  try {
    P = new Plugin();
  } catch (...) {
    return nullptr;  // out of memory: the host sees a failed creation
  }
  for (int i = 0; i < N_PARAMS; ++i) P->params[i].store(PD[i].def);
  // The host is only stored: it may not be called before init.
  P->host = host;
  P->clap = clap_plugin_t{
      &DESC, P, pl_init, pl_destroy, pl_activate, pl_deactivate, pl_start, pl_stop, pl_reset, pl_process, pl_ext,
      pl_main,
  };
  return &P->clap;
}

void ask_main(Plugin *P) {
  if (P->mainRequested.exchange(true)) return;
  if (P->host && P->host->request_callback) P->host->request_callback(P->host);
}

const void *hostExtension(const Plugin *P, const char *id) {
  if (!P->host || !P->host->get_extension) return nullptr;
  return P->host->get_extension(P->host, id);
}
