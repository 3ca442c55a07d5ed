/*
 * Loads a preset by writing it as a state text and running it through st_load, so a preset reaches
 * the audio the same way a host state load does. The instance then keeps the preset's name and
 * loaded values in PresetMemory, which presetEdited compares against the live parameters and
 * compareSwitch swaps with the other A/B slot. presetStateLines and presetStateFrom write and read
 * that memory as "word: text" lines of the state. The editor's list is built fresh on each call,
 * factory presets first, then the user folder's files, and stepPreset and loadEntry resolve
 * through it.
 */
#include "preset_load.h"

#include "events.h"
#include "instance.h"
#include "numtext.h"
#include "presets.h"
#include "state.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// State text words of the preset memory.
constexpr char W_PRESET[] = "preset";
constexpr char W_PRESET_VALUES[] = "preset-values";
constexpr char W_COMPARE[] = "compare";
constexpr char W_OTHER_PRESET[] = "compare-preset";
constexpr char W_OTHER_PRESET_VALUES[] = "compare-preset-values";
constexpr char W_OTHER_VALUES[] = "compare-values";

// A text handed to st_load as its stream.
struct TextStream {
  // rec's context points at this object, so the stream must stay where it was built while st_load
  // reads from it.
  clap_istream_t rec;
  std::string_view left;
  explicit TextStream(std::string_view text) : rec{this, read}, left(text) {}
  static int64_t read(const clap_istream_t *s, void *buffer, uint64_t size) {
    auto *self = static_cast<TextStream *>(s->ctx);
    // Each read hands out at most what is left; once left is empty it returns 0, the end of the
    // stream.
    size_t n = std::min<uint64_t>(size, self->left.size());
    std::memcpy(buffer, self->left.data(), n);
    self->left.remove_prefix(n);
    return int64_t(n);
  }
};

const clap_host_preset_load_t *hostPresetLoad(const Plugin *P) {
  // The final extension id is asked first, the compat id only when the host lacks it.
  auto *h = static_cast<const clap_host_preset_load_t *>(hostExtension(P, CLAP_EXT_PRESET_LOAD));
  if (!h) h = static_cast<const clap_host_preset_load_t *>(hostExtension(P, CLAP_EXT_PRESET_LOAD_COMPAT));
  return h;
}

void readParams(const Plugin *P, double *out) {
  for (int id = 0; id < N_PARAMS; ++id) out[id] = P->params[id].load();
}

std::string numbers(const double *v) {
  std::string s;
  for (int id = 0; id < N_PARAMS; ++id) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v[id]);
    // Every number is preceded by one space, so the text starts with a space, as each value of a
    // "word:" line does.
    if (ec != std::errc()) end = buf + formatC(buf, sizeof buf, "%.17g", v[id]);
    s += ' ';
    s.append(buf, end);
  }
  return s;
}

// Reads up to N_PARAMS numbers; ids without a number take their default, values their range.
void readNumbers(std::string_view text, double *v) {
  // The copy gives strtodC a null-terminated buffer.
  std::string t(text);
  const char *at = t.c_str();
  for (int id = 0; id < N_PARAMS; ++id) {
    char *end = nullptr;
    double x = strtodC(at, &end);
    // When no number is read, at stays put, so this id and every later one take their defaults;
    // e.g. " 3 abc" gives id 0 the value 3 clamped and all others their defaults.
    bool ok = end != at && std::isfinite(x);
    v[id] = ok ? clampParam(id, x) : PD[id].def;
    if (end != at) at = end;
  }
}

}  // namespace

