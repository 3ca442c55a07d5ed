// mv520tx response: the editor's frequency-response plot without the editor. The two
// curves (current setting and reference) as a table and, when asked, as a picture.
//
// The plot data is not part of what a host sees, so this command does not load a .clap
// file: it runs the plugin code linked into the tool, created through the same entry
// and factory a host uses, drives it through the project's host (parameters, activation)
// and reads the curves from the instance record as the editor does.
#include "builtin.h"
#include "command.h"
#include "options.h"
#include "response.h"

#include "mv/plot.h"
#include "plugin/instance.h"
#include "plugin/plot.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace mvtool {

namespace {

constexpr double MIN_RATE = 8000, MAX_RATE = 384000, DEFAULT_RATE = 48000;

const char HELP[] =
    "usage: mv520tx response --tsv FILE [--png FILE] [--set NAME=VALUE]... [--rate HZ]\n"
    "Writes the small-signal frequency response of the current setting and of the\n"
    "reference setting (knobs at 5, switches off), each in dB relative to its level at\n"
    "1 kHz, as the editor's plot shows them.\n"
    "  --tsv FILE          table: a header line, then frequency in Hz, dB now, dB reference\n"
    "  --png FILE          the plot as a PNG picture in the editor's style\n"
    "  --set NAME=VALUE    a parameter by name or id, the value as a number or a value\n"
    "                      name, e.g. --set Bass=10 --set Speaker=On --set \"Output=Direct out\"\n"
    "  --rate HZ           host sample rate the plot core is built at (default 48000)\n"
    "The command uses the plugin code built into this tool; --plugin does not apply.\n";

struct Options {
  std::string tsv, png;
  std::vector<std::string> sets;
  double rate = DEFAULT_RATE;
  bool help = false;
};

int complain(const std::string &why) {
  std::fprintf(stderr, "mv520tx response: %s\n", why.c_str());
  return 2;
}

int failWith(const std::string &why) {
  std::fprintf(stderr, "mv520tx response: %s\n", why.c_str());
  return 1;
}

// Returns an error text, empty on success.
std::string parseOptions(int argc, char **argv, Options &o) {
  std::vector<Option> opts;
  std::string why = readOptions(argc, argv, "response", {"--tsv", "--png", "--set", "--rate"}, {}, opts, o.help);
  if (!why.empty()) return why;
  for (const Option &op : opts) {
    if (op.name == "--tsv" || op.name == "--png") {
      if (op.value.empty()) return op.name + " needs a file name";
      (op.name == "--tsv" ? o.tsv : o.png) = op.value;
    } else if (op.name == "--set") {
      o.sets.push_back(op.value);
    } else {
      char *end = nullptr;
      o.rate = std::strtod(op.value.c_str(), &end);
      if (op.value.empty() || *end || !(o.rate >= MIN_RATE && o.rate <= MAX_RATE) || o.rate != std::round(o.rate))
        return "--rate takes a whole number of hertz from 8000 to 384000, not '" + op.value + "'";
    }
  }
  if (!o.help && o.tsv.empty()) return "--tsv FILE is required (see mv520tx response --help)";
  return "";
}

bool writeTsv(const std::string &path, const PlotData &d, std::string *why) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) {
    *why = "cannot write " + path;
    return false;
  }
  std::fprintf(f, "frequency_hz\tnow_db\treference_db\n");
  // The table keeps to the points of the plot grid, which are all computed; the
  // editor's curves hold more, some of them on straight lines between those.
  const size_t step = d.now.size() == size_t(mv::PLOT_FINE_POINTS) ? mv::PLOT_SUBDIV : 1;
  for (size_t i = 0; i < d.now.size(); i += step)
    std::fprintf(f, "%.6g\t%.4f\t%.4f\n", d.freqs[i], d.now[i], d.ref[i]);
  if (std::fclose(f) != 0) {
    *why = "cannot write " + path;
    return false;
  }
  return true;
}

const char *pathName(const PlotData &d) {
  return d.params[P_OUTPUT] > 0.5 ? "direct out" : d.params[P_SPEAKER] > 0.5 ? "with speaker" : "speaker outputs";
}

}  // namespace

int cmdResponse(int argc, char **argv) {
  Common common;
  if (!parseCommon(argc, argv, common)) return 2;
  Options o;
  if (std::string why = parseOptions(argc, argv, o); !why.empty()) return complain(why);
  if (o.help) {
    std::fputs(HELP, stdout);
    return 0;
  }
  if (!common.pluginPath.empty()) return complain("--plugin does not apply: response uses the plugin built into the tool");

  std::string why;
  BuiltInPlugin plugin;
  if (int status = plugin.open(o.sets, o.rate, &why)) return status == 2 ? complain(why) : failWith(why);

  PlotData d;
  if (!plotData(plugin.record(), PLOT_WAIT_SECONDS, d)) return failWith("no plot core was built");
  if (!writeTsv(o.tsv, d, &why)) return failWith(why);
  if (!o.png.empty() && !writePlotPng(o.png, d, &why)) return failWith(why);
  std::printf("%d points, %s, %ld Hz -> %s%s%s\n", mv::PLOT_POINTS, pathName(d), std::lround(o.rate), o.tsv.c_str(),
              o.png.empty() ? "" : ", ", o.png.c_str());
  return 0;
}

bool plotData(Plugin *P, double timeoutSeconds, PlotData &d) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  // The first calls start the plot job and come back empty until it has settled a core.
  for (curves(P, d.now, d.ref); d.now.empty(); curves(P, d.now, d.ref)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  d.freqs.resize(d.now.size());
  for (size_t i = 0; i < d.now.size(); ++i) d.freqs[i] = mv::plotFreq(int(i), int(d.now.size()));
  for (int id = 0; id < N_PARAMS; ++id) d.params[id] = P->params[id].load();
  return true;
}

}  // namespace mvtool
