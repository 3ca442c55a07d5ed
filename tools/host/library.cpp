#include "library.h"

#include <dlfcn.h>

namespace mvhost {

namespace {

// Under LeakSanitizer a plugin stays mapped after dlclose (its static destructors still run
// at exit): a leak report can then name the plugin's code, and the one-time tables that
// system libraries loaded with it keep in their own data are not taken for leaks.
#if defined(__SANITIZE_ADDRESS__)
constexpr int KEEP_MAPPED = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int KEEP_MAPPED = RTLD_NODELETE;
#else
constexpr int KEEP_MAPPED = 0;
#endif
#else
constexpr int KEEP_MAPPED = 0;
#endif

std::unique_ptr<Library> fail(std::string *error, const std::string &why) {
  if (error) *error = why;
  return nullptr;
}

}  // namespace

std::unique_ptr<Library> Library::open(const std::string &path, std::string *error) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | KEEP_MAPPED);
  if (!handle) {
    const char *why = dlerror();
    return fail(error, why ? why : "cannot load " + path);
  }
  auto *entry = static_cast<const clap_plugin_entry_t *>(dlsym(handle, "clap_entry"));
  auto lib = fromEntry(entry, path, error);
  if (!lib) {
    dlclose(handle);
    return nullptr;
  }
  lib->handle_ = handle;
  return lib;
}

std::unique_ptr<Library> Library::fromEntry(const clap_plugin_entry_t *entry, const std::string &path,
                                            std::string *error) {
  if (!entry) return fail(error, "no clap_entry in " + path);
  if (!clap_version_is_compatible(entry->clap_version)) return fail(error, "incompatible CLAP version");
  if (!entry->init || !entry->init(path.c_str())) return fail(error, "entry init failed");
  std::unique_ptr<Library> lib(new Library());
  lib->entry_ = entry;
  lib->path_ = path;
  if (entry->get_factory)
    lib->factory_ = static_cast<const clap_plugin_factory_t *>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  return lib;
}

Library::~Library() {
  if (entry_ && entry_->deinit) entry_->deinit();
  if (handle_) dlclose(handle_);
}

uint32_t Library::pluginCount() const { return factory_ ? factory_->get_plugin_count(factory_) : 0; }

const clap_plugin_descriptor_t *Library::descriptor(uint32_t index) const {
  return factory_ ? factory_->get_plugin_descriptor(factory_, index) : nullptr;
}

}  // namespace mvhost
