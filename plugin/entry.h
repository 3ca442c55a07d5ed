// What a host sees before and around an instance: the exported entry, the factory, the
// descriptor and the extension lookup.
#pragma once

#include "clapdefs.h"

// Reverse-domain id of the one plugin in this library; create compares against it.
#define MV_PLUGIN_ID "com.quorvane.mv-520tx"

extern const char *const FEATURES[4];
extern const clap_plugin_descriptor_t DESC;
extern const clap_plugin_factory_t FACTORY;

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry;

bool entry_init(const char *plugin_path);
void entry_deinit();
const void *entry_factory(const char *factory_id);
uint32_t fac_count(const clap_plugin_factory_t *factory);
const clap_plugin_descriptor_t *fac_desc(const clap_plugin_factory_t *factory, uint32_t index);

// get_extension of every instance; the answer depends only on the id.
const void *pl_ext(const clap_plugin_t *plugin, const char *id);

// The editor and its status timer provide these two tables. The build defines MV_WITH_GUI
// when the editor is linked in; until then "clap.gui" and "clap.timer-support" are not
// offered.
extern const clap_plugin_gui_t EXT_GUI;
extern const clap_plugin_timer_support_t EXT_TIMER;
