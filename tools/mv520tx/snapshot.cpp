// mv520tx snapshot: one whole editor frame as a PNG picture, drawn offscreen by the
// editor's own drawing code, without an X server.
//
// Like response, it runs the plugin code linked into the tool: the instance takes the
// settings, is activated at 48 kHz and settles its plot core, and the frame shows that
// setting with both response curves, the status line the editor would show, and the
// meters at rest.
#include "builtin.h"
#include "command.h"
#include "numbers.h"
#include "options.h"
#include "outfile.h"
#include "response.h"

#ifdef MV_WITH_GUI
#include "gui/render.h"
#include "plugin/instance.h"
#include "plugin/plot.h"
#include "plugin/presets.h"
#include "plugin/timer.h"
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mvtool {

namespace {

// The widths the editor offers a host at scale 1, in pixels; the height follows from
// its aspect ratio.
constexpr long MIN_WIDTH = long(mvgui::MIN_W), MAX_WIDTH = long(mvgui::MAX_W), DEFAULT_WIDTH = long(mvgui::DEFAULT_W);
constexpr double RATE = 48000;

const char HELP[] =
    "usage: mv520tx snapshot --png FILE [--preset KEY] [--set NAME=VALUE]... [--width PX] [--force]\n"
    "Draws one editor frame of a setting, with its frequency response, into a PNG picture.\n"
    "  --png FILE          the picture to write\n"
    "  --preset KEY        start from a factory preset (mv520tx info lists no keys; they are\n"
    "                      the file names in presets/, e.g. growl); --set then changes it\n"
    "  --set NAME=VALUE    a parameter by name or id, the value as a number or a value\n"
    "                      name, e.g. --set Bass=10 --set Speaker=On --set \"Output=Direct out\"\n"
    "  --width PX          width in pixels, 700 to 2600 (default 1400); the height is\n"
    "                      width x 935 / 1800, 727 at 1400\n"
    "  --force             overwrite the picture when it exists\n"
    "The command uses the plugin code built into this tool; --plugin does not apply.\n";

struct Options {
  std::string png;
  std::vector<std::string> sets;
  std::string preset;
  long width = DEFAULT_WIDTH;
  bool force = false;
  Asked asked;
};

int complain(const std::string &why) {
  std::fprintf(stderr, "mv520tx snapshot: %s\n", why.c_str());
  return 2;
}

int failWith(const std::string &why) {
  std::fprintf(stderr, "mv520tx snapshot: %s\n", why.c_str());
  return 1;
}

// Returns an error text, empty on success.
std::string parseOptions(int argc, char **argv, Options &o) {
  std::vector<Option> opts;
  std::string why =
      readOptions(argc, argv, "snapshot", {"--png", "--preset", "--set", "--width"}, {"--force"}, opts, o.asked);
  if (!why.empty()) return why;
  for (const Option &op : opts) {
    if (op.name == "--force") {
      o.force = true;
    } else if (op.name == "--png") {
      if (op.value.empty()) return "--png needs a file name";
      if (op.value == "-") return "--png writes a file; name it (./- for a file called -)";
      o.png = op.value;
    } else if (op.name == "--set") {
      o.sets.push_back(op.value);
    } else if (op.name == "--preset") {
      if (factoryIndex(op.value) < 0) return "no factory preset '" + op.value + "'";
      o.preset = op.value;
    } else {
      unsigned long w = 0;
      const bool whole = wholeNumber(op.value, w);
      o.width = long(w);
      if (!whole || o.width < MIN_WIDTH || o.width > MAX_WIDTH)
        return "--width takes a whole number of pixels from 700 to 2600, not '" + op.value + "'";
    }
  }
  if (!o.asked.help && !o.asked.version && o.png.empty()) return "--png FILE is required (see mv520tx snapshot --help)";
  return "";
}

}  // namespace

int cmdSnapshot(int argc, char **argv) {
  Common common;
  if (!parseCommon(argc, argv, common)) return 2;
  Options o;
  if (std::string why = parseOptions(argc, argv, o); !why.empty()) return complain(why);
  if (o.asked.help) {
    std::fputs(HELP, stdout);
    return 0;
  }
  if (o.asked.version) return printVersion();
  if (!common.pluginPath.empty()) return complain("--plugin does not apply: snapshot uses the plugin built into the tool");
#ifdef MV_WITH_GUI
  std::string why;
  BuiltInPlugin plugin;
  // A preset's values come first, so that --set changes them.
  const Preset *preset = o.preset.empty() ? nullptr : &factoryPresets()[size_t(factoryIndex(o.preset))].preset;
  std::vector<std::string> sets;
  if (preset)
    for (auto [id, value] : preset->values)
      if (presetOwns(id)) {
        char set[48];
        std::snprintf(set, sizeof set, "%d=%.17g", id, value);
        sets.push_back(set);
      }
  sets.insert(sets.end(), o.sets.begin(), o.sets.end());
  if (int status = plugin.open(sets, RATE, &why)) return status == 2 ? complain(why) : failWith(why);
  Plugin *P = plugin.record();
  OutputFile out;
  if (!out.prepare(o.png, o.force, false, &why)) return failWith(why);

  PlotData d;
  if (!plotData(P, PLOT_WAIT_SECONDS, d)) return failWith("no plot core was built");
  // Meters at rest and no input peak learned yet: the Snapshot's defaults.
  mvgui::Snapshot snap;
  for (int id = 0; id < N_PARAMS; ++id) snap.params[id] = d.params[id];
  snap.status = statusLine(P);
  snap.running = P->active.load();
  snap.osRunning = osRunningIndex(P->osFactor.load());
  snap.curveNow = d.now;
  snap.curveRef = d.ref;
  // Split outputs show the two amps' curves; the plot core is settled by now.
  curves(P, snap.curveNow, snap.curveRef, &snap.curveHi);
  if (preset) {
    snap.preset = preset->name;
    for (auto [id, value] : preset->values)
      if (presetOwns(id) && std::fabs(d.params[id] - value) > 1e-9) snap.presetEdited = true;
  }

  const int width = int(o.width);
  if (!out.open(&why)) return failWith(why);
  if (!mvgui::renderPng(snap, width, out.writePath())) return failWith("cannot write " + o.png);
  if (!out.commit(&why)) return failWith(why);
  std::printf("%d x %d -> %s\n", width, mvgui::heightFor(width), o.png.c_str());
  return 0;
#else
  return failWith("this build has no editor, so it cannot draw a frame");
#endif
}

}  // namespace mvtool
