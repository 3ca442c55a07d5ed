#include "state.h"

#include "instance.h"
#include "lifecycle.h"
#include "render.h"
#include "numtext.h"
#include "preset_load.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

bool st_save(const clap_plugin_t *plugin, const clap_ostream_t *stream) {
  if (!stream || !stream->write) return false;
  const Plugin *P = toPlugin(plugin);
  // 25 lines of at most about 30 bytes each always fit.
  char text[1024];
  size_t len = 0;
  auto line = [&](int id, double value) {
    int n = formatC(text + len, sizeof text - len, "%d=%.17g\n", id, value);
    if (n > 0) len += std::min(size_t(n), sizeof text - 1 - len);
  };
  for (int id = 0; id < N_PARAMS; ++id) line(id, P->params[id].load());
  line(STATE_PEAK_KEY, P->inPeak.load());
  if (P->editorChosenWidth > 0) line(STATE_EDITOR_WIDTH_KEY, P->editorChosenWidth);

  // The preset lines come first (see presetStateLines).
  const std::string presets = presetStateLines(P);
  for (auto [data, size] : {std::pair<const char *, size_t>{presets.data(), presets.size()}, {text, len}}) {
    size_t done = 0;
    while (done < size) {
      int64_t n = stream->write(stream, data + done, size - done);
      if (n <= 0) return false;
      done += std::min(size_t(n), size - done);
    }
  }
  return true;
}

namespace {

// Reads the whole stream; false when it holds more than STATE_MAX_BYTES. A read error
// ends the text like the end of the stream does.
bool readAll(const clap_istream_t *stream, std::string &text) {
  char chunk[256];
  for (;;) {
    int64_t n = stream->read(stream, chunk, sizeof chunk);
    if (n <= 0) return true;
    text.append(chunk, std::min(size_t(n), sizeof chunk));
    if (text.size() > STATE_MAX_BYTES) return false;
  }
}

}  // namespace

bool st_load(const clap_plugin_t *plugin, const clap_istream_t *stream) {
  if (!stream || !stream->read) return false;
  std::string text;
  if (!readAll(stream, text)) return false;

  Plugin *P = toPlugin(plugin);
  bool seen[N_PARAMS] = {};
  double peak = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // strtol semantics: leading blanks allowed, no digits read as 0; then a 32-bit key.
    int32_t key = int32_t(std::strtol(line.substr(0, eq).c_str(), nullptr, 10));
    double value = strtodC(line.c_str() + eq + 1, nullptr);
    if (key == STATE_PEAK_KEY) {
      peak = std::isfinite(value) && value > 0 ? std::min(value, 1000.0) : 0.0;
    } else if (key == STATE_EDITOR_WIDTH_KEY) {
      // The editor opens at this width (times its scale) from its next creation on;
      // the editor limits it to the widths it offers.
      if (std::isfinite(value) && value > 0) P->editorChosenWidth = value;
    } else if (key >= 0 && key < N_PARAMS && std::isfinite(value)) {
      P->params[key].exchange(clampParam(key, value));
      seen[key] = true;
    }
  }
  for (int id = 0; id < N_PARAMS; ++id)
    if (!seen[id]) P->params[id].exchange(PD[id].def);
  // A state from before the input reference existed keeps the fixed 0 dBFS reference
  // it was made with.
  if (!seen[P_INPUT_REF]) P->params[P_INPUT_REF].exchange(1.0);
  // The audio thread learns from the saved peak at its next block; shown and saved at once.
  P->inPeak.exchange(peak);
  P->peakStart.exchange(peak);
  P->peakResetReq.exchange(true);
  P->paramsDirty.exchange(true);
  presetStateFrom(P, text);
  // Already on the main thread: a new factor starts its build here, without waiting for
  // a callback that some hosts never serve.
  pl_main(plugin);
  return true;
}

const clap_plugin_state_t EXT_STATE = {st_save, st_load};
