/*
 * Finds a library's preset discovery factory, creates one of its providers and records what that
 * provider declares and reports. The indexer record and each per-call Receiver carry a pointer
 * back to their object, so the static CLAP callbacks reach the shared vectors and counters. open()
 * must come first: it sets provider_, and the provider's init fills filetypes and locations
 * through the declare callbacks. metadata() then asks about one location, and crawl() walks every
 * declared location through it. The Receiver checks the order of the provider's calls and counts
 * breaches in the indexer's misuse field, using stopAfter to refuse presets.
 */
#include "presets.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace mvhost {

namespace {

// A null C string becomes the literal "(null)", so strings can be built without null checks; a
// null and a real "(null)" then read the same.
std::string orNull(const char *s) { return s ? s : "(null)"; }

}  // namespace

// The receiver of one get_metadata call.
struct PresetIndexer::Receiver {
  // Handed to the provider. Its receiver_data is this Receiver, which self() casts back;
  // metadata() fills it after construction because it needs the Receiver's address.
  clap_preset_discovery_metadata_receiver_t rec;
  PresetIndexer *ix;
  uint32_t kind;
  std::string location;
  std::vector<FoundPreset> *out;
  std::vector<std::string> *errors;
  // Presets begun in this one call; compared with stopAfter, and zero makes current() reject
  // metadata.
  int begun = 0;
  // Set once beginPreset has answered false.
  bool stopped = false;

  // The preset the metadata calls go to, or null (and a misuse) when there is none.
  FoundPreset *current() {
    // Every metadata callback passes through here, so each call made after a refusal or before the
    // first begin_preset adds one to misuse.
    if (stopped || begun == 0) {
      ++ix->misuse;
      return nullptr;
    }
    // begun > 0 means this call appended at least one preset, so back() is its latest one even
    // when out already held earlier presets.
    return &out->back();
  }
  static Receiver *self(const clap_preset_discovery_metadata_receiver_t *r) {
    return static_cast<Receiver *>(r->receiver_data);
  }
  static void onError(const clap_preset_discovery_metadata_receiver_t *r, int32_t osError, const char *msg) {
    Receiver *s = self(r);
    // With no errors vector the report is dropped; osError 2 with "no file" is kept as "2: no
    // file".
    if (s->errors) s->errors->push_back(std::to_string(osError) + ": " + orNull(msg));
  }
  static bool beginPreset(const clap_preset_discovery_metadata_receiver_t *r, const char *name, const char *key) {
    Receiver *s = self(r);
    if (s->stopped) {
      ++s->ix->misuse;
      return false;
    }
    // With stopAfter 2, the calls made at begun 0 and 1 are accepted, and the third sets stopped
    // and answers false. The refusing call itself is not misuse.
    if (s->ix->stopAfter >= 0 && s->begun >= s->ix->stopAfter) {
      s->stopped = true;
      return false;
    }
    FoundPreset p;
    p.kind = s->kind;
    p.location = s->location;
    p.name = orNull(name);
    p.loadKey = orNull(key);
    s->out->push_back(std::move(p));
    ++s->begun;
    return true;
  }
  static void addPluginId(const clap_preset_discovery_metadata_receiver_t *r, const clap_universal_plugin_id_t *id) {
    // A null id records nothing; a call with no current preset has already been counted as misuse
    // by current().
    if (FoundPreset *p = self(r)->current(); p && id) p->pluginIds.push_back(orNull(id->abi) + ":" + orNull(id->id));
  }
  // The soundpack, the timestamps and the extra info are only checked for order; their values are
  // not kept.
  static void setSoundpack(const clap_preset_discovery_metadata_receiver_t *r, const char *) { self(r)->current(); }
  static void setFlags(const clap_preset_discovery_metadata_receiver_t *r, uint32_t flags) {
    if (FoundPreset *p = self(r)->current()) {
      // flagCalls shows repeated set_flags calls, and flags keeps the last value.
      ++p->flagCalls;
      p->flags = flags;
    }
  }
  static void addCreator(const clap_preset_discovery_metadata_receiver_t *r, const char *c) {
    if (FoundPreset *p = self(r)->current()) p->creators.push_back(orNull(c));
  }
  static void setDescription(const clap_preset_discovery_metadata_receiver_t *r, const char *d) {
    if (FoundPreset *p = self(r)->current()) p->description = orNull(d);
  }
  static void setTimestamps(const clap_preset_discovery_metadata_receiver_t *r, clap_timestamp, clap_timestamp) {
    self(r)->current();
  }
  static void addFeature(const clap_preset_discovery_metadata_receiver_t *r, const char *f) {
    if (FoundPreset *p = self(r)->current()) p->features.push_back(orNull(f));
  }
  static void addExtraInfo(const clap_preset_discovery_metadata_receiver_t *r, const char *, const char *) {
    self(r)->current();
  }
};

// indexer_data is this, which is how the static declare callbacks find the object. factory_ stays
// null without an entry or get_factory, and open() then fails.
PresetIndexer::PresetIndexer(const Library &lib, const char *factoryId) {
  rec_ = clap_preset_discovery_indexer_t{
      CLAP_VERSION_INIT, "mvhost", "quorvane", "", "1.0", this, declareFiletype, declareLocation, declareSoundpack,
      getExtension,
  };
  const clap_plugin_entry_t *e = lib.entry();
  if (e && e->get_factory)
    factory_ = static_cast<const clap_preset_discovery_factory_t *>(
        e->get_factory(factoryId ? factoryId : CLAP_PRESET_DISCOVERY_FACTORY_ID));
}

