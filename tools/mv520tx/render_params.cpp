#include "render_params.h"

#include "fail.h"
#include "numbers.h"
#include "plugin/params.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace mvtool {

namespace {

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

char lowerOf(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

bool startsWithNoCase(const std::string &s, const std::string &prefix) {
  if (prefix.size() > s.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowerOf(s[i]) != lowerOf(prefix[i])) return false;
  return true;
}

bool equalsNoCase(const std::string &a, const std::string &b) {
  return a.size() == b.size() && startsWithNoCase(a, b);
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The entries of `names` that `key` names: the one it equals (ignoring case), else all
// that it begins.
std::vector<size_t> matches(const std::vector<std::string> &names, const std::string &key) {
  for (size_t i = 0; i < names.size(); ++i)
    if (equalsNoCase(names[i], key)) return {i};
  std::vector<size_t> hits;
  for (size_t i = 0; i < names.size(); ++i)
    if (startsWithNoCase(names[i], key)) hits.push_back(i);
  return hits;
}

std::string listOf(const std::vector<std::string> &names, const std::vector<size_t> &which) {
  std::string s;
  for (size_t i : which) s += (s.empty() ? "" : ", ") + names[i];
  return s;
}

bool leadingNumber(const std::string &text, double &value, std::string &rest) {
  return leadingDecimal(text, value, rest);
}

// The panel prints ON and OFF beside its toggle switches, whatever their value names.
bool panelSwitch(clap_id id) {
  for (int sw : SETTING_SWITCHES)
    if (clap_id(sw) == id) return true;
  return false;
}

// The unit the plugin writes after a parameter's number ("dB", "mV"), or "" for none.
std::string unitOf(const mvhost::Instance &inst, const clap_param_info_t &info) {
  auto text = inst.valueText(info.id, info.default_value);
  double v;
  std::string rest;
  if (!text || !leadingNumber(*text, v, rest)) return "";
  return rest.substr(0, rest.find_first_of(" \t"));
}

std::optional<clap_param_info_t> findParam(const mvhost::Instance &inst, const std::string &key, std::string *error) {
  std::vector<clap_param_info_t> infos;
  std::vector<std::string> names;
  for (uint32_t i = 0, n = inst.paramCount(); i < n; ++i)
    if (auto info = inst.paramInfo(i)) {
      infos.push_back(*info);
      names.push_back(info->name);
    }
  // Anything that reads as a number is an id, never the start of a name ("-1" is not
  // "-10 dB input pad").
  double number;
  if (decimal(key, number)) {
    unsigned long id;
    if (wholeNumber(key, id))
      for (const auto &info : infos)
        if (info.id == id) return info;
    fail(error, "no parameter with id " + key + " (mv520tx info lists them)");
    return std::nullopt;
  }
  std::vector<size_t> hits = matches(names, key);
  if (hits.size() == 1) return infos[hits[0]];
  if (hits.empty())
    fail(error, "unknown parameter '" + key + "' (mv520tx info lists them)");
  else
    fail(error, "parameter '" + key + "' is ambiguous: " + listOf(names, hits));
  return std::nullopt;
}

// The value of a parameter with value names: a name, a whole number in range, or the
// start of one name. The number comes before the prefix so that 2 is the value 2 of
// oversampling ("4x"), not "2x".
bool enumValue(const mvhost::Instance &inst, const clap_param_info_t &info, const std::string &text, double &value,
               std::string *error) {
  std::vector<std::string> names;
  std::vector<double> values;
  for (double v = std::ceil(info.min_value); v <= info.max_value; v += 1.0) {
    auto name = inst.valueText(info.id, v);
    if (!name) continue;
    names.push_back(*name);
    values.push_back(v);
  }
  for (size_t i = 0; i < names.size(); ++i)
    if (equalsNoCase(names[i], text)) {
      value = values[i];
      return true;
    }
  if (panelSwitch(info.id) && info.min_value == 0 && info.max_value == 1)
    for (double v : {0.0, 1.0})
      if (equalsNoCase(text, v > 0 ? "On" : "Off")) {
        value = v;
        return true;
      }
  std::string rest;
  if (leadingNumber(text, value, rest) && rest.empty())
    if (value == std::round(value) && value >= info.min_value && value <= info.max_value) return true;
  std::vector<size_t> hits = matches(names, text);
  if (hits.size() == 1) {
    value = values[hits[0]];
    return true;
  }
  if (hits.size() > 1)
    return fail(error, "value '" + text + "' for " + info.name + " is ambiguous: " + listOf(names, hits));
  std::string all;
  for (const auto &n : names) all += (all.empty() ? "'" : ", '") + n + "'";
  return fail(error, "bad value '" + text + "' for " + info.name + ": one of " + all + " or a whole number " +
                         num(info.min_value) + " .. " + num(info.max_value));
}

// The value of a continuous parameter: a number in range, with or without the unit.
bool numberValue(const mvhost::Instance &inst, const clap_param_info_t &info, const std::string &text, double &value,
                 std::string *error) {
  std::string unit = unitOf(inst, info);
  std::string rest;
  bool ok = leadingNumber(text, value, rest) && (rest.empty() || equalsNoCase(rest, unit));
  // The plugin's own reading of the text has the last word on the number.
  if (ok) {
    if (auto v = inst.textValue(info.id, text)) value = *v;
  }
  if (ok && std::isfinite(value) && value >= info.min_value && value <= info.max_value) return true;
  return fail(error, "bad value '" + text + "' for " + info.name + ": a number from " + num(info.min_value) +
                         " to " + num(info.max_value) + (unit.empty() ? "" : " (" + unit + ")"));
}

}  // namespace

std::optional<ParamSetting> resolveSetting(const mvhost::Instance &inst, const std::string &arg, std::string *error) {
  size_t eq = arg.find('=');
  std::string key = trim(arg.substr(0, eq));
  std::string text = eq == std::string::npos ? "" : trim(arg.substr(eq + 1));
  if (eq == std::string::npos || key.empty() || text.empty()) {
    fail(error, "--set needs NAME=VALUE, got '" + arg + "'");
    return std::nullopt;
  }
  auto info = findParam(inst, key, error);
  if (!info) return std::nullopt;

  ParamSetting s;
  s.id = info->id;
  s.name = info->name;
  bool named = (info->flags & CLAP_PARAM_IS_ENUM) != 0;
  if (!(named ? enumValue(inst, *info, text, s.value, error) : numberValue(inst, *info, text, s.value, error)))
    return std::nullopt;
  s.text = inst.valueText(s.id, s.value).value_or(num(s.value));
  return s;
}

}  // namespace mvtool
