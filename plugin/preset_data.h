// The factory preset files, compiled into the library by the build (presets/*.mvpreset).
#pragma once

#include <cstddef>

struct FactoryPresetText {
  const char *key;   // file name without extension
  const char *text;  // the whole file
};

extern const FactoryPresetText FACTORY_PRESET_TEXTS[];
extern const size_t FACTORY_PRESET_COUNT;
