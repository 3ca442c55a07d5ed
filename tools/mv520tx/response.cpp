// mv520tx response: the editor's frequency-response plot without the editor. The two
// curves (current setting and reference) as a table and, when asked, as a picture.
//
// The plot data is not part of what a host sees, so this command does not load a .clap
// file: it runs the plugin code linked into the tool, created through the same entry
// and factory a host uses, drives it through the project's host (parameters, activation)
// and reads the curves from the instance record as the editor does.
#include "builtin.h"
#include "command.h"
#include "numbers.h"
#include "options.h"
#include "outfile.h"
#include "response.h"

#include "mv/plot.h"
#include "plugin/instance.h"
#include "plugin/plot.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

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
    "  --force             overwrite output files that exist\n"
    "The command uses the plugin code built into this tool; --plugin does not apply.\n";

struct Options {
  std::string tsv, png;
  std::vector<std::string> sets;
  double rate = DEFAULT_RATE;
  bool force = false;
  Asked asked;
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
  std::string why =
      readOptions(argc, argv, "response", {"--tsv", "--png", "--set", "--rate"}, {"--force"}, opts, o.asked);
  if (!why.empty()) return why;
  for (const Option &op : opts) {
    if (op.name == "--force") {
      o.force = true;
    } else if (op.name == "--tsv" || op.name == "--png") {
      if (op.value.empty()) return op.name + " needs a file name";
      if (op.value == "-") return op.name + " writes a file; name it (./- for a file called -)";
      (op.name == "--tsv" ? o.tsv : o.png) = op.value;
    } else if (op.name == "--set") {
      o.sets.push_back(op.value);
    } else {
      if (!decimal(op.value, o.rate) || !(o.rate >= MIN_RATE && o.rate <= MAX_RATE) || o.rate != std::round(o.rate))
        return "--rate takes a whole number of hertz from 8000 to 384000, not '" + op.value + "'";
    }
  }
  if (!o.asked.help && !o.asked.version && o.tsv.empty()) return "--tsv FILE is required (see mv520tx response --help)";
  return "";
}

bool writeTsv(OutputFile &out, const PlotData &d, std::string *why) {
  if (!out.open(why)) return false;
  const int fd = ::dup(out.fd());
  FILE *f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) ::close(fd);
    *why = "cannot write " + out.name();
    return false;
  }
  std::fprintf(f, "frequency_hz\tnow_db\treference_db\n");
  // The table keeps to the points of the plot grid, which are all computed; the
  // editor's curves hold more, some of them on straight lines between those.
  const size_t step = d.now.size() == size_t(mv::PLOT_FINE_POINTS) ? mv::PLOT_SUBDIV : 1;
  for (size_t i = 0; i < d.now.size(); i += step)
    std::fprintf(f, "%.6g\t%.4f\t%.4f\n", d.freqs[i], d.now[i], d.ref[i]);
  if (std::fclose(f) != 0) {
    *why = "cannot write " + out.name();
    return false;
  }
  return out.commit(why);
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
  if (o.asked.help) {
    std::fputs(HELP, stdout);
    return 0;
  }
  if (o.asked.version) return printVersion();
  if (!common.pluginPath.empty()) return complain("--plugin does not apply: response uses the plugin built into the tool");

  std::string why;
  BuiltInPlugin plugin;
  if (int status = plugin.open(o.sets, o.rate, &why)) return status == 2 ? complain(why) : failWith(why);

  OutputFile tsv, png;
  if (!tsv.prepare(o.tsv, o.force, false, &why)) return failWith(why);
  if (!o.png.empty() && !png.prepare(o.png, o.force, false, &why)) return failWith(why);

  PlotData d;
  if (!plotData(plugin.record(), PLOT_WAIT_SECONDS, d)) return failWith("no plot core was built");
  if (!writeTsv(tsv, d, &why)) return failWith(why);
  if (!o.png.empty() && !(png.open(&why) && writePlotPng(png.writePath(), d, &why) && png.commit(&why)))
    return failWith(why);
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