bool loadPreset(Plugin *P, const Preset &preset, uint32_t kind, const char *location, const char *key) {
  // The whole setting as a state text: the preset's values (defaults where it has none),
  // the player's side as it is now.
  double v[N_PARAMS];
  // Preset-owned ids start from their defaults so a preset lacking a value does not inherit the
  // previous one; the others keep the live value.
  for (int id = 0; id < N_PARAMS; ++id) v[id] = presetOwns(id) ? PD[id].def : P->params[id].load();
  for (auto [id, value] : preset.values)
    if (presetOwns(id)) v[id] = value;
  std::string text;
  for (int id = 0; id < N_PARAMS; ++id) {
    char line[64];
    formatC(line, sizeof line, "%d=%.17g\n", id, v[id]);
    text += line;
  }
  char peak[64];
  // The state text also carries the current input peak, so the load keeps it.
  formatC(peak, sizeof peak, "%d=%.17g\n", STATE_PEAK_KEY, P->inPeak.load());
  text += peak;

  PresetMemory kept = P->presetMem;  // st_load forgets it: this text has no preset lines
  TextStream stream(text);
  // On failure the host is not told and false is returned.
  if (!st_load(&P->clap, &stream.rec)) return false;
  P->presetMem = std::move(kept);
  P->presetMem.current.name = preset.name;
  P->presetMem.current.hasRef = true;
  // The reference is read back from the parameters after the load, so it holds the values as
  // stored, not as written in the preset.
  readParams(P, P->presetMem.current.ref);

  if (auto *hp = static_cast<const clap_host_params_t *>(hostExtension(P, CLAP_EXT_PARAMS)); hp && hp->rescan)
    hp->rescan(P->host, CLAP_PARAM_RESCAN_VALUES);
  if (auto *hl = hostPresetLoad(P); hl && hl->loaded) hl->loaded(P->host, kind, location, key);
  return true;
}

std::string presetName(const Plugin *P) { return P->presetMem.current.name; }

int compareSlot(const Plugin *P) { return P->presetMem.slot; }

bool presetEdited(const Plugin *P) {
  const PresetSlot &c = P->presetMem.current;
  // Without a reference no preset was loaded or saved, so nothing counts as edited; only
  // preset-owned ids are compared, exactly.
  if (!c.hasRef) return false;
  for (int id = 0; id < N_PARAMS; ++id)
    if (presetOwns(id) && P->params[id].load() != c.ref[id]) return true;
  return false;
}

void compareSwitch(Plugin *P) {
  PresetMemory &m = P->presetMem;
  // On the first switch the other slot copies the current one with its live values, so A and B
  // start equal.
  if (!m.otherSet) {
    m.other = m.current;
    readParams(P, m.other.values);
    m.otherSet = true;
  }
  // The target is copied first because other is overwritten next with the playing setting.
  PresetSlot target = m.other;
  m.other = m.current;
  readParams(P, m.other.values);
  m.current = target;
  m.slot ^= 1;
  // Only preset-owned ids change, so the player's side stays as it is.
  for (int id = 0; id < N_PARAMS; ++id)
    if (presetOwns(id)) guiSetValue(P, id, target.values[id]);
}

std::string presetStateLines(const Plugin *P) {
  const PresetMemory &m = P->presetMem;
  std::string s;
  auto line = [&s](const char *word, const std::string &text) { s += std::string(word) + ":" + text + "\n"; };
  if (!m.current.name.empty()) line(W_PRESET, " " + m.current.name);
  if (m.otherSet && !m.other.name.empty()) line(W_OTHER_PRESET, " " + m.other.name);
  if (m.current.hasRef) line(W_PRESET_VALUES, numbers(m.current.ref));
  if (m.otherSet) {
    line(W_COMPARE, m.slot ? " B" : " A");
    line(W_OTHER_VALUES, numbers(m.other.values));
    if (m.other.hasRef) line(W_OTHER_PRESET_VALUES, numbers(m.other.ref));
  }
  return s;
}

void presetStateFrom(Plugin *P, const std::string &text) {
  PresetMemory m;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A last line without a newline consumes the rest.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    std::string_view word, value;
    // Lines that presetHeadLine rejects, such as the parameter lines, are skipped.
    if (!presetHeadLine(line, word, value)) continue;
    if (word == W_PRESET) {
      m.current.name = cleanPresetName(value);
    } else if (word == W_OTHER_PRESET) {
      m.other.name = cleanPresetName(value);
    } else if (word == W_PRESET_VALUES) {
      readNumbers(value, m.current.ref);
      m.current.hasRef = true;
    } else if (word == W_OTHER_PRESET_VALUES) {
      readNumbers(value, m.other.ref);
      m.other.hasRef = true;
    } else if (word == W_COMPARE) {
      // Any value other than B selects slot A.
      m.slot = value == "B" ? 1 : 0;
    } else if (word == W_OTHER_VALUES) {
      readNumbers(value, m.other.values);
      m.otherSet = true;
    }
  }
  // Without another setting there is no B to play, so slot A is forced.
  if (!m.otherSet) m.slot = 0;
  P->presetMem = std::move(m);
}

