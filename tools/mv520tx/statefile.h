// Plugin states in files: the text a host saves through "clap.state", read into and out
// of an instance by the plugin's own loader and saver.
#pragma once

#include "tools/host/mvhost.h"

#include <string>

namespace mvtool {

// Reads a state file ("-" is standard input). False with a reason in *error when it
// cannot be read, is larger than the plugin takes, or is plainly no state text (binary
// data, or not one "id=value" line).
bool readStateFile(const std::string &path, std::string &text, std::string *error);

// Loads the text through the plugin's "clap.state"; false with a reason when refused.
bool loadState(mvhost::Instance &inst, const std::string &text, std::string *error);

// The learned input peak the instance would save (full scale 1.0), 0 for none.
double learnedPeak(const mvhost::Instance &inst);

}  // namespace mvtool
