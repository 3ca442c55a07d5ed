/*
 * Exposes the plugin library to a CLAP host. The exported entry hands out one of two constant
 * factories by id: the plugin factory lists a single descriptor from which create builds
 * instances, and the preset discovery factory. Each instance's extension queries are then answered
 * by pl_ext from static tables. No table depends on the host or on an instance, and init and
 * deinit keep no state, so every lookup gives the same answer for as long as the library stays
 * loaded.
 */
#include "entry.h"

#include "instance.h"
#include "params.h"
#include "ports.h"
#include "remote.h"
#include "render.h"
#include "preset_discovery.h"
#include "preset_load.h"
#include "state.h"

#include <cstring>

// The host reads features up to the null entry, so the array has one slot more than there are
// features.
const char *const FEATURES[4] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DISTORTION,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr};

// Fields in clap_plugin_descriptor order: version, id, name, vendor, three URLs (empty here),
// version string, description, features.
const clap_plugin_descriptor_t DESC = {
    CLAP_VERSION_INIT,
    MV_PLUGIN_ID,
    "MV 520TX Bass Amp",
    "quorvane",
    "",
    "",
    "",
    "1.11",
    "Solid-state bass amp after the 1991 service manual: op-amp preamp with 4-band EQ, filters, boost with "
    "J113 stage, bi-amp crossover, 300 W + 100 W power amps, optional 15\" speaker",
    FEATURES,
};

// Fields in clap_plugin_factory order: count, descriptor by index, create.
const clap_plugin_factory_t FACTORY = {fac_count, fac_desc, create};

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    entry_init,
    entry_deinit,
    entry_factory,
};

// Nothing is loaded or allocated here; the process-wide caches live until unload.
bool entry_init(const char *) { return true; }

void entry_deinit() {}

const void *entry_factory(const char *factory_id) {
  // The null check comes first because strcmp must not see a null id; the compat id returns the
  // same table as the current one.
  if (factory_id && std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0) return &FACTORY;
  if (factory_id && (std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
                     std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0))
    return &PRESET_DISCOVERY_FACTORY;
  return nullptr;
}

uint32_t fac_count(const clap_plugin_factory_t *) { return 1; }

const clap_plugin_descriptor_t *fac_desc(const clap_plugin_factory_t *, uint32_t index) {
  // Only index 0 exists, matching the count of one from fac_count.
  return index == 0 ? &DESC : nullptr;
}

// The plugin argument is unused, so every instance shares the same static tables.
const void *pl_ext(const clap_plugin_t *, const char *id) {
  if (!id) return nullptr;
  auto is = [id](const char *name) { return std::strcmp(id, name) == 0; };
#ifdef MV_WITH_GUI
  if (is(CLAP_EXT_GUI)) return &EXT_GUI;
  if (is(CLAP_EXT_TIMER_SUPPORT)) return &EXT_TIMER;
#endif
  if (is(CLAP_EXT_LATENCY)) return &EXT_LATENCY;
  if (is(CLAP_EXT_PARAMS)) return &EXT_PARAMS;
  if (is(CLAP_EXT_AUDIO_PORTS)) return &EXT_PORTS;
  // Current and compat ids map to the same table here and below.
  if (is(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS) || is(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT)) return &EXT_CAP;
  if (is(CLAP_EXT_STATE)) return &EXT_STATE;
  if (is(CLAP_EXT_REMOTE_CONTROLS) || is(CLAP_EXT_REMOTE_CONTROLS_COMPAT)) return &EXT_REMOTE;
  if (is(CLAP_EXT_RENDER)) return &EXT_RENDER;
  if (is(CLAP_EXT_PRESET_LOAD) || is(CLAP_EXT_PRESET_LOAD_COMPAT)) return &EXT_PRESET_LOAD;
  return nullptr;
}
