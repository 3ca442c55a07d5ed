// How the parts of mv520tx report a failure: a one-line reason for the command to print.
#pragma once

#include <string>

namespace mvtool {

// Puts `why` into *error (when given) and returns false.
inline bool fail(std::string *error, const std::string &why) {
  if (error) *error = why;
  return false;
}

}  // namespace mvtool