PresetIndexer::~PresetIndexer() {
  // factory_ is not owned here; only the provider is released.
  if (provider_ && provider_->destroy) provider_->destroy(provider_);
}

bool PresetIndexer::open(const std::string &providerId) {
  // Works once: with a provider already created, the call returns false.
  if (!factory_ || provider_) return false;
  std::string id = providerId;
  if (id.empty()) {
    // A factory with no descriptors, or whose first descriptor has no id, makes open fail.
    const clap_preset_discovery_provider_descriptor_t *d =
        factory_->count(factory_) > 0 ? factory_->get_descriptor(factory_, 0) : nullptr;
    if (!d || !d->id) return false;
    id = d->id;
  }
  provider_ = factory_->create(factory_, &rec_, id.c_str());
  // A provider without init stays in provider_ for the destructor, so a later open also refuses.
  if (!provider_ || !provider_->init) return false;
  // Declarations made between these two assignments are not counted in callsBeforeInit.
  inInit_ = true;
  bool ok = provider_->init(provider_);
  inInit_ = false;
  return ok;
}

bool PresetIndexer::metadata(uint32_t kind, const char *location, std::vector<FoundPreset> &out,
                             std::vector<std::string> *errors) {
  if (!provider_ || !provider_->get_metadata) return false;
  // The Receiver lives only for this call. Presets store "(null)" for a null location, but the
  // provider is given the raw pointer.
  Receiver r{{}, this, kind, orNull(location), &out, errors};
  r.rec = clap_preset_discovery_metadata_receiver_t{
      &r,
      Receiver::onError,
      Receiver::beginPreset,
      Receiver::addPluginId,
      Receiver::setSoundpack,
      Receiver::setFlags,
      Receiver::addCreator,
      Receiver::setDescription,
      Receiver::setTimestamps,
      Receiver::addFeature,
      Receiver::addExtraInfo,
  };
  // Presets appended before a false result stay in out.
  return provider_->get_metadata(provider_, kind, location, &r.rec);
}

std::vector<FoundPreset> PresetIndexer::crawl(std::vector<std::string> *errors) {
  std::vector<FoundPreset> found;
  for (const DeclaredLocation &l : locations) {
    // A plugin location has no path, so it is asked once with null.
    if (l.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
      metadata(l.kind, nullptr, found, errors);
      continue;
    }
    struct stat st{};
    // A path that stat cannot reach is skipped without any entry in errors.
    if (::stat(l.location.c_str(), &st) != 0) continue;
    // A path that is not a folder is asked about directly, whatever its extension.
    if (!S_ISDIR(st.st_mode)) {
      metadata(l.kind, l.location.c_str(), found, errors);
      continue;
    }
    std::vector<std::string> files;
    if (DIR *d = opendir(l.location.c_str())) {
      while (const dirent *e = readdir(d)) {
        std::string name = e->d_name;
        for (const DeclaredFiletype &t : filetypes) {
          std::string ext = "." + t.extension;
          // The name must be longer than the extension, so "bass.fxp" matches "fxp" but a file
          // named just ".fxp" does not. The match is case-sensitive.
          if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
            // break lists a file only once when it matches several declared filetypes.
            files.push_back(l.location + "/" + name);
            break;
          }
        }
      }
      closedir(d);
    }
    // readdir gives no fixed order; the paths are sorted by bytes so each crawl asks in the same
    // order.
    std::sort(files.begin(), files.end());
    for (const std::string &f : files) metadata(l.kind, f.c_str(), found, errors);
  }
  return found;
}

bool PresetIndexer::declareFiletype(const clap_preset_discovery_indexer_t *ix,
                                    const clap_preset_discovery_filetype_t *t) {
  auto *self = static_cast<PresetIndexer *>(ix->indexer_data);
  // A declaration outside init is counted but still recorded if it is valid.
  if (!self->inInit_) ++self->callsBeforeInit;
  if (!t || !t->name) return false;
  self->filetypes.push_back({t->name, orNull(t->description), t->file_extension ? t->file_extension : ""});
  return true;
}

bool PresetIndexer::declareLocation(const clap_preset_discovery_indexer_t *ix,
                                    const clap_preset_discovery_location_t *l) {
  auto *self = static_cast<PresetIndexer *>(ix->indexer_data);
  if (!self->inInit_) ++self->callsBeforeInit;
  if (!l || !l->name) return false;
  // A PLUGIN location has no path; a FILE location must have one.
  if ((l->kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) != (l->location == nullptr)) return false;
  // hasLocation is kept because location is "" both for no path and for an empty one.
  self->locations.push_back({l->flags, l->name, l->kind, l->location != nullptr, l->location ? l->location : ""});
  return true;
}

bool PresetIndexer::declareSoundpack(const clap_preset_discovery_indexer_t *ix,
                                     const clap_preset_discovery_soundpack_t *) {
  auto *self = static_cast<PresetIndexer *>(ix->indexer_data);
  if (!self->inInit_) ++self->callsBeforeInit;
  // Soundpacks only feed the timing count and are not recorded.
  return true;
}

const void *PresetIndexer::getExtension(const clap_preset_discovery_indexer_t *ix, const char *) {
  auto *self = static_cast<PresetIndexer *>(ix->indexer_data);
  // Calls made while create is running, before provider_ is set, count as early. Every call
  // answers null: no host extension is offered.
  if (!self->inInit_ && !self->provider_) ++self->callsBeforeInit;
  return nullptr;
}

}  // namespace mvhost
