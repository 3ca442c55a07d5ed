// Offline rendering: the "clap.render" extension and the oversampling factor that the
// render mode and the "Offline rendering" choice ask for.
#pragma once

#include "clapdefs.h"

struct Plugin;

// The factor the running amp should have: 4 while the host renders offline and
// parameter 24 asks for it, otherwise the live setting of parameter 18. The latency is
// the same at every factor, so the host never sees a change. Any thread.
int wantedFactor(const Plugin *P);

// Asks the main thread for a build when the instance is active and the wanted factor is
// not the running one. Any thread, the audio thread included.
void askRebuild(Plugin *P);

// False: the plugin is pure signal processing and runs at any speed.
bool rn_hard(const clap_plugin_t *plugin);
// Switches between CLAP_RENDER_REALTIME and CLAP_RENDER_OFFLINE; false for any other
// mode. While active, an amp for a new factor is built here, on the main thread, and
// the next block starts afresh with it, so that an offline render is the same however
// fast the host runs. Main thread.
bool rn_set(const clap_plugin_t *plugin, clap_plugin_render_mode mode);

extern const clap_plugin_render_t EXT_RENDER;
