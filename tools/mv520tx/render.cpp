// mv520tx render: a sound file, or the built-in bass phrase, through the plugin into a WAV
// file, with a progress bar on a terminal and a one-line summary.
#include "command.h"
#include "options.h"
#include "render_io.h"
#include "render_params.h"
#include "render_run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace mvtool {

namespace {

const char *const DEFAULT_OUT = "mv520tx-render.wav";
constexpr uint32_t MAX_BLOCK = 65536;
constexpr double MIN_RATE = 8000, MAX_RATE = 384000, DEFAULT_RATE = 48000;

const char HELP[] =
    "usage: mv520tx render [options]\n"
    "Runs a sound file (or, without --in, a built-in bass phrase of 8 seconds) through the\n"
    "plugin and writes the result as a WAV file.\n"
    "  --in FILE           input sound file, mono or stereo, at its own rate\n"
    "  --out FILE          output WAV file (default mv520tx-render.wav)\n"
    "  --set NAME=VALUE    a parameter by name or id, the value as a number or a value\n"
    "                      name, e.g. --set Volume=7 --set 18=2 --set \"Output=Direct out\"\n"
    "  --block N           frames per process call (default 512)\n"
    "  --rate HZ           sample rate of the built-in phrase (default 48000)\n"
    "  --format F          float (32-bit float, default) or 24 (24-bit integer)\n"
    "  --force             overwrite the output file when it exists\n"
    "  --plugin PATH       the .clap file (default: the installed or built plugin, else ~/.clap/mv520tx.clap)\n"
    "Exit status: 0 when the file is written, 2 for a bad command line or setting, 1 when\n"
    "reading, loading the plugin, processing or writing fails.\n";

struct Options {
  std::string in, out = DEFAULT_OUT;
  std::string plugin;  // --plugin=PATH (the spaced form is a common option)
  std::vector<std::string> sets;
  uint32_t block = 512;
  double rate = 0;  // 0: not given
  WavFormat format = WavFormat::Float;
  bool force = false;
  bool help = false;
};

int complain(const std::string &why) {
  std::fprintf(stderr, "mv520tx render: %s\n", why.c_str());
  return 2;
}

int failWith(const std::string &why) {
  std::fprintf(stderr, "mv520tx render: %s\n", why.c_str());
  return 1;
}

bool wholeNumber(const std::string &s, unsigned long &v) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9) return false;
  v = std::strtoul(s.c_str(), nullptr, 10);
  return true;
}

bool number(const std::string &s, double &v) {
  char *end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == '\0' && std::isfinite(v);
}

// Returns an error text, empty on success.
std::string parseOptions(int argc, char **argv, Options &o) {
  std::vector<Option> opts;
  std::string why = readOptions(argc, argv, "render", {"--in", "--out", "--set", "--block", "--rate", "--format", "--plugin"},
                                {"--force"}, opts, o.help);
  if (!why.empty()) return why;
  for (const Option &op : opts) {
    const std::string &name = op.name, &value = op.value;
    if (name == "--force") {
      o.force = true;
    } else if (name == "--in" || name == "--out" || name == "--plugin") {
      if (value.empty()) return name + " needs a file name";
      (name == "--in" ? o.in : name == "--out" ? o.out : o.plugin) = value;
    } else if (name == "--set") {
      o.sets.push_back(value);
    } else if (name == "--block") {
      unsigned long b = 0;
      if (!wholeNumber(value, b) || b < 1 || b > MAX_BLOCK)
        return "--block takes a whole number from 1 to " + std::to_string(MAX_BLOCK) + ", not '" + value + "'";
      o.block = uint32_t(b);
    } else if (name == "--rate") {
      if (!number(value, o.rate) || o.rate < MIN_RATE || o.rate > MAX_RATE || o.rate != std::round(o.rate))
        return "--rate takes a whole number of hertz from 8000 to 384000, not '" + value + "'";
    } else if (name == "--format") {
      if (value == "float")
        o.format = WavFormat::Float;
      else if (value == "24")
        o.format = WavFormat::Pcm24;
      else
        return "--format is float or 24, not '" + value + "'";
    }
  }
  if (!o.in.empty() && o.rate != 0)
    return "--rate sets the rate of the built-in phrase; " + o.in + " keeps its own rate";
  return "";
}

std::string dbfs(double peak) {
  if (!(peak > 0)) return "-inf dBFS";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f dBFS", 20.0 * std::log10(peak));
  return buf;
}

const char *layout(int channels) { return channels == 1 ? "mono" : "stereo"; }

// A bar on stderr while a terminal watches; redrawn when the percentage changes.
class Progress {
 public:
  Progress() : shown_(isatty(STDERR_FILENO) == 1) {}
  void operator()(double fraction) {
    if (!shown_) return;
    int pct = int(std::floor(100.0 * std::min(1.0, fraction)));
    if (pct == last_) return;
    last_ = pct;
    const int width = 40, full = pct * width / 100;
    std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", full, "########################################",
                 width - full, "", pct);
    std::fflush(stderr);
  }
  void clear() {
    if (shown_ && last_ >= 0) std::fprintf(stderr, "\r\033[K");
    last_ = -1;
  }

 private:
  bool shown_;
  int last_ = -1;
};

}  // namespace

int cmdRender(int argc, char **argv) {
  Common common;
  if (!parseCommon(argc, argv, common)) return 2;
  Options o;
  if (std::string why = parseOptions(argc, argv, o); !why.empty()) return complain(why);
  if (!o.plugin.empty()) common.pluginPath = o.plugin;
  if (o.help) {
    std::fputs(HELP, stdout);
    return 0;
  }
  if (!o.force && pathExists(o.out)) return failWith(o.out + " exists (use --force to overwrite it)");

  std::string why;
  std::optional<Input> in = o.in.empty() ? phraseInput(o.rate != 0 ? o.rate : DEFAULT_RATE) : openInput(o.in, &why);
  if (!in) return failWith(why);

  auto lib = loadPlugin(common);
  if (!lib) return 1;
  mvhost::Instance inst(*lib);
  if (!inst.ok()) return failWith("cannot create the plugin from " + lib->path());

  RenderJob job;
  job.block = o.block;
  for (const std::string &s : o.sets) {
    auto setting = resolveSetting(inst, s, &why);
    if (!setting) return complain(why);
    job.settings.push_back(*setting);
  }

  WavWriter out;
  if (!out.open(o.out, in->rate, in->channels, o.format, &why)) return failWith(why);
  Progress progress;
  job.progress = [&progress](double f) { progress(f); };
  RenderStats st;
  bool ok = renderThrough(inst, *in, out, job, st, &why);
  progress.clear();
  if (!ok || !out.commit(&why)) return failWith(why);

  const double audioSeconds = double(in->frames) / in->rate;
  std::printf("%s (%.2f s, %ld Hz, %s) -> %s (%s): in peak %s, out peak %s, latency %u samples, %.1fx real time\n",
              in->label.c_str(), audioSeconds, std::lround(in->rate), layout(in->channels), o.out.c_str(),
              o.format == WavFormat::Float ? "32-bit float" : "24-bit", dbfs(st.inPeak).c_str(),
              dbfs(st.outPeak).c_str(), st.latency, st.seconds > 0 ? audioSeconds / st.seconds : 0.0);
  return 0;
}

}  // namespace mvtool