std::vector<PresetEntry> presetList() {
  std::vector<PresetEntry> list;
  const auto &factory = factoryPresets();
  for (size_t i = 0; i < factory.size(); ++i) list.push_back({factory[i].preset.name, false, {}, int(i)});
  for (auto &u : scanUserPresets(userPresetDir())) list.push_back({u.preset.name, true, u.path, -1});
  return list;
}

bool loadEntry(Plugin *P, const PresetEntry &e) {
  if (!e.user) {
    const auto &factory = factoryPresets();
    // An entry whose index no longer fits the factory list fails rather than loading another
    // preset.
    if (e.factory < 0 || size_t(e.factory) >= factory.size()) return false;
    const FactoryPreset &f = factory[size_t(e.factory)];
    return loadPreset(P, f.preset, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, f.key);
  }
  Preset p;
  // User files are read again at load time, so a file removed since the list was built returns
  // false.
  if (!readPresetFile(e.path, p, nullptr, nullptr)) return false;
  return loadPreset(P, p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, e.path.c_str(), nullptr);
}

bool stepPreset(Plugin *P, int dir) {
  std::vector<PresetEntry> list = presetList();
  const int n = int(list.size());
  if (n == 0) return false;
  int at = -1;
  // The first entry with the current name wins when names repeat; an empty current name matches
  // nothing.
  for (int i = 0; i < n && at < 0; ++i)
    if (!P->presetMem.current.name.empty() && list[size_t(i)].name == P->presetMem.current.name) at = i;
  // The double modulo wraps both ways: with n = 5, at = 0 and dir = -1, (-1 % 5 + 5) % 5 = 4, the
  // last entry.
  int next = at < 0 ? (dir > 0 ? 0 : n - 1) : ((at + (dir > 0 ? 1 : -1)) % n + n) % n;
  return loadEntry(P, list[size_t(next)]);
}

bool savePresetAs(Plugin *P, const std::string &typedName) {
  Preset p;
  p.name = cleanPresetName(typedName);
  // A name that cleans down to nothing saves no file.
  if (p.name.empty()) return false;
  for (int id = 0; id < N_PARAMS; ++id)
    if (presetOwns(id)) p.values.emplace_back(id, P->params[id].load());
  int err = 0;
  std::string path = saveUserPreset(userPresetDir(), p, &err);
  if (path.empty()) return false;
  Preset saved;  // the name may have gained a number
  if (!readPresetFile(path, saved, nullptr, nullptr)) return false;
  P->presetMem.current.name = saved.name;
  P->presetMem.current.hasRef = true;
  // The reference is taken from the live parameters, so presetEdited is false right after saving.
  readParams(P, P->presetMem.current.ref);
  return true;
}

bool pre_from_location(const clap_plugin_t *plugin, uint32_t kind, const char *location, const char *key) {
  Plugin *P = toPlugin(plugin);
  // Reports to the host's on_error when it has one, and always yields false.
  auto failed = [&](int32_t osError, const std::string &msg) {
    if (auto *hl = hostPresetLoad(P); hl && hl->on_error) hl->on_error(P->host, kind, location, key, osError, msg.c_str());
    return false;
  };
  if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
    // A null key cannot name a factory preset.
    int i = key ? factoryIndex(key) : -1;
    if (i < 0) return failed(0, "no factory preset with this load key");
    const FactoryPreset &f = factoryPresets()[size_t(i)];
    // failed runs only when loadPreset returns false.
    return loadPreset(P, f.preset, kind, location, key) || failed(0, "the preset could not be loaded");
  }
  if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || !location) return failed(0, "unknown preset location");
  Preset p;
  int err = 0;
  std::string why;
  if (!readPresetFile(location, p, &err, &why)) return failed(err, why);
  return loadPreset(P, p, kind, location, key) || failed(0, "the preset could not be loaded");
}

const clap_plugin_preset_load_t EXT_PRESET_LOAD = {pre_from_location};
