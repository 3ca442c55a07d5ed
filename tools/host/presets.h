// The host side of preset discovery: an indexer that creates a library's preset provider,
// records what it declares, and a receiver that records the presets of each location it
// is asked about, checking the order of the calls as it goes.
#pragma once

#include "library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mvhost {

// One preset as the provider reported it.
struct FoundPreset {
  uint32_t kind = 0;                   // of the location it was found at
  std::string location;                // "(null)" for none
  std::string name;                    // "(null)" when begin_preset had none
  std::string loadKey;                 // "(null)" when begin_preset had none
  std::vector<std::string> pluginIds;  // "abi:id" of each add_plugin_id
  std::string description;
  std::vector<std::string> features;
  std::vector<std::string> creators;
  int flagCalls = 0;
  uint32_t flags = 0;
};

struct DeclaredLocation {
  uint32_t flags = 0;
  std::string name;
  uint32_t kind = 0;
  bool hasLocation = false;
  std::string location;
};

struct DeclaredFiletype {
  std::string name, description, extension;
};

class PresetIndexer {
 public:
  // The library's preset discovery factory under `factoryId` ("clap.preset-discovery-factory/2"
  // unless told otherwise); check factory().
  explicit PresetIndexer(const Library &lib, const char *factoryId = nullptr);
  ~PresetIndexer();  // destroys the provider
  PresetIndexer(const PresetIndexer &) = delete;
  PresetIndexer &operator=(const PresetIndexer &) = delete;

  const clap_preset_discovery_factory_t *factory() const { return factory_; }
  // Creates the provider (the first descriptor's id when empty) and calls its init; the
  // declarations are then in filetypes and locations. False when either step fails.
  bool open(const std::string &providerId = "");
  const clap_preset_discovery_provider_t *provider() const { return provider_; }

  std::vector<DeclaredFiletype> filetypes;
  std::vector<DeclaredLocation> locations;
  int callsBeforeInit = 0;  // indexer calls made before init (the contract forbids them)

  // Asks the provider for the presets at one location. Returns get_metadata's result;
  // found presets are appended to `out`, on_error calls to `errors`.
  bool metadata(uint32_t kind, const char *location, std::vector<FoundPreset> &out,
                std::vector<std::string> *errors = nullptr);
  // Every preset of every declared location: a PLUGIN location once, a FILE location that
  // is a folder file by file (files with a declared extension, in name order).
  std::vector<FoundPreset> crawl(std::vector<std::string> *errors = nullptr);

  // Receiver behaviour and findings: begin_preset answers false from the stopAfter-th
  // preset on (when >= 0); calls made after a false answer, or metadata before any
  // begin_preset, are counted as misuse.
  int stopAfter = -1;
  int misuse = 0;

 private:
  struct Receiver;
  static bool declareFiletype(const clap_preset_discovery_indexer_t *ix, const clap_preset_discovery_filetype_t *t);
  static bool declareLocation(const clap_preset_discovery_indexer_t *ix, const clap_preset_discovery_location_t *l);
  static bool declareSoundpack(const clap_preset_discovery_indexer_t *ix, const clap_preset_discovery_soundpack_t *s);
  static const void *getExtension(const clap_preset_discovery_indexer_t *ix, const char *id);

  clap_preset_discovery_indexer_t rec_;
  const clap_preset_discovery_factory_t *factory_ = nullptr;
  const clap_preset_discovery_provider_t *provider_ = nullptr;
  bool inInit_ = false;
};

}  // namespace mvhost
