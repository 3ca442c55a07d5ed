// A plugin library as a host sees it: the exported entry, initialised, and its factory.
#pragma once

#include "plugin/clapdefs.h"

#include <memory>
#include <string>

namespace mvhost {

class Library {
 public:
  // Loads a .clap file, finds clap_entry and calls its init with the path. Null on any
  // failure, with the reason in *error when given.
  static std::unique_ptr<Library> open(const std::string &path, std::string *error = nullptr);
  // Uses an entry record linked into this program instead of a file (no dlopen).
  static std::unique_ptr<Library> fromEntry(const clap_plugin_entry_t *entry, const std::string &path = "",
                                            std::string *error = nullptr);
  // Calls deinit and unloads. Every instance must be destroyed before.
  ~Library();
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  const clap_plugin_entry_t *entry() const { return entry_; }
  // The plugin factory, or null when the library has none.
  const clap_plugin_factory_t *factory() const { return factory_; }
  uint32_t pluginCount() const;
  // Descriptor at index, or null.
  const clap_plugin_descriptor_t *descriptor(uint32_t index) const;
  const std::string &path() const { return path_; }

 private:
  Library() = default;
  void *handle_ = nullptr;
  const clap_plugin_entry_t *entry_ = nullptr;
  const clap_plugin_factory_t *factory_ = nullptr;
  std::string path_;
};

}  // namespace mvhost
