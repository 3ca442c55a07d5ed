// Shared set-up of the plugin tests: the built plugin library, loaded once through the
// project's host as a real host would load it.
#pragma once

#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <memory>

namespace mvtest {

inline const mvhost::Library &plugin() {
  static std::unique_ptr<mvhost::Library> lib = [] {
    std::string error;
    auto l = mvhost::Library::open(MV_PLUGIN_PATH, &error);
    if (!l) ADD_FAILURE() << "cannot load " << MV_PLUGIN_PATH << ": " << error;
    return l;
  }();
  if (!lib) std::abort();
  return *lib;
}

constexpr const char *PLUGIN_ID = "com.quorvane.mv-520tx";
constexpr int N_PARAMS = 25;

// Defaults of the 25 parameters by id.
constexpr double DEFAULTS[N_PARAMS] = {0, 5, 0, 0, 0, 5, 5, 5, 5, 5, 1, 0, 5, 5, 5, 1, 0, 100, 1, 0, 0, 0, 0, 0, 0};

}  // namespace mvtest
