// Parameter settings given on the command line as NAME=VALUE, resolved through the
// plugin's own "clap.params": names from param_info, value names and units from
// value_to_text, numbers through text_to_value.
#pragma once

#include "tools/host/mvhost.h"

#include <optional>
#include <string>

namespace mvtool {

struct ParamSetting {
  clap_id id = CLAP_INVALID_ID;
  double value = 0;
  std::string name;  // the plugin's name of the parameter
  std::string text;  // the plugin's text of the value
};

// Resolves one NAME=VALUE against the plugin.
//
// NAME is a parameter id (anything that reads as a number is taken as an id), a parameter
// name, or the start of exactly one name (letter case ignored; an exact name wins over
// longer names it begins, so "Volume" is not "Volume pot taper"). VALUE is, for a
// parameter with value names, one of its value names, On or Off for the toggle switches
// the panel marks ON and OFF, a whole number in range (so 18=2 is "4x"), or the start of
// exactly one value name; for any other parameter a decimal number in range, optionally
// followed by the unit the plugin shows ("-6 dB", "250 mV"). Numbers are decimal only:
// no hex, exponent, inf or nan.
//
// Nullopt with a one-line reason in *error for an unknown or ambiguous name and for a
// value that is not one of the above.
std::optional<ParamSetting> resolveSetting(const mvhost::Instance &inst, const std::string &arg, std::string *error);

}  // namespace mvtool
