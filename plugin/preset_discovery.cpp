#include "preset_discovery.h"

#include "entry.h"
#include "presets.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

const clap_preset_discovery_provider_descriptor_t PRESET_PROVIDER_DESC = {
    CLAP_VERSION_INIT,
    MV_PLUGIN_ID ".presets",
    "MV 520TX Bass Amp presets",
    "quorvane",
};

namespace {

// One provider made by the factory: the record the host holds, the indexer it was made for
// and the user folder it declared (kept so the path outlives the declaration).
struct Provider {
  clap_preset_discovery_provider_t rec;
  const clap_preset_discovery_indexer_t *indexer;
  std::string userDir;
};

Provider *self(const clap_preset_discovery_provider_t *p) { return static_cast<Provider *>(p->provider_data); }

// Name, description, tags and plugin id of one preset, after its begin_preset.
void describe(const clap_preset_discovery_metadata_receiver_t *r, const Preset &p) {
  const clap_universal_plugin_id_t id = {"clap", MV_PLUGIN_ID};
  if (r->add_plugin_id) r->add_plugin_id(r, &id);
  if (r->add_creator) r->add_creator(r, DESC.vendor);
  if (r->set_description && !p.description.empty()) r->set_description(r, p.description.c_str());
  if (r->add_feature)
    for (const std::string &tag : p.tags) r->add_feature(r, tag.c_str());
}

bool pv_init(const clap_preset_discovery_provider_t *provider) {
  Provider *P = self(provider);
  const clap_preset_discovery_indexer_t *ix = P->indexer;
  if (!ix || !ix->declare_filetype || !ix->declare_location) return false;
  const clap_preset_discovery_filetype_t type = {"MV 520TX preset", "A setting of the MV 520TX Bass Amp",
                                                 PRESET_FILE_EXT};
  if (!ix->declare_filetype(ix, &type)) return false;
  const clap_preset_discovery_location_t factory = {CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT,
                                                    PRESET_FACTORY_LOCATION_NAME,
                                                    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
  if (!ix->declare_location(ix, &factory)) return false;
  // The user folder is made when missing, so a host can watch it for presets saved later;
  // without a home folder there is none to declare.
  if (!P->userDir.empty() && makePresetDir(P->userDir)) {
    const clap_preset_discovery_location_t user = {CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, PRESET_USER_LOCATION_NAME,
                                                   CLAP_PRESET_DISCOVERY_LOCATION_FILE, P->userDir.c_str()};
    ix->declare_location(ix, &user);
  }
  return true;
}

void pv_destroy(const clap_preset_discovery_provider_t *provider) { delete self(provider); }

bool pv_get_metadata(const clap_preset_discovery_provider_t *, uint32_t kind, const char *location,
                     const clap_preset_discovery_metadata_receiver_t *r) {
  if (!r || !r->begin_preset) return false;
  auto error = [r](int32_t osError, const char *msg) {
    if (r->on_error) r->on_error(r, osError, msg);
    return false;
  };
  if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
    // The library is a container: every preset has its name and load key.
    for (const FactoryPreset &f : factoryPresets()) {
      if (!r->begin_preset(r, f.preset.name.c_str(), f.key)) return true;
      describe(r, f.preset);
    }
    return true;
  }
  if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || !location) return error(EINVAL, "unknown preset location");
  Preset p;
  int err = 0;
  std::string why;
  if (!readPresetFile(location, p, &err, &why)) return error(err, why.c_str());
  // One preset per file: no load key.
  if (!r->begin_preset(r, p.name.c_str(), nullptr)) return true;
  describe(r, p);
  return true;
}

const void *pv_get_extension(const clap_preset_discovery_provider_t *, const char *) { return nullptr; }

uint32_t pf_count(const clap_preset_discovery_factory_t *) { return 1; }

const clap_preset_discovery_provider_descriptor_t *pf_get_descriptor(const clap_preset_discovery_factory_t *,
                                                                     uint32_t index) {
  return index == 0 ? &PRESET_PROVIDER_DESC : nullptr;
}

const clap_preset_discovery_provider_t *pf_create(const clap_preset_discovery_factory_t *,
                                                  const clap_preset_discovery_indexer_t *indexer,
                                                  const char *provider_id) {
  if (!indexer || !provider_id || std::strcmp(provider_id, PRESET_PROVIDER_DESC.id) != 0) return nullptr;
  // The indexer is only kept: it may not be called before init.
  Provider *P = new (std::nothrow) Provider{};
  if (!P) return nullptr;
  try {
    P->userDir = userPresetDir();
  } catch (...) {
    delete P;
    return nullptr;
  }
  P->indexer = indexer;
  P->rec = {&PRESET_PROVIDER_DESC, P, pv_init, pv_destroy, pv_get_metadata, pv_get_extension};
  return &P->rec;
}

}  // namespace

const clap_preset_discovery_factory_t PRESET_DISCOVERY_FACTORY = {pf_count, pf_get_descriptor, pf_create};
