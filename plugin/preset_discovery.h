// The preset discovery factory: one provider that lets a host's preset browser index the
// factory presets (inside the library) and the user's preset folder without creating a
// plugin instance. Its functions may run on any thread; the factory holds no state.
#pragma once

#include "clapdefs.h"

// The one provider; its id is the plugin id with ".presets".
extern const clap_preset_discovery_provider_descriptor_t PRESET_PROVIDER_DESC;
extern const clap_preset_discovery_factory_t PRESET_DISCOVERY_FACTORY;

// Name of the factory location and of the user location the provider declares.
inline constexpr char PRESET_FACTORY_LOCATION_NAME[] = "Factory presets";
inline constexpr char PRESET_USER_LOCATION_NAME[] = "User presets";
