// Presets in an instance: loading one (from a host's preset browser through
// "clap.preset-load/2" or from the editor), what the instance remembers of it (name,
// values as loaded, the A/B compare slots) and how that goes into the state text.
// Everything here runs on the main thread.
#pragma once

#include "clapdefs.h"
#include "params.h"

#include <string>
#include <vector>

struct Plugin;
struct Preset;

// One setting the instance remembers: the preset it came from and the values.
struct PresetSlot {
  std::string name;             // preset loaded into this setting; empty for none
  bool hasRef = false;          // ref holds the values as the preset was loaded
  double ref[N_PARAMS] = {};
  double values[N_PARAMS] = {};  // the setting of a slot that is not playing
};

// What an instance remembers of presets (main thread). The playing setting lives in the
// parameters; `current` holds its preset name and values as loaded, `other` the setting
// of the A/B slot that is not playing.
struct PresetMemory {
  PresetSlot current;
  PresetSlot other;
  bool otherSet = false;  // the compare button was used: other holds a setting
  int slot = 0;           // slot playing: 0 = A, 1 = B
};

// Loads a preset into the instance the way a state load does (the audio glides and fades
// to it), keeping the player's side of the setting; then tells the host: a rescan of the
// values and, when it has "clap.preset-load/2", loaded(kind, location, key).
bool loadPreset(Plugin *P, const Preset &preset, uint32_t kind, const char *location, const char *key);

// The name of the preset playing (empty for none), and whether its setting has been
// changed since it was loaded.
std::string presetName(const Plugin *P);
bool presetEdited(const Plugin *P);
// The compare slot playing: 0 = A, 1 = B.
int compareSlot(const Plugin *P);

// Switches between the A and B settings: each parameter that differs changes as an editor
// change does (a gesture and a value the host hears). The first switch copies A to B.
void compareSwitch(Plugin *P);

// State text lines of the preset memory; empty when no preset was loaded and the compare
// was never used, so such a state reads as before. They come first in the state and hold
// no "=" before the name, so older versions read the parameters after them unchanged.
std::string presetStateLines(const Plugin *P);
// Restores the preset memory from a state text; a state without those lines forgets it.
void presetStateFrom(Plugin *P, const std::string &text);

// The editor's list: factory presets in their order, then the user's presets.
struct PresetEntry {
  std::string name;
  bool user = false;
  std::string path;  // user preset file
  int factory = -1;  // factory preset index
};
std::vector<PresetEntry> presetList();
// Loads an entry of the list. False when it cannot be read any more.
bool loadEntry(Plugin *P, const PresetEntry &e);
// Loads the entry after (dir +1) or before (-1) the current preset's in presetList, going
// round at the ends; with no current preset, the first or the last.
bool stepPreset(Plugin *P, int dir);
// Saves the playing setting as a new user preset; the instance then shows it as loaded.
// False when the file cannot be written.
bool savePresetAs(Plugin *P, const std::string &typedName);

// "clap.preset-load/2" (also answered for "clap.preset-load.draft/2").
bool pre_from_location(const clap_plugin_t *plugin, uint32_t location_kind, const char *location,
                       const char *load_key);
extern const clap_plugin_preset_load_t EXT_PRESET_LOAD;
