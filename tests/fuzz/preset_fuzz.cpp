// Fuzz target: the preset reader. The input is a preset file as it may lie in the user's
// folder: hand-edited, truncated, from another program or plain garbage. Whatever it holds,
// reading must either refuse it or give a preset that keeps the promises the rest of the
// plugin relies on: a clean name that makes a safe file name, parameter values in range,
// each id once, and a text that reads back as the same preset.
#include "fuzz.h"

#include "plugin/presets.h"

#include <string_view>

namespace {

void checkName(const std::string &name) {
  FUZZ_CHECK(!name.empty() && name.size() <= PRESET_NAME_MAX, "name of %zu bytes", name.size());
  FUZZ_CHECK(name.front() != ' ' && name.back() != ' ', "name not trimmed");
  for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7f, "control character %d in the name", c);
  const std::string stem = presetFileStem(name);
  FUZZ_CHECK(!stem.empty() && stem.front() != '.' && stem.find('/') == std::string::npos, "unsafe file name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  Preset p;
  std::string why;
  if (!parsePreset(text, p, &why, "fallback")) {
    FUZZ_CHECK(!why.empty(), "a refusal without a reason");
    return 0;
  }
  checkName(p.name);
  for (size_t i = 0; i < p.values.size(); ++i) {
    auto [id, value] = p.values[i];
    FUZZ_CHECK(id >= 0 && id < N_PARAMS, "id %d", id);
    FUZZ_CHECK(std::isfinite(value) && value == clampParam(id, value), "id %d value %g out of range", id, value);
    for (size_t j = 0; j < i; ++j) FUZZ_CHECK(p.values[j].first != id, "id %d twice", id);
  }
  Preset again;
  FUZZ_CHECK(parsePreset(presetText(p), again, &why), "a written preset does not read back: %s", why.c_str());
  FUZZ_CHECK(again.name == p.name && again.description == p.description && again.tags == p.tags,
             "head lines changed in a round trip");
  FUZZ_CHECK(again.values == p.values, "values changed in a round trip");
  return 0;
}
